/*
 * Exercises InAppDatabase against rules written as JSON text. It covers validation of expiry, time
 * to live, campaign and required keys, then saving, versioned updates, name collisions and
 * conditions, and finally per-event lookup, display marking, conversion expirations and deletion.
 * Each test gets a fresh store from the fixture. The fixture's ManualClock stands a quarter second
 * past kNow, so every expiration in the rules is measured against that fixed time. The rule helper
 * builds one valid rule whose expiry and time to live are an hour ahead, and the tests edit it or
 * append members to reach each case.
 */
#include "analytics/InAppDatabase.h"

#include "analytics/InAppTesting.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tn_test;

// Every expiration below is built from this value. The clock stands at kNow + 0.25, so an
// expiration equal to kNow is already past while kNow + 1 is still ahead.
constexpr long long kNow = 1'300'000'000;

// A valid rule of the campaign with the name, version and extra members ("," first).
std::string rule(int campaign, const std::string& name, int version = 1, const std::string& extra = "") {
    // Both expirations are kNow + 3600, so advancing the clock by 3600 seconds carries the rule
    // past its expiry. The extra text is pasted just before the closing brace, so it must begin
    // with a comma.
    return R"({"campaign_id":)" + std::to_string(campaign) + R"(,"rule_name":")" + name +
           R"(","display_events":["Buy"],"location":"center","expiration":)" + std::to_string(kNow + 3600) +
           R"(,"ttl_expiration":)" + std::to_string(kNow + 3600) + R"(,"version":)" + std::to_string(version) +
           R"(,"phone_location":"http://127.0.0.1/c.html","devices":"phone")" + extra + "}";
}

// Members are constructed in declaration order: the configuration scope, then the clock, then the
// store. The store is therefore initialised with both already in place.
class InAppDatabaseTest : public ::testing::Test {
protected:
    tn::ScopedConfiguration config;
    // The quarter second keeps kNow itself strictly in the past, which the "expires now"
    // validation case depends on.
    ManualClock clock{static_cast<double>(kNow) + 0.25};
    rt::Ref<InAppDatabase> store = rt::static_ref_cast<InAppDatabase>(InAppDatabase::alloc()->init());

    // Parses the text into a dictionary and returns the id the store gives the rule. The tests
    // read 0 as "not saved" and any positive value as a stored rule id.
    int64_t save(const std::string& text) { return store->saveInAppMessage(decodedObject(text).get()); }
};

