/*
 * Tests the Song model's favourites, download state, XML loading, finders, deletion, addresses,
 * refresh and lyrics on ModelFixture's fresh store. Songs are built with make from a SongSpec, and
 * a test calls save wherever it needs stored rows or reads them from another thread. observe
 * subscribes to the three favourites notifications and records each name and object in seen_.
 * TearDown removes those observers before the fixture clears its services. The state set through
 * files, transfers, player, updater and settings decides what the model sees as stored files,
 * transfers, the playing song, refreshes and the current user.
 */
#include "ModelFakes.h"

#include "core/model/Lyrics.h"
#include "core/model/Song.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSUserDefaults.h"
#include "support/RunLoopTesting.h"

#include <limits>
#include <optional>
#include <thread>

using Transfer = model::SongTransferState::Transfer;

namespace {

// Holds one song row's fields. Omitted trailing fields give a plain song: not temporary, not
// favOnly, uncached, with no album and favOrder 0.
struct SongSpec {
    const char* uid;
    const char* owner;
    int order;
    bool isTemp = false;
    bool favOnly = false;
    bool isCached = false;
    const char* album = nullptr;
    int favOrder = 0;
};

class SongTest : public tn_test::ModelFixture {
protected:
    // Creates the song in the current thread's context without saving. Callers call save before
    // another thread must see it.
    static rt::Ref<Song> make(const SongSpec& s) {
        rt::Ref<Song> song = Song::createOne();
        song->setUid(str(s.uid).get());
        song->setOwnerID(str(s.owner).get());
        song->setOrderValue(s.order);
        song->setIsTempValue(s.isTemp);
        song->setFavOnlyValue(s.favOnly);
        song->setIsCachedValue(s.isCached);
        song->setAlbumID(str(s.album).get());
        song->setFavOrderValue(s.favOrder);
        return song;
    }
    static void save() { CoreDataStack::sharedInstance()->saveContextForCurrentThread(); }
    static std::vector<std::string> uids(const NSArray* songs) {
        std::vector<std::string> out;
        // A null array, which the finders return when nothing matches, gives an empty list.
        if (songs)
            for (NSObject* o : *songs) out.push_back(static_cast<Song*>(o)->uid()->utf8());
        return out;
    }
    // The uid must name an existing song, because the result is dereferenced.
    static int favOrderOf(const char* uid) { return Song::findOneWithUID(str(uid).get())->favOrderValue(); }

    // Every notification of the model's names, with its object.
    struct Seen {
        std::string name;
        std::string object;
    };
    // Observers are added with no object filter and no queue. Tests read seen_ right after each
    // model call without running a loop. The returned vector is always empty; results accumulate
    // in seen_.
    std::vector<Seen> observe() {
        for (NSString* name : {SongAddedToFavoritesNotification.get(), SongRemovedFromFavoritesNotification.get(),
                               AllSongsRemovedFromFavoritesNotification.get()})
            observers_.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
                name, nullptr, nullptr, [this](NSNotification* n) {
                    // A null object is recorded as "<nil>", as the remove-all notification posts.
                    seen_.push_back({n->name()->utf8(), n->object() ? n->object()->description() : "<nil>"});
                }));
        return {};
    }
    void TearDown() override {
        // Observers are removed before the fixture's TearDown, so no block still refers to this
        // finished test.
        for (auto& o : observers_) NSNotificationCenter::defaultCenter()->removeObserver(o.get());
        ModelFixture::TearDown();
    }
    std::vector<rt::Ref<NSObject>> observers_;
    std::vector<Seen> seen_;
};

