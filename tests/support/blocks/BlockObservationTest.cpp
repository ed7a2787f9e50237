/*
 * Tests the block-based key-value observation helpers against BLTestTrack, whose setters announce
 * each change by hand. There are four task shapes: the object alone, plus the key path, plus the
 * change dictionary, or both, and the shape required follows from the options and from the number
 * of key paths. Registrations are keyed by key path and identifier. They can be removed one key
 * path at a time, by identifier across all key paths, or all at once, and every test ends by
 * checking the track is no longer observed. Invalid arguments and duplicate pairs raise
 * NSInternalInconsistencyException with a fixed reason.
 */
#include "support/blocks/BlockObservation.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Raises.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kvo = NSKeyValueObserving;

namespace {

using tn_test::raisedReason;

class BLTestTrack : public NSObject {
    TN_DECLARE_CLASS(BLTestTrack, NSObject)
public:
    NSInteger volume() { return volume_; }
    void setVolume(NSInteger v) {
        // The assignment sits between willChange and didChange, the pair that marks one observed
        // change.
        kvo::willChangeValueForKey(this, "volume"_ns);
        volume_ = v;
        kvo::didChangeValueForKey(this, "volume"_ns);
    }
    NSString* title() { return title_.get(); }
    void setTitle(NSString* t) {
        kvo::willChangeValueForKey(this, "title"_ns);
        title_ = t;
        kvo::didChangeValueForKey(this, "title"_ns);
    }
    NSInteger volume_ = 0;
    rt::Ref<NSString> title_;
};

// One recorded task call; fields the task shape does not supply stay empty.
struct Call {
    NSObject* object;
    std::string keyPath;
    std::string newValue;
};

// Gives "absent" when there is no change dictionary or it lacks the new value, as with options 0.
std::string newValueOf(NSDictionary* change) {
    NSObject* v = change ? change->objectForKey(NSKeyValueChangeNewKey) : nullptr;
    return v ? v->description() : "absent";
}

// Builds the key-path array that the several-path calls take.
rt::Ref<NSArray> paths(std::initializer_list<const char*> names) {
    auto out = NSMutableArray::array();
    for (const char* n : names) out->addObject(NSString::with(n).get());
    return out;
}

}  // namespace

TN_DEFINE_CLASS(BLTestTrack) {
    b.method<&BLTestTrack::volume>(rt::Sel<NSInteger()>("volume"));
    b.method<&BLTestTrack::setVolume>(rt::Sel<void(NSInteger)>("setVolume:"));
    b.method<&BLTestTrack::title>(rt::Sel<NSString*()>("title"));
    b.method<&BLTestTrack::setTitle>(rt::Sel<void(NSString*)>("setTitle:"));
}

