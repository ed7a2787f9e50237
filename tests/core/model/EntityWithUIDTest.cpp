// What the entities' generated bases give every entity: the abstract entity's insertion, the
// scalar accessors with their primitive pairs, the scalar keys' dependence on their attributes,
// and the lyrics' songs as a set to edit.
#include "core/model/Album.h"
#include "core/model/Lyrics.h"
#include "core/model/SocialAccount.h"
#include "core/model/Song.h"
#include "core/store/CoreStoreFixture.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSManagedObjectMutableSet.h"

#include <string>
#include <vector>

namespace kvo = NSKeyValueObserving;

namespace {

// Notes each key path it hears, with the new value.
class EntityKeyObserver : public NSObject {
    // Registered with the runtime, with observe bound to the key-value observing callback
    // selector.
    TN_DECLARE_CLASS(EntityKeyObserver, NSObject)
public:
    // Records "keyPath=value", or "keyPath=absent" when the change has no new value, as happens
    // when observing with options 0.
    void observe(NSString* keyPath, NSObject*, NSDictionary* change, void*) {
        NSObject* value = change->objectForKey(NSKeyValueChangeNewKey);
        heard.push_back(keyPath->utf8() + "=" + (value ? value->description() : "absent"));
    }
    std::vector<std::string> heard;
};

class EntityWithUIDTest : public tn_test::CoreStoreFixture {
protected:
    // Both helpers work on the current thread's context of the shared stack.
    static NSManagedObjectContext* context() { return CoreDataStack::sharedInstance()->contextForCurrentThread(); }
    static void save() { CoreDataStack::sharedInstance()->saveContextForCurrentThread(); }
};

}  // namespace

TN_DEFINE_CLASS(EntityKeyObserver) { b.method<&EntityKeyObserver::observe>(kvo::observeValueForKeyPathSel); }

TEST_F(EntityWithUIDTest, TheAbstractEntityHasNoObjectsOfItsOwn) {
    // Inserting the abstract entity throws NSInvalidArgumentException naming it and leaves the
    // context unchanged. Only the two concrete inserts that follow count as inserted objects.
    try {
        EntityWithUID::insertInManagedObjectContext(context());
        ADD_FAILURE() << "no exception";
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), rt::NSInvalidArgumentException);
        EXPECT_NE(e.reason().find("EntityWithUID is abstract"), std::string::npos);
    }
    EXPECT_FALSE(context()->hasChanges());
    // Its entities make theirs.
    rt::Ref<Song> song = Song::insertInManagedObjectContext(context());
    rt::Ref<Album> album = Album::insertInManagedObjectContext(context());
    EXPECT_EQ(song->entity()->name(), "Song");
    EXPECT_EQ(album->entity()->name(), "Album");
    EXPECT_EQ(context()->insertedObjects()->count(), 2u);
}

