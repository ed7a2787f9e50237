// The song entity ("Song"): one VK audio item of the user's list, a friend's list or a search,
// with its place in that list, its place among the favourites (the downloaded songs) and the
// flags that say where it came from. The class operations find songs for the lists, keep the
// favourites in order, compute a song's download state, and read a VK `audio` element; they all
// work in the calling thread's context and post their notifications on the calling thread
// (the object being the song's identifier). Song objects stay on their thread; other threads
// pass the `uid`.
#pragma once

#include "core/model/EntityWithUID.h"
#include "platform/foundation/NSURL.h"

#include <cstdint>
#include <functional>

class EntityDAO;
class Lyrics;
class NSArray;

// A song's download state.
enum SongState : int32_t {
    SongStateNone = 0,
    SongStateDownloading = 1,
    SongStateWaitingForResume = 2,  // the last attempt failed
    SongStateSaved = 3,
};

// Posted here, object the song's identifier (none for the last).
inline constinit rt::StringConstant SongAddedToFavoritesNotification{"SongAddedToFavoritesNotification"};
inline constinit rt::StringConstant SongRemovedFromFavoritesNotification{"SongRemovedFromFavoritesNotification"};
inline constinit rt::StringConstant AllSongsRemovedFromFavoritesNotification{"AllSongsRemovedFromFavoritesNotification"};
// The user default that makes the favourites list sort by favOrder.
inline constinit rt::StringConstant VTfavOrderChangedKey{"VTfavOrderChanged"};

class Song : public EntityWithUID {
    TN_DECLARE_CLASS(Song, EntityWithUID)
public:
    // The entity
    static const char* entityName() { return "Song"; }
    static NSEntityDescription* entityInManagedObjectContext(NSManagedObjectContext* context);
    static rt::Ref<Song> insertInManagedObjectContext(NSManagedObjectContext* context);
    // "keyPathsForValuesAffectingValueForKey:": each scalar key depends on its attribute.
    static rt::Ref<NSSet> keyPathsForValuesAffectingValueForKey(rt::Class* cls, NSString* key);

    // Texts
    rt::Ref<NSString> albumID() const { return textValue("albumID"); }
    void setAlbumID(const NSString* v) { setTextValue("albumID", v); }
    rt::Ref<NSString> artist() const { return textValue("artist"); }
    void setArtist(const NSString* v) { setTextValue("artist", v); }
    rt::Ref<NSString> lyrics_id() const { return textValue("lyrics_id"); }
    void setLyrics_id(const NSString* v) { setTextValue("lyrics_id", v); }
    rt::Ref<NSString> ownerID() const { return textValue("ownerID"); }
    void setOwnerID(const NSString* v) { setTextValue("ownerID", v); }
    rt::Ref<NSString> title() const { return textValue("title"); }
    void setTitle(const NSString* v) { setTextValue("title", v); }
    rt::Ref<NSString> url() const { return textValue("url"); }
    void setUrl(const NSString* v) { setTextValue("url", v); }

    // Numbers (nil when not set) and their scalars (0 or NO when not set); the primitive scalars
    // tell no observer
    rt::Ref<NSNumber> duration() const { return numberValue("duration"); }
    void setDuration(const NSNumber* v) { setNumberValue("duration", v); }
    int32_t durationValue() const { return static_cast<int32_t>(scalarValue("duration")); }
    void setDurationValue(int32_t v) { setNumberValue("duration", NSNumber::numberWithInt(v).get()); }
    int32_t primitiveDurationValue() const { return static_cast<int32_t>(primitiveScalarValue("duration")); }
    void setPrimitiveDurationValue(int32_t v) { setPrimitiveNumberValue("duration", NSNumber::numberWithInt(v).get()); }
    rt::Ref<NSNumber> favOnly() const { return numberValue("favOnly"); }
    void setFavOnly(const NSNumber* v) { setNumberValue("favOnly", v); }
    bool favOnlyValue() const { return scalarValue("favOnly") != 0; }
    void setFavOnlyValue(bool v) { setNumberValue("favOnly", NSNumber::numberWithBool(v).get()); }
    bool primitiveFavOnlyValue() const { return primitiveScalarValue("favOnly") != 0; }
    void setPrimitiveFavOnlyValue(bool v) { setPrimitiveNumberValue("favOnly", NSNumber::numberWithBool(v).get()); }
    rt::Ref<NSNumber> favOrder() const { return numberValue("favOrder"); }
    void setFavOrder(const NSNumber* v) { setNumberValue("favOrder", v); }
    int32_t favOrderValue() const { return static_cast<int32_t>(scalarValue("favOrder")); }
    void setFavOrderValue(int32_t v) { setNumberValue("favOrder", NSNumber::numberWithInt(v).get()); }
    int32_t primitiveFavOrderValue() const { return static_cast<int32_t>(primitiveScalarValue("favOrder")); }
    void setPrimitiveFavOrderValue(int32_t v) { setPrimitiveNumberValue("favOrder", NSNumber::numberWithInt(v).get()); }
    rt::Ref<NSNumber> isCached() const { return numberValue("isCached"); }
    void setIsCached(const NSNumber* v) { setNumberValue("isCached", v); }
    bool isCachedValue() const { return scalarValue("isCached") != 0; }
    void setIsCachedValue(bool v) { setNumberValue("isCached", NSNumber::numberWithBool(v).get()); }
    bool primitiveIsCachedValue() const { return primitiveScalarValue("isCached") != 0; }
    void setPrimitiveIsCachedValue(bool v) { setPrimitiveNumberValue("isCached", NSNumber::numberWithBool(v).get()); }
    rt::Ref<NSNumber> isTemp() const { return numberValue("isTemp"); }
    void setIsTemp(const NSNumber* v) { setNumberValue("isTemp", v); }
    bool isTempValue() const { return scalarValue("isTemp") != 0; }
    void setIsTempValue(bool v) { setNumberValue("isTemp", NSNumber::numberWithBool(v).get()); }
    bool primitiveIsTempValue() const { return primitiveScalarValue("isTemp") != 0; }
    void setPrimitiveIsTempValue(bool v) { setPrimitiveNumberValue("isTemp", NSNumber::numberWithBool(v).get()); }
    rt::Ref<NSNumber> order() const { return numberValue("order"); }
    void setOrder(const NSNumber* v) { setNumberValue("order", v); }
    int32_t orderValue() const { return static_cast<int32_t>(scalarValue("order")); }
    void setOrderValue(int32_t v) { setNumberValue("order", NSNumber::numberWithInt(v).get()); }
    int32_t primitiveOrderValue() const { return static_cast<int32_t>(primitiveScalarValue("order")); }
    void setPrimitiveOrderValue(int32_t v) { setPrimitiveNumberValue("order", NSNumber::numberWithInt(v).get()); }

