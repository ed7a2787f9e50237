/*
 * Implements the request value and its editable subclass. Both use one set of protected fields:
 * the base class reads them, the mutable class writes them, and copyFieldsFrom moves all of them
 * between instances, which is how copy and mutableRequestCopy convert in either direction. Header
 * fields live in an ordered vector of name/value pairs. Every lookup and edit finds a name through
 * fieldIndex, which compares names with url_detail::sameHeaderName, so the setters keep one entry
 * for names that compare the same.
 */
#include "platform/foundation/url/NSURLRequest.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/URLTransfer.h"
#include "platform/runtime/Runtime.h"

#include <functional>

// Neither class registers runtime methods of its own.
TN_DEFINE_CLASS(NSURLRequest) {}
TN_DEFINE_CLASS(NSMutableURLRequest) {}

NSURLRequest::NSURLRequest() noexcept = default;
NSURLRequest::~NSURLRequest() = default;

rt::Ref<NSURLRequest> NSURLRequest::requestWithURL(const NSURL* url) { return alloc()->initWithURL(url); }

rt::Ref<NSURLRequest> NSURLRequest::requestWithURL(const NSURL* url, NSURLRequestCachePolicy cachePolicy,
                                                   double timeoutInterval) {
    return alloc()->initWithURL(url, cachePolicy, timeoutInterval);
}

rt::Ref<NSURLRequest> NSURLRequest::initWithURL(const NSURL* url) {
    // Defaults are the protocol cache policy and NSURLRequestDefaultTimeoutInterval (60 seconds).
    return initWithURL(url, NSURLRequestUseProtocolCachePolicy, NSURLRequestDefaultTimeoutInterval);
}

rt::Ref<NSURLRequest> NSURLRequest::initWithURL(const NSURL* url, NSURLRequestCachePolicy cachePolicy,
                                                double timeoutInterval) {
    // The URL object itself is held, not copied; a null url leaves the request without an address,
    // which description prints as (null) and hash turns into 0.
    url_ = rt::Ref<NSURL>(const_cast<NSURL*>(url));
    cachePolicy_ = cachePolicy;
    timeoutInterval_ = timeoutInterval;
    return rt::Ref<NSURLRequest>(this);
}

// Builds a new NSString from method_ on each call.
rt::Ref<NSString> NSURLRequest::HTTPMethod() const { return NSString::with(method_); }

rt::Ref<NSDictionary> NSURLRequest::allHTTPHeaderFields() const {
    // Answers nil rather than an empty dictionary, so callers must check for nil before reading
    // fields.
    if (headers_.empty()) return nullptr;
    auto fields = NSMutableDictionary::dictionary();
    // Names keep the spelling they were set with; the dictionary maps each name to its value.
    for (const auto& [name, value] : headers_) fields->setObjectForKey(NSString::with(value).get(), NSString::with(name).get());
    return rt::static_ref_cast<NSDictionary>(fields->copy());
}

// Linear scan in which the first matching name wins; the size is the not-found marker, so with two
// fields and no match it answers 2, and callers test at < size() before indexing.
size_t NSURLRequest::fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < headers_.size(); ++i)
        if (url_detail::sameHeaderName(headers_[i].first, name))
            return i;
    return headers_.size();
}

rt::Ref<NSString> NSURLRequest::valueForHTTPHeaderField(const NSString* field) const {
    // A null field name reads as absent.
    if (!field) return nullptr;
    size_t at = fieldIndex(field->utf8());
    return at < headers_.size() ? NSString::with(headers_[at].second) : nullptr;
}

void NSURLRequest::copyFieldsFrom(const NSURLRequest& other) {
    url_ = other.url_;
    cachePolicy_ = other.cachePolicy_;
    timeoutInterval_ = other.timeoutInterval_;
    method_ = other.method_;
    headers_ = other.headers_;
    // Other fields are values or shared references; only the body is duplicated, through its copy
    // method.
    body_ = other.body_ ? rt::static_ref_cast<NSData>(other.body_->copy()) : nullptr;
    handleCookies_ = other.handleCookies_;
}

std::string NSURLRequest::description() const {
    return "<" + getClass()->name() + " " + (url_ ? url_->description() : std::string("(null)")) + ">";
}

bool NSURLRequest::isEqual(const NSObject* other) const {
    // Identity needs no field comparison.
    if (other == this) return true;
    auto* o = rt::as<NSURLRequest>(other);
    if (!o) return false;
    // Two null URLs count as equal, a null and a non-null one do not; the body follows the same
    // rule.
    bool sameURL = url_ ? (o->url_ && url_->isEqual(o->url_.get())) : !o->url_;
    bool sameBody = body_ ? (o->body_ && body_->isEqual(o->body_.get())) : !o->body_;
    // Header comparison is vector equality: order and exact spelling matter, so the same fields
    // set in another order, or named in another letter case, make requests unequal.
    return sameURL && sameBody && method_ == o->method_ && headers_ == o->headers_ &&
           cachePolicy_ == o->cachePolicy_ && timeoutInterval_ == o->timeoutInterval_ &&
           handleCookies_ == o->handleCookies_;
}

