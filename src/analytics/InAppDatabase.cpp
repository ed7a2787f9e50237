/*
 * Adds the in-app rule tables to the analytics store. It saves a rule dictionary with its
 * conditions, records the events that trigger each rule, reads rules back as dictionaries, and
 * tracks display and conversion state. saveInAppMessage validates the dictionary and looks up the
 * campaign's existing rule to choose between insert, update or no change. It then writes the row,
 * replaces the conditions and releases one named savepoint, posting the update notification only
 * after success. Reads go through retrieveMessageForSQLRule, which maps columns to keys by their
 * position in kRuleKeys and then attaches the stored conditions.
 */
#include "analytics/InAppDatabase.h"

#include "analytics/MetricsSession.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/store/SQLiteConnection.h"

#include <cmath>

TN_DEFINE_CLASS(InAppDatabase) {}

namespace {

// The rule dictionary's keys and the columns they come from, in the order the dictionary has them.
struct RuleKey {
    const char* key;
    const char* column;
};
// Order matters: ruleColumns builds the SELECT list from this table and retrieveMessageForSQLRule
// reads columns by the same index. Inserting an entry shifts every later column, including
// kDevicesColumn. The "ab" key is read from the ab_test column.
const RuleKey kRuleKeys[] = {
    {"rule_id", "r.rule_id"},
    {"display_seconds", "r.display_seconds"},
    {"display_session", "r.display_session"},
    {"phone_location", "r.phone_location"},
    {"phone_size_width", "r.phone_size_width"},
    {"phone_size_height", "r.phone_size_height"},
    {"tablet_location", "r.tablet_location"},
    {"tablet_size_width", "r.tablet_size_width"},
    {"tablet_size_height", "r.tablet_size_height"},
    {"campaign_id", "r.campaign_id"},
    {"rule_name", "r.rule_name"},
    {"did_display", "r.did_display"},
    {"times_to_display", "r.times_to_display"},
    {"internet_required", "r.internet_required"},
    {"ab", "r.ab_test"},
    {"location", "r.location"},
    {"devices", "r.devices"},
};
// Position of "devices" in kRuleKeys (its seventeenth entry); it must move if entries are added
// before it.
constexpr int kDevicesColumn = 16;

// Produces "r.rule_id, r.display_seconds, ..., r.devices". The r prefix is needed because the
// queries join metrics_inapp_ruleevent, which also has a rule_id column.
std::string ruleColumns() {
    std::string columns;
    for (const RuleKey& k : kRuleKeys) {
        if (!columns.empty()) columns += ", ";
        columns += k.column;
    }
    return columns;
}

// The text is fetched before the byte count, the order SQLite needs for the count to describe that
// UTF-8 buffer. Building from the count keeps embedded NUL bytes; a NULL pointer gives an empty
// string.
std::string columnText(sqlite3_stmt* s, int i) {
    const unsigned char* text = sqlite3_column_text(s, i);
    return std::string(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
}

// Integers and floats become numbers, text and blobs become strings, and NULL becomes nullptr so
// that callers can leave the key out.
rt::Ref<NSObject> columnObject(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: return NSNumber::numberWithLongLong(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: return NSNumber::numberWithDouble(sqlite3_column_double(s, i));
    case SQLITE_NULL: return nullptr;
    default: return NSString::with(columnText(s, i));
    }
}

}  // namespace

rt::Ref<MetricsDatabase> InAppDatabase::init() { return MetricsDatabase::init(); }

void InAppDatabase::setSession(MetricsSession* session) { session_ = session; }

void InAppDatabase::log(const std::string& message) const {
    if (rt::Ref<MetricsSession> session = session_.lock()) session->log("InAppDatabase", message);
}

// Drops the clock's fractional part, e.g. 1700000000.9 becomes 1700000000, so comparisons with
// stored whole-second expiries agree.
int64_t InAppDatabase::nowSeconds() { return static_cast<int64_t>(std::floor(rt::Clock::now())); }

// Rules

int64_t InAppDatabase::ruleIdWithCampaignId(int64_t campaignId, int64_t* versionStorage, int64_t* didDisplay) {
    store::Connection* c = connection();
    if (!c) return 0;
    // ORDER BY rule_id LIMIT 1 picks the lowest rule id when a campaign has several rules. A
    // missing connection, a failed prepare and no row all return 0 and leave the out arguments
    // untouched.
    store::Statement s = c->prepare(
        "SELECT rule_id, version, did_display FROM metrics_inapp_rule WHERE campaign_id = ? ORDER BY rule_id LIMIT 1");
    if (!s) return 0;
    s.bindInt64(1, campaignId);
    if (s.step() != SQLITE_ROW) return 0;
    if (versionStorage) *versionStorage = sqlite3_column_int64(s.get(), 1);
    if (didDisplay) *didDisplay = sqlite3_column_int64(s.get(), 2);
    return sqlite3_column_int64(s.get(), 0);
}

bool InAppDatabase::deleteRuleWithId(int64_t ruleId) {
    // The delete runs in its own named savepoint; if the write or the release fails, it is rolled
    // back.
    if (!beginTransaction("deleteInAppRule")) return false;
    if (write("DELETE FROM metrics_inapp_rule WHERE rule_id = ?", {Value::of(ruleId)}) &&
        releaseTransaction("deleteInAppRule"))
        return true;
    rollbackTransaction("deleteInAppRule");
    return false;
}

bool InAppDatabase::validateInAppMessage(const NSDictionary* rule) {
    int64_t campaignId = safeIntegerValueFromDictionary(rule, "campaign_id");
    int64_t expiration = safeIntegerValueFromDictionary(rule, "expiration");
    int64_t ttlExpiration = safeIntegerValueFromDictionary(rule, "ttl_expiration");
    int64_t updateOnTtl = safeIntegerValueFromDictionary(rule, "update_on_ttl_expiration");
    std::optional<std::string> name = safeStringValueFromDictionary(rule, "rule_name");
    std::optional<std::string> location = safeStringValueFromDictionary(rule, "location");
    NSArray* events = safeListFromDictionary(rule, "display_events");
    // Sixty-four bits: a 32-bit reading of these times wraps in 2038.
    int64_t now = nowSeconds();
    // Rejects an expired rule, campaign id 0, or a missing name, location or display_events list.
    // Past that, a future ttl accepts, and an elapsed ttl accepts only when
    // update_on_ttl_expiration is nonzero. For example, now 1000, expiration 2000, ttl 900 and
    // update 0 give false.
    if (expiration <= now || campaignId == 0 || !name || !location || !events) return false;
    if (ttlExpiration > now) return true;
    return updateOnTtl != 0;
}

int64_t InAppDatabase::saveInAppMessage(const NSDictionary* rule) {
    if (!validateInAppMessage(rule)) return 0;
    int64_t campaignId = safeIntegerValueFromDictionary(rule, "campaign_id");
    int64_t version = safeIntegerValueFromDictionary(rule, "version");
    NSDictionary* phoneSize = safeDictionaryFromDictionary(rule, "phone_size");
    NSDictionary* tabletSize = safeDictionaryFromDictionary(rule, "tablet_size");
    auto integer = [&](const char* key) { return Value::of(safeIntegerValueFromDictionary(rule, key)); };
    auto text = [&](const char* key) { return Value::of(safeStringValueFromDictionary(rule, key)); };
    auto size = [](NSDictionary* d, const char* key) { return Value::of(safeIntegerValueFromDictionary(d, key)); };
    std::optional<std::string> ab = safeStringValueFromDictionary(rule, "ab");

    // storedVersion is read only when a rule exists; existing stays 0 when there is none.
    int64_t storedVersion = -1;
    int64_t didDisplay = 0;
    int64_t existing = ruleIdWithCampaignId(campaignId, &storedVersion, &didDisplay);
    if (existing) {
        log("Existing in-app rule already exists for this campaign\n\t campaignID = " + std::to_string(campaignId) +
            "\n\t ruleID = " + std::to_string(existing));
        // Only a newer version replaces a rule: a stored 3 against an incoming 3 returns 0. An
        // incoming 4 goes on unless the stored rule was already shown.
        if (storedVersion >= version) {
            log("No update needed. Campaign version has not been updated\n\t version: " + std::to_string(version));
            return 0;
        }
        if (didDisplay) {
            log("No update needed. Campaign has already been displayed");
            return 0;
        }
    }

    // The columns common to an insert and an update, in the insert's order after did_display.
    std::vector<Value> columns = {integer("expiration"),
                                  integer("display_seconds"),
                                  integer("display_session"),
                                  Value::of(version),
                                  text("phone_location"),
                                  size(phoneSize, "width"),
                                  size(phoneSize, "height"),
                                  text("tablet_location"),
                                  size(tabletSize, "width"),
                                  size(tabletSize, "height"),
                                  integer("internet_required"),
                                  Value::of(ab.value_or("")),
                                  text("rule_name"),
                                  integer("ttl_expiration"),
                                  integer("update_on_ttl_expiration"),
                                  text("location"),
                                  text("devices")};
    // Everything up to the release below is one savepoint, so any failure after this point rolls
    // back the rule row as well.
    if (!beginTransaction("insertInAppRule")) return 0;
    bool written;
    if (!existing) {
        log("In-app campaign not found. Creating a new one");
        // campaign_id comes first to match the column list, followed by the 17 shared values.
        // did_display and times_to_display are the literals 0 and 1.
        std::vector<Value> row = {Value::of(campaignId)};
        row.insert(row.end(), columns.begin(), columns.end());
        written = write("INSERT INTO metrics_inapp_rule (campaign_id, expiration, display_seconds, display_session, "
                        "version, phone_location, phone_size_width, phone_size_height, tablet_location, "
                        "tablet_size_width, tablet_size_height, internet_required, ab_test, rule_name, ttl_expiration, "
                        "update_on_ttl_expiration, location, devices, did_display, times_to_display) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1)",
                        row);
    } else {
        log("Updating existing rule with new data");
        // The update reuses the same 17 values and appends the rule id for the WHERE clause.
        // campaign_id and did_display are left as they are, and times_to_display is set back to 1.
        std::vector<Value> row = columns;
        row.push_back(Value::of(existing));
        written = write("UPDATE metrics_inapp_rule SET expiration = ?, display_seconds = ?, display_session = ?, "
                        "version = ?, phone_location = ?, phone_size_width = ?, phone_size_height = ?, "
                        "tablet_location = ?, tablet_size_width = ?, tablet_size_height = ?, internet_required = ?, "
                        "ab_test = ?, rule_name = ?, ttl_expiration = ?, update_on_ttl_expiration = ?, location = ?, "
                        "devices = ?, times_to_display = 1 WHERE rule_id = ?",
                        row);
    }
    // The id is read back by campaign so that the insert and update paths both get it; it is 0
    // when the write failed.
    int64_t ruleId = written ? ruleIdWithCampaignId(campaignId, nullptr, nullptr) : 0;
    // The conditions belong to the rule's savepoint: a rule kept without some of its conditions
    // would show to users they exclude.
    written = ruleId > 0 && deleteInAppConditionsForRuleId(ruleId) &&
              saveInAppConditions(safeListFromDictionary(rule, "conditions"), ruleId) &&
              releaseTransaction("insertInAppRule");
    // Old conditions are deleted before the new ones are saved, and the outer savepoint is
    // released only after both succeed. deleteInAppConditionsForRuleId opens a savepoint nested
    // inside this one, so rolling back here also undoes that delete.
    if (!written) {
        rollbackTransaction("insertInAppRule");
        return 0;
    }
    // Posted only after the release, so observers are never told about a rule that was rolled
    // back.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSString::with(kInAppRulesUpdatedNotification).get(),
                                                                      nullptr);
    return ruleId;
}