TEST_F(SongTest, FavouritesComeNewestFirstAndCloseTheirGaps) {
    observe();
    for (const char* uid : {"A", "B", "C", "D"}) make({uid, "1", 0});
    save();
    // Each add puts the song at favOrder 0 and moves the earlier ones down by one: after A, B and
    // C the orders are C 0, B 1, A 2.
    Song::addToFavoritesSongWithUID(str("A").get());
    Song::addToFavoritesSongWithUID(str("B").get());
    Song::addToFavoritesSongWithUID(str("C").get());
    EXPECT_EQ(favOrderOf("C"), 0);
    EXPECT_EQ(favOrderOf("B"), 1);
    EXPECT_EQ(favOrderOf("A"), 2);

    // Removing B closes its gap, so A moves from 2 to 1. B also loses its cached flag, and its
    // file is deleted.
    Song::removeFromFavoritesSongWithUID(str("B").get());
    EXPECT_EQ(favOrderOf("C"), 0);
    EXPECT_EQ(favOrderOf("A"), 1);
    EXPECT_FALSE(Song::findOneWithUID(str("B").get())->isCachedValue());
    EXPECT_EQ(files->deleted, std::vector<std::string>{"B"});

    // With this default set, favourites are listed by favOrder, giving C then A. Without it they
    // follow `order`, as the finder test shows.
    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, VTfavOrderChangedKey);
    EXPECT_EQ(uids(Song::findAllFavoritesSongs().get()), (std::vector<std::string>{"C", "A"}));

    // Unknown songs: adding does nothing; removing still deletes a file of that name.
    Song::addToFavoritesSongWithUID(str("nope").get());
    Song::removeFromFavoritesSongWithUID(str("gone").get());
    // "gone" is deleted from storage even though no row has that uid. "nope" adds nothing and
    // posts no notification.
    EXPECT_EQ(files->deleted, (std::vector<std::string>{"B", "gone"}));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"SongAddedToFavoritesNotification", "A"},   {"SongAddedToFavoritesNotification", "B"},
        {"SongAddedToFavoritesNotification", "C"},   {"SongRemovedFromFavoritesNotification", "B"},
        {"SongRemovedFromFavoritesNotification", "gone"}};
    ASSERT_EQ(seen_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen_[i].name, expected[i].first);
        EXPECT_EQ(seen_[i].object, expected[i].second);
    }
    // Saved: another thread reads the same order.
    std::thread([] {
        // A fresh context on another thread sees A at 1 with nothing pending, so the favourites
        // calls saved their own changes.
        EXPECT_EQ(Song::findOneWithUID(NSString::with("A").get())->favOrderValue(), 1);
        EXPECT_FALSE(CoreDataStack::sharedInstance()->contextForCurrentThread()->hasChanges());
    }).join();

    Song::removeAllSongsFromFavorites();
    // With no favourites left, the finder returns null.
    EXPECT_FALSE(Song::findAllFavoritesSongs());
    EXPECT_EQ(seen_.back().name, "AllSongsRemovedFromFavoritesNotification");
    EXPECT_EQ(seen_.back().object, "<nil>");
}

TEST_F(SongTest, DownloadStateTakesFilesThenTheFlagThenTransfers) {
    struct Case {
        bool file;
        bool cached;
        Transfer transfer;
        SongState expected;
    };
    // A stored file wins over any transfer, then the cached flag counts as saved, and only after
    // that does the transfer choose between waiting, downloading or none.
    const Case cases[] = {
        {true, false, Transfer::None, SongStateSaved},
        {true, false, Transfer::Running, SongStateSaved},
        {false, true, Transfer::WaitingForResume, SongStateSaved},
        {false, false, Transfer::WaitingForResume, SongStateWaitingForResume},
        {false, false, Transfer::Running, SongStateDownloading},
        {false, false, Transfer::None, SongStateNone},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string uid = "s" + std::to_string(i++);
        // i was already incremented above, so order values run 1 to 6 while uids run s0 to s5.
        rt::Ref<Song> song = make({uid.c_str(), "1", i, false, false, c.cached});
        if (c.file) files->files.insert(uid);
        transfers->transfers[uid] = c.transfer;
        EXPECT_EQ(Song::stateForSongWithUID(song->uid().get()), c.expected) << uid;
        // The instance method must agree with the uid lookup in every case.
        EXPECT_EQ(song->stateForSong(), c.expected) << uid;
    }
    // Without a song row the flag counts as NO.
    files->files.insert("lonely");
    // With no row, a stored file still gives Saved, a running transfer gives Downloading, and
    // neither gives None.
    EXPECT_EQ(Song::stateForSongWithUID(str("lonely").get()), SongStateSaved);
    transfers->transfers["away"] = Transfer::Running;
    EXPECT_EQ(Song::stateForSongWithUID(str("away").get()), SongStateDownloading);
    EXPECT_EQ(Song::stateForSongWithUID(str("none").get()), SongStateNone);
}

