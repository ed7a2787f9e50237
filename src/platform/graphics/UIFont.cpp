/*
 * Pairs the name a font was asked for with a FontSpec resolved by the text engine. The name is
 * kept as given, while spec_ holds the face used for metrics and drawing. Every factory funnels
 * through make, which fills a freshly allocated font. The metric accessors ask the engine on every
 * call. Equality and hashing look only at the name and the size.
 */
#include "platform/graphics/UIFont.h"

#include "platform/graphics/TextEngine.h"
#include "platform/runtime/ClassBuilder.h"

#include <cstdio>
#include <functional>

TN_DEFINE_CLASS(UIFont) {}

// spec_ is allocated in every font, so the accessors and spec() dereference it without a check;
// make overwrites this default.
UIFont::UIFont() : spec_(std::make_unique<gfx::detail::FontSpec>()) {}
// Defined here, where FontSpec is a complete type, as the unique_ptr destructor requires.
UIFont::~UIFont() = default;

rt::Ref<UIFont> UIFont::make(std::string name, const gfx::detail::FontSpec& spec) {
    auto f = UIFont::alloc();
    f->name_ = std::move(name);
    *f->spec_ = spec;
    return f;
}

rt::Ref<UIFont> UIFont::systemFontOfSize(CGFloat size) {
    return make("DejaVuSans", gfx::detail::systemFont(size, 400, false));
}

rt::Ref<UIFont> UIFont::boldSystemFontOfSize(CGFloat size) {
    return make("DejaVuSans-Bold", gfx::detail::systemFont(size, 700, false));
}

rt::Ref<UIFont> UIFont::italicSystemFontOfSize(CGFloat size) {
    return make("DejaVuSans-Oblique", gfx::detail::systemFont(size, 400, true));
}

rt::Ref<UIFont> UIFont::fontWithNameSize(const std::string& fontName, CGFloat size) {
    // !(size > 0) also rejects NaN.
    if (fontName.empty() || !(size > 0)) return nullptr;
    return make(fontName, gfx::detail::resolveFontName(fontName, size));
}

rt::Ref<UIFont> UIFont::fontWithSize(CGFloat size) const {
    // Copies the resolved face and changes only its size, keeping the name as asked without
    // resolving it again.
    gfx::detail::FontSpec s = *spec_;
    s.size = size;
    return make(name_, s);
}

std::string UIFont::familyName() const { return spec_->family; }
CGFloat UIFont::pointSize() const noexcept { return spec_->size; }
CGFloat UIFont::ascender() const { return gfx::detail::metrics(*spec_).ascender; }
// The engine gives the descender as a positive distance, so 3.5 becomes -3.5 here.
CGFloat UIFont::descender() const { return -gfx::detail::metrics(*spec_).descender; }
CGFloat UIFont::capHeight() const { return gfx::detail::metrics(*spec_).capHeight; }
CGFloat UIFont::xHeight() const { return gfx::detail::metrics(*spec_).xHeight; }
CGFloat UIFont::lineHeight() const { return gfx::detail::metrics(*spec_).lineHeight; }

bool UIFont::isEqual(const NSObject* other) const {
    if (other == this) return true;
    if (!other || !other->isKindOfClass(UIFont::staticClass())) return false;
    auto* o = static_cast<const UIFont*>(other);
    // The resolved face is not compared; two fonts asked for by the same name at the same size are
    // equal.
    return o->name_ == name_ && o->spec_->size == spec_->size;
}

// Built from exactly the two fields isEqual compares, so equal fonts hash alike.
NSUInteger UIFont::hash() const { return std::hash<std::string>()(name_) ^ std::hash<double>()(spec_->size); }

std::string UIFont::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "; font-size: %gpt", spec_->size);
    // A font named Foo in family F at size 12 reads "<UIFont: Foo> font-family: "F"; font-size:
    // 12pt".
    return "<UIFont: " + name_ + "> font-family: \"" + spec_->family + "\"" + buf;
}

// Fonts are immutable: a copy is the same object.
rt::Ref<NSObject> UIFont::copy() const { return rt::Ref<NSObject>(const_cast<UIFont*>(this)); }

namespace gfx {
// Public entry that forwards to the text engine's font registration.
bool registerFontFile(const std::string& path) { return detail::registerFontFile(path); }
}  // namespace gfx
