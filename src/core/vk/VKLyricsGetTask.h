// The lyrics of a song by its VK lyrics identifier. The closure form is what every caller uses
// (the download of a song, the player, the lyrics screen): it gets the text, or nil when VK has
// none, answered with an error, or the request failed; nil means "nothing new", so a caller keeps
// whatever text it has stored. The task form, which nothing in the program creates, announces
// texts of at least 11 characters with "LyricsLoadingFinishedNotification" on the main queue.
//
// The closure runs on the thread that asked (the main thread for every caller); the task runs
// on a task queue's worker thread.
#pragma once

#include "core/model/Song.h"
#include "core/tasks/AsyncTask.h"
#include "platform/foundation/NSString.h"

#include <functional>
#include <optional>
#include <string>

inline constinit rt::StringConstant LyricsLoadingFinishedNotification{"LyricsLoadingFinishedNotification"};

class VKLyricsGetTask : public AsyncTask {
    TN_DECLARE_CLASS(VKLyricsGetTask, AsyncTask)
public:
    using Callback = std::function<void(NSString* lyrics)>;

    static constexpr const char* kNameKey = "Загрузка текста песни:";
    // Shorter texts are no lyrics for the task.
    static constexpr NSUInteger kMinimumAnnouncedLength = 11;

    static void lyricsForLyricsIdWithCallback(const std::optional<std::string>& lyricsId, Callback callback);

    // The task for the song's lyrics identifier (read here, on the creating thread).
    rt::Ref<VKLyricsGetTask> initWithSong(Song* song);
    void asyncTaskMain() override;

    const std::optional<std::string>& lyricsId() const noexcept { return lyricsId_; }
    void setLyricsId(std::optional<std::string> lyricsId) { lyricsId_ = std::move(lyricsId); }
    // The song stays with the thread that made the task; the worker uses only the identifier.
    Song* song() const noexcept { return song_.get(); }
    void setSong(Song* song) { song_ = rt::Ref<Song>(song); }

    VKLyricsGetTask() noexcept = default;
    ~VKLyricsGetTask() override;

    // The text of a lyrics reply ("lyrics"/"text" under the root), nil when there is none or it
    // is empty.
    static rt::Ref<NSString> lyricsFromReply(const NSData* body);

private:
    std::optional<std::string> lyricsId_;
    rt::Ref<Song> song_;
};
