/*
 * Implements the table row cell: a content view holding a text label, a detail label for every
 * style but the default, and an image view made on first request. Around the content view the cell
 * adds, only as its state needs them, an edit control at the left, a reorder grip at the right, an
 * accessory, a delete button and a bottom separator. The cell's setters go through the runtime
 * selectors registered here, so overrides of those runtime methods are reached. updateState turns
 * editing and delete confirmation into a state mask and, on a change, brackets an immediate layout
 * with willTransitionToState/didTransitionToState. layoutSubviews places the chrome from the edges
 * inwards, narrows the content view to what is left, and lays out the labels by style; taps on the
 * edit control and delete button go back to the owning table.
 */
#include "platform/uikit/UITableViewCell.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDrawnView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace UITableViewCellSel {
// The cell's own setters call these with rt::send rather than directly, so an override registered
// under the selector sees plain and animated calls alike.
const rt::Sel<void(UITableViewCellStateMask)> willTransitionToState("willTransitionToState:");
const rt::Sel<void(UITableViewCellStateMask)> didTransitionToState("didTransitionToState:");
const rt::Sel<void()> prepareForReuse("prepareForReuse");
const rt::Sel<void(bool, bool)> setSelectedAnimated("setSelected:animated:");
const rt::Sel<void(bool, bool)> setHighlightedAnimated("setHighlighted:animated:");
const rt::Sel<void(bool, bool)> setEditingAnimated("setEditing:animated:");
}  // namespace UITableViewCellSel

namespace {

// Target-action selectors for the edit control and the delete button; the cell registers its
// handlers under them below, which is how a control tap reaches the cell.
const rt::Sel<void(NSObject*)> editControlTappedSel("_editControlTapped:");
const rt::Sel<void(NSObject*)> deleteButtonTappedSel("_deleteButtonTapped:");

// Room inside a cell.
constexpr CGFloat kCellMargin = 10;
// Room the chrome takes from the cell's edges: in a 320-wide editing cell with an indenting edit
// control and a grip, the content view spans 32 to 282.
constexpr CGFloat kEditControlWidth = 32;
constexpr CGFloat kReorderControlWidth = 38;
constexpr CGFloat kAccessorySize = 20;
constexpr CGFloat kDeleteButtonWidth = 64;
constexpr CGFloat kDeleteButtonHeight = 30;
constexpr CGFloat kValue2TitleWidth = 67;

// Floors origin and size separately, so x 10.6 and width 20.7 become x 10 and width 20; values
// only ever round down.
CGRect integral(CGRect r) { return {{std::floor(r.origin.x), std::floor(r.origin.y)}, {std::floor(r.size.width), std::floor(r.size.height)}}; }

// The cell's drawn chrome.
void drawChevron(CGContext* ctx, CGRect b) {
    // An open angle pointing right, 6 wide and 12 tall, centred in the accessory's bounds.
    CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
    UIColor::colorWithWhiteAlpha(0.5, 1)->setStroke();
    ctx->setLineWidth(3);
    ctx->beginPath();
    ctx->moveToPoint(cx - 3, cy - 6);
    ctx->addLineToPoint(cx + 3, cy);
    ctx->addLineToPoint(cx - 3, cy + 6);
    ctx->strokePath();
}

void drawCheckmark(CGContext* ctx, CGRect b) {
    // Short stroke down to the left of centre, long stroke up to the right, centred in the
    // accessory's bounds.
    CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
    UIColor::colorWithRedGreenBlueAlpha(0.2, 0.3, 0.5, 1)->setStroke();
    ctx->setLineWidth(3);
    ctx->beginPath();
    ctx->moveToPoint(cx - 7, cy);
    ctx->addLineToPoint(cx - 2, cy + 6);
    ctx->addLineToPoint(cx + 7, cy - 7);
    ctx->strokePath();
}

void drawGrip(CGContext* ctx, CGRect b) {
    CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
    UIColor::colorWithWhiteAlpha(0.6, 1)->setFill();
    // Three 18-by-2 bars centred at cy - 5, cy and cy + 5, so the grip stays centred in any row
    // height.
    for (int i = -1; i <= 1; ++i) ctx->fillRect(CGRectMake(cx - 9, cy + i * 5 - 1, 18, 2));
}

// The round control at the left of an editing row: red with a bar for delete, green with a
// cross for insert; it turns while the delete confirmation shows.
class UITableViewCellEditControl : public UIControl {
    TN_DECLARE_CLASS(UITableViewCellEditControl, UIControl)
public:
    void setStyle(UITableViewCellEditingStyle style, bool confirming) {
        // layoutSubviews calls this on every pass; returning when nothing changed keeps each
        // layout from forcing a redraw.
        if (style == style_ && confirming == confirming_) return;
        style_ = style;
        confirming_ = confirming;
        setNeedsDisplay();
    }
    void drawRect(CGRect) override {
        CGContext* ctx = UIGraphicsGetCurrentContext();
        if (!ctx) return;
        CGRect b = bounds();
        CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
        bool insert = style_ == UITableViewCellEditingStyleInsert;
        (insert ? UIColor::colorWithRedGreenBlueAlpha(0.2, 0.7, 0.2, 1).get() : UIColor::colorWithRedGreenBlueAlpha(0.85, 0.1, 0.1, 1).get())
            ->setFill();
        // A 20-point circle at the centre, whatever the control's height.
        ctx->fillEllipseInRect(CGRectMake(cx - 10, cy - 10, 20, 20));
        UIColor::whiteColor()->setFill();
        // While confirming only the upright bar shows, the flat bar turned a quarter turn;
        // otherwise a flat bar for delete, plus the upright bar (a cross) for insert.
        if (confirming_) {
            ctx->fillRect(CGRectMake(cx - 2, cy - 6, 4, 12));
        } else {
            ctx->fillRect(CGRectMake(cx - 6, cy - 2, 12, 4));
            if (insert) ctx->fillRect(CGRectMake(cx - 2, cy - 6, 4, 12));
        }
    }
    UITableViewCellEditControl() = default;

protected:
    void commonInit() override {
        UIControl::commonInit();
        // Not opaque so the cell shows around the circle; the redraw content mode repaints on a
        // resize instead of stretching the last drawing.
        setOpaque(false);
        setContentMode(UIViewContentModeRedraw);
    }

private:
    UITableViewCellEditingStyle style_ = UITableViewCellEditingStyleDelete;
    bool confirming_ = false;
};

}  // namespace

