/*
 * The in-app layer of the analytics session: it extends the base session's start, first-run and
 * upgrade hooks so each also fires a named trigger, and it saves the message rules found in upload
 * and refresh replies into the in-app store. A trigger is moved to the session's serial queue,
 * where the first stored rule for it that passes its session, elapsed-time, reachability and
 * campaign conditions becomes a display dictionary carrying its HTML, identifiers and dimensions;
 * the view is then shown on the main queue. The store and uploader are made lazily under one lock,
 * while the creative limits and reachability host share another. Test-mode URLs and the expiry of
 * the conversion dimension are handled here too.
 */
#include "analytics/InAppValues.h"
#include "analytics/MetricsInAppSession.h"

#include "analytics/InAppCondition.h"
#include "analytics/InAppDatabase.h"
#include "analytics/InAppTestModeController.h"
#include "analytics/InAppUploader.h"
#include "analytics/InAppView.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Send.h"
#include "platform/uikit/UIDevice.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace MetricsInAppSessionDelegate {

// The four delegate selectors, each taking and returning nothing; they are the methods of the
// protocol registered below.
const rt::Sel<void()> metricsWillDisplayInAppMessage("metricsWillDisplayInAppMessage");
const rt::Sel<void()> metricsDidDisplayInAppMessage("metricsDidDisplayInAppMessage");
const rt::Sel<void()> metricsWillHideInAppMessage("metricsWillHideInAppMessage");
const rt::Sel<void()> metricsDidHideInAppMessage("metricsDidHideInAppMessage");

rt::Protocol* protocol() {
    // The function-local static builds and registers the protocol on the first call only; every
    // later call returns that same pointer.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("MetricsInAppSessionDelegate");
        for (const rt::Sel<void()>* s : {&metricsWillDisplayInAppMessage, &metricsDidDisplayInAppMessage,
                                          &metricsWillHideInAppMessage, &metricsDidHideInAppMessage}) {
            proto->addMethodDescription(s->sel(), s->types(), false, true);
        }
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);

}  // namespace MetricsInAppSessionDelegate

TN_DEFINE_CLASS(MetricsInAppSession) {}

namespace {

using inapp::equalsIgnoringCase;
using inapp::member;

namespace fs = std::filesystem;



// Null gives an empty reference, so the queued blocks capture nothing for absent attributes;
// otherwise they hold the result of copy() rather than the caller's object.
rt::Ref<NSDictionary> copyOf(const NSDictionary* d) {
    return d ? rt::static_ref_cast<NSDictionary>(d->copy()) : rt::Ref<NSDictionary>();
}

}  // namespace

// The base class's shared session, viewed as an in-app session.
MetricsInAppSession* MetricsInAppSession::shared() { return rt::as<MetricsInAppSession>(MetricsSession::shared()); }

// The base init runs first; a failure to make the in-app folder is only recorded in ec, never
// thrown, so init goes on regardless.
rt::Ref<MetricsSession> MetricsInAppSession::init() {
    MetricsSession::init();
    std::error_code ec;
    fs::create_directories(inappDataDirectory(), ec);
    log("init", "In-app plugin detected and initialized.");
    return rt::Ref<MetricsSession>(this);
}

// The base session's store calls all reach the in-app store, which is a MetricsDatabase.
MetricsDatabase* MetricsInAppSession::db() { return inAppDb(); }

// Creation happens under lazyLock_, so two first calls from different threads still make one
// store, and the store is given this session before anyone else can see it.
InAppDatabase* MetricsInAppSession::inAppDb() {
    std::lock_guard hold(lazyLock_);
    if (!db_) {
        db_ = rt::static_ref_cast<InAppDatabase>(InAppDatabase::alloc()->init());
        db_->setSession(this);
    }
    return db_.get();
}