// Hashes only the URL, which agrees with isEqual because equal requests have equal or both-null
// URLs.
NSUInteger NSURLRequest::hash() const { return url_ ? url_->hash() : 0; }

rt::Ref<NSObject> NSURLRequest::copy() const {
    // An exact NSURLRequest answers itself; an instance of a subclass such as NSMutableURLRequest
    // is snapshotted into a fresh NSURLRequest so later edits do not reach the copy.
    if (getClass() == NSURLRequest::staticClass()) return rt::Ref<NSObject>(const_cast<NSURLRequest*>(this));
    auto r = NSURLRequest::alloc();
    r->copyFieldsFrom(*this);
    return r;
}

// Always a new NSMutableURLRequest, even when the receiver is immutable.
rt::Ref<NSObject> NSURLRequest::mutableCopy() const { return mutableRequestCopy(); }

rt::Ref<NSMutableURLRequest> NSURLRequest::mutableRequestCopy() const {
    auto r = NSMutableURLRequest::alloc();
    r->copyFieldsFrom(*this);
    return r;
}

// NSMutableURLRequest

rt::Ref<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(const NSURL* url) {
    // The inherited initWithURL answers an NSURLRequest reference, which is discarded because r
    // already has the mutable type.
    auto r = alloc();
    r->initWithURL(url);
    return r;
}

rt::Ref<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(const NSURL* url, NSURLRequestCachePolicy cachePolicy,
                                                                 double timeoutInterval) {
    auto r = alloc();
    r->initWithURL(url, cachePolicy, timeoutInterval);
    return r;
}

void NSMutableURLRequest::setURL(const NSURL* url) { url_ = rt::Ref<NSURL>(const_cast<NSURL*>(url)); }

// A null method becomes the empty string, which the next overload turns into GET.
void NSMutableURLRequest::setHTTPMethod(const NSString* method) { setHTTPMethod(method ? method->utf8() : std::string()); }

// setHTTPMethod("") leaves method_ as "GET"; any other text is stored verbatim, with no change of
// letter case.
void NSMutableURLRequest::setHTTPMethod(std::string_view method) { method_ = method.empty() ? "GET" : std::string(method); }

void NSMutableURLRequest::setAllHTTPHeaderFields(const NSDictionary* fields) {
    headers_.clear();
    if (!fields) return;
    // Each entry goes through setValueForHTTPHeaderField, so keys that compare the same by header
    // name collapse into one field holding whichever value is set last.
    for (auto [key, value] : *fields) setValueForHTTPHeaderField(value->description(), key->description());
}

void NSMutableURLRequest::setValueForHTTPHeaderField(const NSString* value, const NSString* field) {
    if (!field) return;
    // A nil value removes the field instead of storing an empty one.
    if (!value) {
        removeHTTPHeaderField(field->utf8());
        return;
    }
    setValueForHTTPHeaderField(value->utf8(), field->utf8());
}

void NSMutableURLRequest::setValueForHTTPHeaderField(std::string_view value, std::string_view field) {
    size_t at = fieldIndex(field);
    // Replacing keeps the field's position and the spelling of its first name; only the value
    // changes.
    if (at < headers_.size()) headers_[at].second = std::string(value);
    else headers_.emplace_back(std::string(field), std::string(value));
}

void NSMutableURLRequest::removeHTTPHeaderField(std::string_view field) {
    size_t at = fieldIndex(field);
    // Removing an absent name does nothing.
    if (at < headers_.size()) headers_.erase(headers_.begin() + static_cast<std::ptrdiff_t>(at));
}

void NSMutableURLRequest::addValueForHTTPHeaderField(const NSString* value, const NSString* field) {
    // A nil value or name does nothing here, whereas setValueForHTTPHeaderField removes the field
    // on a nil value.
    if (!value || !field) return;
    size_t at = fieldIndex(field->utf8());
    // With Accept already "text/html", adding "application/json" gives "text/html,
    // application/json".
    if (at < headers_.size()) headers_[at].second += ", " + value->utf8();
    else headers_.emplace_back(field->utf8(), value->utf8());
}

void NSMutableURLRequest::setHTTPBody(const NSData* body) {
    // The body is stored as its copy; nil clears it.
    body_ = body ? rt::static_ref_cast<NSData>(body->copy()) : nullptr;
}
