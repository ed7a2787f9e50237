// The screen of a movie: its view is black with the movie player's view filling it, so that
// presenting it modally shows the movie over the whole window. When it appears it loads and,
// with the player's autoplay, starts the movie unless someone already did; stopping and
// dismissing belong to whoever presented it (the finish notification tells them when). Main
// thread only.
#pragma once

#include "platform/uikit/UIViewController.h"
#include "platform/web/MPMoviePlayerController.h"

class NSURL;

class MPMoviePlayerViewController : public UIViewController {
    TN_DECLARE_CLASS(MPMoviePlayerViewController, UIViewController)
public:
    MPMoviePlayerViewController* initWithContentURL(NSURL* url);
    MPMoviePlayerController* moviePlayer() const noexcept { return player_.get(); }

    void loadView() override;
    void viewDidAppear(bool animated) override;

    MPMoviePlayerViewController();
    ~MPMoviePlayerViewController() override;

private:
    rt::Ref<MPMoviePlayerController> player_;
};
