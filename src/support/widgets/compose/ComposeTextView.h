// The compose sheet's text view: ruled lines under its rows (a ComposeRuledView behind its other
// subviews, kept in step with the content's size and the font), and an optional account line
// above the text ("From:" and the account's name) that nothing in the program sets. Main thread
// only.
#pragma once

#include "platform/runtime/Selector.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextView.h"
#include "support/widgets/compose/ComposeRuledView.h"

#include <string>

class ComposeTextView;

// What the text view's delegate may hear (optional).
namespace ComposeTextViewDelegate {
extern const rt::Sel<void(ComposeTextView*)> composeTextViewAccountButtonWasTouched;  // "composeTextViewAccountButtonWasTouched:"
}

class ComposeTextView : public UITextView {
    TN_DECLARE_CLASS(ComposeTextView, UITextView)
public:
    // Refused: the compose sheet's views are made by the sheet.
    ComposeTextView* initWithCoder(NSCoder* coder) override;

    ComposeTextView* initWithFrame(CGRect frame) override;

    // The account line: rebuilt when the name changes; an empty name takes the buttons away.
    const std::string& accountName() const noexcept { return accountName_; }
    void setAccountName(const std::string& name);
    // The target of both account buttons: tells the delegate when it listens.
    void accountButtonTouched();

    // The parts
    ComposeRuledView* ruledView() const noexcept { return ruledView_.get(); }
    UIButton* fromButton() const noexcept { return fromButton_.get(); }
    UIButton* accountButton() const noexcept { return accountButton_.get(); }
    UIImageView* accountLine() const noexcept { return accountLine_.get(); }
    // The from-button's frame; zero without it.
    CGRect fromButtonFrame() const;
    // How many times the account line was built (a repeated name builds nothing).
    int accountLineBuilds() const noexcept { return accountLineBuilds_; }

    // Keeping the rules in step
    void setContentSize(CGSize size) override;
    void setFont(UIFont* font) override;
    void layoutSubviews() override;

    ComposeTextView() = default;

private:
    CGRect ruledFrame() const;
    void rebuildAccountLine();

    std::string accountName_;
    rt::Ref<ComposeRuledView> ruledView_;
    rt::Ref<UIButton> fromButton_, accountButton_;
    rt::Ref<UIImageView> accountLine_;
    int accountLineBuilds_ = 0;
};