TEST(BlockObservationTest, FourCallShapes) {
    auto track = BLTestTrack::alloc();
    std::vector<Call> calls;
    auto one = BlockObservation::addObserverForKeyPathTask(
        track.get(), "volume"_ns,
        rt::makeBlock<BlockObservation::ObjectTask>([&](NSObject* o) { calls.push_back({o, "", ""}); }).get());
    auto several = BlockObservation::addObserverForKeyPathsTask(
        track.get(), paths({"volume", "title"}).get(),
        rt::makeBlock<BlockObservation::ObjectKeyPathTask>([&](NSObject* o, NSString* k) { calls.push_back({o, k->utf8(), ""}); }).get());
    auto oneWithChange = BlockObservation::addObserverForKeyPathOptionsTask(
        track.get(), "volume"_ns, NSKeyValueObservingOptionNew,
        rt::makeBlock<BlockObservation::ObjectChangeTask>([&](NSObject* o, NSDictionary* c) { calls.push_back({o, "", newValueOf(c)}); }).get());
    auto severalWithChange = BlockObservation::addObserverForKeyPathsOptionsTask(
        track.get(), paths({"volume", "title"}).get(), NSKeyValueObservingOptionNew,
        rt::makeBlock<BlockObservation::ObjectKeyPathChangeTask>([&](NSObject* o, NSString* k, NSDictionary* c) {
            calls.push_back({o, k->utf8(), newValueOf(c)});
        }).get());
    // Each add returns its generated identifier, which the test pins to 36 characters.
    for (auto* id : {one.get(), several.get(), oneWithChange.get(), severalWithChange.get()}) EXPECT_EQ(id->length(), 36u);

    // Tasks run in registration order: one, several, oneWithChange, severalWithChange. So calls[0]
    // has no key path, calls[1] has "volume", calls[2] has new value "7", and calls[3] has both.
    track->setVolume(7);
    ASSERT_EQ(calls.size(), 4u);
    for (const Call& c : calls) EXPECT_EQ(c.object, track.get());
    EXPECT_EQ(calls[0].keyPath, "");
    EXPECT_EQ(calls[1].keyPath, "volume");
    EXPECT_EQ(calls[2].newValue, "7");
    EXPECT_EQ(calls[3].keyPath, "volume");
    EXPECT_EQ(calls[3].newValue, "7");

    calls.clear();
    // Only the two registrations covering "title" fire: several records the key path, and
    // severalWithChange records "Song 2".
    track->setTitle(NSString::with("Song 2").get());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].keyPath, "title");
    EXPECT_EQ(calls[1].newValue, "Song 2");

    BlockObservation::removeAllBlockObservers(track.get());
    calls.clear();
    track->setVolume(8);
    // A nil title is a change too, yet nothing fires once every block observer is gone.
    track->setTitle(nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(kvo::isObserved(track.get()));
}

