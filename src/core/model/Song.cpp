/*
 * Implements the song entity's queries and favourites bookkeeping, all in the calling thread's
 * context. Finders build a store::Criteria and pass it to a DAO built per call. The favourites
 * operations fetch songs, adjust isCached and favOrder, save the thread's context, then post a
 * notification carrying the uid. Account settings, file storage, transfer state, the player and
 * the updater are reached through SongModelServices. Each of them may be absent, and the helpers
 * then act as if there were no user, no file, no transfer or no playing song. updateWithXMLElement
 * reads one audio element in a single visit.
 */
#include "core/model/Song.h"

#include "core/model/Lyrics.h"
#include "core/model/SongModelServices.h"
#include "core/net/NSStringHTML.h"
#include "core/net/XMLElement.h"
#include "core/store/CoreDataStack.h"
#include "core/store/EntityDAO.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(Song) {
    // The scalar accessors under their keys, for key-value coding and observing.
    static const rt::Sel<int32_t()> durationValue("durationValue"), favOrderValue("favOrderValue"), orderValue("orderValue");
    static const rt::Sel<void(int32_t)> setDurationValue("setDurationValue:"), setFavOrderValue("setFavOrderValue:"),
        setOrderValue("setOrderValue:");
    static const rt::Sel<bool()> favOnlyValue("favOnlyValue"), isCachedValue("isCachedValue"), isTempValue("isTempValue");
    static const rt::Sel<void(bool)> setFavOnlyValue("setFavOnlyValue:"), setIsCachedValue("setIsCachedValue:"),
        setIsTempValue("setIsTempValue:");
    b.method<&Song::durationValue>(durationValue).method<&Song::setDurationValue>(setDurationValue);
    b.method<&Song::favOnlyValue>(favOnlyValue).method<&Song::setFavOnlyValue>(setFavOnlyValue);
    b.method<&Song::favOrderValue>(favOrderValue).method<&Song::setFavOrderValue>(setFavOrderValue);
    b.method<&Song::isCachedValue>(isCachedValue).method<&Song::setIsCachedValue>(setIsCachedValue);
    b.method<&Song::isTempValue>(isTempValue).method<&Song::setIsTempValue>(setIsTempValue);
    b.method<&Song::orderValue>(orderValue).method<&Song::setOrderValue>(setOrderValue);
    b.classMethod<&Song::keyPathsForValuesAffectingValueForKey>(
        NSKeyValueObserving::keyPathsForValuesAffectingValueForKeySel);
}

using store::Criteria;
using store::Value;

namespace {

// Nil when no account settings service exists. findAllMySongs and findAllInCommonList then drop
// their owner filter.
rt::Ref<NSString> userId() {
    auto settings = model::SongModelServices::accountSettings();
    return settings ? settings->userId() : nullptr;
}

// Without a file storage service, every song counts as having no saved file.
bool hasSavedFile(const NSString* uid) {
    auto files = model::SongModelServices::fileStorage();
    return files && files->hasSavedSongWithUID(uid);
}

void deleteFile(const NSString* uid) {
    if (auto files = model::SongModelServices::fileStorage()) files->deleteSongWithUID(uid);
}

// The object is a copy of uid, or none when uid is nil (as for
// AllSongsRemovedFromFavoritesNotification).
void post(const NSString* name, const NSString* uid) {
    rt::Ref<NSObject> object = uid ? uid->copy() : nullptr;
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(name, object.get());
}

// Every mutating operation below ends here. It saves only the calling thread's context, so the
// songs changed must belong to that thread.
void save() { CoreDataStack::sharedInstance()->saveContextForCurrentThread(); }

template <class F>
void eachSong(NSArray* songs, F f) {
    // A finder returns nil when nothing matches; that nil is walked as an empty list.
    if (!songs) return;
    for (NSObject* o : *songs) f(static_cast<Song*>(o));
}

rt::Ref<NSArray> findAllWith(const Criteria& criteria) { return Song::dao()->findAllWithCriteria(criteria); }

bool isNotEmpty(const NSString* s) { return s && s->length() > 0; }

}  // namespace

