// A horizontal row of pages one page-size wide, centred, with the neighbouring pages visible at
// its sides; a swipe anywhere inside it moves the pages. Pages come from a delegate when they come
// near the screen and are dropped again on a memory warning. Main thread only, as every view.
#pragma once

#include "platform/uikit/UIScrollView.h"

#include <vector>

class CAGradientLayer;
class PreviewScrollView;

// The delegate's contract (not retained): the first two are required.
namespace PreviewScrollViewDelegate {
extern const rt::Sel<UIView*(PreviewScrollView*, NSInteger)> viewForItemAtIndex;  // "viewForItemAtIndex:index:"
extern const rt::Sel<NSInteger(PreviewScrollView*)> itemCount;                    // "itemCount:"
extern const rt::Sel<void(NSInteger)> scrollViewDidScrolltoPage;                  // "scrollViewDidScrolltoPage:" (optional)
}  // namespace PreviewScrollViewDelegate

class PreviewScrollView : public UIView {
    TN_DECLARE_CLASS(PreviewScrollView, UIView)
public:
    // Making. The page size and the delegate must be set before the first layout.
    PreviewScrollView* initWithFrame(CGRect frame) override;
    PreviewScrollView* initWithFrameAndPageSize(CGRect frame, CGSize pageSize);
    // From an interface file: the row is built at the next layout, with the shading.
    void awakeFromNib() override;

    // Pages
    void loadPage(NSInteger index);
    // The page whose centre is nearest (switching half-way); 0 while the pages have no width.
    NSInteger currentPage() const;
    // Drops the loaded pages more than one away from the current one (the owner forwards it).
    void didReceiveMemoryWarning();
    // The shading along the top (NO) or bottom (YES) edge.
    rt::Ref<CAGradientLayer> shadowAsInverse(bool inverse);

    // View hooks: the first layout builds the row; points beside the centred page hit the pages.
    void layoutSubviews() override;
    UIView* hitTestWithEvent(CGPoint point, UIEvent* event) override;
    // The inner scroll view's delegate (a runtime method).
    void scrollViewDidScroll(UIScrollView* scrollView);

    // Properties
    UIScrollView* scrollView() const noexcept { return scrollView_.get(); }
    void setScrollView(UIScrollView* scrollView) { scrollView_ = scrollView; }
    CGSize pageSize() const noexcept { return {pageWidth_, pageHeight_}; }
    void setPageSize(CGSize size) {
        pageWidth_ = float(size.width);
        pageHeight_ = float(size.height);
    }
    bool dropShadow() const noexcept { return dropShadow_; }
    void setDropShadow(bool on) { dropShadow_ = on; }
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    // The loaded page at an index (null while not loaded or out of range).
    UIView* pageAtIndex(NSInteger index) const;

    PreviewScrollView() = default;
    ~PreviewScrollView() override;

private:
    rt::Ref<UIScrollView> scrollView_;
    float pageWidth_ = 0, pageHeight_ = 0;
    bool firstLayout_ = true;
    bool dropShadow_ = true;
    // One slot per page; null while the page is not loaded.
    std::vector<rt::Ref<UIView>> scrollViewPages_;
    rt::Weak<NSObject> delegate_;
};
