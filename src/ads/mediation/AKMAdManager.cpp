/*
 * Runs the mediation waterfall for one ad slot. mediateForAdTypeConfig loads the config's network
 * list. makeAdRequest takes the first entry that has an adapter class, builds a banner or
 * interstitial connector for it, arms a one-shot timeout and asks that connector for an ad.
 * Connectors report back through the adRequest… methods, which act only for requestingConnector_.
 * A success makes that connector receivedConnector_ and tells the glue; a failure or timeout
 * records an exit code and moves to the next entry. When the list runs out, a no-fill ping and
 * error go out, while generation_ and the timer let cancel stop steps already scheduled.
 */
#include "ads/mediation/AKMAdManager.h"

#include "ads/mediation/AKMAdNetworkAdapter.h"
#include "ads/mediation/AKMAdNetworkConnector.h"
#include "ads/mediation/AKMConfig.h"
#include "ads/mediation/AKMToAKGlue.h"
#include "ads/request/AKAdType.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/stats/AKSharedStatistics.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/util/AKAdServer.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

namespace {

// Where the default ping templates point: the ad server's mediation pings.
constexpr std::string_view kPingHostPath = "/mads/ping/gw";

// Joins the ad server address for kPingHostPath with the given path and query; the @gw_…@
// placeholders are filled later by AKMUtilities::mediationUrlFrom.
rt::Ref<NSString> pingTemplateWithPath(std::string_view pathAndQuery) {
    return NSString::with(AKAdServer::addressWithPath(kPingHostPath) + std::string(pathAndQuery));
}

// The allocation id as the pings carry it: a text as it is, a number as its decimal text.
rt::Ref<NSString> allocationText(NSObject* value) {
    // Any other value, nil included, gives nil, and mediationUrlFrom then leaves the allocation
    // placeholder as it stands.
    if (auto* text = rt::as<NSString>(value)) return rt::Ref<NSString>(text);
    if (auto* number = rt::as<NSNumber>(value)) return NSString::with(number->description());
    return nullptr;
}

}  // namespace

TN_DEFINE_CLASS(AKMAdManager) {}
TN_DEFINE_CLASS(AKMUtilities) {}

AKMAdManager::AKMAdManager() noexcept = default;

// The timer is stopped so no timeout reaches a dying manager, and both connectors lose their
// manager and glue references so later adapter events go nowhere.
AKMAdManager::~AKMAdManager() {
    invalidateTimer();
    requesting_ = false;
    detach(requestingConnector_.get());
    detach(receivedConnector_.get());
}

// Only the back references are cleared; the adapter is not told to stop, which cancel and the
// timeout handler do separately through askAdapterToStopBeingDelegate.
void AKMAdManager::detach(AKMAdNetworkConnectorImpl* connector) {
    if (!connector) return;
    connector->setAkmDelegate(nullptr);
    connector->setAdManager(nullptr);
}

void AKMAdManager::invalidateTimer() {
    if (adNetworkTimeoutTimer_) adNetworkTimeoutTimer_->invalidate();
    adNetworkTimeoutTimer_ = nullptr;
}

void AKMAdManager::recordExitCode(int code) {
    // Exit codes go to the glue's adapter timing; with no glue they are dropped.
    if (rt::Ref<AKMToAKGlue> glue = delegate_.lock()) glue->endTimingAdapterWithExitCode(code);
}

AKMToAKGlue* AKMAdManager::delegate() const { return delegate_.lock().get(); }

// The new glue is passed on to both connectors so their modal, targeting and interstitial
// callbacks reach it.
void AKMAdManager::setDelegate(AKMToAKGlue* glue) {
    delegate_ = glue;
    if (requestingConnector_) requestingConnector_->setAkmDelegate(glue);
    if (receivedConnector_) receivedConnector_->setAkmDelegate(glue);
}