TEST_F(SongTest, AudioElementsFillTheSong) {
    // Entities are escaped twice, so after XML parsing the text still holds entities that
    // updateWithXMLElement decodes into the values asserted below.
    auto audio = elements(
        "<response>"
        "<audio><aid>101</aid><owner_id>5</owner_id><artist>Tom &amp;amp; Jerry</artist>"
        "<title>&amp;#1055;есня &amp;quot;1&amp;quot;</title><url>http://cs1.example/a.mp3</url>"
        "<duration>215</duration><lyrics_id>77</lyrics_id><album>9</album></audio>"
        "<audio><aid>102</aid><duration>abc</duration></audio>"
        "<audio><aid>103</aid><duration> 12abc</duration></audio>"
        "<audio><aid>104</aid><duration>99999999999</duration></audio>"
        "<audio><aid>105</aid></audio>"
        "</response>",
        "audio");
    ASSERT_EQ(audio.size(), 5u);
    // The temp, favOnly and cached flags and the order are set beforehand; the XML never names
    // them.
    rt::Ref<Song> song = make({"old", "1", 7, true, true, true});
    song->setUrl(str("http://old.example/x.mp3").get());
    song->updateWithXMLElement(audio[0].get());
    EXPECT_EQ(song->uid()->utf8(), "101");
    EXPECT_EQ(song->ownerID()->utf8(), "5");
    EXPECT_EQ(song->artist()->utf8(), "Tom & Jerry");
    EXPECT_EQ(song->title()->utf8(), "Песня \"1\"");
    EXPECT_EQ(song->url()->utf8(), "http://cs1.example/a.mp3");
    EXPECT_EQ(song->durationValue(), 215);
    EXPECT_EQ(song->lyrics_id()->utf8(), "77");
    EXPECT_EQ(song->albumID()->utf8(), "9");
    // Local flags and order survive the update; only fields named by the XML change.
    EXPECT_TRUE(song->isTempValue() && song->favOnlyValue() && song->isCachedValue());
    EXPECT_EQ(song->orderValue(), 7);

    // "abc" gives 0, " 12abc" reads its leading 12, a value past int32 clamps to INT32_MAX, and a
    // missing duration gives 0.
    const std::pair<size_t, int32_t> durations[] = {{1, 0}, {2, 12}, {3, std::numeric_limits<int32_t>::max()}, {4, 0}};
    for (auto [index, duration] : durations) {
        rt::Ref<Song> s = Song::createOne();
        s->updateWithXMLElement(audio[index].get());
        EXPECT_EQ(s->durationValue(), duration) << index;
    }
    // A missing child clears what was there.
    song->updateWithXMLElement(audio[4].get());
    EXPECT_EQ(song->uid()->utf8(), "105");
    EXPECT_FALSE(song->url());
    EXPECT_FALSE(song->artist());
    EXPECT_EQ(song->durationValue(), 0);
    // After saving, the row is found by its new uid 105, so the XML's aid replaced the old uid.
    save();
    EXPECT_TRUE(Song::findOneWithUID(str("105").get()));
}

