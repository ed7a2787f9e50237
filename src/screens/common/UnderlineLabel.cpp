#include "screens/common/UnderlineLabel.h"

#include "platform/runtime/Runtime.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"

TN_DEFINE_CLASS(UnderlineLabel) {}

CGFloat UnderlineLabel::underlineWidth() {
    if (text().empty()) return 0;
    // A label without a font of its own draws in the system font of the label size.
    rt::Ref<UIFont> measured = font() ? rt::Ref<UIFont>(font()) : UIFont::systemFontOfSize(UIFont::labelFontSize());
    return UIStringDrawing::sizeWithFontConstrainedToSize(text(), measured.get(), CGSizeMake(200, 9999)).width;
}

void UnderlineLabel::drawRect(CGRect rect) {
    if (CGContext* context = UIGraphicsGetCurrentContext()) {
        // The colour is taken as red, green and blue whatever its space: a grey text colour
        // gives a grey line rather than reading past its two components.
        CGFloat rgba[4] = {0, 0, 0, 1};
        if (UIColor* colour = textColor()) colour->CGColor()->getRGBA(rgba);
        context->setRGBStrokeColor(rgba[0], rgba[1], rgba[2], 1.0);
        context->setLineWidth(1.0);
        const CGFloat y = bounds().size.height - 3.0;
        context->beginPath();
        context->moveToPoint(0, y);
        context->addLineToPoint(underlineWidth(), y);
        context->strokePath();
    }
    UILabel::drawRect(rect);
}
