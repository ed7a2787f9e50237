// The marquee's scroll view: it tells its custom delegate when a finger touches, moves and lifts,
// so the ticker can pause under the finger. Main thread only, as every view.
#pragma once

#include "platform/uikit/UIScrollView.h"

// The custom delegate's contract (not retained); each is checked before it is sent.
namespace CLScrollviewDelegate {
extern const rt::Sel<void()> userTouch;     // "userTouch"
extern const rt::Sel<void()> userDrag;      // "userDrag"
extern const rt::Sel<void()> userEndTouch;  // "userEndTouch"
}  // namespace CLScrollviewDelegate

class CLScrollview : public UIScrollView {
    TN_DECLARE_CLASS(CLScrollview, UIScrollView)
public:
    // Touches: the delegate hears each; an ended touch that did not drag also goes up the chain.
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;

    NSObject* customDelegate() const { return customDelegate_.lock().get(); }
    void setCustomDelegate(NSObject* delegate) { customDelegate_ = delegate; }

    CLScrollview() = default;
    ~CLScrollview() override;

private:
    void tell(const rt::Sel<void()>& what);

    rt::Weak<NSObject> customDelegate_;
};