TEST_F(SongTest, FindersSelectTheirLists) {
    // s1 to s3 belong to user 10, with s2 and s3 cached and s3 favOnly. s4 belongs to user 20, s5
    // is cached and favOnly with no owner, and s6 is temporary. s1 and s2 are in album a1.
    make({"s1", "10", 2, false, false, false, "a1"});
    make({"s2", "10", 1, false, false, true, "a1", 1});
    make({"s3", "10", 3, false, true, true, nullptr, 0});
    make({"s4", "20", 0});
    make({"s5", nullptr, 4, false, true, true, nullptr, 2});
    make({"s6", "30", 5, true});
    save();
    using V = std::vector<std::string>;
    // User 10 is current, so "mine" and the common-list finders keep to owner 10.
    settings->user = str("10");
    const std::vector<std::pair<const char*, std::function<rt::Ref<NSArray>()>>> queries = {
        {"temp", [] { return Song::findAllTempSongs(); }},
        {"friend", [] { return Song::findAllSongsWithUserID(str("20").get()); }},
        {"album", [] { return Song::findAllSongsWithAlbumID(str("a1").get()); }},
        {"album cached", [] { return Song::findAllSongsWithAlbumIDCached(str("a1").get(), true); }},
        {"mine", [] { return Song::findAllMySongs(); }},
        {"no owner", [] { return Song::findAllCachedWithNilOwnerID(); }},
        {"common", [] { return Song::findAllInCommonList(); }},
        {"to download", [] { return Song::findAllNotCachedInCommonList(); }},
        {"after favOrder 0", [] { return Song::findAllCachedSongsAfterFavOrder(0); }},
        {"favourites", [] { return Song::findAllFavoritesSongs(); }},
        {"favourites in list", [] { return Song::findAllFavoritesSongsInCommonList(); }},
    };
    // Each entry matches the query at the same index and is sorted by order. For example, "album"
    // gives s2 (order 1) before s1 (order 2). "to download" keeps only the uncached s1. "after
    // favOrder 0" keeps the cached songs whose favOrder is above 0, which are s2 and s5.
    const std::vector<V> withUser = {{"s6"},       {"s4"},       {"s2", "s1"},       {"s2"},
                                     {"s2", "s1", "s3"}, {"s5"}, {"s2", "s1"},       {"s1"},
                                     {"s2", "s5"}, {"s2", "s3", "s5"}, {"s2"}};
    for (size_t i = 0; i < queries.size(); ++i)
        EXPECT_EQ(uids(queries[i].second().get()), withUser[i]) << queries[i].first;

    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, VTfavOrderChangedKey);
    EXPECT_EQ(uids(Song::findAllFavoritesSongs().get()), (V{"s3", "s2", "s5"}));

    for (const char* user : {static_cast<const char*>(nullptr), ""}) {
        settings->user = str(user);
        // Neither a null nor an empty user ID gives a to-download list. The common list then
        // covers every owner, skipping temporary and favOnly songs: s4, s2, s1.
        EXPECT_FALSE(Song::findAllNotCachedInCommonList());
        EXPECT_EQ(uids(Song::findAllInCommonList().get()), (V{"s4", "s2", "s1"}));
    }
    settings->user = nullptr;
    // With no user, mine returns all six rows by order 0 to 5.
    EXPECT_EQ(uids(Song::findAllMySongs().get()), (V{"s4", "s2", "s1", "s3", "s5", "s6"}));
    // Rows come back sorted by order, not in the order of the uid array.
    EXPECT_EQ(uids(Song::findAllWithUIDArray(NSArray::with({"s6", "s1"}).get()).get()), (V{"s1", "s6"}));
}

