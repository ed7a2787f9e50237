// One row of a table: a content view holding the style's labels (a title, and a detail below it
// or beside it) and an image, over a background view and, while selected or highlighted, a
// selected background; an accessory at the right (a disclosure chevron, a checkmark or any view);
// in editing, an edit control at the left (delete or insert), the reorder grip at the right, and
// the delete confirmation button when asked for. Cells are made by the table's data source and
// reused under their reuse identifier; prepareForReuse runs when one is taken again.
//
// willTransitionToState: and didTransitionToState: (runtime methods) frame each change of the
// state mask: the edit control shown (1), the delete confirmation shown (2). Main thread only;
// the cell owns its views; its table is weak.
#pragma once

#include "platform/uikit/UIView.h"

#include <string>

class UIButton;
class UIImageView;
class UILabel;
class UITableView;
class UITableViewCell;

enum UITableViewCellStyle : NSInteger {
    UITableViewCellStyleDefault = 0,
    UITableViewCellStyleValue1 = 1,
    UITableViewCellStyleValue2 = 2,
    UITableViewCellStyleSubtitle = 3,
};
enum UITableViewCellSelectionStyle : NSInteger {
    UITableViewCellSelectionStyleNone = 0,
    UITableViewCellSelectionStyleBlue = 1,
    UITableViewCellSelectionStyleGray = 2,
};
enum UITableViewCellAccessoryType : NSInteger {
    UITableViewCellAccessoryNone = 0,
    UITableViewCellAccessoryDisclosureIndicator = 1,
    UITableViewCellAccessoryDetailDisclosureButton = 2,
    UITableViewCellAccessoryCheckmark = 3,
};
enum UITableViewCellEditingStyle : NSInteger {
    UITableViewCellEditingStyleNone = 0,
    UITableViewCellEditingStyleDelete = 1,
    UITableViewCellEditingStyleInsert = 2,
};
enum UITableViewCellSeparatorStyle : NSInteger {
    UITableViewCellSeparatorStyleNone = 0,
    UITableViewCellSeparatorStyleSingleLine = 1,
    UITableViewCellSeparatorStyleSingleLineEtched = 2,
};
using UITableViewCellStateMask = NSUInteger;
inline constexpr UITableViewCellStateMask UITableViewCellStateDefaultMask = 0;
inline constexpr UITableViewCellStateMask UITableViewCellStateShowingEditControlMask = 1u << 0;
inline constexpr UITableViewCellStateMask UITableViewCellStateShowingDeleteConfirmationMask = 1u << 1;

// The cell's runtime selectors.
namespace UITableViewCellSel {
extern const rt::Sel<void(UITableViewCellStateMask)> willTransitionToState;  // "willTransitionToState:"
extern const rt::Sel<void(UITableViewCellStateMask)> didTransitionToState;   // "didTransitionToState:"
extern const rt::Sel<void()> prepareForReuse;
extern const rt::Sel<void(bool, bool)> setSelectedAnimated;                   // "setSelected:animated:"
extern const rt::Sel<void(bool, bool)> setHighlightedAnimated;                // "setHighlighted:animated:"
extern const rt::Sel<void(bool, bool)> setEditingAnimated;                    // "setEditing:animated:"
}  // namespace UITableViewCellSel

class UITableViewCell : public UIView {
    TN_DECLARE_CLASS(UITableViewCell, UIView)
public:
    // Making (answers the receiver, borrowed; see UIView). initWithFrame: is the default style
    // without a reuse identifier.
    virtual UITableViewCell* initWithStyleReuseIdentifier(UITableViewCellStyle style, const std::string& identifier);
    UITableViewCell* initWithFrame(CGRect frame) override;
    // Coding: the view's values, the style ("UIStyle") and the reuse identifier
    // ("UIReuseIdentifier").
    UITableViewCell* initWithCoder(NSCoder* coder) override;
    void encodeWithCoder(NSCoder* coder) override;
    // alloc() and initWithStyleReuseIdentifier in one.
    template <class C = UITableViewCell>
    static rt::Ref<C> cellWithStyle(UITableViewCellStyle style, const std::string& identifier) {
        rt::Ref<C> cell = C::alloc();
        cell->initWithStyleReuseIdentifier(style, identifier);
        return cell;
    }
    UITableViewCellStyle style() const noexcept { return style_; }
    const std::string& reuseIdentifier() const noexcept { return reuseIdentifier_; }
    // Runs (through the runtime) when the table hands the cell out again; nothing by default.
    virtual void prepareForReuse();

