// The extras menu's lyrics screen: fetches and stores the lyrics of every downloaded song that
// has a VK lyrics identifier but no stored text yet, one song at a time, with an update button
// while such songs remain, beside a title, a description and a paged preview.
//
// A pass takes the waiting songs in order; each reply is stored on the song it was asked for,
// which then leaves the waiting list, and the next request follows 0.01 s after. The button is
// disabled while a pass runs, so a double press runs one pass. Pushed by the extras menu; a pass
// keeps the screen alive until it ends. Main thread (the lyrics reply hops to it).
#pragma once

#include "core/model/Song.h"
#include "platform/foundation/NSArray.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"
#include "support/widgets/preview/PreviewScrollView.h"
#include "support/widgets/styledbutton/StyledButton.h"

#include <string>
#include <vector>

class LyricsViewController : public UIViewController {
    TN_DECLARE_CLASS(LyricsViewController, UIViewController)
public:
    // The pause between one stored text and the next request.
    static constexpr double kNextRequestDelay = 0.01;

    // View and lifecycle
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() override { return false; }
    void backButtonTouched();

    // The work
    void setupUpdateButton();
    void getSongsWithTextCount();
    // The button: starts a pass unless one runs.
    void downloadTextsForAllSongs();
    bool isPassRunning() const noexcept { return passRunning_; }

    // The preview strip's delegate
    rt::Ref<UIView> viewForItemAtIndex(PreviewScrollView* view, NSInteger index);
    NSInteger itemCount(PreviewScrollView* view);
    void scrollViewDidScrolltoPage(NSInteger page);

    // Outlets and values
    UIScrollView* scrollView() const noexcept { return scrollView_.get(); }
    const std::vector<rt::Ref<Song>>& songsWithTextArray() const noexcept { return songsWithTextArray_; }
    StyledButton* updateButton() const noexcept { return updateButton_.get(); }
    UIView* panelView() const noexcept { return panelView_.get(); }
    UILabel* lyricsTextLabel() const noexcept { return lyricsTextLabel_.get(); }
    UILabel* lyricsDescriptionLabel() const noexcept { return lyricsDescriptionLabel_.get(); }
    UIView* subPanelView() const noexcept { return subPanelView_.get(); }
    const std::vector<std::string>& scrollPages() const noexcept { return scrollPages_; }
    UIPageControl* pageControl() const noexcept { return pageControl_.get(); }
    UIImageView* lyricsImage() const noexcept { return lyricsImage_.get(); }
    PreviewScrollView* scrollViewPreview() const noexcept { return scrollViewPreview_.get(); }

    // Whether the song waits for its lyrics: a lyrics identifier and no stored text.
    static bool waitsForLyrics(Song* song);

    LyricsViewController() = default;
    ~LyricsViewController() override;

private:
    // One step of the pass: the head's request.
    void requestNext();
    void storeLyricsOnSong(Song* song, NSString* text);

    rt::Ref<UIScrollView> scrollView_;
    std::vector<rt::Ref<Song>> songsWithTextArray_;
    rt::Ref<StyledButton> updateButton_;
    rt::Ref<UIView> panelView_;
    rt::Ref<UILabel> lyricsTextLabel_;
    rt::Ref<UILabel> lyricsDescriptionLabel_;
    rt::Ref<UIView> subPanelView_;
    std::vector<std::string> scrollPages_;
    rt::Ref<UIPageControl> pageControl_;
    rt::Ref<UIImageView> lyricsImage_;
    rt::Ref<PreviewScrollView> scrollViewPreview_;
    bool passRunning_ = false;
};