TEST_F(SongTest, DeletingTemporarySongsSparesTheOnePlaying) {
    make({"t1", "30", 0, true});
    make({"t2", "30", 1, true});
    make({"kept", "10", 2});
    save();
    // Marking t2 as playing makes deleteAllTempSongs keep it and remove only t1.
    player->playing = "t2";
    Song::deleteAllTempSongs();
    // Read from another thread, so these checks see saved rows only.
    std::thread([] {
        EXPECT_EQ(Song::findAllTempSongs()->count(), 1u);
        EXPECT_TRUE(Song::findOneWithUID(NSString::with("t2").get()));
        EXPECT_TRUE(Song::findOneWithUID(NSString::with("kept").get()));
    }).join();
    Song::deleteAllTempSongs();  // saves with nothing to delete but the playing one
    // After the second call, the context holds no pending changes.
    EXPECT_FALSE(CoreDataStack::sharedInstance()->contextForCurrentThread()->hasChanges());
}

TEST_F(SongTest, DeletingASongDeletesAFavouritesFile) {
    // Both songs have files, but only the cached one has its file deleted.
    make({"fav", "10", 0, false, false, true});
    make({"plain", "10", 1});
    save();
    files->files = {"fav", "plain"};
    Song::deleteOneWithUID(str("plain").get());
    Song::deleteOneWithUID(str("fav").get());
    EXPECT_EQ(files->deleted, std::vector<std::string>{"fav"});
    EXPECT_FALSE(Song::findAll());
    // An unknown uid leaves nothing pending in the context.
    Song::deleteOneWithUID(str("never").get());
    EXPECT_FALSE(CoreDataStack::sharedInstance()->contextForCurrentThread()->hasChanges());
}

TEST_F(SongTest, AddressesAndRefresh) {
    rt::Ref<Song> song = make({"r", "10", 0});
    // A missing or empty url gives no remote URL, and a query string is kept whole.
    EXPECT_FALSE(song->remoteURL());
    song->setUrl(str("").get());
    EXPECT_FALSE(song->remoteURL());
    song->setUrl(str("http://cs1.example/r.mp3?extra=1").get());
    ASSERT_TRUE(song->remoteURL());
    EXPECT_EQ(song->remoteURL()->absoluteString()->utf8(), "http://cs1.example/r.mp3?extra=1");
    // No stored file, so there is no local URL.
    EXPECT_FALSE(song->localURL());

    int ran = 0;
    // The refresh goes through the updater, which posts the block to the main queue, so the loop
    // must run before ran changes.
    song->refreshDataWithBlock([&] { ++ran; });
    EXPECT_EQ(ran, 0);  // always later, on the main queue
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ran == 1; }));
    EXPECT_EQ(updater->updated, std::vector<std::string>{"r"});

    // A favourite whose file is stored needs no refresh.
    song->setIsCachedValue(true);
    // A cached song with a stored file skips the updater, so updated keeps one entry, yet the
    // block still runs.
    files->files.insert("r");
    ASSERT_TRUE(song->localURL());
    song->refreshDataWithBlock([&] { ++ran; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ran == 2; }));
    EXPECT_EQ(updater->updated.size(), 1u);
}

TEST_F(SongTest, LyricsLinkToTheirSongs) {
    rt::Ref<Song> song = make({"l", "10", 0});
    rt::Ref<Lyrics> lyrics = Lyrics::createOne();
    lyrics->setText(str("words").get());
    // Setting the song's lyrics also puts the song in the lyrics' songs set, as the other thread
    // checks.
    song->setLyrics(lyrics.get());
    save();
    std::thread([] {
        rt::Ref<Song> mine = Song::findOneWithUID(NSString::with("l").get());
        ASSERT_TRUE(mine->lyrics());
        EXPECT_EQ(mine->lyrics()->text()->utf8(), "words");
        EXPECT_TRUE(mine->lyrics()->songs()->containsObject(mine.get()));
    }).join();
    // Deleting the lyrics object clears the song's relation at once, before any save. After
    // saving, other threads see no lyrics too.
    CoreDataStack::sharedInstance()->contextForCurrentThread()->deleteObject(lyrics.get());
    EXPECT_FALSE(song->lyrics());
    save();
    std::thread([] { EXPECT_FALSE(Song::findOneWithUID(NSString::with("l").get())->lyrics()); }).join();
}

}  // namespace