// Made lazily under the same lock as the store, with this session handed to it.
MetricsUploader* MetricsInAppSession::uploader() {
    std::lock_guard hold(lazyLock_);
    if (!uploader_) uploader_ = InAppUploader::alloc()->initWithSession(this);
    return uploader_.get();
}

// The platform prefix, then "a_", then the version number.
std::string MetricsInAppSession::libraryVersion() const {
    return std::string(kLibraryPlatform) + "a_" + kLibraryVersionNumber;
}

// Lifecycle triggers

void MetricsInAppSession::onStartSession() {
    // The base work runs before the trigger, and the trigger itself is only queued, so the message
    // is chosen after the session start is recorded.
    MetricsSession::onStartSession();
    inAppTrigger(kLoadedTrigger);
}

void MetricsInAppSession::onFirstRun() {
    MetricsSession::onFirstRun();
    inAppTrigger(kFirstRunTrigger);
}

void MetricsInAppSession::onUpgrade() {
    MetricsSession::onUpgrade();
    inAppTrigger(kUpgradeTrigger);
}

// After the base open, a conversion dimension whose campaign has expired is cleared.
void MetricsInAppSession::ll_open() {
    MetricsSession::ll_open();
    expireStaleConversionsIfNeeded();
}

// Rules from replies

void MetricsInAppSession::uploadCallback(NSDictionary* reply) {
    // An opted-out store ends here, so neither the rules nor the base callback see the reply.
    if (db()->isOptedOut()) return;
    auto* body = rt::as<NSData>(member(reply, kMetricsResponseBodyKey));
    // A missing body, or one that is not a JSON object, saves no rules, but the base callback
    // still runs.
    if (rt::Ref<NSDictionary> parsed = dictFromJSON(body)) saveInAppData(parsed.get());
    MetricsSession::uploadCallback(reply);
}

// Null data, unparsable JSON or a top level that is not an object all give null.
rt::Ref<NSDictionary> MetricsInAppSession::dictFromJSON(const NSData* data) {
    if (!data) return nullptr;
    rt::Ref<NSObject> parsed = NSJSONSerialization::JSONObjectWithData(data);
    if (!rt::as<NSDictionary>(parsed.get())) return nullptr;
    return rt::static_ref_cast<NSDictionary>(parsed);
}

void MetricsInAppSession::saveInAppData(NSObject* reply) {
    auto* dictionary = rt::as<NSDictionary>(reply);
    // A reply whose "amp" is not a list, or whose rules are not objects, keeps what is usable.
    auto* rules = rt::as<NSArray>(member(dictionary, "amp"));
    if (!rules) return;
    // Each element is saved on its own; elements that are not objects are skipped inside
    // saveInAppMessage.
    for (NSObject* rule : *rules) saveInAppMessage(rule);
}

void MetricsInAppSession::saveInAppMessage(NSObject* object) {
    auto* rule = rt::as<NSDictionary>(object);
    if (!rule) {
        log("saveInAppMessage", "Skipping an in-app rule that is not an object");
        return;
    }
    if (loggingEnabled()) log("saveInAppMessage", "Dumping in-app payload...\n" + rule->description());
    // A rule id below 1 means the store did not keep the rule, so no zip is fetched and no event
    // names are linked.
    int64_t ruleId = inAppDb()->saveInAppMessage(rule);
    if (ruleId < 1) return;
    if (inAppRulePointsToZip(rule)) downloadAndSaveZipForInAppRule(rule, zipDestinationForRule(ruleId));
    auto* events = rt::as<NSArray>(member(rule, "display_events"));
    if (!events) return;
    // Names that are not strings are skipped; each of the others is linked to this rule id.
    for (NSObject* event : *events) {
        if (auto* name = rt::as<NSString>(event)) inAppDb()->saveInAppEventName(name->utf8(), ruleId);
    }
}

