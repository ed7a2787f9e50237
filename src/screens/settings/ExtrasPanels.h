// What the lyrics and download-all screens share: the panel that their views are (a white card
// with the feature's icon, title and description over a dark strip of preview pages), its mask
// with the two bottom corners rounded, the preview pages, and the analytics event each tags when
// its view loads (with the stored user identifier). Main thread only.
#pragma once

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"
#include "support/widgets/preview/PreviewScrollView.h"

#include <functional>
#include <string>

class NSDictionary;

namespace ExtrasPanels {

// The size of a preview page.
inline constexpr CGSize kPreviewPageSize{220, 300};

// The views of an extras screen, which the screen keeps as its outlets.
struct Panel {
    rt::Ref<UIView> root;                // the screen's view, 320 × 416, light grey
    rt::Ref<UIScrollView> scrollView;    // over the whole root, holding the card
    rt::Ref<UIView> panelView;           // the white card
    rt::Ref<UIImageView> image;          // the feature's icon, top left
    rt::Ref<UILabel> textLabel;          // the feature's name beside the icon
    rt::Ref<UILabel> descriptionLabel;   // what it does, under both
    rt::Ref<UIView> subPanelView;        // the dark lower part of the card
    rt::Ref<PreviewScrollView> preview;  // the paged strip of screenshots on it
    rt::Ref<UIPageControl> pageControl;  // two pages, under the strip
};
// Builds the panel with empty icon and texts; the screen fills them when its view has loaded.
Panel buildPanel();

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
