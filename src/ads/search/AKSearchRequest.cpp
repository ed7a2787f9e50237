/*
 * Builds search ad requests and the search banner. Allocating the public class hands out the
 * private class, which stores the query and the styling. request() reads those values back through
 * the virtual getters and turns each one that is set into a string entry of a dictionary. That
 * dictionary becomes the additional parameters of a plain AKRequest. The banner registers a search
 * slot whose script URL is the search script's https address.
 */
#include "ads/search/AKSearchRequest.h"

#include "ads/request/AKRequest.h"
#include "ads/util/AKAdServer.h"
#include "platform/foundation/Foundation.h"
#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKSearchRequest) {
    // Allocated by name through the runtime, the face alone would hold nothing it is given.
    b.classMethod<&AKSearchRequest::allocWithZone_r>(rt::sel::allocWithZone);
}
TN_DEFINE_CLASS(AKSearchRequestPrivate) {}
TN_DEFINE_CLASS(AKSearchObjectPrivate) {}
TN_DEFINE_CLASS(AKSearchBannerView) {}

namespace {

// Stores a copy, so later changes to a mutable string the caller still holds leave the stored
// value alone; nil stays nil.
rt::Ref<NSString> copied(const NSString* text) { return text ? rt::static_ref_cast<NSString>(text->copy()) : nullptr; }

}  // namespace

rt::Ref<AKSearchRequest> AKSearchRequest::alloc() { return AKSearchRequestPrivate::alloc(); }

NSObject* AKSearchRequest::allocWithZone_r(rt::Class* cls, void*) {
    // Subclasses are made as themselves.
    if (cls == staticClass()) cls = AKSearchRequestPrivate::staticClass();
    // leak() gives up the Ref's hold, so the caller receives the reference an alloc hands out.
    return cls->createInstance().leak();
}

rt::Ref<NSString> AKSearchRequest::hexStringFromColor(const UIColor* color) {
    ::CGColor* cg = color ? color->CGColor() : nullptr;
    if (!cg || !cg->colorSpace()) return nullptr;
    const std::vector<CGFloat>& c = cg->components();
    // Truncation means 0.5 gives 127, so the RGB colour (1.0, 0.5, 0.0) becomes "#ff7f00".
    auto byte = [](CGFloat v) { return static_cast<int>(v * 255); };
    switch (cg->colorSpace()->model()) {
    case kCGColorSpaceModelRGB:
        if (c.size() < 3) return nullptr;
        return NSString::stringWithFormat("#%02x%02x%02x", byte(c[0]), byte(c[1]), byte(c[2]));
    // A grey level fills all three channels: 0.5 gives "#7f7f7f".
    case kCGColorSpaceModelMonochrome:
        if (c.empty()) return nullptr;
        return NSString::stringWithFormat("#%02x%02x%02x", byte(c[0]), byte(c[0]), byte(c[0]));
    // Other colour models, such as a pattern, yield nil, and request() then leaves that colour's
    // key out.
    default:
        return nullptr;
    }
}

rt::Ref<NSString> AKSearchRequest::getBorderTypeString(int32_t type) {
    static const char* const names[] = {"none", "dashed", "dotted", "solid"};
    // Indexes outside 0 to 3, such as 4 or -1, give an empty string, which request() treats as not
    // set.
    return NSString::with(type >= 0 && type < 4 ? names[type] : "");
}

rt::Ref<NSString> AKSearchRequest::getCallButtonTypeString(int32_t type) {
    static const char* const names[] = {"light", "medium", "dark"};
    return NSString::with(type >= 0 && type < 3 ? names[type] : "");
}