// Every scalar attribute: an observer of its scalar key hears the change of the attribute, the
// primitive pair reads and writes the same value and tells no one, and the save keeps it.
TEST_F(EntityWithUIDTest, ScalarKeysFollowTheirAttributesAndThePrimitiveOnesTellNoOne) {
    rt::Ref<Song> song = Song::createOne();
    // The uids are set and saved so song "1" can be found again after the context is reset.
    song->setUid(NSString::with("1").get());
    rt::Ref<SocialAccount> account = SocialAccount::createOne();
    account->setUid(NSString::with("2").get());
    save();

    // Each case bundles the public setter, the primitive setter and the primitive getter for one
    // attribute. Values pass through long long so one loop covers the int16, int32 and bool types.
    struct Case {
        NSManagedObject* object;
        const char* attribute;
        std::function<void(long long)> set, setPrimitive;
        std::function<long long()> primitive;
    };
    Song* s = song.get();
    SocialAccount* a = account.get();
    const std::vector<Case> cases = {
        {s, "duration", [s](long long v) { s->setDurationValue(int32_t(v)); }, [s](long long v) { s->setPrimitiveDurationValue(int32_t(v)); },
         [s] { return (long long)s->primitiveDurationValue(); }},
        {s, "favOnly", [s](long long v) { s->setFavOnlyValue(v != 0); }, [s](long long v) { s->setPrimitiveFavOnlyValue(v != 0); },
         [s] { return (long long)s->primitiveFavOnlyValue(); }},
        {s, "favOrder", [s](long long v) { s->setFavOrderValue(int32_t(v)); }, [s](long long v) { s->setPrimitiveFavOrderValue(int32_t(v)); },
         [s] { return (long long)s->primitiveFavOrderValue(); }},
        {s, "isCached", [s](long long v) { s->setIsCachedValue(v != 0); }, [s](long long v) { s->setPrimitiveIsCachedValue(v != 0); },
         [s] { return (long long)s->primitiveIsCachedValue(); }},
        {s, "isTemp", [s](long long v) { s->setIsTempValue(v != 0); }, [s](long long v) { s->setPrimitiveIsTempValue(v != 0); },
         [s] { return (long long)s->primitiveIsTempValue(); }},
        {s, "order", [s](long long v) { s->setOrderValue(int32_t(v)); }, [s](long long v) { s->setPrimitiveOrderValue(int32_t(v)); },
         [s] { return (long long)s->primitiveOrderValue(); }},
        {a, "age", [a](long long v) { a->setAgeValue(int16_t(v)); }, [a](long long v) { a->setPrimitiveAgeValue(int16_t(v)); },
         [a] { return (long long)a->primitiveAgeValue(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // The scalar key is the attribute name plus "Value", for example "duration" becomes
        // "durationValue".
        const std::string scalarKey = std::string(c.attribute) + "Value";
        rt::Ref<NSString> key = NSString::with(scalarKey);
        auto o = EntityKeyObserver::alloc();
        kvo::addObserverForKeyPath(c.object, o.get(), key.get(), NSKeyValueObservingOptionNew, nullptr);

        // The public setter changes the attribute, and the observer of the scalar key hears it
        // with new value 1.
        c.set(1);
        ASSERT_EQ(o->heard.size(), 1u);
        EXPECT_EQ(o->heard[0], scalarKey + "=1");
        // Through key-value coding by the scalar key, as an observer reads it.
        NSKeyValueCoding::setValueForKey(c.object, NSNumber::numberWithInt(0).get(), key.get());
        ASSERT_EQ(o->heard.size(), 2u);
        EXPECT_EQ(o->heard[1], scalarKey + "=0");

        // The primitive setter changes the value without any notification, so heard stays at two.
        // Both the primitive getter and a key-value read see 1.
        c.setPrimitive(1);
        EXPECT_EQ(o->heard.size(), 2u);
        EXPECT_EQ(c.primitive(), 1);
        EXPECT_EQ(rt::as<NSNumber>(NSKeyValueCoding::valueForKey(c.object, key.get()))->longLongValue(), 1);
        kvo::removeObserverForKeyPath(c.object, o.get(), key.get());
    }
    // Each attribute's last write was a primitive 1. After saving and resetting, the reread
    // objects show 1 or true, so primitive writes are stored.
    save();
    CoreDataStack::sharedInstance()->contextForCurrentThread()->reset();
    rt::Ref<Song> reread = Song::findOneWithUID(NSString::with("1").get());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->durationValue(), 1);
    EXPECT_TRUE(reread->favOnlyValue());
    EXPECT_EQ(reread->favOrderValue(), 1);
    EXPECT_TRUE(reread->isCachedValue());
    EXPECT_TRUE(reread->isTempValue());
    EXPECT_EQ(reread->orderValue(), 1);
    rt::Ref<NSArray> accounts = SocialAccount::findAll();
    ASSERT_TRUE(accounts);
    // Only one SocialAccount exists, so index 0 is the account created above.
    EXPECT_EQ(static_cast<SocialAccount*>(accounts->objectAtIndex(0))->ageValue(), 1);
}

TEST_F(EntityWithUIDTest, EachEntityAnswersTheKeysAffectingItsScalarKeys) {
    auto answer = [](rt::Class* cls, const char* key) {
        std::vector<std::string> out;
        rt::Ref<NSSet> paths = kvo::keyPathsForValuesAffectingValueForKey(cls, NSString::with(key).get());
        for (NSObject* p : *paths) out.push_back(static_cast<NSString*>(p)->utf8());
        return out;
    };
    using Paths = std::vector<std::string>;
    // Each Song scalar key depends on exactly its attribute, for example "durationValue" on
    // {"duration"}.
    for (const char* attribute : {"duration", "favOnly", "favOrder", "isCached", "isTemp", "order"})
        EXPECT_EQ(answer(Song::staticClass(), (std::string(attribute) + "Value").c_str()), Paths{attribute});
    EXPECT_EQ(answer(SocialAccount::staticClass(), "ageValue"), Paths{"age"});
    // Other keys, and the entities without numbers, answer what they inherit: nothing.
    EXPECT_EQ(answer(Song::staticClass(), "title"), Paths{});
    EXPECT_EQ(answer(Song::staticClass(), "ageValue"), Paths{});
    EXPECT_EQ(answer(Lyrics::staticClass(), "durationValue"), Paths{});
    EXPECT_EQ(answer(Album::staticClass(), "uid"), Paths{});
    EXPECT_EQ(answer(EntityWithUID::staticClass(), "uid"), Paths{});
}

TEST_F(EntityWithUIDTest, TheLyricsSongsSetEditsTheSongsLink) {
    rt::Ref<Lyrics> lyrics = Lyrics::createOne();
    lyrics->setUid(NSString::with("l").get());
    rt::Ref<Song> first = Song::createOne();
    first->setUid(NSString::with("1").get());
    rt::Ref<Song> second = Song::createOne();
    second->setUid(NSString::with("2").get());

    // songsSet edits the to-many link. Each add sets the song's inverse lyrics, and an observer of
    // "songs" with options 0 hears one change per add, with no new value.
    rt::Ref<NSManagedObjectMutableSet> songs = lyrics->songsSet();
    auto o = EntityKeyObserver::alloc();
    kvo::addObserverForKeyPath(lyrics.get(), o.get(), "songs"_ns, 0, nullptr);
    songs->addObject(first.get());
    songs->addObject(second.get());
    EXPECT_EQ(first->lyrics().get(), lyrics.get());
    EXPECT_EQ(second->lyrics().get(), lyrics.get());
    EXPECT_EQ(lyrics->songs()->count(), 2u);
    EXPECT_EQ(o->heard.size(), 2u);
    save();

    // Removing a song clears its inverse, and the same set shows the removal immediately.
    songs->removeObject(first.get());
    EXPECT_FALSE(first->lyrics());
    EXPECT_EQ(songs->count(), 1u);
    EXPECT_TRUE(songs->containsObject(second.get()));
    save();
    kvo::removeObserverForKeyPath(lyrics.get(), o.get(), "songs"_ns);

    // The store has it so.
    CoreDataStack::sharedInstance()->contextForCurrentThread()->reset();
    // After the reset the stored data agrees: the first song has no lyrics, and the second's
    // lyrics have no text and one song.
    EXPECT_FALSE(Song::findOneWithUID(NSString::with("1").get())->lyrics());
    rt::Ref<Lyrics> stored = Song::findOneWithUID(NSString::with("2").get())->lyrics();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text(), nullptr);
    EXPECT_EQ(stored->songsSet()->count(), 1u);
    // Only songs belong in it.
    rt::Ref<Album> album = Album::createOne();
    // Adding an album throws and leaves the set's count unchanged.
    EXPECT_THROW(stored->songsSet()->addObject(album.get()), rt::Exception);
    EXPECT_EQ(stored->songsSet()->count(), 1u);
}
