// The song lists' table: a plain table that can show a message in a rounded box over its rows
// (the favourites list's empty state), and the box itself. Main thread.
#pragma once

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

#include <optional>
#include <string>

// A white rounded box with a grey border holding a centred grey text of up to 10 lines.
class RoundedViewWithText : public UIView {
    TN_DECLARE_CLASS(RoundedViewWithText, UIView)
public:
    // Refused: a table's message is made with its text.
    RoundedViewWithText* initWithCoder(NSCoder* coder) override;

    RoundedViewWithText* initWithFrameDescription(CGRect frame, const std::string& text);
    void drawRect(CGRect rect) override;
    UILabel* label() const;
    ~RoundedViewWithText() override;
};

class UITableViewWithDetails : public UITableView {
    TN_DECLARE_CLASS(UITableViewWithDetails, UITableView)
public:
    // Replaces the message: nil takes it away.
    void setDetailedText(const std::optional<std::string>& text);
    const std::optional<std::string>& detailedText() const noexcept { return detailedText_; }
    RoundedViewWithText* roundedView() const noexcept { return roundedView_.get(); }
    // The message stays over the rows the table lays out.
    void layoutSubviews() override;
    void setRoundedView(RoundedViewWithText* view) { roundedView_ = view; }

private:
    rt::Ref<RoundedViewWithText> roundedView_;
    std::optional<std::string> detailedText_;
};