NSEntityDescription* Song::entityInManagedObjectContext(NSManagedObjectContext* context) {
    return NSEntityDescription::entityForNameInManagedObjectContext(entityName(), context);
}

rt::Ref<Song> Song::insertInManagedObjectContext(NSManagedObjectContext* context) {
    return rt::static_ref_cast<Song>(
        NSEntityDescription::insertNewObjectForEntityForNameInManagedObjectContext(entityName(), context));
}

rt::Ref<NSSet> Song::keyPathsForValuesAffectingValueForKey(rt::Class* cls, NSString* key) {
    return keyPathsAffectingScalarKeys(staticClass(), cls, key,
                                       {"duration", "favOnly", "favOrder", "isCached", "isTemp", "order"});
}

rt::Ref<Lyrics> Song::lyrics() const { return rt::static_ref_cast<Lyrics>(valueForKey("lyrics")); }

void Song::setLyrics(Lyrics* lyrics) { setValueForKey(lyrics, "lyrics"); }

rt::Ref<EntityDAO> Song::dao() { return EntityDAO::alloc()->initWithEntityName(entityName()); }

rt::Ref<Song> Song::createOne() {
    // Straight into the thread's context: a merge creates thousands, each of which would make a DAO.
    return insertInManagedObjectContext(CoreDataStack::sharedInstance()->contextForCurrentThread());
}

rt::Ref<Song> Song::findOneWithUID(const NSString* uid) { return rt::static_ref_cast<Song>(dao()->findOneWithUID(uid)); }

rt::Ref<NSArray> Song::findAllWithUIDArray(const NSArray* uids) { return dao()->findAllWithUIDArray(uids); }

rt::Ref<NSArray> Song::findAll() { return dao()->findAll(); }

rt::Ref<NSArray> Song::findAllTempSongs() { return findAllWith(Criteria().equals("isTemp", Value::yes())); }

rt::Ref<NSArray> Song::findAllSongsWithUserID(const NSString* userID) {
    return findAllWith(Criteria().equals("ownerID", Value::of(userID)));
}

rt::Ref<NSArray> Song::findAllSongsWithAlbumIDCached(const NSString* albumID, bool cached) {
    Criteria criteria;
    // For album "7" with cached true, the criteria read: isTemp NO, favOnly NO, albumID "7",
    // isCached YES.
    criteria.equals("isTemp", Value::no()).equals("favOnly", Value::no()).equals("albumID", Value::of(albumID));
    if (cached) criteria.equals("isCached", Value::yes());
    return findAllWith(criteria);
}

rt::Ref<NSArray> Song::findAllSongsWithAlbumID(const NSString* albumID) { return findAllSongsWithAlbumIDCached(albumID, false); }

rt::Ref<NSArray> Song::findAllMySongs() {
    Criteria criteria;
    // Without a user the criteria stay empty and every song matches. An empty user text still
    // filters on an empty ownerID, unlike findAllInCommonList.
    if (rt::Ref<NSString> user = userId()) criteria.equals("ownerID", Value::of(user.get()));
    return findAllWith(criteria);
}

rt::Ref<NSArray> Song::findAllCachedWithNilOwnerID() {
    return findAllWith(Criteria().equals("ownerID", Value::null()).equals("isCached", Value::yes()));
}

rt::Ref<NSArray> Song::findAllInCommonList() {
    Criteria criteria;
    criteria.equals("isTemp", Value::no()).equals("favOnly", Value::no());
    // Here an empty user identifier is treated like none, so the owner filter is left out.
    if (rt::Ref<NSString> user = userId(); isNotEmpty(user.get())) criteria.equals("ownerID", Value::of(user.get()));
    return findAllWith(criteria);
}