void MetricsInAppSession::refreshInAppCampaigns() {
    rt::Ref<MetricsInAppSession> self(this);
    // The refresh is started from the queue, and its reply takes the same path as an upload reply
    // through uploadCallback; an uploader that is not an InAppUploader makes this a no-op.
    dispatch_async(queue(), [self] {
        auto* refresher = rt::as<InAppUploader>(self->uploader());
        if (!refresher) return;
        refresher->inAppRefreshWithApplicationKey(self->applicationKey(), self->enableHTTPS(), self->installationId(),
                                                  self->libraryVersion(),
                                                  [self](NSDictionary* reply) { self->uploadCallback(reply); });
    });
}

// Triggers

void MetricsInAppSession::inAppTrigger(const std::string& name) { inAppTrigger(name, nullptr, nullptr); }

void MetricsInAppSession::inAppTrigger(const std::string& name, const NSDictionary* attributes) {
    inAppTrigger(name, attributes, nullptr);
}

void MetricsInAppSession::inAppTrigger(const std::string& name, const NSDictionary* attributes,
                                       const NSDictionary* reportAttributes) {
    // strtod reads only the leading number, so "4.3.5" gives 4.3 and returns here, while an
    // unparsable version gives 0 and also returns.
    if (std::strtod(UIDevice::currentDevice()->systemVersion().c_str(), nullptr) < 5.0) return;
    rt::Ref<MetricsInAppSession> self(this);
    rt::Ref<NSDictionary> a = copyOf(attributes);
    rt::Ref<NSDictionary> r = copyOf(reportAttributes);
    // On the queue: the opt-out check, then the message choice, then the campaign conditions; only
    // a message passing all three is shown on the main queue.
    dispatch_async(queue(), [self, name, a, r] {
        if (self->db()->isOptedOut()) return;
        rt::Ref<NSDictionary> message = self->inAppMessageDictionaryForEvent(name);
        if (!message) return;
        if (!self->inAppMessageSatisfiesConditions(message.get(), a.get(), r.get())) return;
        dispatch_async(dispatch_get_main_queue(), [self, message, a, r] { self->showOnMain(message, a, r, true); });
    });
}

// A rule shown by id skips the opt-out check and the conditions, and is not marked as displayed.
void MetricsInAppSession::triggerRule(int64_t ruleId) {
    rt::Ref<MetricsInAppSession> self(this);
    dispatch_async(queue(), [self, ruleId] {
        rt::Ref<NSDictionary> message = self->inAppMessageDictionaryForRuleId(ruleId);
        if (!message) return;
        dispatch_async(dispatch_get_main_queue(), [self, message] { self->showOnMain(message, nullptr, nullptr, false); });
    });
}

void MetricsInAppSession::showOnMain(rt::Ref<NSDictionary> message, rt::Ref<NSDictionary> attributes,
                                     rt::Ref<NSDictionary> reportAttributes, bool markDisplayed) {
    // Only one message at a time: if any of the three shared views is showing, the new one is
    // dropped.
    if (InAppView::sharedView()->isShowing() || InAppBannerView::sharedView()->isShowing() ||
        InAppFullView::sharedView()->isShowing())
        return;
    auto* location = rt::as<NSString>(member(message.get(), "location"));
    // A missing or unknown location gives no view, so nothing is shown.
    InAppView* view = inAppViewForMessageType(location ? location->utf8() : std::string());
    if (!view) return;
    // Only trigger-driven messages are marked; the store write is sent back to the queue, and a
    // missing rule_id marks rule 0.
    if (markDisplayed) {
        auto* id = rt::as<NSNumber>(member(message.get(), "rule_id"));
        int64_t ruleId = id ? id->longLongValue() : 0;
        rt::Ref<MetricsInAppSession> self(this);
        dispatch_async(queue(), [self, ruleId] {
            self->inAppDb()->setDidDisplayForInAppRuleId(ruleId);
            self->log("inAppTrigger", "Marked in-app rule as displayed: [rule " + std::to_string(ruleId) + "]");
        });
        view->setTriggeringAttributes(attributes.get());
        view->setTriggeringReportAttributes(reportAttributes.get());
    }
    view->setSession(this);
    view->setDelegate(inAppDelegate().get());
    view->showWithDictionary(message.get());
}

