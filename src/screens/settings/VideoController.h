// A page that embeds a video player for an address. No screen of the program makes one; it is
// here for callers outside the screens' flow. The address goes into the page as an escaped
// attribute value. Main thread only.
#pragma once

#include "platform/uikit/UIViewController.h"
#include "platform/web/UIWebView.h"

#include <string>

class VideoController : public UIViewController {
    TN_DECLARE_CLASS(VideoController, UIViewController)
public:
    VideoController* initWithNibNameBundle(const std::string& nibName, NSObject* bundle) override;
    void viewDidLoad() override;
    // Loads the embedding page for the address at the frame's size into `videoView`.
    void embedYouTubeFrame(const std::string& urlString, CGRect frame);
    void viewDidUnload() override { videoView_ = nullptr; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;

    // The page for the address and the size.
    static std::string embeddingPage(const std::string& urlString, CGSize size);

    UIWebView* videoView() const { return videoView_.lock().get(); }
    void setVideoView(UIWebView* view) { videoView_ = view; }

    VideoController() = default;
    ~VideoController() override;

private:
    rt::Weak<UIWebView> videoView_;
};
