/*
 * Drives the scripted VK sign-in over NSURLConnection. It loads the authorize page, posts the
 * user's email and password to that page's form, and follows the grant page. It then takes the
 * access token and user id from the redirect to the redirect base. state_ records which page is
 * expected, and handlePage chooses the next request when a load finishes, while the redirect
 * callback ends the flow as soon as a token redirect appears. When a page shows neither a form nor
 * a grant, or the user id comes back empty, the flow hands over to the web-view presenter if one
 * is registered. The delegate gets the outcome through
 * authenticator:didFinished:accessToken:user:userEmail:userPassword:, and the redirect, response,
 * data, finish and failure callbacks ignore any connection but the current one.
 */
#include "core/vk/VKAuthenticator.h"

#include "core/model/SocialAccount.h"
#include "core/net/HTMLQuery.h"
#include "core/net/HTMLQueryElement.h"
#include "core/net/NSDictionaryExtensions.h"
#include "core/net/NSStringExtensions.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKServices.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <cctype>

namespace VKAuthenticatorDelegate {
// report sends this selector with success, token, user, and the stored email and password.
const rt::Sel<void(VKAuthenticator*, bool, NSString*, NSString*, NSString*, NSString*)> authenticatorDidFinished(
    "authenticator:didFinished:accessToken:user:userEmail:userPassword:");

rt::Protocol* protocol() {
    // The protocol is built and registered once, on the first call. The function is also handed to
    // the static registrar below.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("VKAuthenticatorDelegate");
        proto->addMethodDescription(authenticatorDidFinished, authenticatorDidFinished.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace VKAuthenticatorDelegate

namespace DefaultLoginControllerDelegate {
// controllerdidFinishedAccessTokenUser answers this when the web-view sign-in ends.
const rt::Sel<void(bool, NSString*, NSString*)> controllerdidFinished("controllerdidFinished:accessToken:user:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("DefaultLoginControllerDelegate");
        proto->addMethodDescription(controllerdidFinished, controllerdidFinished.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace DefaultLoginControllerDelegate

namespace {

namespace cd = NSURLConnectionDataDelegate;

// VK's grant page in English and in Russian.
constexpr const char* kGrantMarks[] = {"Access Anytime", "в любое время"};
// If this text appears anywhere in the first page, handlePage takes that page for the sign-in
// form.
constexpr const char* kSignInPageMark = "email";

const rt::Sel<bool()> useDefaultAuthSel("useDefaultAuth");


// Each byte is passed to tolower as unsigned char, so bytes above 127 do not become negative
// arguments.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The port a URL reaches, its scheme's default when it names none.
long effectivePort(const NSURL* url) {
    if (rt::Ref<NSNumber> port = url->port()) return port->longValue();
    rt::Ref<NSString> scheme = url->scheme();
    return scheme && lower(scheme->utf8()) == "https" ? 443 : 80;
}

bool sameHost(const NSURL* a, const NSURL* b) {
    rt::Ref<NSString> ha = a->host();
    rt::Ref<NSString> hb = b->host();
    // A missing host on either side never matches, even when both are missing.
    return ha && hb && lower(ha->utf8()) == lower(hb->utf8());
}

bool sameScheme(const NSURL* a, const NSURL* b) {
    rt::Ref<NSString> sa = a->scheme();
    rt::Ref<NSString> sb = b->scheme();
    return sa && sb && lower(sa->utf8()) == lower(sb->utf8());
}

// The value of `name` among the "&"-separated pairs of a fragment, nil when absent. Names are
// matched ignoring letter case, as the web sign-in has always recognised "ACCESS_TOKEN".
std::optional<std::string> fragmentValue(const std::string& fragment, std::string_view name) {
    size_t at = 0;
    // The "<=" lets a trailing empty pair be visited, and "at = end + 1" then passes the size and
    // ends the loop. For "access_token=abc&user_id=5" and name "user_id", the first pair's name
    // differs and the second gives "5". Only the fragment side is lowered, so the name must be
    // passed in lower case, and values come back without percent-decoding.
    while (at <= fragment.size()) {
        size_t end = fragment.find('&', at);
        if (end == std::string::npos) end = fragment.size();
        std::string_view pair(fragment.data() + at, end - at);
        size_t equals = pair.find('=');
        // The first matching pair wins, and a pair without "=" is skipped.
        if (equals != std::string_view::npos && lower(std::string(pair.substr(0, equals))) == name)
            return std::string(pair.substr(equals + 1));
        at = end + 1;
    }
    return std::nullopt;
}

// "&key=value" for each field, keys and values percent-encoded.
rt::Ref<NSData> formBody(const NSDictionary* fields) {
    rt::Ref<NSMutableDictionary> encoded = NSMutableDictionary::dictionary();
    // Both sides go through description(), so a non-string value such as a number is sent as its
    // text.
    for (auto [key, value] : *fields) {
        encoded->setObjectForKey(Extensions::URLEncodedString(NSString::with(value->description()).get()).get(),
                                 Extensions::URLEncodedString(NSString::with(key->description()).get()).get());
    }
    std::string body = Extensions::toHttpRequestString(encoded.get())->utf8();
    return NSData::dataWithBytes(body);
}

}  // namespace

// The delegate protocols are adopted and the methods bound to their selectors, so the connection
// and the web-view controller can call this object.
TN_DEFINE_CLASS(VKAuthenticator) {
    b.adopt(DefaultLoginControllerDelegate::protocol());
    b.adopt(NSURLConnectionDelegate::protocol());
    b.adopt(NSURLConnectionDataDelegate::protocol());
    b.method<&VKAuthenticator::controllerdidFinishedAccessTokenUser>(DefaultLoginControllerDelegate::controllerdidFinished);
    b.method<&VKAuthenticator::useDefaultAuth>(useDefaultAuthSel);
    b.method<&VKAuthenticator::connectionWillSendRequestRedirectResponse>(cd::willSendRequestRedirectResponse);
    b.method<&VKAuthenticator::connectionDidReceiveResponse>(cd::didReceiveResponse);
    b.method<&VKAuthenticator::connectionDidReceiveData>(cd::didReceiveData);
    b.method<&VKAuthenticator::connectionDidFinishLoading>(cd::connectionDidFinishLoading);
    b.method<&VKAuthenticator::connectionWillCacheResponse>(cd::willCacheResponse);
    b.method<&VKAuthenticator::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
}

VKAuthenticator::VKAuthenticator() noexcept = default;

// Only https to the host and effective port of the oauth or login base passes. For example, a URL
// on the login host with port 8443 fails against a base with no port, since 8443 differs from 443.
// With the mock server, any https URL on its host passes, whatever its port.
bool VKAuthenticator::isSignInPageURL(const NSURL* url) {
    if (!url) return false;
    rt::Ref<NSString> scheme = url->scheme();
    if (!scheme || lower(scheme->utf8()) != "https") return false;
    for (const std::string& base : {vk::oauthBase(), vk::loginBase()}) {
        rt::Ref<NSURL> host = NSURL::URLWithString(base);
        if (host && sameHost(url, host.get()) && effectivePort(url) == effectivePort(host.get())) return true;
    }
    // The local server's secure listener has a port of its own.
    if (vk::mockVkApi()) {
        if (rt::Ref<NSURL> local = NSURL::URLWithString(vk::mockBase())) return sameHost(url, local.get());
    }
    return false;
}

std::optional<VKAuthenticator::TokenRedirect> VKAuthenticator::tokenRedirectFromURL(const NSURL* url) {
    // If the redirect base does not parse, no URL counts as a token redirect.
    rt::Ref<NSURL> base = NSURL::URLWithString(redirectBase());
    if (!url || !base) return std::nullopt;
    rt::Ref<NSURL> target = url->absoluteURL();
    // The token counts only on the redirect base itself: a page elsewhere could carry one of its own.
    rt::Ref<NSString> path = target->path();
    rt::Ref<NSString> basePath = base->path();
    // Scheme, host, effective port and exact path must all match the redirect base, but the query
    // is not compared.
    if (!sameScheme(target.get(), base.get()) || !sameHost(target.get(), base.get()) ||
        effectivePort(target.get()) != effectivePort(base.get()) || !path || !basePath ||
        path->utf8() != basePath->utf8()) {
        return std::nullopt;
    }
    rt::Ref<NSString> fragment = target->fragment();
    if (!fragment) return std::nullopt;
    // Both names are matched without regard to case. An empty user id still passes here, and the
    // redirect callback treats it separately.
    std::optional<std::string> token = fragmentValue(fragment->utf8(), "access_token");
    std::optional<std::string> user = fragmentValue(fragment->utf8(), "user_id");
    // An empty token is no token.
    if (!token || token->empty() || !user) return std::nullopt;
    return TokenRedirect{*token, *user};
}

VKAuthenticator::~VKAuthenticator() = default;

// Only the delegate and the first state are set. The delegate is read back through lock() each
// time the flow reports or hands over.
rt::Ref<VKAuthenticator> VKAuthenticator::initWithDelegate(NSObject* delegate) {
    delegate_ = delegate;
    state_ = VKAuthenticatorStatePageRequested;
    return rt::Ref<VKAuthenticator>(this);
}

std::string VKAuthenticator::authorizeAddress() {
    // With the mock server, every address of the flow points at it, as redirectBase and
    // grantAddress also do.
    if (vk::mockVkApi()) return vk::mockBase() + "/auth/login";
    // Every value here is present, so the query keeps all its pairs.
    return vk::oauthBase() + "/authorize?" +
           vk::queryString({{"client_id", vk::clientId()},
                            {"scope", kScope},
                            {"redirect_uri", kRedirectURI},
                            {"display", "touch"},
                            {"response_type", "token"},
                            {"_hash", "0"}});
}

std::string VKAuthenticator::redirectBase() {
    if (vk::mockVkApi()) return vk::mockBase() + "/auth/blank";
    return vk::oauthBase() + "/blank.html";
}

std::string VKAuthenticator::grantAddress(const std::optional<std::string>& hash) {
    if (vk::mockVkApi()) return vk::mockBase() + "/auth/redirect_to_token";
    // "hash" is the first pair, so a page without a hash link gives a grant address with no
    // parameters at all. "state" holds an empty value rather than a missing one, so it does not
    // end the query.
    return vk::loginBase() + "/?act=grant_access" +
           vk::queryString({{"hash", hash},
                            {"client_id", vk::clientId()},
                            {"settings", vk::kPermissionMask},
                            {"redirect_uri", kRedirectURI},
                            {"response_type", "token"},
                            {"state", ""},
                            {"display", "touch"}});
}

void VKAuthenticator::addHeaderToRequestWithRefer(NSMutableURLRequest* request, const NSString* referrer) {
    if (!request) return;
    // Earlier headers are cleared first, then replaced with browser-like ones. The Referer is
    // added only when a referrer is given.
    request->setAllHTTPHeaderFields(nullptr);
    request->setValueForHTTPHeaderField(
        "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0_1 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) Mobile/9A405",
        "User-Agent");
    request->setValueForHTTPHeaderField("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", "Accept");
    request->setValueForHTTPHeaderField("en-gb", "Accept-Language");
    request->setValueForHTTPHeaderField("no-cache", "Pragma");
    request->setValueForHTTPHeaderField("keep-alive", "Connection");
    if (referrer) request->setValueForHTTPHeaderField(referrer->utf8(), "Referer");
}

void VKAuthenticator::loginWithNamePassword(const std::optional<std::string>& email,
                                            const std::optional<std::string>& password) {
    // The connection of an earlier attempt reports nothing more.
    stopConnection();
    // The failure flags, buffer, state and completion flag are reset, so
    // isServerCertificateUntrusted and handlePage reflect only this attempt.
    isNetworkErrorsOccurred_ = false;
    networkError_ = nullptr;
    defaultAuthPending_ = false;
    email_ = email.value_or("");
    password_ = password.value_or("");
    data_ = NSMutableData::data();
    // The state goes back to PageRequested so the first finished page is treated as the authorize
    // page.
    state_ = VKAuthenticatorStatePageRequested;
    authCompleted_ = false;
    rt::Ref<NSURL> address = NSURL::URLWithString(authorizeAddress());
    // An address that does not parse reaches start as a request without a URL, and start reports a
    // network failure.
    start(NSURLRequest::requestWithURL(address.get(), NSURLRequestUseProtocolCachePolicy, kTimeoutInterval).get());
}

void VKAuthenticator::start(const NSURLRequest* request) {
    // Any earlier connection is cancelled and connection_ is cleared, so the connection checks
    // drop whatever that connection still delivers.
    stopConnection();
    if (!request || !request->URL()) {
        failWithNetworkError();
        return;
    }
    NetworkActivityIndicator::setVisible(true);
    // The connection starts at once with this object as its delegate. The indicator is hidden
    // again on finish, on failure and on hand-over.
    connection_ = NSURLConnection::connectionWithRequest(request, this);
}

void VKAuthenticator::stopConnection() {
    // The connection is moved out before cancel runs, so connection_ is already empty during the
    // cancel.
    if (rt::Ref<NSURLConnection> running = std::move(connection_)) running->cancel();
}

NSURLRequest* VKAuthenticator::connectionWillSendRequestRedirectResponse(NSURLConnection* connection,
                                                                         NSURLRequest* request,
                                                                         NSURLResponse* redirectResponse) {
    auto* http = rt::as<NSHTTPURLResponse>(redirectResponse);
    // Non-HTTP redirects, redirects of other connections and redirects after a completed sign-in
    // pass through unchanged.
    if (connection != connection_.get() || !http || authCompleted_) return request;
    rt::Ref<NSString> location = http->valueForHTTPHeaderField("Location");
    // Location is resolved against the response's URL, so a relative Location header still reaches
    // tokenRedirectFromURL as a full address.
    rt::Ref<NSURL> target = location ? NSURL::URLWithStringRelativeToURL(location.get(), http->URL()) : nullptr;
    std::optional<TokenRedirect> redirect = tokenRedirectFromURL(target.get());
    if (!redirect) return request;
    std::optional<std::string> token = redirect->accessToken;
    std::optional<std::string> user = redirect->userId;
    // An empty user id hands over to the web sign-in, or fails when no presenter is registered.
    // The request is returned either way, but the connection has already been stopped.
    if (user->empty()) {
        useDefaultAuthOrFail();
        return request;
    }
    // VK's user identifiers are decimal; anything else is not a sign-in.
    if (!vk::isDecimal(*user)) return request;
    // The flag is set before the report, so a later finish of this connection or another redirect
    // cannot report again.
    authCompleted_ = true;
    report(true, token, user);
    return request;
}

void VKAuthenticator::connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse*) {
    if (connection != connection_.get()) return;
    // Each response restarts the buffer, so only the last response's body is kept.
    data_ = NSMutableData::data();
}

void VKAuthenticator::connectionDidReceiveData(NSURLConnection* connection, NSData* data) {
    if (connection != connection_.get() || !data_) return;
    data_->appendData(data);
}

void VKAuthenticator::connectionDidFinishLoading(NSURLConnection* connection) {
    if (connection != connection_.get()) return;
    // keep holds a reference so this object outlives a delegate that releases it during
    // handlePage.
    rt::Ref<VKAuthenticator> keep(this);
    NetworkActivityIndicator::setVisible(false);
    rt::Ref<NSString> text = data_ ? NSString::stringWithData(data_.get(), NSUTF8StringEncoding) : nullptr;
    std::optional<std::string> pageText = vk::textOf(text.get());
    // After a token, the page body is dropped unread.
    if (authCompleted_) {
        connection_ = nullptr;
        return;
    }
    handlePage(pageText);
    // handlePage may have started a new connection. Clearing connection_ only while it is still
    // this connection keeps that new one.
    if (connection_.get() == connection) connection_ = nullptr;
}

void VKAuthenticator::handlePage(const std::optional<std::string>& pageText) {
    // The page is parsed from data_ for the form lookup, while pageText is the same bytes read as
    // UTF-8.
    rt::Ref<HTMLQuery> page = HTMLQuery::alloc()->initWithHTMLData(data_.get());
    switch (state_) {
        case VKAuthenticatorStatePageRequested: {
            rt::Ref<HTMLQueryElement> form = page ? page->form() : nullptr;
            state_ = VKAuthenticatorStatePageRead;
            // A page that is not valid UTF-8 text, or that contains the sign-in mark, counts as
            // the form, and the credentials are posted. Any other page may already be the grant
            // page.
            if (!pageText || pageText->find(kSignInPageMark) != std::string::npos) postCredentials(form.get());
            else checkGrant(*pageText);
            break;
        }
        case VKAuthenticatorStatePageRead:
            // After the post, a page with text goes to checkGrant, and a page without text
            // requests the grant with no hash.
            if (pageText) checkGrant(*pageText);
            else requestGrant(std::nullopt);
            break;
        // This branch handles GrantRequested. defaultAuthPending_ is set before reportFailure
        // runs, and when a presenter exists the web sign-in later reports to the delegate a second
        // time.
        default: {
            // The grant page came back instead of a redirect with a token.
            bool handOver = bool(vk::VKServices::webSignInPresenter());
            defaultAuthPending_ = handOver;
            reportFailure();
            if (handOver) useDefaultAuth();
            break;
        }
    }
}

void VKAuthenticator::postCredentials(HTMLQueryElement* form) {
    // Without a form the action is nullopt, so the target stays null and the attempt fails below.
    std::optional<std::string> action = form ? form->objectForKey("action") : std::nullopt;
    NSURLRequest* page = connection_ ? connection_->currentRequest() : nullptr;
    rt::Ref<NSURL> target =
        action ? NSURL::URLWithStringRelativeToURL(NSString::with(*action).get(), page ? page->URL() : nullptr) : nullptr;
    if (target) target = target->absoluteURL();
    // Without a form to post to, or with one that points anywhere but VK's sign-in host, the
    // credentials stay here.
    if (!target || !isSignInPageURL(target.get())) {
        failWithNetworkError();
        return;
    }
    // form is non-null here because a target needs an action. The hidden fields are kept, while
    // "email" and "pass" are overwritten.
    rt::Ref<NSMutableDictionary> fields = form->dictionaryWithFormFields();
    fields->setObjectForKey(NSString::with(email_).get(), NSString::with("email").get());
    fields->setObjectForKey(NSString::with(password_).get(), NSString::with("pass").get());

    rt::Ref<NSMutableURLRequest> request =
        NSMutableURLRequest::requestWithURL(target.get(), NSURLRequestUseProtocolCachePolicy, kTimeoutInterval);
    request->setHTTPMethod(std::string_view("POST"));
    request->setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    // formBody percent-encodes both keys and values.
    request->setHTTPBody(formBody(fields.get()).get());
    start(request.get());
}

void VKAuthenticator::checkGrant(const std::string& pageText) {
    // Either grant mark in the page text leads to the grant request, which takes the page's hash.
    for (const char* mark : kGrantMarks) {
        if (pageText.find(mark) != std::string::npos) {
            requestGrant(pageText);
            return;
        }
    }
    // The page is neither form nor grant. With shouldUseDefaultAuthIfFailed_ set, the web sign-in
    // gets a chance; otherwise the attempt fails.
    if (shouldUseDefaultAuthIfFailed_) useDefaultAuthOrFail();
    else reportFailure();
}

void VKAuthenticator::requestGrant(const std::optional<std::string>& pageText) {
    std::optional<std::string> hash;
    if (pageText) {
        // Reads the "hash" parameter of a link that starts with the login base followed by "/".
        rt::Ref<NSString> value = Extensions::valueFromLinkByName(NSString::with(*pageText).get(),
                                                                  NSString::with(vk::loginBase() + "/").get(),
                                                                  NSString::with("hash").get());
        hash = vk::textOf(value.get());
    }
    rt::Ref<NSURL> address = NSURL::URLWithString(grantAddress(hash));
    // The state is set before start, so the next finished page lands in handlePage's default case.
    state_ = VKAuthenticatorStateGrantRequested;
    // An address that does not parse reaches start as null, and start reports a network failure.
    start(address ? NSURLRequest::requestWithURL(address.get(), NSURLRequestUseProtocolCachePolicy, kTimeoutInterval).get()
                  : nullptr);
}

void VKAuthenticator::connectionDidFailWithError(NSURLConnection* connection, NSError* error) {
    if (connection != connection_.get()) return;
    // connection_ is cleared before the failure is reported, so a later stopConnection has nothing
    // to cancel.
    connection_ = nullptr;
    failWithNetworkError(error);
}

void VKAuthenticator::failWithNetworkError(NSError* error) {
    NetworkActivityIndicator::setVisible(false);
    isNetworkErrorsOccurred_ = true;
    // The error may be null, as on the paths through start. It is kept for
    // isServerCertificateUntrusted.
    networkError_ = rt::Ref<NSError>(error);
    reportFailure();
}

// This is true only when the attempt ended in a network failure whose error has NSURLErrorDomain's
// untrusted-certificate code.
bool VKAuthenticator::isServerCertificateUntrusted() const {
    return isNetworkErrorsOccurred_ && networkError_ && networkError_->domain() &&
           networkError_->domain()->isEqualToString(NSURLErrorDomain.get()) &&
           networkError_->code() == NSURLErrorServerCertificateUntrusted;
}

void VKAuthenticator::report(bool success, const std::optional<std::string>& accessToken,
                             const std::optional<std::string>& userId) {
    // keep holds a reference so this object outlives a delegate that releases it inside the
    // callback.
    rt::Ref<VKAuthenticator> keep(this);
    rt::Ref<NSObject> delegate = delegate_.lock();
    // A missing token or user is sent as nil. Email and password are sent as stored, which is ""
    // when none was given.
    rt::Ref<NSString> token = accessToken ? NSString::with(*accessToken) : nullptr;
    rt::Ref<NSString> user = userId ? NSString::with(*userId) : nullptr;
    rt::send(delegate, VKAuthenticatorDelegate::authenticatorDidFinished, this, success, token.get(), user.get(),
             NSString::with(email_).get(), NSString::with(password_).get());
}

bool VKAuthenticator::useDefaultAuth() {
    // The event is tagged whenever a recorder exists, before the presenter check, so it is
    // recorded even when no hand-over follows.
    if (std::shared_ptr<vk::SignInEventRecorder> recorder = vk::VKServices::eventRecorder()) {
        rt::Ref<NSArray> accounts = SocialAccount::findAll();
        // Only the first stored account is used.
        auto* account = accounts ? static_cast<SocialAccount*>(accounts->firstObject()) : nullptr;
        if (account) {
            // The attributes end at the first that is missing, as the event was always built.
            rt::Ref<NSMutableDictionary> attributes = NSMutableDictionary::dictionary();
            rt::Ref<NSString> uid = account->uid();
            rt::Ref<NSNumber> age = account->age();
            rt::Ref<NSString> gender = account->gender();
            // The fields are nested: age is added only with uid, and gender only with age.
            if (uid) {
                attributes->setObjectForKey(uid.get(), NSString::with("user_id").get());
                if (age) {
                    attributes->setObjectForKey(NSString::with(age->description()).get(), NSString::with("age").get());
                    if (gender) attributes->setObjectForKey(gender.get(), NSString::with("gender").get());
                }
            }
            recorder->tagEvent("Capcha_occured_when_updating_session", attributes.get());
        } else {
            // Without an account, the event carries no attributes.
            recorder->tagEvent("Capcha_occured_when_loggined", nullptr);
        }
    }
    std::shared_ptr<vk::WebSignInPresenter> presenter = vk::VKServices::webSignInPresenter();
    if (!presenter) {
        defaultAuthPending_ = false;
        return false;
    }
    // The pending flag is set before the connection stops and the presenter takes over.
    defaultAuthPending_ = true;
    // The web-view sign-in takes over: the scripted flow's pages would only report again.
    stopConnection();
    NetworkActivityIndicator::setVisible(false);
    rt::Ref<NSObject> delegate = delegate_.lock();
    // The presenter gets the delegate and the stored credentials, and its controller answers
    // through controllerdidFinishedAccessTokenUser.
    presenter->presentDefaultLogin(this, delegate.get(), email_, password_);
    return true;
}

void VKAuthenticator::useDefaultAuthOrFail() {
    // A true result means the presenter took over, so this attempt must not report failure itself.
    if (useDefaultAuth()) return;
    // The attempt ends here: a redirect still under way would load its page and fail a second time.
    stopConnection();
    NetworkActivityIndicator::setVisible(false);
    reportFailure();
}

void VKAuthenticator::controllerdidFinishedAccessTokenUser(bool success, NSString* accessToken, NSString* userId) {
    // The hand-over counts as ended whatever the outcome.
    defaultAuthPending_ = false;
    std::optional<std::string> token = vk::textOf(accessToken);
    std::optional<std::string> user = vk::textOf(userId);
    // A web page's address is read by position; only a token with a decimal user is a sign-in.
    if (success && (!token || token->empty() || !user || !vk::isDecimal(*user))) success = false;
    // On failure the token and user are cleared, so the delegate never gets a partial pair.
    if (!success) {
        token.reset();
        user.reset();
    }
    report(success, token, user);
}