void AKMAdManager::setConfig(AKMConfig* config) { config_ = rt::Ref<AKMConfig>(config); }
void AKMAdManager::setAdType(AKAdType* adType) { adType_ = rt::Ref<AKAdType>(adType); }
void AKMAdManager::setRequestingConnector(AKMAdNetworkConnectorImpl* connector) {
    requestingConnector_ = rt::Ref<AKMAdNetworkConnectorImpl>(connector);
}
void AKMAdManager::setReceivedConnector(AKMAdNetworkConnectorImpl* connector) {
    receivedConnector_ = rt::Ref<AKMAdNetworkConnectorImpl>(connector);
}
void AKMAdManager::setPrioritizedAdNetCfgs(NSMutableArray* configs) {
    prioritizedAdNetCfgs_ = rt::Ref<NSMutableArray>(configs);
}
void AKMAdManager::setLastRequestTime(NSDate* time) { lastRequestTime_ = rt::Ref<NSDate>(time); }

// Type and config are stored even while a waterfall runs, but the list is only replaced and a
// request only started when requesting_ is false; a nil config or list gives an empty list, which
// goes straight to the no-fill path.
void AKMAdManager::mediateForAdTypeConfig(AKAdType* adType, AKMConfig* config) {
    setAdType(adType);
    setConfig(config);
    if (requesting_) return;
    setPrioritizedAdNetCfgs(config && config->adNetworkConfigs() ? config->adNetworkConfigs()->mutableArrayCopy().get()
                                                                  : NSMutableArray::array().get());
    // Timings left from an earlier waterfall are cleared so they do not travel with this one's
    // pings.
    if (rt::Ref<AKMToAKGlue> glue = delegate_.lock()) glue->resetTimingAdapters();
    makeAdRequest();
}

void AKMAdManager::requestNextAdNetwork() { makeAdRequest(); }

// Bumping generation_ turns any makeAdRequest already posted to the main run loop into a no-op;
// connectors stay attached.
void AKMAdManager::cancelPendingActions() {
    ++generation_;
    invalidateTimer();
}

void AKMAdManager::cancel() {
    // Holds the manager alive while adapters are told to stop, since their reactions may release
    // it.
    rt::Ref<AKMAdManager> self(this);
    cancelPendingActions();
    for (AKMAdNetworkConnectorImpl* connector : {requestingConnector_.get(), receivedConnector_.get()}) {
        if (!connector) continue;
        connector->askAdapterToStopBeingDelegate();
        detach(connector);
    }
    // With requesting_ false, the next mediateForAdTypeConfig starts a fresh waterfall.
    requesting_ = false;
}