InAppView* MetricsInAppSession::inAppViewForMessageType(const std::string& type) {
    // "top" and "bottom" share the banner view, whose docking is set again on every call.
    if (type == "top" || type == "bottom") {
        InAppBannerView* banner = InAppBannerView::sharedView();
        banner->setTopDocked(type == "top");
        return banner;
    }
    if (type == "center") return InAppView::sharedView();
    if (type == "full") return InAppFullView::sharedView();
    return nullptr;
}

// Choosing a message

rt::Ref<NSDictionary> MetricsInAppSession::inAppMessageDictionaryForRuleId(int64_t ruleId) {
    return inAppMessageDictionaryForResults(inAppDb()->fetchInAppRulesForRuleId(ruleId).get());
}

rt::Ref<NSDictionary> MetricsInAppSession::inAppMessageDictionaryForEvent(const std::string& eventName) {
    return inAppMessageDictionaryForResults(inAppDb()->fetchInAppRulesForEvent(eventName).get());
}

// The host is resolved from the current setting; any nonzero flag set counts as reachable, not
// only the reachable bit.
bool MetricsInAppSession::internetReachable() const {
    std::optional<ReachabilityTarget> target = ReachabilityTarget::withHostName(reachabilityHost());
    SCNetworkReachabilityFlags flags = 0;
    if (!target || !SCNetworkReachabilityGetFlags(*target, &flags)) return false;
    return flags != 0;
}

// Rules are tried in the order the store gave them; the first one that passes is returned and the
// rest are not looked at.
rt::Ref<NSDictionary> MetricsInAppSession::inAppMessageDictionaryForResults(const NSArray* rules) {
    if (!rules) return nullptr;
    for (NSObject* object : *rules) {
        auto* rule = rt::as<NSDictionary>(object);
        if (!rule) continue;
        int64_t displaySeconds = MetricsDatabase::safeIntegerValueFromDictionary(rule, "display_seconds");
        int64_t displaySession = MetricsDatabase::safeIntegerValueFromDictionary(rule, "display_session");
        double now = rt::Clock::now();
        bool internetRequired = MetricsDatabase::safeIntegerValueFromDictionary(rule, "internet_required") != 0;
        // Reachability is probed only for rules that require the internet.
        bool reachable = !internetRequired || internetReachable();
        // A rule waits until the session number reaches its display_session.
        if (sessionNumber() < displaySession) continue;
        // The current time is truncated before the subtraction, as the elapsed count always was.
        auto elapsed = static_cast<int64_t>(std::trunc(std::trunc(now) - lastSessionStartTimestamp()));
        // For example, with now 1000.9 and a session start of 400.5: 1000 minus 400.5 is 599.5,
        // truncated to 599, so a rule with display_seconds 600 is skipped.
        if (elapsed < displaySeconds || !reachable) continue;

        rt::Ref<NSMutableDictionary> message = rule->mutableDictionaryCopy();
        std::optional<std::string> html;
        if (inAppRulePointsToZip(rule)) {
            int64_t ruleId = MetricsDatabase::safeIntegerValueFromDictionary(rule, "rule_id");
            // A zip that cannot be unpacked moves on to the next rule.
            if (!decompressZipDataForRule(rule, ruleId)) continue;
            std::string zip = zipDestinationForRule(ruleId);
            // The last four characters of the zip path are dropped to name the unpacked folder;
            // its index.html is read whole, as raw bytes.
            std::string basePath = zip.substr(0, zip.size() - 4);
            // The page is UTF-8: a legacy single-byte reading garbles Russian text.
            std::ifstream file(fs::path(basePath) / "index.html", std::ios::binary);
            // An unreadable page leaves html nil, so the rule is skipped below even though
            // basePath was already set on the copy.
            if (file) {
                std::ostringstream text;
                text << file.rdbuf();
                html = text.str();
            }
            message->setObjectForKey(NSString::with(basePath).get(), NSString::with("basePath").get());
        } else {
            html = fetchInAppForRule(rule);
        }
        // A nil or empty page means this rule cannot be shown, so the next is tried.
        if (!html || html->empty()) continue;
        message->setObjectForKey(NSString::with(*html).get(), NSString::with("html").get());
        // The bridge's values are read here, on the queue: the view reading them from the main
        // thread would wait behind whatever the queue is doing (an upload, up to a minute).
        rt::Ref<NSMutableDictionary> identifiers = NSMutableDictionary::dictionary();
        if (auto stored = inAppDb()->identifiers()) {
            // Identifier keys and values keep their roles; dimensions are keyed "c" plus the
            // index, so index 3 becomes "c3".
            for (const auto& [k, v] : *stored) identifiers->setObjectForKey(NSString::with(v).get(), NSString::with(k).get());
        }
        rt::Ref<NSMutableDictionary> dimensions = NSMutableDictionary::dictionary();
        for (const auto& [index, value] : inAppDb()->customDimensions()) {
            dimensions->setObjectForKey(NSString::with(value).get(), NSString::with("c" + std::to_string(index)).get());
        }
        message->setObjectForKey(identifiers.get(), NSString::with(InAppView::kIdentifiersKey).get());
        message->setObjectForKey(dimensions.get(), NSString::with(InAppView::kCustomDimensionsKey).get());
        // The caller gets an immutable copy of the assembled message.
        return NSDictionary::dictionaryWithDictionary(message.get());
    }
    return nullptr;
}

