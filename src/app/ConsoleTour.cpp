/*
 * Runs a scripted walk through the app after launch. It waits until the user is signed in, prints
 * the library's counts and searches VK's catalogue for the query. It then downloads the first hit
 * not yet saved into the favourites (or goes straight to the first hit if all are saved) and plays
 * it, ending when the player reports. Each step registers notification observers in observers_,
 * and the step that handles the notification clears them with stopObserving. songUID_ carries the
 * chosen song from step to step. alive_ is a flag shared with pending blocks so that late
 * callbacks do nothing after destruction, and done_ makes finish take effect only once.
 */
#include "app/ConsoleTour.h"

#include "app/TunorinAppDelegate.h"
#include "core/model/Album.h"
#include "core/model/Song.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/playback/ScreenServices.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"
#include "core/tasks/SimpleTaskQueue.h"
#include "core/vk/VKSongsSearchTask.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/uikit/UINavigationController.h"

#include <algorithm>
#include <filesystem>

namespace app {

ConsoleTour::ConsoleTour(ConsolePrinter print, std::string query, std::shared_ptr<ConsoleScreenFactory> screens)
    : print_(std::move(print)), query_(std::move(query)), screens_(std::move(screens)) {}

ConsoleTour::~ConsoleTour() {
    *alive_ = false;
    stopObserving();
    // The handler captures this, so it is cleared before the tour goes away.
    if (screens_) screens_->setPlayerFinishedHandler(nullptr);
}

void ConsoleTour::observeOnce(NSString* name, std::function<void(NSNotification*)> handler) {
    // With no object and no queue, the block receives every posting of the name on the posting
    // thread; it is not removed automatically, so the handlers call stopObserving.
    observers_.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        name, nullptr, nullptr, std::move(handler)));
}

void ConsoleTour::stopObserving() {
    for (const rt::Ref<NSObject>& o : observers_) NSNotificationCenter::defaultCenter()->removeObserver(o.get());
    observers_.clear();
}

void ConsoleTour::startWhenReady(TunorinAppDelegate* delegate) {
    UINavigationController* root = delegate ? delegate->contentNavigationController() : nullptr;
    std::shared_ptr<bool> alive = alive_;
    // A content navigation controller with nothing presented over it means no sign-in screen is
    // up, i.e. the user is signed in already.
    if (root && !root->presentedViewController()) {
        print_("launch: signed in already; ready in a second");
        // The delay in seconds becomes nanoseconds, e.g. 1.0 gives 1e9.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(TunorinAppDelegate::kReadyDelay * 1e9)),
                       dispatch_get_main_queue(), [this, alive] {
                           if (*alive) run();
                       });
        return;
    }
    print_("launch: no account yet; the sign-in screen is up");
    observeOnce(UserLoggedInNotification.get(), [this, alive](NSNotification*) {
        // The sign-in's own work ends first; the tour goes on from the main loop.
        dispatch_async(dispatch_get_main_queue(), [this, alive] {
            if (*alive) run();
        });
    });
}

void ConsoleTour::run() {
    // started_ guards against a second run, for example if the login notification is posted twice.
    if (started_) return;
    started_ = true;
    stopObserving();
    std::optional<std::string> user = TunorinSettings::sharedInstance()->userId();
    // Albums are counted only when a user id is saved; otherwise the count is 0.
    size_t albums = user ? countOf(Album::findAllWithUserId(NSString::with(*user).get()).get()) : 0;
    print_("library: " + std::to_string(countOf(Song::findAllInCommonList().get())) + " songs, " +
           std::to_string(albums) + " albums, " + std::to_string(countOf(Song::findAllFavoritesSongs().get())) +
           " favourites");
    search();
}

void ConsoleTour::search() {
    print_("search: \"" + query_ + "\" in VK's catalogue");
    Song::deleteAllTempSongs();
    // The observer is in place before the queue starts, so the notification cannot arrive unheard.
    observeOnce(GlobalSearchFinishedNotification.get(), [this](NSNotification* note) { searchFinished(note); });
    rt::AutoreleasePool pool;
    rt::Ref<SimpleTaskQueue> queue = SimpleTaskQueue::alloc()->init();
    rt::Ref<VKSongsSearchTask> task = VKSongsSearchTask::alloc()->initWithQueryAndPage(query_, 0);
    task->setDataSource(queue.get());
    queue->addOperation(task.get());
    queue->start();
}