TEST(BlockObservationTest, IdentifiersMatchExactly) {
    auto track = BLTestTrack::alloc();
    int first = 0, eleventh = 0;
    BlockObservation::addObserverForKeyPathIdentifierOptionsTask(
        track.get(), "volume"_ns, "1"_ns, 0, rt::makeBlock<BlockObservation::ObjectTask>([&](NSObject*) { ++first; }).get());
    BlockObservation::addObserverForKeyPathIdentifierOptionsTask(
        track.get(), "volume"_ns, "11"_ns, 0, rt::makeBlock<BlockObservation::ObjectTask>([&](NSObject*) { ++eleventh; }).get());
    // Two distinct identifiers on one key path: one change runs both tasks once.
    track->setVolume(1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(eleventh, 1);

    // "volume_11" ends with "1", but only the observer registered under "1" goes.
    BlockObservation::removeObserversWithIdentifier(track.get(), "1"_ns);
    track->setVolume(2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(eleventh, 2);

    BlockObservation::removeObserverForKeyPathIdentifier(track.get(), "volume"_ns, "11"_ns);
    // Both registrations are gone, so the change runs neither task and the track is left
    // unobserved.
    track->setVolume(3);
    EXPECT_EQ(eleventh, 2);
    EXPECT_FALSE(kvo::isObserved(track.get()));
}

TEST(BlockObservationTest, OneIdentifierOverSeveralKeyPaths) {
    auto track = BLTestTrack::alloc();
    int calls = 0;
    // A single identifier covers both key paths, with a task that receives the key path.
    BlockObservation::addObserverForKeyPathsIdentifierOptionsTask(
        track.get(), paths({"volume", "title"}).get(), "token"_ns, 0,
        rt::makeBlock<BlockObservation::ObjectKeyPathTask>([&](NSObject*, NSString*) { ++calls; }).get());
    // One key path of the registration can go alone.
    BlockObservation::removeObserverForKeyPathIdentifier(track.get(), "title"_ns, "token"_ns);
    track->setTitle("x"_ns);
    track->setVolume(4);
    // The title change fires nothing because its path was removed; the volume change gives the
    // single call.
    EXPECT_EQ(calls, 1);
    BlockObservation::removeObserversWithIdentifier(track.get(), "token"_ns);
    track->setVolume(5);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(kvo::isObserved(track.get()));

    // Removing what was never registered does nothing.
    EXPECT_NO_THROW(BlockObservation::removeObserverForKeyPathIdentifier(track.get(), "volume"_ns, "never"_ns));
    // Neither removal call raises for an identifier that has no registration.
    EXPECT_NO_THROW(BlockObservation::removeObserversWithIdentifier(track.get(), "never"_ns));
}

TEST(BlockObservationTest, InvalidRegistrationsFail) {
    auto track = BLTestTrack::alloc();
    auto task = rt::makeBlock<BlockObservation::ObjectTask>([](NSObject*) {});
    auto inconsistency = [](auto&& call) { return raisedReason(rt::NSInternalInconsistencyException, call); };
    // Each argument precondition fails with "Invalid parameter not satisfying: " and the condition
    // text.
    EXPECT_EQ(inconsistency([&] {
                  BlockObservation::addObserverForKeyPathsIdentifierOptionsTask(track.get(), NSArray::array().get(), "a"_ns, 0, task.get());
              }),
              "Invalid parameter not satisfying: keyPaths.count");
    EXPECT_EQ(inconsistency([&] {
                  BlockObservation::addObserverForKeyPathIdentifierOptionsTask(track.get(), "volume"_ns, ""_ns, 0, task.get());
              }),
              "Invalid parameter not satisfying: identifier.length");
    EXPECT_EQ(inconsistency([&] { BlockObservation::addObserverForKeyPathTask(track.get(), "volume"_ns, nullptr); }),
              "Invalid parameter not satisfying: task");
    EXPECT_EQ(inconsistency([&] { BlockObservation::removeObserverForKeyPathIdentifier(track.get(), ""_ns, "a"_ns); }),
              "Invalid parameter not satisfying: keyPath.length");
    EXPECT_EQ(inconsistency([&] { BlockObservation::removeObserversWithIdentifier(track.get(), nullptr); }),
              "Invalid parameter not satisfying: token");
    // A task of another shape than the options and key paths call for.
    EXPECT_EQ(inconsistency([&] {
                  // NSKeyValueObservingOptionNew on a single key path requires an
                  // object-and-change task, so the one-object ObjectTask signature is refused.
                  BlockObservation::addObserverForKeyPathOptionsTask(track.get(), "volume"_ns, NSKeyValueObservingOptionNew, task.get());
              }),
              "A task of type v@?@ cannot be called as v@?@@");

    // The same pair twice is refused and the first registration stays whole.
    int calls = 0;
    BlockObservation::addObserverForKeyPathIdentifierOptionsTask(
        track.get(), "volume"_ns, "dup"_ns, 0, rt::makeBlock<BlockObservation::ObjectTask>([&](NSObject*) { ++calls; }).get());
    EXPECT_EQ(inconsistency([&] {
                  // The same key path and identifier a second time raise.
                  BlockObservation::addObserverForKeyPathIdentifierOptionsTask(track.get(), "volume"_ns, "dup"_ns, 0, task.get());
              }),
              "An observer for the key path volume and the identifier dup is already registered");
    track->setVolume(9);
    // The refused duplicate left the first task in place, so it still runs exactly once.
    EXPECT_EQ(calls, 1);
    BlockObservation::removeObserverForKeyPathIdentifier(track.get(), "volume"_ns, "dup"_ns);
    EXPECT_FALSE(kvo::isObserved(track.get()));
}

TEST(BlockObservationTest, RegistrationsFromSeveralThreads) {
    auto track = BLTestTrack::alloc();
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread registers a distinct identifier on the same key path, so all four
        // registrations must survive running at the same time.
        threads.emplace_back([&, t] {
            auto id = NSString::with("thread" + std::to_string(t));
            BlockObservation::addObserverForKeyPathIdentifierOptionsTask(
                track.get(), "volume"_ns, id.get(), 0, rt::makeBlock<BlockObservation::ObjectTask>([&](NSObject*) { ++calls; }).get());
        });
    }
    for (auto& t : threads) t.join();
    track->setVolume(1);
    // After the joins, one change runs all four tasks; the counter is atomic because the threads
    // capture it.
    EXPECT_EQ(calls.load(), 4);
    BlockObservation::removeAllBlockObservers(track.get());
    EXPECT_FALSE(kvo::isObserved(track.get()));
}
