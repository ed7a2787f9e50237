// The scripted VK sign-in: obtains an access token and the user's identifier for an e-mail and a
// password without showing VK's pages. It fetches VK's authorize page, posts its form back with
// the credentials, follows VK's grant page, and reads the token from the final redirect to the
// OAuth host's "blank.html"; when a page is not what it expects (a captcha, a changed page, a
// refused grant) it can hand over to the web-view sign-in of the screens (VKServices.h).
//
// Where it talks (all from the configuration): the authorize page and blank.html on the OAuth
// base (HTTPS unless configured otherwise), the grant on the sign-in host; with MOCK_VKAPI the
// local server's "/auth/..." paths. The credentials are posted only to an https form action on
// the OAuth or the sign-in host (or the local server), and the token is taken only from a
// redirect whose scheme, host, port and path are the redirect base's, by name from its fragment,
// with a decimal user identifier.
//
// Main thread (or the thread whose run loop hears its connections). The delegate is not
// retained; a running connection keeps the driver alive. A new sign-in drops the connection of
// the one before, so an earlier attempt reports nothing more.
#pragma once

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <cstdint>
#include <optional>
#include <string>

class HTMLQueryElement;
class NSError;
class NSURLResponse;
class VKAuthenticator;

namespace rt {
class Protocol;
}

// The outcome: the driver, success, the access token and user identifier (nil on failure), and
// the e-mail and password it used. Required.
namespace VKAuthenticatorDelegate {
extern const rt::Sel<void(VKAuthenticator*, bool, NSString*, NSString*, NSString*, NSString*)>
    authenticatorDidFinished;  // "authenticator:didFinished:accessToken:user:userEmail:userPassword:"
rt::Protocol* protocol();
}  // namespace VKAuthenticatorDelegate

// The web-view sign-in's outcome, implemented by the driver.
namespace DefaultLoginControllerDelegate {
extern const rt::Sel<void(bool, NSString*, NSString*)> controllerdidFinished;  // "controllerdidFinished:accessToken:user:"
rt::Protocol* protocol();
}  // namespace DefaultLoginControllerDelegate

class VKAuthenticator : public NSObject {
    TN_DECLARE_CLASS(VKAuthenticator, NSObject)
public:
    // Where the flow stands.
    enum VKAuthenticatorState : int32_t {
        VKAuthenticatorStatePageRequested = 0,  // the sign-in page was asked for
        VKAuthenticatorStatePageRead = 1,       // credentials posted, or the grant page seen
        VKAuthenticatorStateGrantRequested = 2,
    };

    // The requests' constants.
    static constexpr const char* kScope = "audio,offline,status,photos,wall,groups,friends";
    static constexpr const char* kRedirectURI = "blank.html";
    static constexpr double kTimeoutInterval = 30.0;

    // Making drivers: state 0, every flag NO.
    rt::Ref<VKAuthenticator> initWithDelegate(NSObject* delegate);

    // Signing in (nil credentials are taken as ""): restarts at state 0.
    void loginWithNamePassword(const std::optional<std::string>& email, const std::optional<std::string>& password);
    // The hand-over to the web-view sign-in; NO when no web-view sign-in is registered.
    bool useDefaultAuth();
    // The web-view sign-in's outcome, told to the delegate with the driver's e-mail and password.
    void controllerdidFinishedAccessTokenUser(bool success, NSString* accessToken, NSString* userId);
    // Replaces every header field with a mobile browser's (nothing in the flow calls it).
    static void addHeaderToRequestWithRefer(NSMutableURLRequest* request, const NSString* referrer);

    // Checks the web-view sign-in shares with the flow.
    // A page of VK's sign-in that may see the credentials: https on the OAuth host (which serves
    // the authorize page) or the sign-in host (which its form posts to), each on its configured
    // port, or on the local server when the flow is the local one.
    static bool isSignInPageURL(const NSURL* url);
    // What a redirect to the redirect base carries: the token and the user identifier, read by
    // name from the fragment. Nil for any other address, or without a non-empty token and a
    // user identifier (the identifier may be empty: the caller decides what that means).
    struct TokenRedirect {
        std::string accessToken;
        std::string userId;
    };
    static std::optional<TokenRedirect> tokenRedirectFromURL(const NSURL* url);

