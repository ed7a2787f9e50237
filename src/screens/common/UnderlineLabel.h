// A label that underlines its text: a 1-point line in the text's colour (opaque), 3 points above
// the label's bottom, as long as the text measured in the label's font within 200 x 9999 points.
// Interface files may use it; the screens' code makes none. Main thread.
#pragma once

#include "platform/uikit/UILabel.h"

class UnderlineLabel : public UILabel {
    TN_DECLARE_CLASS(UnderlineLabel, UILabel)
public:
    void drawRect(CGRect rect) override;
    // The underline's length: 0 for an empty text.
    CGFloat underlineWidth();
};