TEST_F(InAppDatabaseTest, ValidationTable) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // Builds a minimal rule for campaign 3 with an empty display_events list. Only the expiry, the
    // time to live and update_on_ttl_expiration vary, so each case isolates one of them.
    auto with = [](long long expiration, long long ttl, int update) {
        return R"({"campaign_id":3,"rule_name":"r","display_events":[],"location":"top","expiration":)" +
               std::to_string(expiration) + R"(,"ttl_expiration":)" + std::to_string(ttl) +
               R"(,"update_on_ttl_expiration":)" + std::to_string(update) + "}";
    };
    // Expectations are read against the clock at kNow + 0.25. A passed time to live is refused
    // unless update_on_ttl_expiration is 1. Expirations beyond the 32-bit range still count as
    // future, and a campaign given as the string "3" is accepted while 0 is refused. Missing
    // display_events, location or rule_name each refuse the rule, but an empty events list is
    // enough.
    const Case cases[] = {
        {"expires now", with(kNow, kNow + 10, 0), false},
        {"expires in a second", with(kNow + 1, kNow + 10, 0), true},
        {"time to live over", with(kNow + 10, kNow, 0), false},
        {"time to live over, updates allowed", with(kNow + 10, kNow, 1), true},
        {"after 2038", with(4'102'444'800LL, 4'102'444'800LL, 0), true},
        {"expired after 2038 as 32 bits would wrap", with(4'294'967'296LL + 5, kNow + 10, 0), true},
        {"campaign as text", R"({"campaign_id":"3","rule_name":"r","display_events":[],"location":"top","expiration":)" +
                                 std::to_string(kNow + 9) + R"(,"ttl_expiration":)" + std::to_string(kNow + 9) + "}",
         true},
        {"campaign 0", R"({"campaign_id":0,"rule_name":"r","display_events":[],"location":"top","expiration":)" +
                           std::to_string(kNow + 9) + R"(,"ttl_expiration":)" + std::to_string(kNow + 9) + "}",
         false},
        {"no events", R"({"campaign_id":1,"rule_name":"r","location":"top","expiration":)" + std::to_string(kNow + 9) +
                          R"(,"ttl_expiration":)" + std::to_string(kNow + 9) + "}",
         false},
        {"no location", R"({"campaign_id":1,"rule_name":"r","display_events":[],"expiration":)" +
                            std::to_string(kNow + 9) + R"(,"ttl_expiration":)" + std::to_string(kNow + 9) + "}",
         false},
        {"no name", R"({"campaign_id":1,"display_events":[],"location":"top","expiration":)" +
                        std::to_string(kNow + 9) + R"(,"ttl_expiration":)" + std::to_string(kNow + 9) + "}",
         false},
    };
    // Only validateInAppMessage is called, so nothing is saved. Each case's name is streamed into
    // the failure message so a failing row identifies itself.
    for (const Case& c : cases) EXPECT_EQ(store->validateInAppMessage(decodedObject(c.text).get()), c.valid) << c.what;
}

// Saving posts the rules-updated notification once. Reading back then gives one row per linked
// event, with the keys in a fixed order and the values converted to their column types.
TEST_F(InAppDatabaseTest, SavedRuleReadsBackWithItsKeysInOrder) {
    int notices = 0;
    // The block observer counts notifications for any sender, on the posting thread.
    rt::Ref<NSObject> token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        NSString::with(kInAppRulesUpdatedNotification).get(), nullptr, nullptr, [&](NSNotification*) { ++notices; });
    // The extra members mix types on purpose: height is text and the condition operands are a
    // string, a number and an object.
    int64_t id = save(rule(42, "spring", 1,
                           R"(,"phone_size":{"width":300,"height":"250"},"ab":"B","display_seconds":30,)"
                           R"("conditions":[["price","btw",["10",20]],["country","eq",["RU",{"x":1}]]])"));
    // The observer is removed before any further store call, so later saves and links cannot
    // change the count checked next.
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
    ASSERT_GT(id, 0);
    EXPECT_EQ(notices, 1);
    // Linking Buy twice must give a single link, and Open adds a second. The link to rule id 0
    // belongs to no rule and is not counted here.
    store->saveInAppEventName("Buy", id);
    store->saveInAppEventName("Buy", id);
    store->saveInAppEventName("Open", id);
    store->saveInAppEventName("Never", 0);
    // The two rows are equal dictionaries because both come from the same rule.
    rt::Ref<NSArray> rules = store->fetchInAppRulesForRuleId(id);
    ASSERT_EQ(rules->count(), 2u) << "one entry per trigger event";
    EXPECT_TRUE(rules->objectAtIndex(0)->isEqual(rules->objectAtIndex(1)));
    auto* r = rt::as<NSDictionary>(rules->objectAtIndex(0));
    // Keys are collected in the dictionary's own order, so the comparison below checks their order
    // as well as their membership.
    std::vector<std::string> keys;
    rt::Ref<NSArray> allKeys = r->allKeys();
    for (NSObject* k : *allKeys) keys.push_back(k->description());
    // tablet_location is NULL: only that key is missing, not everything after it.
    EXPECT_EQ(keys, (std::vector<std::string>{"rule_id", "display_seconds", "display_session", "phone_location",
                                              "phone_size_width", "phone_size_height", "tablet_size_width",
                                              "tablet_size_height", "campaign_id", "rule_name", "did_display",
                                              "times_to_display", "internet_required", "ab", "location", "devices",
                                              "conditions"}));
    // integerAt gives -1 for a missing key or a non-number value, so these checks also prove the
    // types. For example, phone_size_height was sent as the text "250" and comes back as the
    // number 250.
    EXPECT_EQ(integerAt(r, "campaign_id"), 42);
    EXPECT_EQ(integerAt(r, "phone_size_height"), 250);
    EXPECT_EQ(integerAt(r, "display_seconds"), 30);
    EXPECT_EQ(textAt(r, "ab"), "B");
    // Operands come back as strings, so 20 reads as "20", and the non-scalar {"x":1} is dropped
    // from a list that also holds a scalar.
    rt::Ref<NSArray> conditions = store->conditionsForRuleId(id);
    ASSERT_NE(conditions, nullptr);
    EXPECT_TRUE(conditions->isEqual(decoded(R"([["price","btw",["10","20"]],["country","eq",["RU"]]])").get()));
    // Rule id 0 gives nil. An existing rule without conditions gives an empty list instead.
    EXPECT_EQ(store->conditionsForRuleId(0), nullptr);

    // Buy matches one row even though it was linked twice.
    ASSERT_EQ(store->fetchInAppRulesForEvent("Buy")->count(), 1u);
    EXPECT_EQ(store->fetchInAppRulesForEvent("Other")->count(), 0u);
    // Once setDidDisplayForInAppRuleId reports success, the rule drops out of the per-event fetch.
    EXPECT_TRUE(store->setDidDisplayForInAppRuleId(id));
    EXPECT_EQ(store->fetchInAppRulesForEvent("Buy")->count(), 0u);
}

