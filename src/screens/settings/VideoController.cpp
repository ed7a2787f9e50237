/*
 * Builds an HTML page holding one embedded Flash object for a video address and loads it into a
 * web view that the controller holds weakly. The page depends only on the address and the size, so
 * embeddingPage can be called without any view.
 */
#include "screens/settings/VideoController.h"

#include "core/net/NSStringHTMLAdditions.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <cstdio>

TN_DEFINE_CLASS(VideoController) {}

VideoController::~VideoController() = default;

VideoController* VideoController::initWithNibNameBundle(const std::string& nibName, NSObject* bundle) {
    UIViewController::initWithNibNameBundle(nibName, bundle);
    return this;
}

void VideoController::viewDidLoad() { UIViewController::viewDidLoad(); }

bool VideoController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    return orientation == UIInterfaceOrientationPortrait;
}

// The size becomes whole-number attribute text, so a width of 319.6 is written as "320". A null
// escaping result leaves the src attribute empty.
std::string VideoController::embeddingPage(const std::string& urlString, CGSize size) {
    // The address is an attribute value: quotes and angle brackets in it used to end the
    // attribute and write into the page.
    rt::Ref<NSString> escaped = HTMLAdditions::stringByEscapingForHTML(NSString::with(urlString).get());
    char width[32], height[32];
    std::snprintf(width, sizeof width, "%0.0f", size.width);
    std::snprintf(height, sizeof height, "%0.0f", size.height);
    return std::string("    <html><head>    <style type=\"text/css\">    body {    background-color: transparent;    "
                       "color: white;    }    </style>    </head><body style=\"margin:0\">    <embed id=\"yt\" src=\"") +
           (escaped ? escaped->utf8() : "") + "\" type=\"application/x-shockwave-flash\"     width=\"" + width +
           "\" height=\"" + height + "\"></embed>    </body></html>";
}

void VideoController::embedYouTubeFrame(const std::string& urlString, CGRect frame) {
    // The web view is held weakly, so once it is gone nothing is loaded. No base address is given
    // to the page.
    if (rt::Ref<UIWebView> view = videoView_.lock()) view->loadHTMLStringBaseURL(embeddingPage(urlString, frame.size), nullptr);
}