void AKMAdManager::makeAdRequest() {
    rt::Ref<AKMAdManager> self(this);
    if (prioritizedAdNetCfgs_ && prioritizedAdNetCfgs_->count() > 0) {
        // Off the main thread the step is re-posted with the current generation; the block holds
        // the manager strongly, and a cancel in between makes it skip.
        if (!NSThread::isMainThread()) {
            uint64_t generation = generation_;
            NSRunLoop::mainRunLoop()->performBlock([self, generation] {
                if (self->generation_ == generation) self->makeAdRequest();
            });
            return;
        }
        // Stays true until the requesting connector answers, its timeout fires, or the list runs
        // out.
        requesting_ = true;
        if (rt::Ref<AKMToAKGlue> glue = delegate_.lock()) glue->startTimingAdapter();
        // The chosen entry is still at index 0, so it is retained in network before
        // removeObjectAtIndex(0) below.
        if (AKMAdNetworkConfig* entry = nextNetworkCfgByPriority()) {
            rt::Ref<AKMAdNetworkConfig> network(entry);
            // A nil adType_ gets a banner connector.
            rt::Ref<AKMAdNetworkConnectorImpl> connector =
                adType_ && adType_->isInterstitial()
                    ? rt::Ref<AKMAdNetworkConnectorImpl>(AKMAdNetworkConnectorInterstitial::alloc())
                    : rt::Ref<AKMAdNetworkConnectorImpl>(AKMAdNetworkConnectorBanner::alloc());
            connector->initWithConfigNetworkConfig(config_.get(), network.get());
            connector->setAkmDelegate(delegate_.lock().get());
            // Weak back reference through which the connector reports its adapter's answers.
            connector->setAdManager(this);
            setRequestingConnector(connector.get());
            prioritizedAdNetCfgs_->removeObjectAtIndex(0);
            setLastRequestTime(NSDate::date().get());

            // Only one timeout is ever armed: the previous network's timer goes first.
            invalidateTimer();
            double seconds = config_ ? config_->adNetworkTimeout() : AKMConfig::kDefaultNetworkTimeout;
            rt::Weak<AKMAdManager> weakSelf(this);
            // The timer holds the manager weakly, so it does nothing once the manager is gone, and
            // the connector strongly, so the handler knows which network timed out. It is armed
            // before the request because an adapter may answer inside the call, and that answer
            // must be able to invalidate it.
            adNetworkTimeoutTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(
                seconds, false, [weakSelf, connector](NSTimer*) {
                    if (rt::Ref<AKMAdManager> manager = weakSelf.lock()) manager->adNetworkTimeoutHandler(connector.get());
                });
            connector->getAdFromAdapterWithType(adType_.get());
            return;
        }
    }
    // Reached with a nil or empty list, including when every remaining entry lacked an adapter
    // class: e.g. [A, B] both failing leads the third call here, which ends requesting, pings
    // no-fill and hands kAKErrorMediationNoFill to the glue.
    invalidateTimer();
    requesting_ = false;
    reportNoFill();
    notifyDelegateOfFailureToReceiveWithError(AKRequestError::errorWithCode(kAKErrorMediationNoFill).get());
}

// Example: [A without adapter class, B with one] records code 4 for A, removes A and returns B,
// which stays at index 0.
AKMAdNetworkConfig* AKMAdManager::nextNetworkCfgByPriority() {
    while (prioritizedAdNetCfgs_ && prioritizedAdNetCfgs_->count() > 0) {
        auto* entry = rt::as<AKMAdNetworkConfig>(prioritizedAdNetCfgs_->objectAtIndex(0));
        if (entry && entry->adapterClass()) return entry;
        recordExitCode(AKMAdapterExitCodeNoAdapter);
        prioritizedAdNetCfgs_->removeObjectAtIndex(0);
    }
    return nullptr;
}

// The type is stored either way; false when there is no shown network, no adapter, or the adapter
// lacks the optional changeAdSizeTo. A nil type sends an empty AKAdSize.
bool AKMAdManager::changeAdTypeTo(AKAdType* adType) {
    setAdType(adType);
    NSObject* adapter = receivedConnector_ ? receivedConnector_->adapter() : nullptr;
    if (!adapter || !rt::respondsTo(adapter, AKMAdNetworkAdapter::changeAdSizeTo)) return false;
    rt::send(adapter, AKMAdNetworkAdapter::changeAdSizeTo, adType ? adType->adSize() : AKAdSize{});
    return true;
}

void AKMAdManager::presentInterstitialFromRootViewController(UIViewController* controller) {
    // Held by a reference for the call; nothing happens without a received connector or when the
    // adapter does not answer the selector.
    rt::Ref<NSObject> adapter(receivedConnector_ ? receivedConnector_->adapter() : nullptr);
    rt::sendIfResponds(adapter, AKMAdNetworkAdapter::presentInterstitialFromRootViewController, controller);
}

// Only the impression template carries both aec and adt; the click template has neither, and the
// no-fill template has no network id.
rt::Ref<NSString> AKMAdManager::defaultImpressionTemplate() {
    return pingTemplateWithPath(
        "/imp?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@&js=@gw_sdkver@&session_id=@gw_sessid@"
        "&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@&adt=@gw_adt@&aec=@gw_aec@");
}

rt::Ref<NSString> AKMAdManager::defaultClickTemplate() {
    return pingTemplateWithPath(
        "/clk?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@&js=@gw_sdkver@&session_id=@gw_sessid@"
        "&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@");
}

