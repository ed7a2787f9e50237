/*
 * Builds touch and remote-control events stamped with the monotonic clock, and filters a touch
 * event's touches into sets, whole or by the view or window each touch belongs to.
 */
#include "platform/uikit/UIEvent.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <cstdio>

TN_DEFINE_CLASS(UIEvent) {}

UIEvent::~UIEvent() = default;

// The touches are moved in and keep their order; subtype_ stays UIEventSubtypeNone.
rt::Ref<UIEvent> UIEvent::touchEvent(std::vector<rt::Ref<UITouch>> touches) {
    rt::Ref<UIEvent> e = alloc();
    e->type_ = UIEventTypeTouches;
    e->touches_ = std::move(touches);
    e->timestamp_ = rt::Clock::monotonic();
    return e;
}

// touches_ stays empty, so every touch query on this event returns a set built from an empty list.
rt::Ref<UIEvent> UIEvent::remoteControlEvent(UIEventSubtype subtype) {
    rt::Ref<UIEvent> e = alloc();
    e->type_ = UIEventTypeRemoteControl;
    e->subtype_ = subtype;
    e->timestamp_ = rt::Clock::monotonic();
    return e;
}

namespace {

template <class Keep>
rt::Ref<NSSet> setOf(const std::vector<rt::Ref<UITouch>>& touches, Keep keep) {
    rt::Ref<NSMutableArray> list = NSMutableArray::array();
    for (const auto& t : touches)
        if (keep(t.get())) list->addObject(t.get());
    return NSSet::setWithArray(list.get());
}

}  // namespace

rt::Ref<NSSet> UIEvent::allTouches() const {
    return setOf(touches_, [](UITouch*) { return true; });
}

rt::Ref<NSSet> UIEvent::touchesForView(const UIView* view) const {
    // Exact pointer match, so a touch whose view is a subview of view is not included.
    return setOf(touches_, [&](UITouch* t) { return t->view() == view; });
}

rt::Ref<NSSet> UIEvent::touchesForWindow(const UIWindow* window) const {
    return setOf(touches_, [&](UITouch* t) { return t->window() == window; });
}

std::string UIEvent::description() const {
    char buf[128];
    // snprintf cuts the text at 127 characters and still terminates the buffer.
    std::snprintf(buf, sizeof buf, "<UIEvent %p type %ld subtype %ld touches %zu>", static_cast<const void*>(this),
                  static_cast<long>(type_), static_cast<long>(subtype_), touches_.size());
    return buf;
}