// A rule without devices still saves and is fetched for its event, but its dictionary has neither
// devices nor conditions, while the other columns are kept.
TEST_F(InAppDatabaseTest, RuleWithoutDevicesComesBackWithoutConditions) {
    std::string text = rule(5, "nodevices", 1, R"(,"conditions":[["a","eq",["1"]]])");
    // Cuts the devices member out of the helper's text. find always succeeds here because rule()
    // writes that exact member.
    text.replace(text.find(R"(,"devices":"phone")"), std::string(R"(,"devices":"phone")").size(), "");
    int64_t id = save(text);
    ASSERT_GT(id, 0);
    store->saveInAppEventName("Buy", id);
    rt::Ref<NSArray> rules = store->fetchInAppRulesForEvent("Buy");
    ASSERT_EQ(rules->count(), 1u);
    auto* r = rt::as<NSDictionary>(rules->objectAtIndex(0));
    EXPECT_EQ(textAt(r, "devices"), "<none>");
    EXPECT_EQ(textAt(r, "conditions"), "<none>");
    EXPECT_EQ(integerAt(r, "campaign_id"), 5);
    EXPECT_EQ(textAt(r, "location"), "center");
}

// Covers updates to a campaign that already has a rule. The same or an older version is refused
// with 0, a newer one replaces the rule under the same id, and after display no version replaces
// it.
TEST_F(InAppDatabaseTest, VersionsAndDisplayDecideUpdates) {
    int64_t id = save(rule(7, "v", 2));
    ASSERT_GT(id, 0);
    EXPECT_EQ(save(rule(7, "v", 2)), 0) << "same version";
    EXPECT_EQ(save(rule(7, "v", 1)), 0) << "older version";
    // The newer version also renames the rule to v3. Getting the same id back means the row was
    // updated in place rather than added.
    EXPECT_EQ(save(rule(7, "v3", 3, R"(,"ab":"C")")), id) << "newer version keeps the rule id";
    // shown starts at -1 so the check proves that ruleIdWithCampaignId wrote it.
    int64_t version = 0, shown = -1;
    EXPECT_EQ(store->ruleIdWithCampaignId(7, &version, &shown), id);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(shown, 0);
    store->setDidDisplayForInAppRuleId(id);
    EXPECT_EQ(save(rule(7, "v4", 4)), 0) << "already shown";
    // Seeded with -5 to detect any write to the out-parameter when no rule matches.
    version = -5;
    EXPECT_EQ(store->ruleIdWithCampaignId(99, &version, nullptr), 0);
    EXPECT_EQ(version, -5) << "untouched without a rule";
}