    // Content: the content view and the style's views in it. The detail label is null in the
    // default style; the image view is made on first use.
    UIView* contentView() const noexcept { return contentView_.get(); }
    UILabel* textLabel() const noexcept { return textLabel_.get(); }
    UILabel* detailTextLabel() const noexcept { return detailTextLabel_.get(); }
    UIImageView* imageView();
    UIView* backgroundView() const noexcept { return backgroundView_.get(); }
    void setBackgroundView(UIView* view);
    UIView* selectedBackgroundView() const noexcept { return selectedBackgroundView_.get(); }
    void setSelectedBackgroundView(UIView* view);

    // Selection (the setters are runtime methods "setSelected:animated:"…)
    UITableViewCellSelectionStyle selectionStyle() const noexcept { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle style);
    bool isSelected() const noexcept { return selected_; }
    void setSelected(bool selected);
    virtual void setSelectedAnimated(bool selected, bool animated);
    bool isHighlighted() const noexcept { return highlighted_; }
    void setHighlighted(bool highlighted);
    virtual void setHighlightedAnimated(bool highlighted, bool animated);

    // Accessory (shown outside editing)
    UITableViewCellAccessoryType accessoryType() const noexcept { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType type);
    UIView* accessoryView() const noexcept { return accessoryView_.get(); }
    void setAccessoryView(UIView* view);

    // Editing
    bool isEditing() const noexcept { return editing_; }
    void setEditing(bool editing);
    virtual void setEditingAnimated(bool editing, bool animated);
    // What the edit control does, as the table's delegate says.
    UITableViewCellEditingStyle editingStyle() const noexcept { return editingStyle_; }
    bool showsReorderControl() const noexcept { return showsReorderControl_; }
    void setShowsReorderControl(bool on);
    bool shouldIndentWhileEditing() const noexcept { return shouldIndentWhileEditing_; }
    void setShouldIndentWhileEditing(bool on);
    NSInteger indentationLevel() const noexcept { return indentationLevel_; }
    void setIndentationLevel(NSInteger level);
    CGFloat indentationWidth() const noexcept { return indentationWidth_; }
    void setIndentationWidth(CGFloat width);
    bool showingDeleteConfirmation() const noexcept { return (stateMask_ & UITableViewCellStateShowingDeleteConfirmationMask) != 0; }
    UITableViewCellStateMask stateMask() const noexcept { return stateMask_; }
    // State hooks, sent through the runtime around each change of the mask.
    virtual void willTransitionToState(UITableViewCellStateMask state);
    virtual void didTransitionToState(UITableViewCellStateMask state);

    void layoutSubviews() override;

    // Inside the interface layer: what the table sets and reads.
    UITableView* tableView() const;
    void setTableView(UITableView* table);
    void setEditingStyle(UITableViewCellEditingStyle style);
    // The table lets the grip show (its data source moves rows).
    void setReorderAllowed(bool allowed);
    void setSeparator(UIColor* color);
    void setDeleteConfirmationTitle(const std::string& title);
    void setShowingDeleteConfirmation(bool showing);
    UIView* editControl() const noexcept { return editControl_.get(); }
    UIView* reorderControl() const noexcept { return reorderControl_.get(); }
    UIButton* deleteConfirmationButton() const noexcept { return deleteButton_.get(); }
    // Runtime methods: the controls' actions.
    void editControlTapped(NSObject* sender);
    void deleteButtonTapped(NSObject* sender);

    UITableViewCell() = default;
    ~UITableViewCell() override;

protected:
    // The set-up of every initialiser (see UIView): the content view and the style's labels.
    void commonInit() override;

private:
    // Moves to the mask the editing and confirmation flags give, with the hooks around it.
    void updateState(bool confirmation);
    void updateSelectionLook();
    void updateAccessory();

    UITableViewCellStyle style_ = UITableViewCellStyleDefault;
    std::string reuseIdentifier_;
    rt::Weak<UITableView> table_;
    // Views
    rt::Ref<UIView> contentView_, backgroundView_, selectedBackgroundView_, defaultSelectedBackground_;
    rt::Ref<UILabel> textLabel_, detailTextLabel_;
    rt::Ref<UIImageView> imageView_;
    rt::Ref<UIView> accessoryView_, accessoryShown_, separator_;
    rt::Ref<UIView> editControl_, reorderControl_;
    rt::Ref<UIButton> deleteButton_;
    std::string deleteTitle_ = "Delete";
    // State
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleBlue;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
    UITableViewCellEditingStyle editingStyle_ = UITableViewCellEditingStyleDelete;
    UITableViewCellStateMask stateMask_ = UITableViewCellStateDefaultMask;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    bool showsReorderControl_ = false, reorderAllowed_ = false, shouldIndentWhileEditing_ = true;
    NSInteger indentationLevel_ = 0;
    CGFloat indentationWidth_ = 10;
};