    // The stored lyrics (to-one; the lyrics' `songs` is its inverse)
    rt::Ref<Lyrics> lyrics() const;
    void setLyrics(Lyrics* lyrics);

    // Finding (nil for none), in the calling thread's context; lists sorted by `order` unless said
    static rt::Ref<EntityDAO> dao();
    static rt::Ref<Song> createOne();
    static rt::Ref<Song> findOneWithUID(const NSString* uid);
    static rt::Ref<NSArray> findAllWithUIDArray(const NSArray* uids);
    static rt::Ref<NSArray> findAll();
    static rt::Ref<NSArray> findAllTempSongs();
    // A friend's list.
    static rt::Ref<NSArray> findAllSongsWithUserID(const NSString* userID);
    // Neither temporary nor favourites-only, of the album; only downloaded ones when `cached`.
    static rt::Ref<NSArray> findAllSongsWithAlbumIDCached(const NSString* albumID, bool cached);
    static rt::Ref<NSArray> findAllSongsWithAlbumID(const NSString* albumID);
    // The signed-in user's songs; every song while no user identifier is stored.
    static rt::Ref<NSArray> findAllMySongs();
    // Downloaded songs without an owner.
    static rt::Ref<NSArray> findAllCachedWithNilOwnerID();
    // The user's list: neither temporary nor favourites-only (of the user when one is stored).
    static rt::Ref<NSArray> findAllInCommonList();
    // The user's songs still to download; nil while no user identifier is stored.
    static rt::Ref<NSArray> findAllNotCachedInCommonList();
    static rt::Ref<NSArray> findAllCachedSongsAfterFavOrder(int32_t favOrder);
    // The downloaded songs, by favOrder once the user default "VTfavOrderChanged" is YES.
    static rt::Ref<NSArray> findAllFavoritesSongs();
    static rt::Ref<NSArray> findAllFavoritesSongsInCommonList();

    // The favourites (each saves the calling thread's context, then posts)
    // The song becomes the first favourite; the others move one place down. Nothing for an
    // unknown identifier.
    static void addToFavoritesSongWithUID(const NSString* uid);
    // The song stops being a favourite, the later ones move one place up, and its file is
    // deleted (also for an unknown identifier).
    static void removeFromFavoritesSongWithUID(const NSString* uid);
    // No song is a favourite any more; the files are left to the caller.
    static void removeAllSongsFromFavorites();

    // Deleting
    // Deletes the row (and the file of a favourite) and saves.
    static void deleteOneWithUID(const NSString* uid);
    // Deletes every row; does not save.
    static void deleteAll();
    // Deletes every temporary song but the one the player has loaded, and saves.
    static void deleteAllTempSongs();

    // The download state: a stored file or the favourite flag first, then an unfinished transfer.
    static SongState stateForSongWithUID(const NSString* uid);
    SongState stateForSong();

    // Reading a VK `audio` element: aid, owner_id, artist, title (entities decoded), url,
    // duration (its leading whole number), lyrics_id, album; a missing child clears its attribute
    // (duration becomes 0). The flags and positions are not touched.
    void updateWithXMLElement(XMLElement* element) override;

    // Addresses
    // The `url` as a URL; nil when there is none or it is not a valid address.
    rt::Ref<NSURL> remoteURL() const;
    // The downloaded file, or nil.
    rt::Ref<NSURL> localURL() const;
    // Runs the closure on the main queue once the song is ready to play or download: at once
    // when its file is stored, else after fetching the song anew from VK (success or not).
    void refreshDataWithBlock(std::function<void()> block);

    Song() noexcept = default;
};
