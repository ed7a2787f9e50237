// The row of every song list: title, artist, a speaker mark while the song is the player's, a
// download percentage and the star icon (SongIconView) that shows the song's download state and
// is the row's one control (start, abort or restart a download). The cell observes the download
// of the song it shows and moves that observation when it is reused; when a download it watched
// ends with the file saved while the cell is on screen, a star flies to the favourites tab.
//
// Made by the interface file "SongCell" (reuse identifier "SongCellIdentifier"). Main thread;
// the transfers it observes retain it while it observes them.
#pragma once

#include "platform/foundation/NSIndexPath.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

#include <atomic>

class HttpRequestState;
class NSData;
class Song;
class SongIconView;
class SongTransfer;

namespace ListCellSel {
// What the lists tell the rows they are about to show (song and album rows answer it).
extern const rt::Sel<void(NSIndexPath*)> willDisplayedWithIndexPath;  // "willDisplayedWithIndexPath:"
// What the player asks of the song row its data source gives it: the star icon.
extern const rt::Sel<UIView*()> cellIconView;  // "cellIconView"
}  // namespace ListCellSel

// The icon's delegate: told when the finger goes down on it.
namespace AudioCellIconViewDelegate {
extern const rt::Sel<void(UIView*)> audioCellIconViewTouchDown;  // "audioCellIconViewTouchDown:"
rt::Protocol* protocol();
}  // namespace AudioCellIconViewDelegate

class SongCell : public UITableViewCell {
    TN_DECLARE_CLASS(SongCell, UITableViewCell)
public:
    // Refused: a song cell is made by its interface file's builder.
    SongCell* initWithCoder(NSCoder* coder) override;

    static constexpr const char* kNibName = "SongCell";
    static constexpr const char* kReuseIdentifier = "SongCellIdentifier";

    // The first object of the interface file "SongCell".
    static rt::Ref<SongCell> songCell();

    // Showing a song
    void setupWithSong(Song* song);
    void setIsPlayed(bool played);
    bool isPlayed() const noexcept { return isPlayed_; }
    void willDisplayedWithIndexPath(NSIndexPath* indexPath);

    // The download's reports (SongTransferObserver, runtime methods)
    void transferDidStartLoading(SongTransfer* transfer);
    void transferDidChangedState(SongTransfer* transfer, HttpRequestState* state);
    void transferDidFinishLoadingWithDataAndHttpState(SongTransfer* transfer, NSData* data, HttpRequestState* state);

    // The star: the touch area's action, and the tap itself (also sent by the player screen).
    void starTapped();
    void audioCellIconViewTouchDown(UIView* iconView);
    // The favourites list's delete.
    void removeSongFromFavourites();

    // Layout and editing
    void layoutSubviews() override;
    void willTransitionToState(UITableViewCellStateMask state) override;
    UITableViewCellStateMask cellState() const noexcept { return cellState_.load(); }

    // Fields (outlets set by the interface file)
    NSString* songUID() const noexcept { return songUID_.get(); }
    void setSongUID(const NSString* uid);
    NSURL* songURL() const noexcept { return songURL_.get(); }
    SongIconView* cellIconView() const noexcept { return cellIconView_.get(); }
    // The same for the player, through the runtime ("cellIconView").
    UIView* iconView() const;
    void setCellIconView(SongIconView* view);
    UILabel* titleLabel() const noexcept { return titleLabel_.get(); }
    void setTitleLabel(UILabel* label) { titleLabel_ = label; }
    UILabel* artistLabel() const noexcept { return artistLabel_.get(); }
    void setArtistLabel(UILabel* label) { artistLabel_ = label; }
    UIImageView* speakerImageView() const noexcept { return speakerImageView_.get(); }
    void setSpeakerImageView(UIImageView* view) { speakerImageView_ = view; }
    UILabel* percentLabel() const noexcept { return percentLabel_.get(); }
    void setPercentLabel(UILabel* label) { percentLabel_ = label; }

    ~SongCell() override;

private:
    // The transfer's observers, read under its lock: whether this cell is among them.
    bool isObserving(SongTransfer* transfer) const;

    std::atomic<UITableViewCellStateMask> cellState_{0};
    rt::Ref<NSString> songUID_;
    rt::Ref<NSURL> songURL_;
    rt::Ref<SongIconView> cellIconView_;
    rt::Ref<UILabel> titleLabel_, artistLabel_, percentLabel_;
    rt::Ref<UIImageView> speakerImageView_;
    bool isPlayed_ = false;
};