// Registers drawRect under the view's draw selector so the runtime drawing path reaches this
// class's drawing.
TN_DEFINE_CLASS(UITableViewCellEditControl) { b.method<&UITableViewCellEditControl::drawRect>(UIViewSel::drawRect); }

// Registers the cell's overridable methods and the two control actions under the selectors
// declared above.
TN_DEFINE_CLASS(UITableViewCell) {
    using namespace UITableViewCellSel;
    b.method<&UITableViewCell::willTransitionToState>(willTransitionToState);
    b.method<&UITableViewCell::didTransitionToState>(didTransitionToState);
    b.method<&UITableViewCell::prepareForReuse>(prepareForReuse);
    b.method<&UITableViewCell::setSelectedAnimated>(setSelectedAnimated);
    b.method<&UITableViewCell::setHighlightedAnimated>(setHighlightedAnimated);
    b.method<&UITableViewCell::setEditingAnimated>(setEditingAnimated);
    b.method<&UITableViewCell::editControlTapped>(editControlTappedSel);
    b.method<&UITableViewCell::deleteButtonTapped>(deleteButtonTappedSel);
}

UITableViewCell::~UITableViewCell() = default;

UITableViewCell* UITableViewCell::initWithFrame(CGRect frame) {
    // Builds the cell as the default style with an empty reuse identifier, then moves it from the
    // 320-by-44 starting frame to the frame given.
    initWithStyleReuseIdentifier(UITableViewCellStyleDefault, "");
    setFrame(frame);
    return this;
}

