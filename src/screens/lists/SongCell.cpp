/*
 * Implements the song row. A code-built interface file assembles the cell, setupWithSong binds it
 * to one song, and the transfer callbacks and the star tap keep the icon and the percentage in
 * step with that song's download. The cell observes its song's transfer through TransfersCenter,
 * keyed by UID, and drops the previous UID's observation each time it is set up again. songUID_ is
 * the state that every callback reads, so setupWithSong must run before star taps or transfer
 * reports mean anything.
 */
#include "screens/lists/SongCell.h"

#include "core/model/Song.h"
#include "core/net/HttpRequestState.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/playback/ScreenServices.h"
#include "core/playback/SongTransfer.h"
#include "core/playback/SongTransferObserver.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINib.h"
#include "screens/common/NibObjects.h"
#include "screens/common/ScreenProtocols.h"
#include "screens/lists/SongIconView.h"
#include "screens/lists/StarsAnimationsManager.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ListCellSel {
const rt::Sel<void(NSIndexPath*)> willDisplayedWithIndexPath("willDisplayedWithIndexPath:");
const rt::Sel<UIView*()> cellIconView("cellIconView");
}  // namespace ListCellSel

namespace AudioCellIconViewDelegate {
const rt::Sel<void(UIView*)> audioCellIconViewTouchDown("audioCellIconViewTouchDown:");
// The protocol is built on the first call, and the same pointer is returned after that.
rt::Protocol* protocol() {
    static rt::Protocol* const p = ScreenProtocols::makeProtocol("AudioCellIconViewDelegate", audioCellIconViewTouchDown);
    return p;
}
}  // namespace AudioCellIconViewDelegate

namespace {

const rt::Sel<void()> kStarTapped("starTapped");

// A download's share as the star and the percentage show it: 0 to 1. A reply without a length
// (-1) or an empty one has no share to show, and its quotient (negative, or not a number) is not
// one.
float shownDownloadProgress(float progress) {
    // For example, NaN or -0.5 give 0, 0.4 stays 0.4, and 1.3 is capped at 1.
    if (!std::isfinite(progress) || progress < 0) return 0;
    return std::min(progress, 1.0f);
}

// The "SongCell" interface file: one cell 320 x 55 with the star at the left (and a touch area
// over it), title and artist beside it, the percentage and the speaker mark at the right.
std::vector<rt::Ref<NSObject>> buildSongCell(NSObject*) {
    // The cell is allocated and laid out in code rather than decoded, and each outlet is wired
    // through its setter as its subview is added.
    rt::Ref<SongCell> cell = SongCell::alloc();
    cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, SongCell::kReuseIdentifier);
    cell->setFrame(CGRectMake(0, 0, 320, 55));
    UIView* content = cell->contentView();

    rt::Ref<SongIconView> icon = UIView::make<SongIconView>(CGRectMake(0, 0, 50, 55));
    content->addSubview(icon.get());
    cell->setCellIconView(icon.get());
    rt::Ref<UIButton> touchArea = UIButton::buttonWithType(UIButtonTypeCustom);
    touchArea->setFrame(CGRectMake(0, 0, 50, 55));
    // The transparent button over the icon sends touch-down to starTapped, so the star reacts as
    // the finger lands rather than on release.
    touchArea->addTargetActionForControlEvents(cell.get(), kStarTapped.sel(), UIControlEventTouchDown);
    content->addSubview(touchArea.get());

    rt::Ref<UILabel> title = UIView::make<UILabel>(CGRectMake(55, 8, 205, 21));
    title->setFont(UIFont::boldSystemFontOfSize(16).get());
    title->setBackgroundColor(UIColor::clearColor());
    title->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    content->addSubview(title.get());
    cell->setTitleLabel(title.get());
    rt::Ref<UILabel> artist = UIView::make<UILabel>(CGRectMake(55, 29, 205, 18));
    artist->setFont(UIFont::systemFontOfSize(13).get());
    artist->setTextColor(UIColor::grayColor());
    artist->setBackgroundColor(UIColor::clearColor());
    artist->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    content->addSubview(artist.get());
    cell->setArtistLabel(artist.get());

    // The percentage and the speaker keep a flexible left margin, so they stay at the right edge
    // when the cell widens, while the labels stretch.
    rt::Ref<UILabel> percent = UIView::make<UILabel>(CGRectMake(262, 18, 40, 20));
    percent->setFont(UIFont::systemFontOfSize(12).get());
    percent->setTextAlignment(NSTextAlignmentRight);
    percent->setTextColor(UIColor::colorWithRedGreenBlueAlpha(0.23, 0.42, 0.72, 1).get());
    percent->setBackgroundColor(UIColor::clearColor());
    percent->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    content->addSubview(percent.get());
    cell->setPercentLabel(percent.get());
    rt::Ref<UIImageView> speaker = UIImageView::alloc();
    speaker->initWithImage(UIImage::imageNamed("speaker").get());
    speaker->setFrame(CGRectMake(302, 20, 14, 14));
    speaker->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    speaker->setHidden(true);
    content->addSubview(speaker.get());
    cell->setSpeakerImageView(speaker.get());
    return {cell};
}

