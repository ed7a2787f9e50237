// One in-ad command: a URL of the scheme "akmsg" that an ad page navigates to, read as a name
// (the path after its "/": "akmsg://any-host/click?u=…" is "click"; "akmsg:close" is "close")
// and parameters (the query, keys as they are). The scheme is matched in any letter case, so
// that "AKMSG:" cannot pass as a link to another program. Immutable; any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSDictionary;
class NSString;
class NSURL;

class AKNotification : public NSObject {
    TN_DECLARE_CLASS(AKNotification, NSObject)
public:
    static bool isNotificationURL(const NSURL* url);
    // Nil for any URL that is not a command.
    rt::Ref<AKNotification> initWithNotificationURL(const NSURL* url);
    static rt::Ref<AKNotification> notificationFromURL(const NSURL* url);

    NSString* name() const noexcept { return name_.get(); }
    // Never nil (empty without a query).
    NSDictionary* parameters() const noexcept { return parameters_.get(); }
    // A parameter as text, nil when absent or not text.
    NSString* parameter(std::string_view key) const;

    // "AKNotification<address>: name:… parameters:…"
    std::string description() const override;

    AKNotification() noexcept = default;

private:
    rt::Ref<NSString> name_;
    rt::Ref<NSDictionary> parameters_;
};
