// Shared pieces of the gesture recognizer tests: a view that writes down the touches it hears, a
// target that writes down the recognizers' actions with their states, and a delegate whose
// answers a test sets.
#pragma once

#include "UIKitTesting.h"

#include <map>
#include <string>
#include <vector>

namespace tn_test {

// "began N" (N touches), "moved", "ended N", "cancelled N", in order.
class TouchLogView : public UIView {
    TN_DECLARE_CLASS(TouchLogView, UIView)
public:
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override;
    std::vector<std::string> log;
};

// Each action as "<name> <state>", the name given when the recognizer was watched.
class GestureLog : public NSObject {
    TN_DECLARE_CLASS(GestureLog, NSObject)
public:
    static const rt::Sel<void(UIGestureRecognizer*)> handle;  // "handle:"
    void watch(UIGestureRecognizer* recognizer, const std::string& name);
    void onAction(UIGestureRecognizer* recognizer);
    std::vector<std::string> log;
    // Where each action found the recognizer (in its view) and, for pans, the translation and
    // velocity in its view.
    std::vector<CGPoint> locations, translations, velocities;

private:
    std::map<const UIGestureRecognizer*, std::string> names_;
};

// Answers what the test sets (the platform's defaults to begin with) and counts the questions.
class GestureDelegate : public NSObject {
    TN_DECLARE_CLASS(GestureDelegate, NSObject)
public:
    bool shouldBegin(UIGestureRecognizer*) {
        ++beginAsked;
        return begin;
    }
    bool shouldReceiveTouch(UIGestureRecognizer*, UITouch*) {
        ++touchesOffered;
        return receive;
    }
    bool shouldRecognizeSimultaneously(UIGestureRecognizer*, UIGestureRecognizer*) { return together; }
    bool begin = true, receive = true, together = false;
    int beginAsked = 0, touchesOffered = 0;
};

}  // namespace tn_test