rt::Ref<NSArray> Song::findAllNotCachedInCommonList() {
    rt::Ref<NSString> user = userId();
    // Nil comes back both when no user is stored and when nothing matches.
    if (!isNotEmpty(user.get())) return nullptr;
    return findAllWith(Criteria()
                           .equals("ownerID", Value::of(user.get()))
                           .equals("isTemp", Value::no())
                           .equals("favOnly", Value::no())
                           .equals("isCached", Value::no()));
}

rt::Ref<NSArray> Song::findAllCachedSongsAfterFavOrder(int32_t favOrder) {
    // The comparison is strictly greater, so the song holding `favOrder` itself is excluded.
    return dao()->findAllWithPredicate(Criteria().equals("isCached", Value::yes()).greaterThan("favOrder", favOrder));
}

rt::Ref<NSArray> Song::findAllFavoritesSongs() {
    // Until the user default is set, favourites sort by `order`, the list position, rather than by
    // favOrder.
    bool byFavOrder = NSUserDefaults::standardUserDefaults()->boolForKey(VTfavOrderChangedKey);
    return dao()->findAllWithCriteriaSortKey(Criteria().equals("isCached", Value::yes()), byFavOrder ? "favOrder" : "order");
}

rt::Ref<NSArray> Song::findAllFavoritesSongsInCommonList() {
    return findAllWith(Criteria().equals("isCached", Value::yes()).equals("favOnly", Value::no()));
}

void Song::addToFavoritesSongWithUID(const NSString* uid) {
    rt::Ref<Song> song = findOneWithUID(uid);
    if (!song) return;
    // Each favourite moves one place down before the new one takes place 0: favOrders 0, 1, 2
    // become 1, 2, 3. The order matters: the fetch runs before isCached is set, so the new song is
    // only bumped when it was already a favourite, and it is then reset to 0.
    eachSong(findAllFavoritesSongs().get(), [](Song* s) { s->setFavOrderValue(s->favOrderValue() + 1); });
    song->setIsCachedValue(true);
    song->setFavOrderValue(0);
    save();
    post(SongAddedToFavoritesNotification, uid);
}

void Song::removeFromFavoritesSongWithUID(const NSString* uid) {
    if (rt::Ref<Song> song = findOneWithUID(uid)) {
        // Example: with favourites at 0, 1, 2, 3 and this song at 1, the ones at 2 and 3 become 1
        // and 2. The song keeps its old favOrder.
        song->setIsCachedValue(false);
        // The song itself no longer counts: the fetch sees its unsaved flag.
        eachSong(findAllCachedSongsAfterFavOrder(song->favOrderValue()).get(),
                 [](Song* s) { s->setFavOrderValue(s->favOrderValue() - 1); });
        save();
    }
    // The file deletion and the notification happen even when no row has this uid.
    deleteFile(uid);
    post(SongRemovedFromFavoritesNotification, uid);
}

void Song::removeAllSongsFromFavorites() {
    // Only isCached is cleared; every favOrder keeps its old value.
    eachSong(findAll().get(), [](Song* s) { s->setIsCachedValue(false); });
    save();
    post(AllSongsRemovedFromFavoritesNotification, nullptr);
}

void Song::deleteOneWithUID(const NSString* uid) {
    if (rt::Ref<Song> song = findOneWithUID(uid)) {
        // A file is deleted only for a favourite; a stored file of a song without isCached stays
        // on disk.
        if (song->isCachedValue()) deleteFile(uid);
        CoreDataStack::sharedInstance()->contextForCurrentThread()->deleteObject(song.get());
    }
    // Saves even when no row matched.
    save();
}

void Song::deleteAll() { dao()->deleteAll(); }

void Song::deleteAllTempSongs() {
    auto player = model::SongModelServices::nowPlaying();
    NSManagedObjectContext* context = CoreDataStack::sharedInstance()->contextForCurrentThread();
    eachSong(findAllTempSongs().get(), [&](Song* s) {
        // The song the player reports as playing is kept. Without a player service, every
        // temporary song is deleted.
        if (player && player->isAudioPlayingNowSongWithUID(s->uid().get())) return;
        context->deleteObject(s);
    });
    save();
}