rt::Ref<NSArray> MetricsInAppSession::conditionsForInAppCampaign(const NSDictionary* rule) {
    if (!rule) return nullptr;
    // A missing or zero campaign_id gives null, which the caller treats as an invalid ruleset.
    int64_t campaignId = MetricsDatabase::safeIntegerValueFromDictionary(rule, "campaign_id");
    if (campaignId == 0) return nullptr;
    int64_t ruleId = inAppDb()->ruleIdWithCampaignId(campaignId, nullptr, nullptr);
    rt::Ref<NSArray> serialized = inAppDb()->conditionsForRuleId(ruleId);
    if (!serialized) return nullptr;
    rt::Ref<NSMutableArray> conditions = NSMutableArray::array();
    for (NSObject* item : *serialized) {
        // A single condition that fails to parse invalidates the whole set.
        rt::Ref<InAppCondition> condition = InAppCondition::alloc()->initWithSerializedCondition(rt::as<NSArray>(item), this);
        if (!condition) return nullptr;
        conditions->addObject(condition.get());
    }
    return NSArray::arrayWithArray(conditions.get());
}

bool MetricsInAppSession::inAppMessageSatisfiesConditions(const NSDictionary* message, const NSDictionary* attributes,
                                                          const NSDictionary* reportAttributes) {
    constexpr const char* operation = "inAppMessageSatisfiesConditions";
    rt::Ref<NSArray> conditions = conditionsForInAppCampaign(message);
    if (!conditions) {
        log(operation, "In-app ruleset is invalid. In-app message will not be displayed");
        return false;
    }
    // A campaign with no conditions always passes.
    if (conditions->count() == 0) return true;
    size_t taken = 0;
    bool all = true;
    // Conditions are checked in order and the loop stops at the first that fails, each condition
    // trying the trigger's attributes before the report attributes; with three conditions and the
    // second failing, the log says "evaluated 2 of 3".
    for (NSObject* object : *conditions) {
        auto* condition = rt::as<InAppCondition>(object);
        ++taken;
        bool holds = condition->isSatisfiedWithAttributes(attributes);
        if (!holds && reportAttributes) {
            log(operation, "Condition not satisfied for 'attributes', trying 'reporting attributes'...");
            holds = condition->isSatisfiedWithAttributes(reportAttributes);
        }
        if (!holds) {
            all = false;
            break;
        }
    }
    log(operation, "Done evaluating conditions (evaluated " + std::to_string(taken) + " of " +
                       std::to_string(conditions->count()) + "):\n\tsatisfied: " + (all ? "TRUE" : "FALSE"));
    return all;
}