rt::Ref<NSString> AKMAdManager::defaultNoFillTemplate() {
    return pingTemplateWithPath(
        "/nofill?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&js=@gw_sdkver@&session_id=@gw_sessid@&seq_num=@gw_seqnum@"
        "&aec=@gw_aec@&adt=@gw_adt@");
}

// The appKey fills @gw_adlocid@, and a nil qData becomes an empty string. Each string entry calls
// incrementAndReturnSequenceNumberAsString once and shares the session id. Non-string entries and
// texts that do not parse as URLs send nothing; the rest go to the shared click tracker
// collection.
void AKMAdManager::pingMediationUrls(const NSArray* urls, const NSString* defaultUrl, const NSString* networkId,
                                     const NSString* allocationId, const NSString* qData, const NSString* appKey,
                                     bool refresh, const NSString* durations, const NSString* exitCodes) {
    rt::Ref<NSArray> list = urls ? rt::Ref<NSArray>(const_cast<NSArray*>(urls))
                                 : NSArray::arrayWithObject(const_cast<NSString*>(defaultUrl));
    AKSharedStatistics* shared = AKSharedStatistics::sharedInstance();
    rt::Ref<NSString> session = shared->sessionIdAsString();
    rt::Ref<NSString> qdata = qData ? rt::Ref<NSString>(const_cast<NSString*>(qData)) : NSString::with("");
    for (NSObject* entry : *list) {
        auto* text = rt::as<NSString>(entry);
        if (!text) continue;
        rt::Ref<NSString> sequence = shared->incrementAndReturnSequenceNumberAsString();
        rt::Ref<NSURL> url = AKMUtilities::mediationUrlFrom(text, appKey, refresh, allocationId, networkId, qdata.get(),
                                                            session.get(), sequence.get(), exitCodes, durations);
        if (url) AKClickTrackerCollection::sharedInstance()->trackURL(url.get());
    }
}

void AKMAdManager::reportNoFill() {
    rt::Ref<AKMToAKGlue> glue = delegate_.lock();
    // Durations and codes are read before the reset so they travel with this ping rather than the
    // next waterfall.
    rt::Ref<NSString> durations = glue ? glue->adapterDurationsParameter() : nullptr;
    rt::Ref<NSString> exitCodes = glue ? glue->adapterExitCodesParameter() : nullptr;
    if (glue) glue->resetTimingAdapters();
    pingMediationUrls(config_ ? config_->noFillUrls() : nullptr, defaultNoFillTemplate().get(), nullptr, nullptr,
                      config_ ? config_->qdata() : nullptr, config_ ? config_->appKey() : nullptr, false, durations.get(),
                      exitCodes.get());
}

void AKMAdManager::notifyDelegateOfFailureToReceiveWithError(NSError* error) {
    // Keeps the manager alive through the glue callback, which may release it.
    rt::Ref<AKMAdManager> self(this);
    if (rt::Ref<AKMToAKGlue> glue = delegate_.lock()) glue->akmDidFailToReceiveAdWithError(error);
}

void AKMAdManager::resetRequestingState() {
    invalidateTimer();
    requesting_ = false;
}

void AKMAdManager::adNetworkTimeoutHandler(AKMAdNetworkConnectorImpl* connector) {
    rt::Ref<AKMAdManager> self(this);
    rt::Ref<AKMAdNetworkConnectorImpl> timedOut(connector);
    // Code 3 is recorded and the requesting state ended before the next network is tried.
    recordExitCode(AKMAdapterExitCodeTimeout);
    resetRequestingState();
    if (timedOut) {
        timedOut->askAdapterToStopBeingDelegate();
        // A connector that had meanwhile become the shown one stays attached; only its adapter is
        // told to stop.
        if (timedOut != receivedConnector_) detach(timedOut.get());
    }
    requestNextAdNetwork();
}

