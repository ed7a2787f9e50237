/*
 * Draws a table's message box and keeps it over the rows. RoundedViewWithText paints its white
 * rounded, grey-bordered background in drawRect and holds its text in one label, its first
 * subview. UITableViewWithDetails makes a new box for each new message, replacing any old one, and
 * brings the box to the front after every layout pass.
 */
#include "screens/lists/UITableViewWithDetails.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(RoundedViewWithText) { b.method<&RoundedViewWithText::drawRect>(UIViewSel::drawRect); }

RoundedViewWithText* RoundedViewWithText::initWithCoder(NSCoder* coder) {
    // Refuses to be built from an archive: a box is only made together with its text.
    return refuseArchive(coder, "a table's message is made with its text");
}

RoundedViewWithText* RoundedViewWithText::initWithFrameDescription(CGRect frame, const std::string& text) {
    UIView::initWithFrame(frame);
    // The label sits 20 points inside every edge. A 200 x 127 frame, for instance, gives a 160 x
    // 87 label at (20, 20).
    rt::Ref<UILabel> label = UIView::make<UILabel>(CGRectMake(20, 20, frame.size.width - 40, frame.size.height - 40));
    label->setNumberOfLines(10);
    label->setText(text);
    label->setTextColor(UIColor::lightGrayColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setAdjustsFontSizeToFitWidth(false);
    label->setFont(UIFont::systemFontOfSize(13).get());
    label->setBackgroundColor(UIColor::clearColor());
    addSubview(label.get());
    return this;
}

UILabel* RoundedViewWithText::label() const {
    // Relies on the label being the first subview. Returns nil when there are no subviews, or when
    // the first one is not a label.
    return subviews().empty() ? nullptr : dynamic_cast<UILabel*>(subviews().front().get());
}

RoundedViewWithText::~RoundedViewWithText() { removeAllSubviews(); }

void RoundedViewWithText::drawRect(CGRect rect) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    // Insetting by 1 keeps the 2-point stroke inside the rect, since half of a stroke falls
    // outside its path. The corner radius is 15.
    rt::Ref<CGPath> path = CGPath::createWithRoundedRect(CGRectInset(rect, 1, 1), 15, 15);
    context->setLineWidth(2);
    context->setRGBStrokeColor(0.87, 0.87, 0.87, 1);
    context->setRGBFillColor(1, 1, 1, 1);
    context->addPath(path.get());
    context->drawPath(kCGPathFillStroke);
}

TN_DEFINE_CLASS(UITableViewWithDetails) {}

void UITableViewWithDetails::setDetailedText(const std::optional<std::string>& text) {
    // The old box is hidden and removed first, so at most one box is ever on the table. An empty
    // optional leaves none.
    detailedText_ = text;
    if (roundedView_) {
        roundedView_->setHidden(true);
        roundedView_->removeFromSuperview();
        roundedView_ = nullptr;
    }
    if (!text) return;
    roundedView_ = RoundedViewWithText::alloc();
    // The box is 60 points in from each side and 110 down. On a 320-point-wide table it is 200 x
    // 127.
    roundedView_->initWithFrameDescription(CGRectMake(60, 110, bounds().size.width - 120, 127), *text);
    roundedView_->setBackgroundColor(UIColor::clearColor());
    addSubview(roundedView_.get());
}

void UITableViewWithDetails::layoutSubviews() {
    // The base layout adds and moves row cells, which can cover the box. Bringing the box to the
    // front afterwards keeps it on top.
    UITableView::layoutSubviews();
    if (roundedView_) bringSubviewToFront(roundedView_.get());
}