UITableViewCell* UITableViewCell::initWithStyleReuseIdentifier(UITableViewCellStyle style, const std::string& identifier) {
    // style_ is set before the view's initialiser because commonInit, which builds the labels and
    // picks their fonts, reads it.
    style_ = style;
    reuseIdentifier_ = identifier;
    UIView::initWithFrame(CGRectMake(0, 0, 320, 44));
    return this;
}

UITableViewCell* UITableViewCell::initWithCoder(NSCoder* coder) {
    // Decoded first for the same reason as in initWithStyleReuseIdentifier: commonInit reads
    // style_.
    style_ = static_cast<UITableViewCellStyle>(
        ui::detail::decodeStyle(coder, UITableViewCellStyleDefault, UITableViewCellStyleSubtitle, "a table cell"));
    rt::Ref<NSString> identifier = coder->decodeObjectOfClassForKey<NSString>("UIReuseIdentifier"_ns);
    // A coder error answers null before the view's own values are decoded; a missing identifier
    // leaves the cell with an empty one.
    if (coder->error()) return nullptr;
    reuseIdentifier_ = identifier ? identifier->utf8() : std::string();
    return UIView::initWithCoder(coder) ? this : nullptr;
}

void UITableViewCell::encodeWithCoder(NSCoder* coder) {
    // Writes the style and identifier under the same keys initWithCoder reads.
    UIView::encodeWithCoder(coder);
    coder->encodeIntegerForKey(style_, "UIStyle"_ns);
    coder->encodeObjectForKey(NSString::with(reuseIdentifier_).get(), "UIReuseIdentifier"_ns);
}

void UITableViewCell::commonInit() {
    UIView::commonInit();
    setBackgroundColor(UIColor::whiteColor());
    // The content view fills the cell and stretches with it; layoutSubviews later narrows it for
    // the chrome.
    contentView_ = make<UIView>(bounds());
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(contentView_.get());

    textLabel_ = make<UILabel>();
    textLabel_->setHighlightedTextColor(UIColor::whiteColor());
    textLabel_->setTextColor(UIColor::blackColor());
    contentView_->addSubview(textLabel_.get());
    // The default style gets no detail label, so detailTextLabel_ stays null there and later code
    // checks it before use.
    if (style_ != UITableViewCellStyleDefault) {
        detailTextLabel_ = make<UILabel>();
        detailTextLabel_->setHighlightedTextColor(UIColor::whiteColor());
        contentView_->addSubview(detailTextLabel_.get());
    }
    switch (style_) {
        case UITableViewCellStyleDefault: textLabel_->setFont(UIFont::boldSystemFontOfSize(20).get()); break;
        case UITableViewCellStyleSubtitle:
            textLabel_->setFont(UIFont::boldSystemFontOfSize(18).get());
            detailTextLabel_->setFont(UIFont::systemFontOfSize(14).get());
            detailTextLabel_->setTextColor(UIColor::grayColor());
            break;
        case UITableViewCellStyleValue1:
            textLabel_->setFont(UIFont::boldSystemFontOfSize(17).get());
            detailTextLabel_->setFont(UIFont::systemFontOfSize(17).get());
            detailTextLabel_->setTextColor(UIColor::colorWithRedGreenBlueAlpha(0.22, 0.33, 0.53, 1).get());
            detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
            break;
        case UITableViewCellStyleValue2:
            textLabel_->setFont(UIFont::boldSystemFontOfSize(12).get());
            textLabel_->setTextColor(UIColor::colorWithRedGreenBlueAlpha(0.32, 0.4, 0.57, 1).get());
            textLabel_->setTextAlignment(NSTextAlignmentRight);
            detailTextLabel_->setFont(UIFont::boldSystemFontOfSize(15).get());
            break;
    }
}

// Empty here; a subclass can override it through the runtime selector registered above.
void UITableViewCell::prepareForReuse() {}

// Content

UIImageView* UITableViewCell::imageView() {
    // Made on first request and put at index 0 of the content view, under the labels; the relayout
    // moves the labels to the right of the image.
    if (!imageView_) {
        imageView_ = make<UIImageView>();
        contentView_->insertSubviewAtIndex(imageView_.get(), 0);
        setNeedsLayout();
    }
    return imageView_.get();
}

