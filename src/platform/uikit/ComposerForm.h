// The screen inside the mail and message composers (internal to the interface layer): the
// message's lines (recipients, subject, body) shown as labels under a navigation bar with
// "Cancel" on the left and "Send" on the right, each button running the composer's closure.
// Main thread only.
#pragma once

#include "platform/uikit/UIViewController.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class UILabel;

class ComposerForm : public UIViewController {
    TN_DECLARE_CLASS(ComposerForm, UIViewController)
public:
    // The lines as (caption, text) pairs, shown in order; the last one wraps over the rest.
    void setLines(std::vector<std::pair<std::string, std::string>> lines);
    void setActions(std::function<void()> cancel, std::function<void()> send);

    void loadView() override;

    // Runtime methods: the bar buttons' actions.
    void cancelTapped(NSObject* sender);
    void sendTapped(NSObject* sender);

    ComposerForm() = default;

private:
    void fill();

    std::vector<std::pair<std::string, std::string>> lines_;
    std::function<void()> cancel_, send_;
};
