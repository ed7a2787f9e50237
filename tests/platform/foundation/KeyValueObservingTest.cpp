/*
 * Exercises key-value observing over small registered classes whose setters bracket each change
 * with willChangeValueForKey and didChangeValueForKey. Those calls are what produce notifications;
 * writing a field directly, as tests do for setup, notifies nobody. Observer records every
 * observeValueForKeyPath call into seen and can run onChange from inside one. The tests cover old,
 * new, initial and prior change entries, and removal during a notification or with a wrong
 * context. They also cover dotted paths that re-attach as objects on them change, observers that
 * are gone or cannot handle the message, and dependent keys declared through
 * keyPathsForValuesAffectingValueForKey.
 */
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kvo = NSKeyValueObserving;

namespace {

class Song : public NSObject {
    TN_DECLARE_CLASS(Song, NSObject)
public:
    NSString* title() { return title_.get(); }
    // The will call precedes the assignment, so an old value read at that point is still the
    // previous title.
    void setTitle(NSString* t) {
        kvo::willChangeValueForKey(this, "title"_ns);
        title_ = t;
        kvo::didChangeValueForKey(this, "title"_ns);
    }
    rt::Ref<NSString> title_;
};

// Volume is a scalar key; song is the object a dotted path such as "song.title" passes through.
class Player : public NSObject {
    TN_DECLARE_CLASS(Player, NSObject)
public:
    NSInteger volume() { return volume_; }
    void setVolume(NSInteger v) {
        kvo::willChangeValueForKey(this, "volume"_ns);
        volume_ = v;
        kvo::didChangeValueForKey(this, "volume"_ns);
    }
    Song* song() { return song_.get(); }
    void setSong(Song* s) {
        kvo::willChangeValueForKey(this, "song"_ns);
        song_ = s;
        kvo::didChangeValueForKey(this, "song"_ns);
    }
    NSInteger volume_ = 0;
    rt::Ref<Song> song_;
};

// One recorded notification. change is held by reference so the dictionary outlives the call,
// while object is a raw pointer that the tests only compare by address.
struct Seen {
    std::string keyPath;
    NSObject* object;
    rt::Ref<NSDictionary> change;
    void* context;
};

class Observer : public NSObject {
    TN_DECLARE_CLASS(Observer, NSObject)
public:
    // The notification is recorded before onChange runs, so a callback that removes observers
    // still leaves this call counted.
    void observe(NSString* keyPath, NSObject* object, NSDictionary* change, void* context) {
        seen.push_back({keyPath->utf8(), object, rt::Ref<NSDictionary>(change), context});
        if (onChange) onChange();
    }
    std::vector<Seen> seen;
    std::function<void()> onChange;
};

// A player whose summary depends on its volume and its song's title, whose "next" player is a
// step further along a path, and whose two loop keys depend on each other.
class NowPlaying : public Player {
    TN_DECLARE_CLASS(NowPlaying, Player)
public:
    // Rebuilt on every call from the song's title and the volume, with "-" when there is no song
    // or no title. For example, title "A" at volume 5 gives "A@5". The result is kept in summary_
    // so the pointer returned stays valid after the call.
    NSString* summary() {
        summary_ = NSString::with((song_ && song_->title_ ? song_->title_->utf8() : "-") + "@" + std::to_string(volume_));
        return summary_.get();
    }
    NowPlaying* next() { return next_.get(); }
    void setNext(NowPlaying* n) {
        kvo::willChangeValueForKey(this, "next"_ns);
        next_ = n;
        kvo::didChangeValueForKey(this, "next"_ns);
    }
    // Neither has a setter, so their changes are announced only by hand in the tests.
    NSInteger loopA() { return 1; }
    NSInteger loopB() { return 2; }
    // Any other key gets an empty set, so it has no dependencies.
    static rt::Ref<NSSet> keyPathsForValuesAffectingValueForKey(rt::Class*, NSString* key) {
        if (key->utf8() == "summary") return NSSet::with({"volume"_ns, "song.title"_ns});
        if (key->utf8() == "loopA") return NSSet::with({"loopB"_ns});
        if (key->utf8() == "loopB") return NSSet::with({"loopA"_ns});
        return NSSet::set();
    }
    rt::Ref<NSString> summary_;
    rt::Ref<NowPlaying> next_;
};

// Adds a key of its own to what its superclass answers.
class LoudPlaying : public NowPlaying {
    TN_DECLARE_CLASS(LoudPlaying, NowPlaying)
public:
    static rt::Ref<NSSet> keyPathsForValuesAffectingValueForKey(rt::Class* cls, NSString* key) {
        // Asks NowPlaying's implementation through its metaclass so the inherited paths come
        // first. Only "summary" gains "isLoud"; every other key gets the inherited set unchanged.
        rt::Ref<NSSet> inherited(rt::sendSuper(cls, staticClass()->metaclass(), kvo::keyPathsForValuesAffectingValueForKeySel, key));
        return key->utf8() == "summary" ? inherited->setByAddingObject("isLoud"_ns) : inherited;
    }
};

// Only its address matters, as a context pointer the tests compare by identity.
int contextMark = 0;

// Tells a missing entry ("absent") apart from an entry holding nil, which prints as <null>.
std::string text(NSDictionary* change, NSString* key) {
    NSObject* v = change->objectForKey(key);
    return v ? v->description() : "absent";
}

int blockCalls = 0;
// Takes the receiver and selector first because it is installed with addMethod as a method
// implementation on a class made at run time.
void countingObserve(NSObject*, rt::SEL, NSString*, NSObject*, NSDictionary*, void*) { ++blockCalls; }

}  // namespace