namespace {

SongState transferStateOf(const NSString* uid) {
    auto transfers = model::SongModelServices::transferState();
    // Only an unfinished transfer maps to a state: waiting becomes WaitingForResume, running
    // becomes Downloading. No transfer service, or any other result, gives None.
    switch (transfers ? transfers->unfinishedTransferForSongWithUID(uid) : model::SongTransferState::Transfer::None) {
        case model::SongTransferState::Transfer::WaitingForResume: return SongStateWaitingForResume;
        case model::SongTransferState::Transfer::Running: return SongStateDownloading;
        default: return SongStateNone;
    }
}

}  // namespace

SongState Song::stateForSongWithUID(const NSString* uid) {
    // A file on disk counts as Saved before the row is looked up. A uid with a file but no row
    // still reads as Saved.
    if (hasSavedFile(uid)) return SongStateSaved;
    rt::Ref<Song> song = findOneWithUID(uid);
    if (song && song->isCachedValue()) return SongStateSaved;
    return transferStateOf(uid);
}

SongState Song::stateForSong() {
    rt::Ref<NSString> id = uid();
    // The same order as stateForSongWithUID, but with this object's own flag, so no fetch is
    // needed.
    if (hasSavedFile(id.get()) || isCachedValue()) return SongStateSaved;
    return transferStateOf(id.get());
}

void Song::updateWithXMLElement(XMLElement* element) {
    // The indices follow the order of the names passed to the visitor below, which reports each
    // match by that index; reordering either list breaks the mapping.
    enum Field : size_t { Aid, OwnerID, Artist, Title, Url, Duration, LyricsID, Album, Fields };
    // Slots start nil, and that is what clears an attribute whose child is missing. A null element
    // clears every text and sets duration to 0.
    rt::Ref<NSString> text[Fields];
    int32_t duration = 0;
    if (element) {
        element->visitStringValuesOfElementsForNames(
            {"aid", "owner_id", "artist", "title", "url", "duration", "lyrics_id", "album"},
            [&](size_t field, std::string_view value) {
                // Duration is kept as a number rather than text, so its text slot stays unused.
                if (field == Duration) duration = model::leadingInteger(value);
                else text[field] = NSString::with(value);
            });
    }
    setUid(text[Aid].get());
    setOwnerID(text[OwnerID].get());
    // Only artist and title go through HTML entity decoding; identifiers and the url are stored as
    // received.
    setArtist(HTML::stringByDecodingHTMLEntities(text[Artist].get()).get());
    setTitle(HTML::stringByDecodingHTMLEntities(text[Title].get()).get());
    setUrl(text[Url].get());
    setDurationValue(duration);
    setLyrics_id(text[LyricsID].get());
    setAlbumID(text[Album].get());
}

rt::Ref<NSURL> Song::remoteURL() const {
    rt::Ref<NSString> text = url();
    // An empty url returns nil without trying to parse it.
    return text && text->length() ? NSURL::URLWithString(text.get()) : nullptr;
}

rt::Ref<NSURL> Song::localURL() const {
    auto files = model::SongModelServices::fileStorage();
    rt::Ref<NSString> id = uid();
    // Nil without a file storage service; otherwise whatever the storage gives for this uid.
    return files ? files->localURLForSongWithUID(id.get()) : nullptr;
}

void Song::refreshDataWithBlock(std::function<void()> block) {
    rt::Ref<NSString> id = uid();
    auto updater = model::SongModelServices::songUpdater();
    // The block runs without a fetch when no updater exists, or when the song is a favourite and
    // its file is stored. A favourite whose file is missing still goes to the updater.
    if ((isCachedValue() && hasSavedFile(id.get())) || !updater) {
        // Even on the short path the block is queued on the main queue, so it never runs inside
        // the caller's call. A null block is allowed.
        dispatch_async(dispatch_get_main_queue(), [block = std::move(block)] {
            if (block) block();
        });
        return;
    }
    // The updater gets this object and the block.
    updater->updateSongCompleteBlock(this, std::move(block));
}