bool InAppDatabase::saveInAppConditions(const NSArray* conditions, int64_t ruleId) {
    // A rule with no conditions list succeeds with nothing written. An item that is not a list
    // reaches saveInAppCondition as null.
    if (!conditions) return true;
    for (NSObject* item : *conditions) {
        if (!saveInAppCondition(rt::as<NSArray>(item), ruleId)) return false;
    }
    return true;
}

bool InAppDatabase::saveInAppCondition(const NSArray* condition, int64_t ruleId) {
    // The name and the operator are taken only when present and strings; otherwise they are bound
    // as NULL.
    NSString* name = condition && condition->count() >= 1 ? rt::as<NSString>(condition->objectAtIndex(0)) : nullptr;
    NSString* op = condition && condition->count() >= 2 ? rt::as<NSString>(condition->objectAtIndex(1)) : nullptr;
    // A condition that is not [name, operator, values...] is kept as one without a name or
    // values: the rule then fails its condition check instead of showing without it.
    if (!write("INSERT INTO metrics_inapp_conditions (rule_id, attribute_name, operator) VALUES (?, ?, ?)",
               {Value::of(ruleId), name ? Value::of(name->utf8()) : Value::null(),
                op ? Value::of(op->utf8()) : Value::null()}))
        return false;
    // Read straight after the insert, so it is the new condition's row id, which the value rows
    // point to.
    int64_t conditionId = lastInsertRowId();
    // A condition missing its name, operator or third element keeps only its row with no values.
    // conditionsForRuleId then returns nil for the whole rule.
    if (!name || !op || condition->count() < 3) return true;
    // ["age","gt",["18"]] and ["age","gt","18"] both store the single value "18": each element
    // from index 2 on is either flattened or taken as it is.
    for (NSUInteger i = 2; i < condition->count(); ++i) {
        NSObject* item = condition->objectAtIndex(i);
        // The values come either one per item or, as the store hands them back, as one list.
        std::vector<NSObject*> values;
        if (auto* list = rt::as<NSArray>(item)) {
            for (NSObject* v : *list) values.push_back(v);
        } else {
            values.push_back(item);
        }
        for (NSObject* v : values) {
            std::optional<std::string> text;
            if (auto* s = rt::as<NSString>(v)) text = s->utf8();
            else if (auto* n = rt::as<NSNumber>(v)) text = n->description();
            // A value that is neither a string nor a number is skipped instead of failing the
            // rule.
            if (!text) continue;
            if (!write("INSERT INTO metrics_inapp_conditions_values (condition_id, value) VALUES (?, ?)",
                       {Value::of(conditionId), Value::of(*text)}))
                return false;
        }
    }
    return true;
}