// A second campaign reusing a rule name is refused and leaves nothing behind. No campaign lookup
// finds it, and the rule count stays at 1 even though its conditions were part of the save.
TEST_F(InAppDatabaseTest, NameCollisionLeavesNoRows) {
    ASSERT_GT(save(rule(1, "same")), 0);
    EXPECT_EQ(save(rule(2, "same", 1, R"(,"conditions":[["a","eq",["1"]]])")), 0);
    // Both out-parameters may be null.
    EXPECT_EQ(store->ruleIdWithCampaignId(2, nullptr, nullptr), 0);
    EXPECT_EQ(store->fetchInAppRules()->count(), 1u);
}

// Each malformed list still lets the rule save, but conditionsForRuleId then returns nil. This
// tells an unusable list apart from no conditions at all.
TEST_F(InAppDatabaseTest, MalformedConditionsFailTheRuleClosed) {
    // The cases are: a condition without operands, an operator given as a number, an entry that is
    // not a list, and operands holding only an object.
    for (const char* conditions : {R"([["a","eq"]])", R"([["a",5,["1"]]])", R"(["not a list"])",
                                   R"([["a","eq",[{"x":1}]]])"}) {
        // The static counter gives each iteration a new campaign and rule name (101/m101 up to
        // 104/m104), so no save collides with an earlier one.
        static int campaign = 100;
        ++campaign;
        int64_t id = save(rule(campaign, "m" + std::to_string(campaign), 1, std::string(R"(,"conditions":)") + conditions));
        ASSERT_GT(id, 0) << conditions;
        EXPECT_EQ(store->conditionsForRuleId(id), nullptr) << conditions;
    }
    // A rule without a conditions member gets an empty list, not nil.
    int64_t none = save(rule(300, "none"));
    ASSERT_NE(store->conditionsForRuleId(none), nullptr);
    EXPECT_EQ(store->conditionsForRuleId(none)->count(), 0u);
}

// Conversion expirations are stored per campaign as 64-bit values. Deleting a rule also removes
// its event links and conditions.
TEST_F(InAppDatabaseTest, ConversionsAndDeletion) {
    int64_t id = save(rule(17, "conv", 1, R"(,"conditions":[["a","eq",["1"]]])"));
    // 0 means no expiration is stored for the campaign.
    EXPECT_EQ(store->conversionExpirationForCampaign(17), 0);
    // 2592000 seconds (30 × 86400) past kNow, plus 2^32. A value cut down to 32 bits would read
    // back differently.
    int64_t later = kNow + 2592000LL + 4'294'967'296LL;
    EXPECT_TRUE(store->setConversionExpiration(later, 17));
    EXPECT_EQ(store->conversionExpirationForCampaign(17), later);
    EXPECT_EQ(store->conversionExpirationForCampaign(18), 0);
    store->saveInAppEventName("Buy", id);
    // The Buy link made just before shows that deletion also clears the rule's event links.
    EXPECT_TRUE(store->deleteRuleWithId(id));
    EXPECT_EQ(store->fetchInAppRulesForRuleId(id)->count(), 0u);
    // Unlike rule id 0, a deleted rule's id gives an empty list rather than nil.
    EXPECT_EQ(store->conditionsForRuleId(id)->count(), 0u) << "conditions went with the rule";
}

// The per-event fetch filters on expiration against the clock.
TEST_F(InAppDatabaseTest, ExpiredRulesAreNotFetched) {
    int64_t id = save(rule(8, "soon"));
    store->saveInAppEventName("Buy", id);
    EXPECT_EQ(store->fetchInAppRulesForEvent("Buy")->count(), 1u);
    // The clock moves to kNow + 3600.25, just past the rule's kNow + 3600 expiry.
    clock.advance(3600.0);
    EXPECT_EQ(store->fetchInAppRulesForEvent("Buy")->count(), 0u);
}

}  // namespace
