// One ad slot's statistics, reported with the slot's next request and then emptied: load and
// render latencies ("prl", "prnl"), the time to the first click ("ppcl") and on the landing
// page ("pcl", "plpl", "plpd"), click and navigation counts, the impression ticket of the last
// click ("pit"), and the durations and exit codes of the mediated networks tried. Kept in the
// user defaults under the slot's ad unit identifier once it has one. Main thread.
#pragma once

#include "ads/stats/AKStatistics.h"

class NSURL;

class AKSlotStatistics : public AKStatistics {
    TN_DECLARE_CLASS(AKSlotStatistics, AKStatistics)
public:
    static rt::Ref<NSArray> allTimingNames();
    static rt::Ref<NSArray> allCounterNames();

    rt::Ref<AKSlotStatistics> init();
    rt::Ref<NSMutableDictionary> parameters() override;

    // The slot's ad unit identifier, handed to the store and the timings.
    NSString* identifier() const noexcept { return identifier_.get(); }
    void setIdentifier(const NSString* identifier);

    // Events
    void setBreakOutToSafari();
    void setClickBackgroundedApp();
    void incrementPageNavigationCount();
    void incrementSSLPageNavigationCount();
    void incrementClickCount();
    void setAppOpenInterstitialTimeOut();
    void setAppOpenInterstitialNoFill();
    // Counts a click on a URL about to be opened from the ad (not an in-ad command and not
    // "about:blank"); answers the URL as given.
    rt::Ref<NSURL> updateStatsAndReturnSpamClickURL(NSURL* url);
    // The host ends with one of the click domains ("as_domains" in the standard user defaults,
    // else the ad server's host).
    static bool isAdKitAdUrl(const NSURL* url);

    // Mediated networks
    void startTimingAdapter();
    void endTimingAdapterWithExitCode(int code);
    void resetTimingAdapters();
    // The texts joined with ","; nil when there are none.
    rt::Ref<NSString> adapterExitCodesParameter() const;
    rt::Ref<NSString> adapterDurationsParameter() const;

    AKSlotStatistics() noexcept = default;

private:
    rt::Ref<NSString> identifier_;
};