bool AKMAdManager::shouldProcessResponseFromConnector(AKMAdNetworkConnectorImpl* connector) {
    // Another attached network (the one on show, refreshing itself) must not disarm the time-out
    // of the network being asked: a silent one would hold the slot in its fetch for good.
    if (!connector || connector != requestingConnector_.get()) return false;
    // Each processed answer stops the timer and clears requesting_, ending this network's wait.
    resetRequestingState();
    return true;
}

void AKMAdManager::reportClickFromConnectorIsRefresh(AKMAdNetworkConnectorImpl* connector, bool refresh) {
    if (!connector || connector != receivedConnector_.get()) return;
    // The weak record of the last clicked connector allows one click ping per connector: further
    // clicks, refreshes of the same connector included, send nothing until another connector is
    // clicked.
    if (connector == lastConnectorNotifiedForAClick_.lock().get()) return;
    lastConnectorNotifiedForAClick_ = connector;
    AKMAdNetworkConfig* network = connector->networkConfig();
    pingMediationUrls(config_ ? config_->clickUrls() : nullptr, defaultClickTemplate().get(),
                      network ? network->nid() : nullptr, network ? allocationText(network->allocationId()).get() : nullptr,
                      config_ ? config_->qdata() : nullptr, config_ ? config_->appKey() : nullptr, refresh, nullptr, nullptr);
}

void AKMAdManager::reportImpressionFromConnectorIsRefresh(AKMAdNetworkConnectorImpl* connector, bool refresh) {
    if (!connector || connector != receivedConnector_.get()) return;
    rt::Ref<AKMToAKGlue> glue = delegate_.lock();
    rt::Ref<NSString> durations, exitCodes;
    // The codes recorded meanwhile belong to the waterfall asking another network; they travel
    // with its own outcome.
    bool othersWaterfall = requesting_ && connector != requestingConnector_.get();
    if (glue && !othersWaterfall) {
        durations = glue->adapterDurationsParameter();
        exitCodes = glue->adapterExitCodesParameter();
        glue->resetTimingAdapters();
    }
    AKMAdNetworkConfig* network = connector->networkConfig();
    // The network's own impression URLs come first, then the config's; if both are nil, the
    // default template is used.
    NSArray* urls = network && network->impressionURLs() ? network->impressionURLs()
                                                          : (config_ ? config_->impressionUrls() : nullptr);
    pingMediationUrls(urls, defaultImpressionTemplate().get(), network ? network->nid() : nullptr,
                      network ? allocationText(network->allocationId()).get() : nullptr, config_ ? config_->qdata() : nullptr,
                      config_ ? config_->appKey() : nullptr, refresh, durations.get(), exitCodes.get());
}

void AKMAdManager::adRequestReturnsFromConnectorWithView(AKMAdNetworkConnectorImpl* connector, UIView* view) {
    rt::Ref<AKMAdManager> self(this);
    rt::Ref<AKMAdNetworkConnectorImpl> answering(connector);
    if (!shouldProcessResponseFromConnector(connector)) return;
    // A view answer records code 0 even when it comes from the connector already on show.
    // requestingConnector_ is left set, so that connector's later answers are still processed.
    recordExitCode(AKMAdapterExitCodeAd);
    if (connector != receivedConnector_.get()) {
        // The previous shown connector only loses its back references; its adapter is not stopped
        // here.
        detach(receivedConnector_.get());
        setReceivedConnector(connector);
    }
    if (rt::Ref<AKMToAKGlue> glue = delegate_.lock()) glue->akmDidReceiveAd(view);
}

void AKMAdManager::adRequestReturnsFromConnectorWithInterstitial(AKMAdNetworkConnectorImpl* connector,
                                                                 NSObject* interstitial) {
    rt::Ref<AKMAdManager> self(this);
    rt::Ref<AKMAdNetworkConnectorImpl> answering(connector);
    if (!shouldProcessResponseFromConnector(connector)) return;
    // Code 0 is recorded only when a new connector becomes the received one.
    if (connector != receivedConnector_.get()) {
        recordExitCode(AKMAdapterExitCodeAd);
        detach(receivedConnector_.get());
        setReceivedConnector(connector);
    }
    if (rt::Ref<AKMToAKGlue> glue = delegate_.lock()) glue->akmDidReceiveInterstitial(interstitial);
    // Clearing requestingConnector_ makes shouldProcessResponseFromConnector reject any later
    // answer from this connector.
    setRequestingConnector(nullptr);
}

