// Which ad view shows which page: a process-wide map from a page's canonical URL to the view
// that loaded it, so that a request made by the page (its MRAID script) can be traced to its
// view. Views are held weakly: a view that has gone reads as absent. Any thread (the URL
// loading system asks from its own).
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSDictionary;
class NSURL;

class AKAdURLStash : public NSObject {
    TN_DECLARE_CLASS(AKAdURLStash, NSObject)
public:
    // The URL itself when it names a port; otherwise the host followed by ":80" wherever the
    // host name occurs, without the fragment and without a last "/".
    static rt::Ref<NSURL> canonicalURLForURL(const NSURL* url);

    // A nil URL changes nothing.
    static void addForView(const NSURL* url, NSObject* view);
    static void remove(const NSURL* url);
    static rt::Ref<NSObject> viewForURL(const NSURL* url);
    // The live entries, canonical URL to view.
    static rt::Ref<NSDictionary> stash();

    AKAdURLStash() noexcept = default;
};