    // Addresses of the flow.
    static std::string authorizeAddress();
    static std::string redirectBase();
    static std::string grantAddress(const std::optional<std::string>& hash);

    // Connection callbacks
    NSURLRequest* connectionWillSendRequestRedirectResponse(NSURLConnection* connection, NSURLRequest* request,
                                                            NSURLResponse* redirectResponse);
    void connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response);
    void connectionDidReceiveData(NSURLConnection* connection, NSData* data);
    void connectionDidFinishLoading(NSURLConnection* connection);
    void connectionDidFailWithError(NSURLConnection* connection, NSError* error);
    // Nothing is cached.
    NSObject* connectionWillCacheResponse(NSURLConnection* connection, NSObject* response) { return nullptr; }

    // Fields
    VKAuthenticatorState state() const noexcept { return state_; }
    void setState(VKAuthenticatorState state) noexcept { state_ = state; }
    rt::Ref<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    const std::string& email() const noexcept { return email_; }
    void setEmail(std::string email) { email_ = std::move(email); }
    const std::string& password() const noexcept { return password_; }
    void setPassword(std::string password) { password_ = std::move(password); }
    NSMutableData* data() const noexcept { return data_.get(); }
    void setData(NSMutableData* data) { data_ = rt::Ref<NSMutableData>(data); }
    bool authCompleted() const noexcept { return authCompleted_; }
    void setAuthCompleted(bool v) noexcept { authCompleted_ = v; }
    bool isNetworkErrorsOccurred() const noexcept { return isNetworkErrorsOccurred_; }
    void setIsNetworkErrorsOccurred(bool v) noexcept { isNetworkErrorsOccurred_ = v; }
    // The connection's error behind the last network failure (nil when the failure had none, and
    // after a new attempt starts).
    NSError* networkError() const noexcept { return networkError_.get(); }
    // The last attempt failed because the server's certificate is not trusted: a failure of its
    // own for the user, not a server that could not be reached.
    bool isServerCertificateUntrusted() const;
    bool isAuthentificationPageFailed() const noexcept { return isAuthentificationPageFailed_; }
    void setIsAuthentificationPageFailed(bool v) noexcept { isAuthentificationPageFailed_ = v; }
    bool isUserCanceledAuthentification() const noexcept { return isUserCanceledAuthentification_; }
    void setIsUserCanceledAuthentification(bool v) noexcept { isUserCanceledAuthentification_ = v; }
    bool shouldUseDefaultAuthIfFailed() const noexcept { return shouldUseDefaultAuthIfFailed_; }
    void setShouldUseDefaultAuthIfFailed(bool v) noexcept { shouldUseDefaultAuthIfFailed_ = v; }
    // The web-view sign-in was opened and has not reported yet: a failure told meanwhile is not
    // the attempt's last word.
    bool isDefaultAuthPending() const noexcept { return defaultAuthPending_; }

    VKAuthenticator() noexcept;
    ~VKAuthenticator() override;

private:
    void start(const NSURLRequest* request);
    void stopConnection();
    void handlePage(const std::optional<std::string>& pageText);
    void postCredentials(HTMLQueryElement* form);
    void checkGrant(const std::string& pageText);
    void requestGrant(const std::optional<std::string>& pageText);
    // Ends the flow badly after a connection problem (the connection's error, when there was one).
    void failWithNetworkError(NSError* error = nullptr);
    void report(bool success, const std::optional<std::string>& accessToken, const std::optional<std::string>& userId);
    void reportFailure() { report(false, std::nullopt, std::nullopt); }
    // The hand-over, or the failure report when no hand-over is possible.
    void useDefaultAuthOrFail();

    VKAuthenticatorState state_{VKAuthenticatorStatePageRequested};
    rt::Weak<NSObject> delegate_;
    std::string email_;
    std::string password_;
    rt::Ref<NSMutableData> data_;
    bool authCompleted_{false};
    bool isNetworkErrorsOccurred_{false};
    bool isAuthentificationPageFailed_{false};
    bool isUserCanceledAuthentification_{false};
    bool shouldUseDefaultAuthIfFailed_{false};
    bool defaultAuthPending_{false};
    rt::Ref<NSError> networkError_;
    rt::Ref<NSURLConnection> connection_;
};