const UINib::Registration kSongCellFile(SongCell::kNibName, &buildSongCell);

// A finished body that reads as text is an error page, not a song.
bool isText(NSData* data) {
    // Missing or empty data counts as not text; otherwise the whole body must decode as UTF-8, so
    // any invalid byte sequence marks it as binary.
    if (!data || data->length() == 0) return false;
    return rt::isValidUTF8(std::string_view(static_cast<const char*>(data->bytes()), data->length()));
}

}  // namespace

// Binds the runtime selectors to these member functions and adopts both protocols, so transfers
// and the icon view can message the cell by selector.
TN_DEFINE_CLASS(SongCell) {
    b.method<&SongCell::transferDidStartLoading>(SongTransferObserver::transferDidStartLoading)
        .method<&SongCell::transferDidChangedState>(SongTransferObserver::transferDidChangedState)
        .method<&SongCell::transferDidFinishLoadingWithDataAndHttpState>(
            SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState)
        .method<&SongCell::audioCellIconViewTouchDown>(AudioCellIconViewDelegate::audioCellIconViewTouchDown)
        .method<&SongCell::starTapped>(kStarTapped)
        .method<&SongCell::iconView>(ListCellSel::cellIconView)
        .method<&SongCell::willDisplayedWithIndexPath>(ListCellSel::willDisplayedWithIndexPath)
        .adopt(SongTransferObserver::protocol())
        .adopt(AudioCellIconViewDelegate::protocol());
}

SongCell* SongCell::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a song cell is made by its interface file's builder");
}

rt::Ref<SongCell> SongCell::songCell() { return NibObjects::firstObject<SongCell>(kNibName); }

SongCell::~SongCell() = default;

void SongCell::setSongUID(const NSString* uid) {
    // The UID is copied, so later changes to the caller's string do not change which song the cell
    // observes; null clears it.
    songUID_ = uid ? rt::static_ref_cast<NSString>(uid->copy()) : nullptr;
}

void SongCell::setCellIconView(SongIconView* view) { cellIconView_ = view; }

void SongCell::setIsPlayed(bool played) {
    isPlayed_ = played;
    if (speakerImageView_) speakerImageView_->setHidden(!played);
}

void SongCell::setupWithSong(Song* song) {
    TransfersCenter* transfers = TransfersCenter::sharedInstance();
    // Clearing the percentage first keeps a reused row from showing the previous song's figure
    // until a new report arrives.
    percentLabel_->setText("");
    // The old UID's observation must be removed before songUID_ is replaced, or the previous
    // song's transfer would keep reporting into this row.
    if (songUID_) transfers->removeObserverForSongWithUID(this, songUID_.get());
    rt::Ref<NSString> uid = song ? song->uid() : nullptr;
    setSongUID(uid.get());
    songURL_ = song ? song->remoteURL() : nullptr;
    if (uid) transfers->addObserverForSongWithUID(this, uid.get());
    titleLabel_->setText(song && song->title() ? song->title()->utf8() : "");
    titleLabel_->setAutoresizingMask(UIViewAutoresizingNone);
    artistLabel_->setText(song && song->artist() ? song->artist()->utf8() : "");
    setIsPlayed(uid && ApplicationAudioService::sharedInstance()->isAudioPlayingNowSongWithUID(uid.get()));
    rt::Ref<SongTransfer> transfer = uid ? transfers->transferForSongWithUID(uid.get()) : nullptr;
    // A song with no transfer shows an empty star; an existing transfer starts the star at its
    // current share, clamped as above.
    cellIconView_->setProgress(transfer ? shownDownloadProgress(transfer->progress()) : 0);
    setShowsReorderControl(true);
    setShouldIndentWhileEditing(false);
    // The icon holds its delegate weakly, so pointing it at the cell that owns the icon makes no
    // cycle.
    cellIconView_->setDelegate(this);
    cellIconView_->setState(song ? song->stateForSong() : SongStateNone);
}

void SongCell::willDisplayedWithIndexPath(NSIndexPath*) {
    setBackgroundView(nullptr);
    setBackgroundColor(UIColor::whiteColor());
}

void SongCell::transferDidStartLoading(SongTransfer*) { cellIconView_->setProgress(0); }

void SongCell::transferDidChangedState(SongTransfer*, HttpRequestState* state) {
    if (!state) return;
    // Without a length the download shows as under way, without a figure ("-5242800%" once).
    if (!(state->bytesToDownload() > 0)) {
        cellIconView_->setProgress(0);
        percentLabel_->setText("");
        return;
    }
    const float progress = shownDownloadProgress(state->downloadProgress());
    cellIconView_->setProgress(progress);
    // For example, a share of 0.456 rounds to 46 and shows as "46%"; a share of 1.3 is capped and
    // shows as "100%".
    percentLabel_->setText(std::to_string(static_cast<int>(std::lround(progress * 100))) + "%");
}