TN_DEFINE_CLASS(Song) {
    b.method<&Song::title>(rt::Sel<NSString*()>("title"));
    b.method<&Song::setTitle>(rt::Sel<void(NSString*)>("setTitle:"));
}
TN_DEFINE_CLASS(Player) {
    b.method<&Player::volume>(rt::Sel<NSInteger()>("volume"));
    b.method<&Player::setVolume>(rt::Sel<void(NSInteger)>("setVolume:"));
    b.method<&Player::song>(rt::Sel<Song*()>("song"));
    b.method<&Player::setSong>(rt::Sel<void(Song*)>("setSong:"));
}
// Registered under the observe selector, so notifications are dispatched to observe.
TN_DEFINE_CLASS(Observer) { b.method<&Observer::observe>(kvo::observeValueForKeyPathSel); }
TN_DEFINE_CLASS(NowPlaying) {
    b.method<&NowPlaying::summary>(rt::Sel<NSString*()>("summary"));
    b.method<&NowPlaying::next>(rt::Sel<NowPlaying*()>("next"));
    b.method<&NowPlaying::loopA>(rt::Sel<NSInteger()>("loopA"));
    b.method<&NowPlaying::loopB>(rt::Sel<NSInteger()>("loopB"));
    b.classMethod<&NowPlaying::keyPathsForValuesAffectingValueForKey>(kvo::keyPathsForValuesAffectingValueForKeySel);
}
TN_DEFINE_CLASS(LoudPlaying) {
    b.classMethod<&LoudPlaying::keyPathsForValuesAffectingValueForKey>(kvo::keyPathsForValuesAffectingValueForKeySel);
}

TEST(KeyValueObservingTest, OldNewAndInitial) {
    auto player = Player::alloc();
    player->volume_ = 3;
    auto o = Observer::alloc();
    // The initial option sends one notification during the add itself, carrying only a new value.
    kvo::addObserverForKeyPath(player.get(), o.get(), "volume"_ns,
                               NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld | NSKeyValueObservingOptionInitial,
                               &contextMark);
    ASSERT_EQ(o->seen.size(), 1u);
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeNewKey), "3");
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeOldKey), "absent");
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeKindKey), "1");
    player->setVolume(7);
    ASSERT_EQ(o->seen.size(), 2u);
    const Seen& s = o->seen[1];
    EXPECT_EQ(s.keyPath, "volume");
    EXPECT_EQ(s.object, player.get());
    EXPECT_EQ(s.context, &contextMark);
    EXPECT_EQ(text(s.change.get(), NSKeyValueChangeOldKey), "3");
    EXPECT_EQ(text(s.change.get(), NSKeyValueChangeNewKey), "7");
    EXPECT_EQ(text(s.change.get(), NSKeyValueChangeNotificationIsPriorKey), "absent");
    // Removal passes the same context given when observing.
    kvo::removeObserverForKeyPath(player.get(), o.get(), "volume"_ns, &contextMark);
    player->setVolume(8);
    EXPECT_EQ(o->seen.size(), 2u);
    // The player reports no observation once its last observer is removed.
    EXPECT_FALSE(kvo::isObserved(player.get()));
}

