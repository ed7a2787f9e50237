// A font of the interface layer: a name and a point size, resolved to a face of the drawing
// layer's private font set. The system font is DejaVu Sans (bold for the bold system font), so
// that results are the same on every machine. A name that is not one of the faces shipped in
// the resources' fonts folder stands for the DejaVu face nearest to its family and style words
// ("HelveticaNeue-Light" is a light DejaVu Sans) and keeps the name it was asked by.
// Immutable, shared between threads.
#pragma once

#include "platform/runtime/NSObject.h"

#include <memory>
#include <string>

namespace gfx::detail {
struct FontSpec;
}

class UIFont : public NSObject {
    TN_DECLARE_CLASS(UIFont, NSObject)
public:
    // Making
    static rt::Ref<UIFont> systemFontOfSize(CGFloat size);
    static rt::Ref<UIFont> boldSystemFontOfSize(CGFloat size);
    static rt::Ref<UIFont> italicSystemFontOfSize(CGFloat size);
    // Null only for an empty name or a size that is not positive.
    static rt::Ref<UIFont> fontWithNameSize(const std::string& fontName, CGFloat size);
    rt::Ref<UIFont> fontWithSize(CGFloat size) const;
    static CGFloat systemFontSize() { return 14; }
    static CGFloat smallSystemFontSize() { return 12; }
    static CGFloat labelFontSize() { return 17; }
    static CGFloat buttonFontSize() { return 18; }

    // Naming and metrics (in points; the descender is negative, as on the platform)
    const std::string& fontName() const noexcept { return name_; }
    std::string familyName() const;
    CGFloat pointSize() const noexcept;
    CGFloat ascender() const;
    CGFloat descender() const;
    CGFloat capHeight() const;
    CGFloat xHeight() const;
    CGFloat lineHeight() const;
    CGFloat leading() const { return 0; }

    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    std::string description() const override;
    rt::Ref<NSObject> copy() const override;

    // The face this font draws with (for the text code of the drawing layer).
    const gfx::detail::FontSpec& spec() const noexcept { return *spec_; }

    UIFont();
    ~UIFont() override;

private:
    static rt::Ref<UIFont> make(std::string name, const gfx::detail::FontSpec& spec);
    std::string name_;
    std::unique_ptr<gfx::detail::FontSpec> spec_;
};

namespace gfx {
// Adds a font file (TrueType/OpenType) to the private font set; its faces are then found by
// name. Fonts in <resource root>/fonts are added on first use without this.
bool registerFontFile(const std::string& path);
}  // namespace gfx
