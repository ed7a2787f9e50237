// The in-app rule store: the analytics store with the operations on its rule tables. It checks
// and saves each rule that an upload reply brings (one per campaign, replaced only by a newer
// version that has not been shown), keeps the rule's trigger events and its display conditions,
// answers the eligible rules of an event, marks a rule as shown and keeps a conversion expiry
// per campaign. A rule, its columns and its conditions are written in one savepoint: a rule
// whose conditions cannot all be written is not kept at all. Times are whole seconds since 1970
// in 64 bits throughout.
//
// Made by the in-app messaging session in place of the plain store and used, like it, only on
// the session's serial queue. "In-app Rules Updated" is posted on that queue's thread.
#pragma once

#include "analytics/MetricsDatabase.h"

#include <cstdint>
#include <optional>
#include <string>

class NSArray;
class MetricsSession;
class NSDictionary;

// Posted (no object, no user information) each time a rule is saved.
inline constexpr const char* kInAppRulesUpdatedNotification = "In-app Rules Updated";

class InAppDatabase : public MetricsDatabase {
    TN_DECLARE_CLASS(InAppDatabase, MetricsDatabase)
public:
    rt::Ref<MetricsDatabase> init() override;

    // Rules
    // The first rule of the campaign (0 when none); its version and shown flag into the out
    // arguments when there is one.
    int64_t ruleIdWithCampaignId(int64_t campaignId, int64_t* versionStorage, int64_t* didDisplay);
    bool deleteRuleWithId(int64_t ruleId);
    bool validateInAppMessage(const NSDictionary* rule);
    // The rule id, or 0 when the rule was invalid, lost to the stored version or could not be
    // written whole.
    int64_t saveInAppMessage(const NSDictionary* rule);
    void saveInAppEventName(const std::string& eventName, int64_t ruleId);
    // The rule once per trigger event.
    rt::Ref<NSArray> fetchInAppRulesForRuleId(int64_t ruleId);
    // Rules of the event not yet shown whose expiries are both in the future.
    rt::Ref<NSArray> fetchInAppRulesForEvent(const std::string& eventName);
    // Every rule as "rule_id", "campaign_id", "rule_name", "did_display".
    rt::Ref<NSArray> fetchInAppRules();
    bool setDidDisplayForInAppRuleId(int64_t ruleId);

    // Conditions: a list of [name, operator, [values]] per rule; nil for rule id 0 or when any
    // condition has no name, operator or value. Conditions are written inside the rule's own
    // savepoint by saveInAppMessage.
    rt::Ref<NSArray> conditionsForRuleId(int64_t ruleId);
    bool deleteInAppConditionsForRuleId(int64_t ruleId);

    // Conversion window of a campaign (0 when none).
    int64_t conversionExpirationForCampaign(int64_t campaignId);
    bool setConversionExpiration(int64_t expiration, int64_t campaignId);

    // The moment rules are compared with: whole seconds since 1970 on the one clock.
    static int64_t nowSeconds();
    // Where log lines go (not retained): the session, whose logging switch decides.
    void setSession(MetricsSession* session);

protected:
    InAppDatabase() = default;

private:
    // The rules a query selects, one dictionary per row (the store's keys, NULL columns left out).
    rt::Ref<NSArray> retrieveMessageForSQLRule(const std::string& sql, const std::vector<Value>& parameters);
    // Writes the rule's conditions; NO when a condition is malformed or a row fails.
    bool saveInAppConditions(const NSArray* conditions, int64_t ruleId);
    bool saveInAppCondition(const NSArray* condition, int64_t ruleId);
    void log(const std::string& message) const;

    rt::Weak<MetricsSession> session_;
};