void SongCell::transferDidFinishLoadingWithDataAndHttpState(SongTransfer*, NSData* data, HttpRequestState* state) {
    // The icon's state is read again from the song model whatever the outcome, so an aborted or
    // failed download shows its resulting state.
    cellIconView_->setState(Song::stateForSongWithUID(songUID_.get()));
    percentLabel_->setText("");
    // The flying star needs all of these: a UID, a completed request, a body that is not text, the
    // file saved locally, and the app delegate confirming that this row is visible.
    if (!songUID_ || !state || !state->isCompleted() || isText(data)) return;
    if (!LocalStorage::sharedInstance()->hasSavedSongWithUID(songUID_->utf8())) return;
    NSObject* appDelegate = UIApplication::sharedApplication()->delegate();
    if (!rt::sendIfResponds(appDelegate, TunorinAppDelegateProtocol::isVisibleSongCell, static_cast<UIView*>(this)))
        return;
    // The start point is the cell's origin in window coordinates; a null target view in the
    // conversion means the window.
    StarsAnimationsManager::sharedInstance()->startAnimationWithSongUIDFromPoint(
        songUID_.get(), convertPointToView(CGPointZero, nullptr));
}

void SongCell::starTapped() { audioCellIconViewTouchDown(cellIconView_.get()); }

bool SongCell::isObserving(SongTransfer* transfer) const {
    rt::Ref<NSArray> observers = transfer ? transfer->observers() : nullptr;
    if (!observers) return false;
    for (NSUInteger i = 0; i < observers->count(); ++i)
        if (observers->objectAtIndex(i) == this) return true;
    return false;
}

void SongCell::audioCellIconViewTouchDown(UIView*) {
    // The progress is zeroed before the state is read, so every branch starts from an empty star.
    cellIconView_->setProgress(0);
    rt::Ref<NSString> uid = songUID_;
    TransfersCenter* transfers = TransfersCenter::sharedInstance();
    // The branch is chosen by the model's state for the UID, not by the icon's, so a stale icon
    // cannot pick it.
    switch (Song::stateForSongWithUID(uid.get())) {
    case SongStateNone: {
        rt::Ref<Song> song = uid ? Song::findOneWithUID(uid.get()) : nullptr;
        if (song) {
            // A temporary song becomes favourite-only and stops being temporary before its data is
            // refreshed.
            if (song->isTempValue()) song->setFavOnlyValue(true);
            song->setIsTempValue(false);
            // The closure keeps the cell and the song alive until the refresh answers; the
            // captured UID lets the check below compare against the song that was tapped.
            rt::Ref<SongCell> cell(this);
            song->refreshDataWithBlock([uid, cell, song] {
                TransfersCenter* center = TransfersCenter::sharedInstance();
                // A second tap before the refresh answered, or a closure run twice, finds the
                // download already made: a second one would fetch the song and count it twice.
                if (!center->hasTransferForForSongWithUID(uid.get())) {
                    rt::Ref<Song> fresh = Song::findOneWithUID(uid.get());
                    // The freshly loaded record's URL comes first, with the song captured at the
                    // tap as the fallback; with no URL, no transfer is made.
                    rt::Ref<NSURL> url = fresh ? fresh->remoteURL() : song->remoteURL();
                    if (url) center->createTransferForSongWithUIDRemoteURL(uid.get(), url.get());
                }
                // A cell reused for another row meanwhile must not show this song's progress.
                if (!cell->songUID() || !cell->songUID()->isEqualToString(uid.get())) return;
                rt::Ref<SongTransfer> transfer = center->transferForSongWithUID(uid.get());
                if (!transfer) return;
                // Adding only when absent keeps the cell from appearing twice among the same
                // transfer's observers.
                if (!cell->isObserving(transfer.get())) center->addObserverForSongWithUID(cell.get(), uid.get());
                cell->percentLabel()->setText("0%");
            });
        }
        // The icon shows downloading at once, before the refresh answers, and also when no song
        // record was found.
        cellIconView_->setState(SongStateDownloading);
        break;
    }
    case SongStateDownloading:
        // Aborting resets the icon and the percentage here, without waiting for the transfer's
        // finish report.
        transfers->abortTransferForSongWithUID(uid.get());
        cellIconView_->setState(SongStateNone);
        percentLabel_->setText("");
        break;
    case SongStateWaitingForResume:
        // Resuming restarts every waiting transfer, not only this song's.
        transfers->startAllWaitingTransfers();
        cellIconView_->setState(SongStateDownloading);
        break;
    case SongStateSaved:
        break;
    }
}

void SongCell::removeSongFromFavourites() { Song::removeFromFavoritesSongWithUID(songUID_.get()); }

void SongCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // For example, indentation level 2 with width 10 moves the content view to x 20 and narrows it
    // by 20, so 320 becomes 300 wide.
    const CGFloat inset = indentationLevel() * indentationWidth();
    CGRect frame = contentView()->frame();
    frame.origin.x = inset;
    frame.size.width -= inset;
    contentView()->setFrame(frame);
}

void SongCell::willTransitionToState(UITableViewCellStateMask state) {
    UITableViewCell::willTransitionToState(state);
    // Stored after the base class handles the transition; cellState() returns the last state
    // stored.
    cellState_.store(state);
}

UIView* SongCell::iconView() const { return cellIconView_.get(); }