void UITableViewCell::setBackgroundView(UIView* view) {
    if (view == backgroundView_.get()) return;
    // The old view is removed only while it is still this cell's subview, so a view moved
    // elsewhere stays where it went.
    if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    // Index 0 puts it behind the content view and all chrome; layoutSubviews sizes it to the
    // bounds.
    if (view) insertSubviewAtIndex(view, 0);
    setNeedsLayout();
}

void UITableViewCell::setSelectedBackgroundView(UIView* view) {
    if (view == selectedBackgroundView_.get()) return;
    if (selectedBackgroundView_ && selectedBackgroundView_->superview() == this) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = view;
    // Whether the new view shows at once depends on the current selection and highlight, decided
    // in updateSelectionLook.
    updateSelectionLook();
}

// Selection

void UITableViewCell::setSelectionStyle(UITableViewCellSelectionStyle style) {
    selectionStyle_ = style;
    // Dropping the default background makes updateSelectionLook build it again with the colour of
    // the new style.
    defaultSelectedBackground_ = nullptr;
    updateSelectionLook();
}

// Sent through the runtime with animated false, so a subclass override of setSelected:animated:
// also hears plain calls.
void UITableViewCell::setSelected(bool selected) { rt::send(this, UITableViewCellSel::setSelectedAnimated, selected, false); }

void UITableViewCell::setSelectedAnimated(bool selected, bool) {
    selected_ = selected;
    updateSelectionLook();
}

void UITableViewCell::setHighlighted(bool highlighted) {
    rt::send(this, UITableViewCellSel::setHighlightedAnimated, highlighted, false);
}

void UITableViewCell::setHighlightedAnimated(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateSelectionLook();
}

void UITableViewCell::updateSelectionLook() {
    // Shown while selected or highlighted, unless the style is None; with None the labels stay
    // unlit too.
    bool shown = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
    // A custom selected background wins; without one the default view is made once, grey for the
    // grey style and blue otherwise.
    UIView* look = selectedBackgroundView_.get();
    if (!look && shown) {
        if (!defaultSelectedBackground_) {
            defaultSelectedBackground_ = make<UIView>();
            defaultSelectedBackground_->setBackgroundColor(
                selectionStyle_ == UITableViewCellSelectionStyleGray ? UIColor::colorWithWhiteAlpha(0.75, 1).get()
                                                                     : UIColor::colorWithRedGreenBlueAlpha(0.02, 0.45, 0.93, 1).get());
        }
        look = defaultSelectedBackground_.get();
    }
    // At most one of the two views stays in the cell: the chosen one, framed to the bounds and
    // kept below the content view so the labels draw over it; the other is taken out.
    for (UIView* v : {selectedBackgroundView_.get(), defaultSelectedBackground_.get()}) {
        if (!v) continue;
        if (v == look && shown) {
            v->setFrame(bounds());
            if (v->superview() != this) insertSubviewBelowSubview(v, contentView_.get());
        } else if (v->superview() == this) {
            v->removeFromSuperview();
        }
    }
    bool lit = shown;
    // Lit labels use their highlighted text colours, white for both labels made in commonInit.
    textLabel_->setHighlighted(lit);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
    if (imageView_) imageView_->setHighlighted(lit);
}

// Accessory

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
    if (type == accessoryType_) return;
    accessoryType_ = type;
    updateAccessory();
}

void UITableViewCell::setAccessoryView(UIView* view) {
    if (view == accessoryView_.get()) return;
    accessoryView_ = view;
    updateAccessory();
}