TEST(KeyValueObservingTest, PriorNotificationComesBeforeTheChange) {
    auto player = Player::alloc();
    auto o = Observer::alloc();
    // Prior is asked for together with Old, so the notification before the change already carries
    // the old value.
    kvo::addObserverForKeyPath(player.get(), o.get(), "volume"_ns, NSKeyValueObservingOptionPrior | NSKeyValueObservingOptionOld,
                               nullptr);
    player->setVolume(1);
    ASSERT_EQ(o->seen.size(), 2u);
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeNotificationIsPriorKey), "1");
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeOldKey), "0");
    EXPECT_EQ(text(o->seen[1].change.get(), NSKeyValueChangeNotificationIsPriorKey), "absent");
    // New was not requested, so neither notification has it.
    EXPECT_EQ(text(o->seen[1].change.get(), NSKeyValueChangeNewKey), "absent");
    kvo::removeObserverForKeyPath(player.get(), o.get(), "volume"_ns);
}

TEST(KeyValueObservingTest, RemovalDuringANotificationIsSafe) {
    auto player = Player::alloc();
    auto first = Observer::alloc();
    auto second = Observer::alloc();
    kvo::addObserverForKeyPath(player.get(), first.get(), "volume"_ns, NSKeyValueObservingOptionNew, nullptr);
    kvo::addObserverForKeyPath(player.get(), second.get(), "volume"_ns, NSKeyValueObservingOptionNew, nullptr);
    first->onChange = [&] {
        kvo::removeObserverForKeyPath(player.get(), first.get(), "volume"_ns);
        kvo::removeObserverForKeyPath(player.get(), second.get(), "volume"_ns);
    };
    player->setVolume(1);
    EXPECT_EQ(first->seen.size(), 1u);
    // second is not called for a change already being delivered once it has been removed.
    EXPECT_EQ(second->seen.size(), 0u);
    player->setVolume(2);
    EXPECT_EQ(first->seen.size(), 1u);
    EXPECT_FALSE(kvo::isObserved(player.get()));
}

TEST(KeyValueObservingTest, RemovingAnUnknownObservationRaises) {
    auto player = Player::alloc();
    auto o = Observer::alloc();
    std::string reason = tn_test::raisedReason(rt::NSRangeException, [&] { kvo::removeObserverForKeyPath(player.get(), o.get(), "volume"_ns); });
    EXPECT_NE(reason.find("for the key path \"volume\" from <Player 0x"), std::string::npos) << reason;
    EXPECT_NE(reason.find("because it is not registered as an observer."), std::string::npos) << reason;
    kvo::addObserverForKeyPath(player.get(), o.get(), "volume"_ns, 0, &contextMark);
    // A context that differs from the registered one does not match, so this removal raises too.
    tn_test::raisedReason(rt::NSRangeException, [&] { kvo::removeObserverForKeyPath(player.get(), o.get(), "volume"_ns, nullptr); });
    kvo::removeObserverForKeyPath(player.get(), o.get(), "volume"_ns, &contextMark);
}

TEST(KeyValueObservingTest, DottedKeyPathsFollowTheObjectsOnTheWay) {
    auto player = Player::alloc();
    auto a = Song::alloc();
    a->title_ = NSString::with("A");
    player->song_ = a;
    auto o = Observer::alloc();
    kvo::addObserverForKeyPath(player.get(), o.get(), "song.title"_ns, NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld,
                               nullptr);
    a->setTitle("A2"_ns);
    ASSERT_EQ(o->seen.size(), 1u);
    EXPECT_EQ(o->seen[0].keyPath, "song.title");
    // The notification names the observed player and the full dotted path, not the song whose
    // title changed.
    EXPECT_EQ(o->seen[0].object, player.get());
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeOldKey), "A");
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeNewKey), "A2");
    auto b = Song::alloc();
    b->title_ = NSString::with("B");
    player->setSong(b.get());
    ASSERT_EQ(o->seen.size(), 2u);
    EXPECT_EQ(text(o->seen[1].change.get(), NSKeyValueChangeOldKey), "A2");
    EXPECT_EQ(text(o->seen[1].change.get(), NSKeyValueChangeNewKey), "B");
    // The replaced song is no longer observed, so its change is not heard.
    a->setTitle("ignored"_ns);
    EXPECT_EQ(o->seen.size(), 2u);
    b->setTitle("B2"_ns);
    EXPECT_EQ(o->seen.size(), 3u);
    player->setSong(nullptr);
    ASSERT_EQ(o->seen.size(), 4u);
    // A nil song leaves the end of the path nil, reported as <null>.
    EXPECT_EQ(text(o->seen[3].change.get(), NSKeyValueChangeNewKey), "<null>");
    kvo::removeObserverForKeyPath(player.get(), o.get(), "song.title"_ns);
    // Removing the path also stops observing the song at its end.
    EXPECT_FALSE(kvo::isObserved(b.get()));
}

