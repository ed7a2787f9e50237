// The one cookie store of the process: every URL load that handles cookies stores what the server
// sets there and sends what matches. Cookies live in memory only (nothing is written to disk).
// NSHTTPCookie is one stored cookie as a value; the storage lists them and deletes one or all.
// The web views keep their cookies in WebKit's store, which follows this one's deleteAllCookies.
// Any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <functional>
#include <mutex>
#include <string>

class NSArray;
class NSString;

class NSHTTPCookie : public NSObject {
    TN_DECLARE_CLASS(NSHTTPCookie, NSObject)
public:
    // Reading
    NSString* name() const noexcept { return name_.get(); }
    NSString* value() const noexcept { return value_.get(); }
    // A leading "." matches every subdomain.
    NSString* domain() const noexcept { return domain_.get(); }
    NSString* path() const noexcept { return path_.get(); }
    bool isSecure() const noexcept { return secure_; }
    bool isHTTPOnly() const noexcept { return httpOnly_; }
    // No expiry: kept until the process ends or the cookie is deleted.
    bool isSessionOnly() const noexcept { return expires_ == 0; }
    // Seconds since 1970; 0 for a session cookie.
    long long expiresTimestamp() const noexcept { return expires_; }

    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSHTTPCookie*>(this)); }

    NSHTTPCookie() noexcept;
    ~NSHTTPCookie() override;

private:
    friend class NSHTTPCookieStorage;
    // A line of the Netscape cookie file format, as the jar lists it.
    static rt::Ref<NSHTTPCookie> fromJarLine(const std::string& line);

    rt::Ref<NSString> name_, value_, domain_, path_;
    bool secure_{false};
    bool httpOnly_{false};
    long long expires_{0};
};

class NSHTTPCookieStorage : public NSObject {
    TN_DECLARE_CLASS(NSHTTPCookieStorage, NSObject)
public:
    static NSHTTPCookieStorage* sharedHTTPCookieStorage();

    // Every stored cookie (a copy: deleting while walking it is safe).
    rt::Ref<NSArray> cookies();
    // Deletes the stored cookie with the same name, domain and path.
    void deleteCookie(const NSHTTPCookie* cookie);
    // Deletes every stored cookie, here and in the stores that follow this one.
    void deleteAllCookies();

    // A store of the process with cookies of its own (the web views') that is emptied with this
    // one; the listener runs on the thread that deletes. Listeners stay for the process.
    static void addDeleteAllListener(std::function<void()> listener);

    NSHTTPCookieStorage() noexcept;
    ~NSHTTPCookieStorage() override;

private:
    std::mutex lock_;
    void* control_{nullptr};  // an easy handle on the jar, used only to list and edit it
};
