/*
 * Implements requests so that every instance is an AKRequestPrivate. The public alloc, the
 * runtime's allocWithZone and copies all route to the private class, whose init gives each new
 * request its own map of network extras. `parameters` starts from the device identifiers'
 * dictionary and adds the request's values under the server's keys. It then adds shared
 * statistics, analytics ids and the publisher-provided id, so each later step overwrites any
 * earlier key of the same name. The test-device hint is logged on the first init in the process.
 */
#include "ads/request/AKRequest.h"

#include "ads/device/AKIdentifierUtilities.h"
#include "ads/request/AKLocation.h"
#include "ads/stats/AKSharedStatistics.h"
#include "ads/util/AKMacros.h"
#include "ads/util/AKNetworkChecker.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateComponents.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLocale.h"
#include "platform/runtime/Runtime.h"

#include <mutex>

namespace {

// Sent by name at runtime, so the analytics class does not have to be linked in.
const rt::Sel<NSDictionary*()> adKitInfoSel("adKitInfo");

// The line a publisher reads once per process to set up test ads on this device.
void logTestDeviceHintOnce() {
    static std::once_flag once;
    // call_once limits the hint to the first init in the process.
    std::call_once(once, [] {
        // Below OS 6 no identifier is read, and a notice replaces the hint.
        if (AKIdentifierUtilities::isOSAtLeastMajorMinorBug(6, 0, 0))
            AKMacros::pubLog(NSString::stringWithFormat(
                                 "To get test ads on this device, call: request.testDevices = [NSArray arrayWithObjects:%@, nil];",
                                 NSString::stringWithFormat("@\"%@\"", AKIdentifierUtilities::sharedInstance()->deviceIdentifier().get())
                                     .get())
                                 .get());
        else
            AKMacros::pubLog("Test ads are only available on iOS6+."_ns);
    });
}

}  // namespace

TN_DEFINE_CLASS(AKRequest) {
    b.classMethod<&AKRequest::allocWithZone_r>(rt::sel::allocWithZone);
}

TN_DEFINE_CLASS(AKRequestPrivate) {
    // A request the runtime allocates and initialises must hold its map of extras like any other.
    b.method<&AKRequestPrivate::init>(rt::sel::init);
}

AKRequest::AKRequest() noexcept = default;
AKRequest::~AKRequest() = default;

rt::Ref<AKRequest> AKRequest::alloc() { return AKRequestPrivate::alloc(); }

NSObject* AKRequest::allocWithZone_r(rt::Class* cls, void*) {
    // The public class stands for its private one; subclasses are made as themselves.
    if (cls == staticClass()) cls = AKRequestPrivate::staticClass();
    return cls->createInstance().leak();
}

// Allocation and the private init in one step, so the extras map exists at once.
rt::Ref<AKRequest> AKRequest::request() { return AKRequestPrivate::alloc()->init(); }

rt::Ref<NSString> AKRequest::sdkVersion() {
    // Built on the first call and made immortal, so every caller shares one string that is never
    // freed.
    static NSString* const version = [] {
        NSString* s = NSString::stringWithFormat("adkit-sdk-i-v%d.%d.%d", 6, 5, 1).leak();
        s->makeImmortal();
        return s;
    }();
    return rt::Ref<NSString>(version);
}

// A copy is always an AKRequestPrivate, even from a subclass; a source that is not private yields
// only what its virtual getters report.
rt::Ref<NSObject> AKRequest::copy() const { return AKRequestPrivate::alloc()->initWithRequest(this); }

AKRequestPrivate::AKRequestPrivate() noexcept = default;
AKRequestPrivate::~AKRequestPrivate() = default;

rt::Ref<AKRequestPrivate> AKRequestPrivate::init() {
    logTestDeviceHintOnce();
    // A fresh map on each init, so a new request shares its extras with no other; initWithRequest
    // then puts a private source's map in its place.
    networkExtrasMap_ = NSMutableDictionary::dictionary();
    // Nil means the host never tagged the request, which keeps the tag out of the parameters.
    childDirectedTreatment_ = nullptr;
    return rt::Ref<AKRequestPrivate>(this);
}

rt::Ref<AKRequestPrivate> AKRequestPrivate::initWithRequest(const AKRequest* other) {
    // Running init first gives a nil source the same state as a new request.
    init();
    if (!other) return rt::Ref<AKRequestPrivate>(this);
    setTestDevices(other->testDevices());
    setTesting(other->isTesting());
    const AKRequestPrivate* source = rt::as<AKRequestPrivate>(other);
    if (source) networkExtrasMap_ = source->networkExtrasMap_;
    setMediationExtras(other->mediationExtras());
    // This registers a new AKAdKitExtras in the map, which for a private source is the source's
    // own, so the source's entry is replaced too; when a PUBExtras is registered, its parameters
    // are the ones carried over.
    if (NSDictionary* parameters = other->additionalParameters()) setAdditionalParameters(parameters);
    setGender(other->gender());
    setBirthday(other->birthday());
    if (source) {
        // The location is copied; devices, mediation extras and birthday are set from the source's
        // getters as they are.
        location_ = source->location_ ? rt::static_ref_cast<AKLocation>(source->location_->copy()) : nullptr;
        childDirectedTreatment_ = source->childDirectedTreatment_;
    }
    // Only the extras are shared: a keyword the host adds later must not reach the slot's copy.
    if (NSMutableArray* keywords = other->keywords()) setKeywords(keywords->mutableArrayCopy().get());
    return rt::Ref<AKRequestPrivate>(this);
}