void AKMAdManager::updateAdapterTimingsForError(NSError* error) {
    // Only kAKErrorNoFill in AKRequestError's domain counts as no fill (code 1); any other error,
    // or nil, records code 2.
    bool noFill = error && error->code() == kAKErrorNoFill && error->domain() &&
                  error->domain()->utf8() == AKRequestError::kDomain;
    recordExitCode(noFill ? AKMAdapterExitCodeNoFill : AKMAdapterExitCodeError);
}

void AKMAdManager::adRequestFailedFromConnectorWithError(AKMAdNetworkConnectorImpl* connector, NSError* error) {
    rt::Ref<AKMAdManager> self(this);
    rt::Ref<AKMAdNetworkConnectorImpl> failing(connector);
    if (!shouldProcessResponseFromConnector(connector)) return;
    bool refreshed = connector->didNetworkRefresh();
    // The shown connector keeps its back references; any other failing connector is detached, and
    // requestingConnector_ is cleared so its later answers are dropped.
    if (requestingConnector_ != receivedConnector_) detach(requestingConnector_.get());
    setRequestingConnector(nullptr);
    // A banner that has answered before, e.g. a shown banner whose refresh fails, ends the
    // waterfall here: no code is recorded and no next network is asked.
    if (adType_ && !adType_->isInterstitial() && refreshed) return;
    updateAdapterTimingsForError(error);
    requestNextAdNetwork();
}

// AKMUtilities

void AKMUtilities::replaceWithInString(const NSString* placeholder, const NSString* value, NSMutableString* text) {
    // A nil placeholder, value or text changes nothing, so a nil value leaves its placeholder in
    // the text; matching is literal over the whole string.
    if (!placeholder || !value || !text) return;
    text->replaceOccurrencesOfString(placeholder, value, NSLiteralSearch, NSMakeRange(0, text->length()));
}

rt::Ref<NSURL> AKMUtilities::mediationUrlFrom(const NSString* urlTemplate, const NSString* adLocationId, bool refresh,
                                              const NSString* allocationId, const NSString* adNetworkId,
                                              const NSString* qData, const NSString* sessionId,
                                              const NSString* sequenceNum, const NSString* exitCodes,
                                              const NSString* durations) {
    // A nil qData becomes empty and @gw_devid@ is always emptied. refresh gives "1" or "0", e.g.
    // "&nr=@gw_adnetrefresh@" becomes "&nr=1". aec takes the exit codes and adt the durations;
    // other nil arguments leave their placeholders.
    if (!urlTemplate) return nullptr;
    rt::Ref<NSMutableString> text = NSMutableString::stringWithString(urlTemplate);
    replaceWithInString("@gw_adlocid@"_ns, adLocationId, text.get());
    replaceWithInString("@gw_qdata@"_ns, qData ? qData : ""_ns, text.get());
    replaceWithInString("@gw_sdkver@"_ns, AKRequest::sdkVersion().get(), text.get());
    replaceWithInString("@gw_sessid@"_ns, sessionId, text.get());
    replaceWithInString("@gw_seqnum@"_ns, sequenceNum, text.get());
    replaceWithInString("@gw_devid@"_ns, ""_ns, text.get());
    replaceWithInString("@gw_adnetrefresh@"_ns, refresh ? "1"_ns : "0"_ns, text.get());
    replaceWithInString("@gw_adnetid@"_ns, adNetworkId, text.get());
    replaceWithInString("@gw_allocid@"_ns, allocationId, text.get());
    replaceWithInString("@gw_aec@"_ns, exitCodes, text.get());
    replaceWithInString("@gw_adt@"_ns, durations, text.get());
    return NSURL::URLWithString(text.get());
}
