// What the lyrics and download-all screens share: the panel's mask with its two bottom corners
// rounded, the preview pages of their paged strip, and the analytics event each tags when its
// view loads (with the stored user identifier). Main thread only.
#pragma once

#include "platform/uikit/UIView.h"

#include <functional>
#include <string>

class NSDictionary;

namespace ExtrasPanels {

// The size of a preview page.
inline constexpr CGSize kPreviewPageSize{220, 300};

// Masks the view with its bounds, the two bottom corners rounded at 10 × 10.
void maskBottomCorners(UIView* view);
// An image view of the preview page's size showing the named image, centred, taking touches.
rt::Ref<UIView> previewPage(const std::string& imageName);
// Tags the event with "user_id" = the stored user identifier.
void tagStoreOpened(const std::string& event);

// Where tagged events go: the analytics session unless a test listens instead.
using EventListener = std::function<void(const std::string& name, const NSDictionary* attributes)>;
void setEventListener(EventListener listener);

}  // namespace ExtrasPanels