void UITableViewCell::updateAccessory() {
    // A custom accessory view wins over the type; disclosure and detail disclosure both draw the
    // chevron, checkmark draws the tick, any other type shows nothing.
    rt::Ref<UIView> next = accessoryView_;
    if (!next) {
        if (accessoryType_ == UITableViewCellAccessoryDisclosureIndicator || accessoryType_ == UITableViewCellAccessoryDetailDisclosureButton)
            next = UIDrawnView::withDrawing(CGRectMake(0, 0, kAccessorySize, kAccessorySize), drawChevron);
        else if (accessoryType_ == UITableViewCellAccessoryCheckmark)
            next = UIDrawnView::withDrawing(CGRectMake(0, 0, kAccessorySize, kAccessorySize), drawCheckmark);
    }
    // The previous accessory is removed only when it is replaced and still this cell's subview, so
    // setting the same view again leaves it in place.
    if (accessoryShown_ && accessoryShown_ != next && accessoryShown_->superview() == this) accessoryShown_->removeFromSuperview();
    accessoryShown_ = next;
    if (next && next->superview() != this) addSubview(next.get());
    setNeedsLayout();
}

// Editing

void UITableViewCell::setEditing(bool editing) { rt::send(this, UITableViewCellSel::setEditingAnimated, editing, false); }

void UITableViewCell::setEditingAnimated(bool editing, bool) {
    // Entering or leaving editing passes false to updateState, which drops any delete
    // confirmation, then lays out at once so the edit control appears or goes in the same call.
    if (editing == editing_) return;
    editing_ = editing;
    updateState(false);
    setNeedsLayout();
    layoutIfNeeded();
}

void UITableViewCell::setEditingStyle(UITableViewCellEditingStyle style) {
    if (style == editingStyle_) return;
    editingStyle_ = style;
    // Keeps the current confirmation while the mask is recomputed; with style None the edit
    // control bit is cleared.
    updateState(showingDeleteConfirmation());
    setNeedsLayout();
}

void UITableViewCell::setShowsReorderControl(bool on) {
    showsReorderControl_ = on;
    setNeedsLayout();
}

void UITableViewCell::setReorderAllowed(bool allowed) {
    if (allowed == reorderAllowed_) return;
    reorderAllowed_ = allowed;
    setNeedsLayout();
}

void UITableViewCell::setShouldIndentWhileEditing(bool on) {
    shouldIndentWhileEditing_ = on;
    setNeedsLayout();
}

void UITableViewCell::setIndentationLevel(NSInteger level) {
    indentationLevel_ = level;
    setNeedsLayout();
}

void UITableViewCell::setIndentationWidth(CGFloat width) {
    indentationWidth_ = width;
    setNeedsLayout();
}

void UITableViewCell::willTransitionToState(UITableViewCellStateMask) {}
void UITableViewCell::didTransitionToState(UITableViewCellStateMask) {}

void UITableViewCell::setShowingDeleteConfirmation(bool showing) { updateState(showing); }

void UITableViewCell::setDeleteConfirmationTitle(const std::string& title) {
    // An empty title falls back to "Delete"; a button already made is retitled now, a later one
    // takes the title in layoutSubviews.
    deleteTitle_ = title.empty() ? "Delete" : title;
    if (deleteButton_) deleteButton_->setTitleForState(deleteTitle_, UIControlStateNormal);
}

void UITableViewCell::updateState(bool confirmation) {
    // Editing with the delete style and a confirmation gives ShowingEditControl plus
    // ShowingDeleteConfirmation; a swipe confirmation outside editing gives the confirmation bit
    // alone.
    UITableViewCellStateMask mask = UITableViewCellStateDefaultMask;
    if (editing_ && editingStyle_ != UITableViewCellEditingStyleNone) mask |= UITableViewCellStateShowingEditControlMask;
    if (confirmation) mask |= UITableViewCellStateShowingDeleteConfirmationMask;
    if (mask == stateMask_) return;
    // Holds the cell alive while the transition overrides run, so a release done inside them
    // cannot free it mid-call.
    rt::Ref<UITableViewCell> self(this);
    // willTransitionToState runs while stateMask_ still holds the old mask; layout then runs with
    // the new one before didTransitionToState.
    rt::send(this, UITableViewCellSel::willTransitionToState, mask);
    stateMask_ = mask;
    setNeedsLayout();
    layoutIfNeeded();
    rt::send(this, UITableViewCellSel::didTransitionToState, mask);
}

