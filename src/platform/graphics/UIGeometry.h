// The interface layer's geometry values: edge insets (top, left, bottom, right), the corner
// mask of rounded shapes, the inset operation, and sizes written as text and read back.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Encoding.h"
#include "platform/runtime/Ref.h"

class NSCoder;
class NSString;

// "{320, 50}": each number with up to 17 significant digits, as the platform writes them.
rt::Ref<NSString> NSStringFromCGSize(CGSize size);
// "{{0, 20}, {320, 460}}", the numbers as above.
rt::Ref<NSString> NSStringFromCGRect(CGRect rect);
// Reads "{width, height}" (blanks allowed around the numbers); text that is not in that form
// gives the zero size.
CGSize CGSizeFromString(const NSString* text);

// NSCoder(UIGeometryKeyedCoding): a rectangle under a key, as its text. Decoding gives the zero
// rectangle when the key is absent; a value that is not such a text fails the coder.
namespace UIGeometryKeyedCoding {
void encodeCGRectForKey(NSCoder* coder, CGRect rect, const NSString* key);
CGRect decodeCGRectForKey(NSCoder* coder, const NSString* key);
}  // namespace UIGeometryKeyedCoding

struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
};

inline constexpr UIEdgeInsets UIEdgeInsetsZero{0, 0, 0, 0};

// Insets travel through method signatures, NSValue and key-value observing like CGRect does.
template <>
struct rt::TypeEncoding<UIEdgeInsets> {
    static std::string get() { return "{UIEdgeInsets=dddd}"; }
};

inline constexpr UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return {top, left, bottom, right};
}
inline bool UIEdgeInsetsEqualToEdgeInsets(UIEdgeInsets a, UIEdgeInsets b) { return a == b; }
// Moves each edge inwards by its inset; the size may go negative, as on the platform.
inline CGRect UIEdgeInsetsInsetRect(CGRect r, UIEdgeInsets i) {
    r.origin.x += i.left;
    r.origin.y += i.top;
    r.size.width -= i.left + i.right;
    r.size.height -= i.top + i.bottom;
    return r;
}

// Corners of a rectangle, combined as a mask (the two bottom corners are 12).
enum UIRectCorner : unsigned {
    UIRectCornerTopLeft = 1u << 0,
    UIRectCornerTopRight = 1u << 1,
    UIRectCornerBottomLeft = 1u << 2,
    UIRectCornerBottomRight = 1u << 3,
    UIRectCornerAllCorners = 0xFu,
};