TEST(KeyValueObservingTest, ObserversMadeAtRunTimeAndGoneObservers) {
    blockCalls = 0;
    rt::Class* cls = rt::Class::allocateClassPair(NSObject::staticClass(), "KVORuntimeObserver");
    ASSERT_TRUE(cls);
    cls->addMethod(kvo::observeValueForKeyPathSel, reinterpret_cast<rt::IMP>(&countingObserve), kvo::observeValueForKeyPathSel.types());
    rt::Class::registerClassPair(cls);
    auto player = Player::alloc();
    {
        rt::Ref<NSObject> observer = cls->createInstance();
        kvo::addObserverForKeyPath(player.get(), observer.get(), "volume"_ns, 0, nullptr);
        player->setVolume(4);
        EXPECT_EQ(blockCalls, 1);
        kvo::removeObserverForKeyPath(player.get(), observer.get(), "volume"_ns);
    }
    // Disposed only after its one instance is released and the observation removed.
    rt::Class::disposeClassPair(cls);
    // An observer that went away without removing itself is skipped, not called.
    {
        auto gone = Observer::alloc();
        kvo::addObserverForKeyPath(player.get(), gone.get(), "volume"_ns, 0, nullptr);
    }
    player->setVolume(5);
    // The root class refuses notifications it was not written for.
    auto plain = NSObject::alloc();
    kvo::addObserverForKeyPath(player.get(), plain.get(), "volume"_ns, 0, nullptr);
    std::string reason = tn_test::raisedReason(rt::NSInternalInconsistencyException, [&] { player->setVolume(6); });
    EXPECT_NE(reason.find("An -observeValueForKeyPath:ofObject:change:context: message was received but not handled."),
              std::string::npos);
    // The plain object stays registered after raising, so it must be removed before later changes.
    kvo::removeObserverForKeyPath(player.get(), plain.get(), "volume"_ns);
}

TEST(KeyValueObservingTest, AClassNamesTheKeyPathsAffectingAKey) {
    auto paths = [](rt::Class* cls, const char* key) {
        std::vector<std::string> out;
        rt::Ref<NSSet> paths = kvo::keyPathsForValuesAffectingValueForKey(cls, NSString::with(key).get());
        // The set has no order, so the names are sorted before comparing.
        for (NSObject* p : *paths) out.push_back(static_cast<NSString*>(p)->utf8());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_TRUE(paths(NSObject::staticClass(), "summary").empty());
    EXPECT_TRUE(paths(Player::staticClass(), "volume").empty());
    EXPECT_EQ(paths(NowPlaying::staticClass(), "summary"), (std::vector<std::string>{"song.title", "volume"}));
    // LoudPlaying's answer is NowPlaying's set plus its own key.
    EXPECT_EQ(paths(LoudPlaying::staticClass(), "summary"), (std::vector<std::string>{"isLoud", "song.title", "volume"}));
}

TEST(KeyValueObservingTest, ChangesOfAffectingKeyPathsAreChangesOfTheKey) {
    auto player = NowPlaying::alloc();
    auto first = Song::alloc();
    first->title_ = "A"_ns;
    player->song_ = first;
    auto o = Observer::alloc();
    kvo::addObserverForKeyPath(player.get(), o.get(), "summary"_ns, NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld,
                               &contextMark);
    player->setVolume(5);
    ASSERT_EQ(o->seen.size(), 1u);
    EXPECT_EQ(o->seen[0].keyPath, "summary");
    EXPECT_EQ(o->seen[0].object, player.get());
    EXPECT_EQ(o->seen[0].context, &contextMark);
    // The old value is the summary computed before the change, here title "A" at volume 0.
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeOldKey), "A@0");
    EXPECT_EQ(text(o->seen[0].change.get(), NSKeyValueChangeNewKey), "A@5");

    // The affecting path is followed to the song that takes the old one's place.
    auto second = Song::alloc();
    player->setSong(second.get());
    ASSERT_EQ(o->seen.size(), 2u);
    // second has no title yet, so the summary shows "-".
    EXPECT_EQ(text(o->seen[1].change.get(), NSKeyValueChangeNewKey), "-@5");
    second->setTitle("B"_ns);
    ASSERT_EQ(o->seen.size(), 3u);
    EXPECT_EQ(text(o->seen[2].change.get(), NSKeyValueChangeNewKey), "B@5");
    first->setTitle("not followed any more"_ns);
    EXPECT_EQ(o->seen.size(), 3u);

    // Removal without a context matches the observation added with contextMark.
    kvo::removeObserverForKeyPath(player.get(), o.get(), "summary"_ns);
    player->setVolume(6);
    second->setTitle("C"_ns);
    EXPECT_EQ(o->seen.size(), 3u);
    EXPECT_FALSE(kvo::isObserved(player.get()));
    // Removing the observation also removes the one held on the song it followed for the dependent
    // key.
    EXPECT_FALSE(kvo::isObserved(second.get()));
}

