// The star of a song row, drawn by the song's download state: empty (none), a gold star rising
// from the bottom with the progress (downloading), an error star (waiting for a restart), full
// (saved). It tells its delegate when the finger goes down on the row's star area and names the
// state for accessibility. Made by the "SongCell" interface file; main thread.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/uikit/UIView.h"

class SongIconView : public UIView {
    TN_DECLARE_CLASS(SongIconView, UIView)
public:
    // The interface file's making: the view's coded values, then a clear background, the five
    // star images, progress and state 0, no delegate. The code-built "SongCell" file makes its
    // icon with initWithFrame, which sets up the same.
    SongIconView* initWithCoder(NSCoder* coder) override;
    SongIconView* initWithFrame(CGRect frame) override;

    int32_t state() const noexcept { return state_; }
    void setState(int32_t state);
    float progress() const noexcept { return progress_; }
    void setProgress(float progress);
    // Not retained.
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    // Drawing
    void drawRect(CGRect rect) override;
    // The image at 1.2 times its size (sides truncated to whole points), centred in the view.
    void drawImageRectContext(UIImage* image, CGRect rect, CGContext* context);
    void drawDownloadProgress(CGRect rect);
    // The rectangle the scaled image takes, centred in the view.
    CGRect scaledImageRect(UIImage* image) const;

    UIImage* waitingImage() const noexcept { return waitingImage_.get(); }
    UIImage* maskImage() const noexcept { return maskImage_.get(); }
    UIImage* emptyImage() const noexcept { return emptyImage_.get(); }
    UIImage* fullImage() const noexcept { return fullImage_.get(); }
    UIImage* progressImage() const noexcept { return progressImage_.get(); }

private:
    // The background and the images (progress, state and delegate start as 0, 0 and none).
    void setupStar();

    rt::Ref<UIImage> waitingImage_, maskImage_, emptyImage_, fullImage_, progressImage_;
    rt::Weak<NSObject> delegate_;
    float progress_ = 0;
    int32_t state_ = 0;
};

// A drawn spinner of twelve pieces: a grey ring with a blue wedge that moves one piece every 0.1 s
// while animating. Interface files may place it; the screens' code makes none. Main thread.
class CustomActivityView : public UIView {
    TN_DECLARE_CLASS(CustomActivityView, UIView)
public:
    CustomActivityView* initWithFrame(CGRect frame) override;
    void drawRect(CGRect rect) override;
    void startAnimating();
    void stopAnimating();
    void showNextPiece();
    int currentPiece() const noexcept { return currentPiece_; }
    bool isAnimating() const noexcept { return timer_ != nullptr; }

    ~CustomActivityView() override;

private:
    rt::Ref<NSTimer> timer_;
    int currentPiece_ = 0;
};

// Byte counts as the settings and download-all screens show them.
namespace Utils {
// "0"; "%lli bytes" up to 1022; then whole kilobytes as "%1.1f kB", "%1.1f MB" or "%1.1f GB".
std::string stringFromFileSize(uint64_t size);
}  // namespace Utils
