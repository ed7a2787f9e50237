/*
 * Fetches song lyrics through audio.getLyrics in two ways that share the address builder and the
 * reply parser. The closure form goes through HttpRequest. The task form fetches synchronously on
 * its worker with the network activity indicator shown, then posts the text on the main queue.
 */
#include "core/vk/VKLyricsGetTask.h"

#include "core/net/HttpRequest.h"
#include "platform/foundation/NSMutableData.h"
#include "core/vk/VKAPI.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(VKLyricsGetTask) {}

VKLyricsGetTask::~VKLyricsGetTask() = default;

namespace {

// The identifier may be nullopt; it is handed to vk::methodURL as it is.
rt::Ref<NSURL> lyricsAddress(const std::optional<std::string>& lyricsId) {
    return vk::methodURL("audio.getLyrics", {{"lyrics_id", lyricsId}, {"access_token", vk::accessToken()}});
}

}  // namespace

// Each step tolerates the one before it being absent. No document, no root, or no lyrics element
// all end in nil, as does an empty text.
rt::Ref<NSString> VKLyricsGetTask::lyricsFromReply(const NSData* body) {
    rt::Ref<XMLDocument> reply = vk::parseReply(body);
    rt::Ref<XMLElement> root = reply ? reply->rootElement() : nullptr;
    rt::Ref<XMLElement> lyrics = root ? root->elementForName("lyrics") : nullptr;
    std::optional<std::string> text = vk::childText(lyrics.get(), "text");
    if (!text || text->empty()) return nullptr;
    return NSString::with(*text);
}

void VKLyricsGetTask::lyricsForLyricsIdWithCallback(const std::optional<std::string>& lyricsId, Callback callback) {
    HttpRequest::requestWithURLCompleteBlock(lyricsAddress(lyricsId).get(), [callback = std::move(callback)](HttpRequest* request) {
        // The reply data is parsed whatever the request's outcome; lyricsFromReply turns anything
        // unreadable into nil.
        rt::Ref<NSString> text = lyricsFromReply(request->data());
        if (callback) callback(text.get());
    });
}

rt::Ref<VKLyricsGetTask> VKLyricsGetTask::initWithSong(Song* song) {
    initWithName(NSLocalizedString(kNameKey, "")->utf8());
    song_ = rt::Ref<Song>(song);
    // The identifier is copied as UTF-8 on the creating thread, so the worker never touches the
    // song. A nil song or a nil identifier leaves lyricsId_ empty.
    rt::Ref<NSString> id = song ? song->lyrics_id() : nullptr;
    if (id) lyricsId_ = id->utf8();
    return rt::Ref<VKLyricsGetTask>(this);
}

void VKLyricsGetTask::asyncTaskMain() {
    // The indicator is switched on before the blocking fetch and off right after it, whether the
    // fetch succeeded or not.
    NetworkActivityIndicator::setVisible(true);
    rt::Ref<NSError> failure;
    rt::Ref<NSData> body = vk::fetchSynchronously(lyricsAddress(lyricsId_).get(), &failure);
    NetworkActivityIndicator::setVisible(false);
    if (!body) {
        setError(failure.get());
        return;
    }
    rt::Ref<NSString> text = lyricsFromReply(body.get());
    // A text of 10 units is dropped silently and one of 11 is posted. An empty or missing text
    // ends the task without an error.
    if (!text || text->length() < kMinimumAnnouncedLength) return;
    // The text is captured by reference count, which keeps it alive until the block runs on the
    // main queue.
    dispatch_async(dispatch_get_main_queue(), [text] {
        NSNotificationCenter::defaultCenter()->postNotificationNameObject(LyricsLoadingFinishedNotification.get(), text.get());
    });
}