void ConsoleTour::searchFinished(NSNotification* note) {
    NSDictionary* page = note ? note->userInfo() : nullptr;
    auto* query = page ? dynamic_cast<NSString*>(page->objectForKey(GlobalSearchQueryKey.get())) : nullptr;
    auto* offset = page ? dynamic_cast<NSNumber*>(page->objectForKey(GlobalSearchOffsetKey.get())) : nullptr;
    auto* uids = page ? dynamic_cast<NSArray*>(page->objectForKey(GlobalSearchUIDsKey.get())) : nullptr;
    // Notifications for another query or for a page past the first (offset other than 0) are
    // ignored, and the observer stays for the right one.
    if (!query || query->utf8() != query_ || !offset || offset->longLongValue() != 0) return;
    stopObserving();
    // What VK found, in VK's order, as the window lists it: the user's own songs are hits too,
    // though the search stores only the songs new to the store as temporary ones.
    std::vector<rt::Ref<Song>> found;
    if (uids) {
        for (NSObject* element : *uids) {
            auto* uid = dynamic_cast<NSString*>(element);
            rt::Ref<Song> song = uid ? Song::findOneWithUID(uid) : nullptr;
            // Repeated uids are skipped, while the order of first appearance is kept.
            if (song && std::find(found.begin(), found.end(), song) == found.end()) found.push_back(song);
        }
    }
    size_t n = found.size();
    if (n == 0) {
        finish(false, "search: nothing found");
        return;
    }
    print_("search: " + std::to_string(n) + (n == 1 ? " song" : " songs") + " found");
    // At most the first three hits are listed.
    for (size_t i = 0; i < n && i < 3; ++i) print_("  " + std::to_string(i + 1) + ". " + songLine(found[i].get()));
    auto fresh = std::find_if(found.begin(), found.end(),
                              [](const rt::Ref<Song>& s) { return s->stateForSong() != SongStateSaved; });
    if (fresh == found.end()) {
        songUID_ = found.front()->uid();
        print_("download: " + songLine(found.front().get()) + " is a favourite already");
        play();
        return;
    }
    songUID_ = (*fresh)->uid();
    download();
}

void ConsoleTour::download() {
    rt::Ref<Song> song = Song::findOneWithUID(songUID_.get());
    if (!song) {
        finish(false, "download: the song is gone");
        return;
    }
    // As the song cell does: a search result that is downloaded stays after the search.
    if (song->isTempValue()) song->setFavOnlyValue(true);
    // Clearing the temporary flag keeps a later deleteAllTempSongs from removing the song; it is
    // saved before the transfer starts.
    song->setIsTempValue(false);
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    print_("download: " + songLine(song.get()) + " into the favourites");
    // The observer is registered before the refresh can start a transfer.
    observeOnce(SongAddedToFavoritesNotification.get(), [this](NSNotification* note) { downloaded(note); });
    std::shared_ptr<bool> alive = alive_;
    song->refreshDataWithBlock([this, alive, song] {
        // The refresh may finish after the tour has ended or been destroyed.
        if (!*alive || done_) return;
        rt::Ref<NSURL> address = song->remoteURL();
        if (!address) {
            finish(false, "download: the song has no address");
            return;
        }
        TransfersCenter::sharedInstance()->createTransferForSongWithUIDRemoteURL(songUID_.get(), address.get());
    });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kDownloadTimeout * 1e9)),
                   dispatch_get_main_queue(), [this, alive] {
                       // downloaded clears observers_, so a timer firing after a successful
                       // download does nothing.
                       if (*alive && !done_ && !observers_.empty()) finish(false, "download: no answer in time");
                   });
}

void ConsoleTour::downloaded(NSNotification* note) {
    NSObject* uid = note->object();
    // Notifications about other songs are ignored, and the observer stays.
    if (!uid || !uid->isEqual(songUID_.get())) return;
    stopObserving();
    std::string path;
    if (rt::Ref<NSURL> file = LocalStorage::sharedInstance()->localURLForSongWithUID(songUID_->utf8())) {
        if (rt::Ref<NSString> p = file->path()) path = p->utf8();
    }
    // The error_code overload of file_size does not throw.
    std::error_code ignored;
    uintmax_t bytes = path.empty() ? 0 : std::filesystem::file_size(path, ignored);
    print_("download: saved " + std::to_string(bytes) + " bytes as Documents/Songs/" +
           std::filesystem::path(path).filename().string());
    play();
}

void ConsoleTour::play() {
    rt::Ref<Song> song = Song::findOneWithUID(songUID_.get());
    if (!song) {
        finish(false, "player: the song is gone");
        return;
    }
    // Set before pushing the player, so the end of this song pops the player view and ends the
    // tour.
    screens_->setPlayerFinishedHandler([this](bool error) {
        ApplicationAudioService::sharedInstance()->popPlayerView();
        finish(!error, error ? "tour: the song could not be played" : "tour: done");
    });
    ApplicationAudioService::sharedInstance()->pushPlayerViewWithAudio(song.get());
}

void ConsoleTour::finish(bool completed, const std::string& line) {
    // Later calls, such as a timeout after a failure, are ignored.
    if (done_) return;
    done_ = true;
    completed_ = completed;
    stopObserving();
    print_(line);
    // The finished callback is optional.
    if (finished_) finished_(completed);
}

}  // namespace app