TEST(KeyValueObservingTest, ADependentKeyFurtherAlongAPathAndKeysThatDependOnEachOther) {
    auto head = NowPlaying::alloc();
    auto o = Observer::alloc();
    kvo::addObserverForKeyPath(head.get(), o.get(), "next.summary"_ns, NSKeyValueObservingOptionNew, nullptr);
    auto next = NowPlaying::alloc();
    head->setNext(next.get());
    // Attaching next is itself a change of next.summary.
    ASSERT_EQ(o->seen.size(), 1u);
    // Reaches the observer as next.summary, because summary depends on volume.
    next->setVolume(7);
    ASSERT_EQ(o->seen.size(), 2u);
    EXPECT_EQ(o->seen[1].keyPath, "next.summary");
    EXPECT_EQ(text(o->seen[1].change.get(), NSKeyValueChangeNewKey), "-@7");
    head->setNext(nullptr);
    next->setVolume(8);
    // Detaching gives the third notification; next's own change after that is not heard.
    EXPECT_EQ(o->seen.size(), 3u);
    kvo::removeObserverForKeyPath(head.get(), o.get(), "next.summary"_ns);
    EXPECT_FALSE(kvo::isObserved(next.get()));

    // loopA depends on loopB and loopB on loopA: observing one ends, and a change of the other is
    // heard once.
    auto loop = NowPlaying::alloc();
    auto l = Observer::alloc();
    // No options, so the change dictionaries carry no old or new values.
    kvo::addObserverForKeyPath(loop.get(), l.get(), "loopA"_ns, 0, nullptr);
    // loopB has no setter, so the change is announced by hand.
    kvo::willChangeValueForKey(loop.get(), "loopB"_ns);
    kvo::didChangeValueForKey(loop.get(), "loopB"_ns);
    EXPECT_EQ(l->seen.size(), 1u);
    kvo::removeObserverForKeyPath(loop.get(), l.get(), "loopA"_ns);
    EXPECT_FALSE(kvo::isObserved(loop.get()));
}

TEST(KeyValueObservingTest, AnObjectOnThePathFreedByItsHoldersSetterTakesItsDependentKeysAlong) {
    auto head = NowPlaying::alloc();
    auto song = Song::alloc();
    // Made first, so that it does not take the freed object's memory.
    auto other = NowPlaying::alloc();
    auto o = Observer::alloc();
    kvo::addObserverForKeyPath(head.get(), o.get(), "next.summary"_ns, NSKeyValueObservingOptionNew, nullptr);
    // Shows whether the object on the path has been freed.
    rt::Weak<NowPlaying> gone;
    {
        auto next = NowPlaying::alloc();
        next->song_ = song;
        // Once the block ends, head holds the only reference to next.
        head->setNext(next.get());
        gone = next;
    }
    ASSERT_EQ(o->seen.size(), 1u);
    // Heard through next.summary, because summary depends on song.title.
    song->setTitle("A"_ns);
    ASSERT_EQ(o->seen.size(), 2u);

    // The head held the only reference: its setter frees the object between the two announcements.
    head->setNext(nullptr);
    ASSERT_TRUE(gone.expired());
    // The setter's change is still announced once, though the object was freed during it.
    ASSERT_EQ(o->seen.size(), 3u);
    song->setTitle("B"_ns);
    EXPECT_EQ(o->seen.size(), 3u);
    EXPECT_FALSE(kvo::isObserved(song.get()));

    // Detaching that level again touches nothing of the freed object.
    head->setNext(other.get());
    head->setNext(nullptr);
    // Attaching and detaching other each announce one change, bringing the count from 3 to 5.
    EXPECT_EQ(o->seen.size(), 5u);
    kvo::removeObserverForKeyPath(head.get(), o.get(), "next.summary"_ns);
    EXPECT_FALSE(kvo::isObserved(head.get()));
    EXPECT_FALSE(kvo::isObserved(other.get()));
}