int AKRequestPrivate::requestTypeFromString(const NSString* text) {
    if (!text) return 0;
    if (text->equals("adkit")) return 2;
    if (text->equals("pubx")) return 3;
    if (text->equals("adsearch")) return 1;
    return 0;
}

bool AKRequestPrivate::deviceAtLeastMinimumOSMajorVersionMinorVersion(int major, int minor) {
    long osMajor = 0, osMinor = 0;
    // Only the major and minor versions are read. Example: on 7.1, (7, 0) and (6, 5) pass, while
    // (7, 2) and (8, 0) fail.
    AKIdentifierUtilities::getOSMajorMinorBugFix(&osMajor, &osMinor, nullptr);
    return osMajor > major || (osMajor == major && osMinor >= minor);
}

void AKRequestPrivate::registerAdNetworkExtras(NSObject* extras) {
    if (!extras) {
        AKMacros::pubLog(NSString::stringWithFormat("Must specify extras for %@.", "registerAdNetworkExtras:"_ns).get());
        return;
    }
    // The key is the class name, so a second object of the same class replaces the first, while a
    // PUBExtras and an AKAdKitExtras keep separate entries.
    networkExtrasMap_->setObjectForKey(extras, NSString::with(extras->getClass()->name()).get());
}

void AKRequestPrivate::removeAdNetworkExtrasFor(const rt::Class* extrasClass) {
    if (extrasClass) networkExtrasMap_->removeObjectForKey(NSString::with(extrasClass->name()).get());
}

NSObject* AKRequestPrivate::adNetworkExtrasFor(const rt::Class* extrasClass) const {
    return extrasClass ? networkExtrasMap_->objectForKey(NSString::with(extrasClass->name()).get()) : nullptr;
}

void AKRequestPrivate::setAdditionalParameters(NSDictionary* parameters) {
    // Any earlier AKAdKitExtras is replaced, even by one holding nil parameters.
    rt::Ref<AKAdKitExtras> extras = AKAdKitExtras::alloc();
    extras->setAdditionalParameters(parameters);
    registerAdNetworkExtras(extras.get());
}

NSDictionary* AKRequestPrivate::additionalParameters() const {
    // The PUBExtras entry wins: with both registered, the AKAdKitExtras parameters are not sent.
    if (auto* pub = rt::as<PUBExtras>(adNetworkExtrasFor(PUBExtras::staticClass()))) return pub->additionalParameters();
    if (auto* own = rt::as<AKAdKitExtras>(adNetworkExtrasFor(AKAdKitExtras::staticClass())))
        return own->additionalParameters();
    return nullptr;
}

void AKRequestPrivate::setMediationExtras(NSDictionary* extras) { mediationExtras_ = rt::Ref<NSDictionary>(extras); }

void AKRequestPrivate::tagForChildDirectedTreatment(bool childDirected) {
    // Boxed so that an explicit false still reaches the server, unlike the nil of an untagged
    // request.
    childDirectedTreatment_ = NSNumber::numberWithBool(childDirected);
}

void AKRequestPrivate::setTestDevices(NSArray* devices) { testDevices_ = rt::Ref<NSArray>(devices); }
void AKRequestPrivate::setBirthday(NSDate* birthday) { birthday_ = rt::Ref<NSDate>(birthday); }
void AKRequestPrivate::setKeywords(NSMutableArray* keywords) { keywords_ = rt::Ref<NSMutableArray>(keywords); }
void AKRequestPrivate::setLocation(AKLocation* location) { location_ = rt::Ref<AKLocation>(location); }

void AKRequestPrivate::setBirthdayWithMonthDayYear(NSInteger month, NSInteger day, NSInteger year) {
    rt::Ref<NSDateComponents> parts = NSDateComponents::alloc();
    parts->setYear(year);
    parts->setMonth(month);
    parts->setDay(day);
    // The components carry no time, so the date is the start of that day in the calendar's zone.
    // Example: (3, 14, 1990) later prints as 19900314.
    rt::Ref<NSCalendar> calendar = NSCalendar::alloc()->initWithCalendarIdentifier(NSGregorianCalendar);
    birthday_ = calendar->dateFromComponents(parts.get());
}

void AKRequestPrivate::setLocationWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy) {
    // A failed initialiser yields nil, which also clears any location set earlier.
    location_ = AKLocation::alloc()->initWithLatitudeLongitudeAccuracy(latitude, longitude, accuracy);
}

void AKRequestPrivate::setLocationWithDescription(const NSString* text) {
    location_ = AKLocation::alloc()->initWithDescription(text);
}