void UITableViewCell::editControlTapped(NSObject*) {
    // table_ is weak: once the table is gone, lock gives null and the tap is dropped.
    if (UITableView* table = tableView()) table->cellEditControlTapped(this);
}

void UITableViewCell::deleteButtonTapped(NSObject*) {
    if (UITableView* table = tableView()) table->cellDeleteConfirmed(this);
}

UITableView* UITableViewCell::tableView() const { return table_.lock().get(); }

void UITableViewCell::setTableView(UITableView* table) { table_ = table; }

void UITableViewCell::setSeparator(UIColor* color) {
    // A null colour hides the separator instead of removing it, so it can be shown again later;
    // layoutSubviews then gives it no height.
    if (!color) {
        if (separator_) separator_->setHidden(true);
        return;
    }
    if (!separator_) {
        separator_ = make<UIView>();
        // Takes no touches, so taps on the bottom line reach the cell below it.
        separator_->setUserInteractionEnabled(false);
        addSubview(separator_.get());
    }
    separator_->setHidden(false);
    if (separator_->backgroundColor() != color) separator_->setBackgroundColor(color);
    setNeedsLayout();
}

// Layout

void UITableViewCell::layoutSubviews() {
    CGRect b = bounds();
    CGFloat w = b.size.width;
    // A visible separator takes the bottom point: in a 44-high cell the content gets 43 and the
    // line sits at y 43.
    CGFloat separator = separator_ && !separator_->isHidden() ? 1 : 0;
    CGFloat h = b.size.height - separator;
    if (backgroundView_) backgroundView_->setFrame(b);
    for (UIView* v : {selectedBackgroundView_.get(), defaultSelectedBackground_.get()})
        if (v && v->superview() == this) v->setFrame(b);
    if (separator_) separator_->setFrame(CGRectMake(0, h, w, separator));

    CGFloat left = 0, right = w;
    // The chrome is placed from the edges inwards, each piece moving left or right, and the
    // content view gets what remains.
    bool showEdit = (stateMask_ & UITableViewCellStateShowingEditControlMask) != 0;
    if (showEdit) {
        if (!editControl_) {
            auto control = make<UITableViewCellEditControl>();
            control->addTargetActionForControlEvents(this, editControlTappedSel, UIControlEventTouchUpInside);
            editControl_ = control;
        }
        static_cast<UITableViewCellEditControl*>(editControl_.get())->setStyle(editingStyle_, showingDeleteConfirmation());
        editControl_->setFrame(CGRectMake(0, 0, kEditControlWidth, h));
        if (editControl_->superview() != this) addSubview(editControl_.get());
        // Without indentation the control overlaps the content's left side instead of pushing it
        // right.
        if (shouldIndentWhileEditing_) left = kEditControlWidth;
    } else if (editControl_ && editControl_->superview() == this) {
        editControl_->removeFromSuperview();
    }
    // The grip needs editing, showsReorderControl and reorderAllowed all at once.
    if (editing_ && showsReorderControl_ && reorderAllowed_) {
        if (!reorderControl_) {
            reorderControl_ = UIDrawnView::withDrawing(CGRectMake(0, 0, kReorderControlWidth, h), drawGrip);
            // The grip is the handle a finger drags; the table hears its touches.
            reorderControl_->setUserInteractionEnabled(true);
        }
        reorderControl_->setFrame(CGRectMake(w - kReorderControlWidth, 0, kReorderControlWidth, h));
        if (reorderControl_->superview() != this) addSubview(reorderControl_.get());
        right = w - kReorderControlWidth;
    } else if (reorderControl_ && reorderControl_->superview() == this) {
        reorderControl_->removeFromSuperview();
    }
    if (accessoryShown_) {
        // While editing the accessory is hidden and takes no room.
        accessoryShown_->setHidden(editing_);
        if (!editing_) {
            CGSize size = accessoryShown_->frame().size;
            // A 20-point accessory in a 320-by-43 area lands at x 290, y floor(11.5) = 11, and
            // right becomes 290.
            CGRect f = integral(CGRectMake(w - kCellMargin - size.width, (h - size.height) / 2, size.width, size.height));
            accessoryShown_->setFrame(f);
            right = f.origin.x;
        }
    }
    if (showingDeleteConfirmation()) {
        if (!deleteButton_) {
            deleteButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
            deleteButton_->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.85, 0.1, 0.1, 1).get());
            deleteButton_->layer()->setCornerRadius(4);
            deleteButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14).get());
            deleteButton_->addTargetActionForControlEvents(this, deleteButtonTappedSel, UIControlEventTouchUpInside);
        }
        deleteButton_->setTitleForState(deleteTitle_, UIControlStateNormal);
        // Placed left of whatever is already at the right: with the accessory at 290 the button
        // spans 216 to 280 at y floor(6.5) = 6, and right becomes 216.
        CGRect f = integral(CGRectMake(right - kCellMargin - kDeleteButtonWidth, (h - kDeleteButtonHeight) / 2,
                                       kDeleteButtonWidth, kDeleteButtonHeight));
        deleteButton_->setFrame(f);
        if (deleteButton_->superview() != this) addSubview(deleteButton_.get());
        right = f.origin.x;
    } else if (deleteButton_ && deleteButton_->superview() == this) {
        deleteButton_->removeFromSuperview();
    }
    // Clamped at zero so crowded chrome cannot give a negative width.
    contentView_->setFrame(CGRectMake(left, 0, std::max(CGFloat(0), right - left), h));

    // The style's labels inside the content view.
    CGRect c = contentView_->bounds();
    // Indentation shifts the labels, not the content view: level 2 at width 10 starts them at x
    // 30.
    CGFloat x = kCellMargin + indentationLevel_ * indentationWidth_;
    if (imageView_ && imageView_->image()) {
        CGSize size = imageView_->image()->size();
        imageView_->setFrame(integral(CGRectMake(x, (c.size.height - size.height) / 2, size.width, size.height)));
        // An image moves the labels past its width plus a margin; an image view without an image
        // takes no room.
        x += size.width + kCellMargin;
    }
    CGFloat width = std::max(CGFloat(0), c.size.width - x - kCellMargin);
    switch (style_) {
        case UITableViewCellStyleDefault: textLabel_->setFrame(integral(CGRectMake(x, 0, width, c.size.height))); break;
        case UITableViewCellStyleSubtitle: {
            // An empty label gets height 0, so a lone title is centred alone in the row.
            CGFloat th = textLabel_->text().empty() ? 0 : textLabel_->sizeThatFits(CGSizeZero).height;
            CGFloat dh = detailTextLabel_->text().empty() ? 0 : detailTextLabel_->sizeThatFits(CGSizeZero).height;
            CGFloat top = (c.size.height - th - dh) / 2;
            textLabel_->setFrame(integral(CGRectMake(x, top, width, th)));
            detailTextLabel_->setFrame(integral(CGRectMake(x, top + th, width, dh)));
            break;
        }
        case UITableViewCellStyleValue1: {
            // In a 216-wide content view with x 10, a 50-wide detail sits at 156; the title gets
            // 196 - 50 - 5 = 141 and ends 5 points short of it.
            CGFloat dw = std::min(width, detailTextLabel_->sizeThatFits(CGSizeZero).width);
            detailTextLabel_->setFrame(integral(CGRectMake(c.size.width - kCellMargin - dw, 0, dw, c.size.height)));
            textLabel_->setFrame(integral(CGRectMake(x, 0, std::max(CGFloat(0), width - dw - kCellMargin / 2), c.size.height)));
            break;
        }
        case UITableViewCellStyleValue2:
            // The title column is a fixed 67 points; the detail starts 6 points after it and takes
            // the rest, never below zero.
            textLabel_->setFrame(integral(CGRectMake(x, 0, kValue2TitleWidth, c.size.height)));
            detailTextLabel_->setFrame(integral(CGRectMake(x + kValue2TitleWidth + 6, 0,
                                                           std::max(CGFloat(0), width - kValue2TitleWidth - 6), c.size.height)));
            break;
    }
}