// Conversions

bool MetricsInAppSession::expireStaleConversionsIfNeeded() {
    std::optional<std::string> dimension = db()->customDimension(kConversionDimension);
    if (!dimension) return false;
    // The text before the first '-' is the campaign id, so "42-abc" gives 42; without a '-', the
    // whole value is parsed, and non-numeric text gives 0.
    std::string first = dimension->substr(0, dimension->find('-'));
    int64_t campaignId = std::strtoll(first.c_str(), nullptr, 10);
    if (campaignId == 0) return false;
    // An expiry of 0 is treated as not found.
    int64_t expiry = inAppDb()->conversionExpirationForCampaign(campaignId);
    if (expiry == 0) {
        log("expireStaleConversionsIfNeeded",
            "Error: Could not find conversion_expiration value for campaignId " + std::to_string(campaignId));
        return false;
    }
    // The dimension stays while its expiry, in seconds, is at or after the current time.
    if (static_cast<double>(expiry) >= rt::Clock::now()) return false;
    log("expireStaleConversionsIfNeeded", "Clearing customDimension 3 due to expired conversion");
    db()->setCustomDimension(kConversionDimension, std::nullopt);
    return true;
}

void MetricsInAppSession::setConversionExpiration(int64_t expiration, int64_t campaignId) {
    rt::Ref<MetricsInAppSession> self(this);
    // The write is sent to the queue, since the store is used only from there.
    dispatch_async(queue(), [self, expiration, campaignId] { self->inAppDb()->setConversionExpiration(expiration, campaignId); });
}

// Test mode

bool MetricsInAppSession::handleURL(const NSURL* url) {
    if (!url) return false;
    // Read without waiting for the queue, which may be in an upload of up to a minute.
    std::string key = appliedApplicationKey();
    rt::Ref<NSString> scheme = url->scheme();
    // Schemes are case-insensitive, and a web engine hands them over lower-cased.
    if (key.empty() || !scheme || !equalsIgnoringCase(scheme->utf8(), "amp" + key)) return false;
    rt::Ref<NSString> host = url->host();
    // A matching scheme claims the URL even when the host is not testMode, with no other effect.
    if (!host || !equalsIgnoringCase(host->utf8(), "testMode")) return true;
    rt::Ref<NSString> last = url->lastPathComponent();
    // A last path component of "enabled" turns test mode on; any other component, or none, turns
    // it off.
    setTestModeEnabled(last && equalsIgnoringCase(last->utf8(), "enabled"));
    return true;
}

void MetricsInAppSession::setTestModeEnabled(bool enabled) { InAppTestModeController::setTestModeEnabled(enabled, this); }

bool MetricsInAppSession::testModeEnabled() const { return InAppTestModeController::testModeEnabled(); }

MetricsInAppSession::CreativeLimits MetricsInAppSession::creativeLimits() const {
    // settingsLock_ guards both creativeLimits_ and reachabilityHost_; each getter returns a copy
    // made under the lock.
    std::lock_guard hold(settingsLock_);
    return creativeLimits_;
}

void MetricsInAppSession::setCreativeLimits(const CreativeLimits& limits) {
    std::lock_guard hold(settingsLock_);
    creativeLimits_ = limits;
}

std::string MetricsInAppSession::reachabilityHost() const {
    std::lock_guard hold(settingsLock_);
    return reachabilityHost_;
}

void MetricsInAppSession::setReachabilityHost(const std::string& host) {
    std::lock_guard hold(settingsLock_);
    reachabilityHost_ = host;
}