void AKRequestPrivate::addKeyword(const NSString* keyword) {
    if (!keyword || keyword->length() == 0) return;
    if (!keywords_) keywords_ = NSMutableArray::array();
    keywords_->addObject(const_cast<NSString*>(keyword));
}

rt::Ref<NSString> AKRequestPrivate::genderString() const {
    if (gender_ == 1) return NSString::with("1");
    if (gender_ == 2) return NSString::with("2");
    return nullptr;
}

rt::Ref<NSString> AKRequestPrivate::birthdayString() const {
    if (!birthday_) return nullptr;
    // The calendar made the birthday in the default zone; it is written in the same zone, with
    // plain digits whatever the user's locale.
    rt::Ref<NSDateFormatter> formatter = NSDateFormatter::alloc();
    formatter->setDateFormat("yyyyMMdd");
    formatter->setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX").get());
    return formatter->stringFromDate(birthday_.get());
}

rt::Ref<NSDictionary> AKRequestPrivate::analyticsIds() const {
    rt::Class* info = rt::Class::named("AKAnalyticsInfo");
    // Nil when the class is absent, lacks the selector, or returns something that is not a
    // dictionary.
    if (!info || !rt::respondsTo(info, adKitInfoSel)) return nullptr;
    return rt::Ref<NSDictionary>(rt::as<NSDictionary>(rt::send(info, adKitInfoSel)));
}

bool AKRequestPrivate::isATestDevice() const {
    if (!testDevices_) return false;
    // Before OS 6 the device is matched as the empty string.
    rt::Ref<NSString> device = AKIdentifierUtilities::isOSAtLeastMajorMinorBug(6, 0, 0)
                                   ? AKIdentifierUtilities::sharedInstance()->deviceIdentifier()
                                   : NSString::string();
    return testDevices_->containsObject(device.get());
}

void AKRequestPrivate::addPUBParameters(NSMutableDictionary* parameters) const {
    auto* pub = rt::as<PUBExtras>(adNetworkExtrasFor(PUBExtras::staticClass()));
    if (!pub || !pub->publisherProvidedID()) return;
    // Surrounding spaces and newlines are trimmed, so an identifier made only of whitespace adds
    // no key.
    rt::Ref<NSString> ppid =
        pub->publisherProvidedID()->stringByTrimmingCharactersInSet(NSCharacterSet::whitespaceAndNewlineCharacterSet());
    if (ppid->length() > 0) parameters->setObjectForKey(ppid.get(), "ppid"_ns);
}

rt::Ref<NSMutableDictionary> AKRequestPrivate::parameters() const {
    rt::Ref<NSMutableDictionary> p = AKIdentifierUtilities::sharedInstance()->parameters();
    p->setObjectForKey(sdkVersion().get(), "js"_ns);
    // Keys appear only when there is a value: no network type, a gender other than 1 or 2, or no
    // birthday each leave their key out.
    if (rt::Ref<NSString> net = AKNetworkChecker::sharedChecker()->networkTypeString()) p->setObjectForKey(net.get(), "net"_ns);
    if (isTesting()) p->setObjectForKey(NSString::with("1").get(), "testing"_ns);
    if (isATestDevice()) p->setObjectForKey(NSString::with("on").get(), "adtest"_ns);
    if (NSDictionary* extras = additionalParameters()) p->setObjectForKey(extras, "extras"_ns);
    if (mediationExtras_) p->setObjectForKey(mediationExtras_.get(), "mediation_extras"_ns);
    if (rt::Ref<NSString> g = genderString()) p->setObjectForKey(g.get(), "cust_gender"_ns);
    if (rt::Ref<NSString> age = birthdayString()) p->setObjectForKey(age.get(), "cust_age"_ns);
    if (keywords_) p->setObjectForKey(keywords_.get(), "kw"_ns);
    if (childDirectedTreatment_)
        p->setObjectForKey(childDirectedTreatment_->stringValue().get(), "tag_for_child_directed_treatment"_ns);
    // A text-only or imprecise location has no dictionary and sends no "uule".
    if (NSDictionary* where = location_ ? location_->dictionaryRepresentation() : nullptr) p->setObjectForKey(where, "uule"_ns);
    // Shared statistics come after the request's own keys and overwrite any with the same name;
    // the analytics ids and the ppid after them overwrite in turn.
    p->addEntriesFromDictionary(AKSharedStatistics::sharedInstance()->parameters().get());
    if (rt::Ref<NSDictionary> ids = analyticsIds()) p->setObjectForKey(ids.get(), "analytics_join_id"_ns);
    addPUBParameters(p.get());
    return p;
}

std::string AKRequestPrivate::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "AKRequest<%p>: ", static_cast<const void*>(this));
    std::string out = head;
    if (gender_ == 1) out += "\ngender:Male";
    else if (gender_ == 2) out += "\ngender:Female";
    if (birthday_) out += "\nbirthday:" + birthday_->description();
    if (location_) out += "\nlocation:" + location_->description();
    if (keywords_) out += "\nkeywords:" + keywords_->description();
    if (NSDictionary* extras = additionalParameters()) out += "\nadditionalParameters:" + extras->description();
    return out;
}