rt::Ref<AKRequest> AKSearchRequest::request() const {
    rt::Ref<NSMutableDictionary> search = NSMutableDictionary::dictionary();
    // Adds a colour only when it is set and converts to hex; otherwise the key is absent.
    auto color = [&search](const char* key, const UIColor* value) {
        if (rt::Ref<NSString> hex = value ? hexStringFromColor(value) : nullptr)
            search->setObjectForKey(hex.get(), NSString::with(key).get());
    };
    if (NSString* q = query()) search->setObjectForKey(q, "q"_ns);
    // The private setters keep the solid background and the gradient from being set together, so
    // normally only bgcolor or the gradientfrom and gradientto pair appears.
    color("bgcolor", backgroundColor());
    color("gradientfrom", gradientFrom());
    color("gradientto", gradientTo());
    color("hcolor", headerColor());
    color("dcolor", descriptionTextColor());
    color("acolor", anchorTextColor());
    if (NSString* font = fontFamily()) search->setObjectForKey(font, "font"_ns);
    // Header size and border thickness are always sent, as "0" when never set.
    search->setObjectForKey(NSString::stringWithFormat("%d", headerTextSize()).get(), "headersize"_ns);
    color("bcolor", borderColor());
    // Border type 0 maps to "none" and is still sent; only an out-of-range type drops btype.
    if (rt::Ref<NSString> type = getBorderTypeString(borderType()); type->length() > 0)
        search->setObjectForKey(type.get(), "btype"_ns);
    search->setObjectForKey(NSString::stringWithFormat("%d", borderThickness()).get(), "bthick"_ns);
    if (NSString* channels = customChannels()) search->setObjectForKey(channels, "channel"_ns);
    if (rt::Ref<NSString> button = getCallButtonTypeString(callButtonColor()); button->length() > 0)
        search->setObjectForKey(button.get(), "callbuttoncolor"_ns);
    rt::Ref<AKRequest> made = AKRequest::request();
    made->setAdditionalParameters(search.get());
    return made;
}

AKSearchRequestPrivate::AKSearchRequestPrivate() noexcept = default;
AKSearchRequestPrivate::~AKSearchRequestPrivate() = default;

// A nil colour leaves no background at all, because the gradient is cleared too.
void AKSearchRequestPrivate::setBackgroundSolid(UIColor* color) {
    backgroundColor_ = rt::Ref<UIColor>(color);
    gradientFrom_ = nullptr;
    gradientTo_ = nullptr;
}

void AKSearchRequestPrivate::setBackgroundGradientFromToColor(UIColor* from, UIColor* to) {
    // If either colour is missing, the call is ignored and the previous background, solid or
    // gradient, stays.
    if (!from || !to) return;
    gradientFrom_ = rt::Ref<UIColor>(from);
    gradientTo_ = rt::Ref<UIColor>(to);
    backgroundColor_ = nullptr;
}

void AKSearchRequestPrivate::setQuery(const NSString* query) { query_ = copied(query); }
void AKSearchRequestPrivate::setHeaderColor(UIColor* color) { headerColor_ = rt::Ref<UIColor>(color); }
void AKSearchRequestPrivate::setDescriptionTextColor(UIColor* color) { descriptionTextColor_ = rt::Ref<UIColor>(color); }
void AKSearchRequestPrivate::setAnchorTextColor(UIColor* color) { anchorTextColor_ = rt::Ref<UIColor>(color); }
void AKSearchRequestPrivate::setFontFamily(const NSString* family) { fontFamily_ = copied(family); }
void AKSearchRequestPrivate::setBorderColor(UIColor* color) { borderColor_ = rt::Ref<UIColor>(color); }
void AKSearchRequestPrivate::setCustomChannels(const NSString* channels) { channels_ = copied(channels); }

// The script controller keeps one hidden page per script URL, so this distinct URL gives search
// slots a page of their own.
rt::Ref<NSURL> AKSearchObjectPrivate::jsBuildAdURL() {
    // Downloaded code: over verified TLS only, as the builder script.
    return AKAdServer::secureURLWithPath(AKAdServer::kSearchScriptPath);
}

void AKSearchBannerView::commonInitializer() {
    // Registering a search slot built with this view is what makes this banner's loads use the
    // search script.
    setBackgroundColor(UIColor::clearColor());
    registerSlot(AKSearchObjectPrivate::alloc()->initWithView(this).get());
}