void InAppDatabase::saveInAppEventName(const std::string& eventName, int64_t ruleId) {
    // Rule ids below 1 are ignored. The existence check keeps one row per rule and event name, so
    // repeated calls add nothing.
    if (ruleId < 1) return;
    if (readInteger("SELECT 1 FROM metrics_inapp_ruleevent WHERE rule_id = ? AND event_name = ?",
                    {Value::of(ruleId), Value::of(eventName)}))
        return;
    write("INSERT INTO metrics_inapp_ruleevent (rule_id, event_name) VALUES (?, ?)",
          {Value::of(ruleId), Value::of(eventName)});
}

rt::Ref<NSArray> InAppDatabase::retrieveMessageForSQLRule(const std::string& sql, const std::vector<Value>& parameters) {
    rt::Ref<NSMutableArray> rules = NSMutableArray::array();
    store::Connection* c = connection();
    if (!c) return rules;
    // The rows are read first: reading each rule's conditions needs the connection too.
    std::vector<rt::Ref<NSMutableDictionary>> rows;
    // Runs parallel to rows: one flag per row saying whether its devices column was NULL.
    std::vector<bool> withoutDevices;
    {
        store::Statement s = c->prepare(sql);
        if (!s) return rules;
        bind(s, parameters);
        while (s.step() == SQLITE_ROW) {
            rt::Ref<NSMutableDictionary> rule = NSMutableDictionary::dictionary();
            // column advances in step with kRuleKeys, so the SQL passed in must select exactly
            // ruleColumns() in that order.
            int column = 0;
            for (const RuleKey& k : kRuleKeys) {
                // Only missing values are left out: a NULL location must not take the campaign
                // and the rest of the row with it.
                if (rt::Ref<NSObject> value = columnObject(s.get(), column)) {
                    rule->setObjectForKey(value.get(), NSString::with(k.key).get());
                }
                ++column;
            }
            withoutDevices.push_back(sqlite3_column_type(s.get(), kDevicesColumn) == SQLITE_NULL);
            rows.push_back(rule);
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        NSMutableDictionary* rule = rows[i].get();
        // A rule without "devices" is handed back without its conditions, as it always was.
        if (!withoutDevices[i]) {
            // A rule_id that is missing or not a number becomes 0. conditionsForRuleId returns nil
            // for 0, so the rule goes out without conditions.
            auto* id = rt::as<NSNumber>(rule->objectForKey(NSString::with("rule_id").get()));
            // When any condition of the rule is incomplete, the whole list is nil and no
            // "conditions" key is set.
            if (rt::Ref<NSArray> conditions = conditionsForRuleId(id ? id->longLongValue() : 0)) {
                rule->setObjectForKey(conditions.get(), NSString::with("conditions").get());
            }
        }
        rules->addObject(NSDictionary::dictionaryWithDictionary(rule).get());
    }
    return NSArray::arrayWithArray(rules.get());
}

rt::Ref<NSArray> InAppDatabase::fetchInAppRulesForRuleId(int64_t ruleId) {
    // The join gives one row per trigger event, ordered by when each event was recorded; a rule
    // with no events gives an empty array.
    return retrieveMessageForSQLRule("SELECT " + ruleColumns() +
                                         " FROM metrics_inapp_rule r JOIN metrics_inapp_ruleevent e ON "
                                         "e.rule_id = r.rule_id WHERE r.rule_id = ? ORDER BY e.rowid",
                                     {Value::of(ruleId)});
}

rt::Ref<NSArray> InAppDatabase::fetchInAppRulesForEvent(const std::string& eventName) {
    // The same now is bound to both expiry checks, so a rule comes back only while both expiries
    // are strictly later. At now 500, an expiration of 500 already excludes it.
    int64_t now = nowSeconds();
    return retrieveMessageForSQLRule("SELECT " + ruleColumns() +
                                         " FROM metrics_inapp_rule r JOIN metrics_inapp_ruleevent e ON "
                                         "e.rule_id = r.rule_id WHERE r.did_display = 0 AND r.expiration > ? AND "
                                         "r.ttl_expiration > ? AND e.event_name = ? ORDER BY r.rule_id",
                                     {Value::of(now), Value::of(now), Value::of(eventName)});
}

rt::Ref<NSArray> InAppDatabase::fetchInAppRules() {
    rt::Ref<NSMutableArray> rules = NSMutableArray::array();
    store::Connection* c = connection();
    if (!c) return rules;
    store::Statement s =
        c->prepare("SELECT rule_id, campaign_id, rule_name, did_display FROM metrics_inapp_rule ORDER BY rule_id");
    if (!s) return rules;
    // keys[i] names column i of the SELECT above; NULL columns are left out of the dictionary.
    const char* keys[] = {"rule_id", "campaign_id", "rule_name", "did_display"};
    while (s.step() == SQLITE_ROW) {
        rt::Ref<NSMutableDictionary> rule = NSMutableDictionary::dictionary();
        for (int i = 0; i < 4; ++i) {
            if (rt::Ref<NSObject> value = columnObject(s.get(), i)) rule->setObjectForKey(value.get(), NSString::with(keys[i]).get());
        }
        rules->addObject(rule.get());
    }
    return NSArray::arrayWithArray(rules.get());
}

bool InAppDatabase::setDidDisplayForInAppRuleId(int64_t ruleId) {
    // A marked rule drops out of fetchInAppRulesForEvent, which requires did_display = 0.
    return write("UPDATE metrics_inapp_rule SET did_display = 1 WHERE rule_id = ?", {Value::of(ruleId)});
}

// Conditions

rt::Ref<NSArray> InAppDatabase::conditionsForRuleId(int64_t ruleId) {
    store::Connection* c = connection();
    // Rule id 0 returns nil before any query runs.
    if (ruleId == 0 || !c) return nullptr;
    struct Row {
        int64_t id;
        std::optional<std::string> name;
        std::optional<std::string> op;
    };
    std::vector<Row> rows;
    {
        store::Statement s = c->prepare(
            "SELECT condition_id, attribute_name, operator FROM metrics_inapp_conditions WHERE rule_id = ? "
            "ORDER BY condition_id");
        if (!s) return nullptr;
        s.bindInt64(1, ruleId);
        while (s.step() == SQLITE_ROW) {
            // A NULL name or operator stays an empty optional, which matches the rows
            // saveInAppCondition writes for malformed input.
            Row row{sqlite3_column_int64(s.get(), 0), {}, {}};
            if (sqlite3_column_type(s.get(), 1) != SQLITE_NULL) row.name = columnText(s.get(), 1);
            if (sqlite3_column_type(s.get(), 2) != SQLITE_NULL) row.op = columnText(s.get(), 2);
            rows.push_back(std::move(row));
        }
    }
    rt::Ref<NSMutableArray> conditions = NSMutableArray::array();
    for (const Row& row : rows) {
        rt::Ref<NSMutableArray> values = NSMutableArray::array();
        // Values come back as strings in insertion order, since saveInAppCondition stored numbers
        // as their description.
        store::Statement v = c->prepare("SELECT value FROM metrics_inapp_conditions_values WHERE condition_id = ? "
                                        "ORDER BY rowid");
        if (!v) return nullptr;
        v.bindInt64(1, row.id);
        while (v.step() == SQLITE_ROW) {
            if (sqlite3_column_type(v.get(), 0) != SQLITE_NULL) values->addObject(NSString::with(columnText(v.get(), 0)).get());
        }
        // One condition without a name, an operator or any value makes the whole result nil, not
        // just that entry.
        if (!row.name || !row.op || values->count() == 0) return nullptr;
        conditions->addObject(
            NSArray::with({NSString::with(*row.name), NSString::with(*row.op), NSArray::arrayWithArray(values.get())}).get());
    }
    return NSArray::arrayWithArray(conditions.get());
}

bool InAppDatabase::deleteInAppConditionsForRuleId(int64_t ruleId) {
    // When called from saveInAppMessage, this savepoint nests inside insertInAppRule, and that
    // outer rollback also undoes this delete.
    if (!beginTransaction("deleteInAppConditions")) return false;
    if (write("DELETE FROM metrics_inapp_conditions WHERE rule_id = ?", {Value::of(ruleId)}) &&
        releaseTransaction("deleteInAppConditions"))
        return true;
    rollbackTransaction("deleteInAppConditions");
    return false;
}

// Conversions

int64_t InAppDatabase::conversionExpirationForCampaign(int64_t campaignId) {
    // Reads the lowest rule id of the campaign, as ruleIdWithCampaignId does; no row gives 0.
    return readInteger("SELECT conversion_expiration FROM metrics_inapp_rule WHERE campaign_id = ? ORDER BY rule_id "
                       "LIMIT 1",
                       {Value::of(campaignId)})
        .value_or(0);
}

bool InAppDatabase::setConversionExpiration(int64_t expiration, int64_t campaignId) {
    // Updates every rule row of the campaign, while conversionExpirationForCampaign reads only the
    // row with the lowest rule id.
    return write("UPDATE metrics_inapp_rule SET conversion_expiration = ? WHERE campaign_id = ?",
                 {Value::of(expiration), Value::of(campaignId)});
}
