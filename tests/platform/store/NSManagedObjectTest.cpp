// Change notices, primitive values and the mutable set of a to-many relationship.
#include "StoreTestModel.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSFetchRequest.h"
#include "platform/store/NSManagedObjectMutableSet.h"

#include <string>
#include <vector>

using namespace store_test;
namespace kvo = NSKeyValueObserving;

namespace {

// Notes each key path it hears, with the new value.
class StoreKeyObserver : public NSObject {
    TN_DECLARE_CLASS(StoreKeyObserver, NSObject)
public:
    void observe(NSString* keyPath, NSObject*, NSDictionary* change, void*) {
        NSObject* value = change->objectForKey(NSKeyValueChangeNewKey);
        heard.push_back(keyPath->utf8() + "=" + (value ? value->description() : "absent"));
    }
    std::vector<std::string> heard;
};

class NSManagedObjectTest : public StoreContextFixture {};

}  // namespace

TN_DEFINE_CLASS(StoreKeyObserver) { b.method<&StoreKeyObserver::observe>(kvo::observeValueForKeyPathSel); }

TEST_F(NSManagedObjectTest, SettingTellsTheKeysObserversAndThePrimitiveFormTellsNoOne) {
    auto track = insert(context.get(), "1");
    ASSERT_TRUE(context->save(nullptr));
    auto o = StoreKeyObserver::alloc();
    kvo::addObserverForKeyPath(track.get(), o.get(), "order"_ns, NSKeyValueObservingOptionNew, nullptr);
    kvo::addObserverForKeyPath(track.get(), o.get(), "title"_ns, NSKeyValueObservingOptionNew, nullptr);

    track->setValueForKey(NSNumber::numberWithInt(4).get(), "order");
    NSKeyValueCoding::setValueForKey(track.get(), str("Four").get(), "title");
    EXPECT_EQ(o->heard, (std::vector<std::string>{"order=4", "title=Four"}));

    track->setPrimitiveValueForKey(NSNumber::numberWithInt(9).get(), "order");
    track->setPrimitiveValueForKey(str("Nine").get(), "title");
    EXPECT_EQ(o->heard.size(), 2u);
    EXPECT_EQ(rt::as<NSNumber>(track->primitiveValueForKey("order"))->intValue(), 9);
    EXPECT_EQ(text(track->valueForKey("title")), "Nine");
    // A primitive change is a change all the same: the save writes it.
    EXPECT_TRUE(track->isUpdated());
    ASSERT_TRUE(context->save(nullptr));
    auto fresh = contextFor(coordinator.get());
    auto request = NSFetchRequest::fetchRequestWithEntity(NSEntityDescription::entityForNameInManagedObjectContext("Track", fresh.get()));
    rt::Ref<NSArray> stored = fresh->executeFetchRequest(request.get(), nullptr);
    ASSERT_TRUE(stored && stored->count() == 1);
    auto* reread = static_cast<NSManagedObject*>(stored->objectAtIndex(0));
    EXPECT_EQ(rt::as<NSNumber>(reread->valueForKey("order"))->intValue(), 9);
    EXPECT_EQ(text(reread->valueForKey("title")), "Nine");

    // A refused value changes nothing, and the observers are left in order.
    EXPECT_THROW(track->setValueForKey(str("not a number").get(), "order"), rt::Exception);
    track->setValueForKey(NSNumber::numberWithInt(5).get(), "order");
    EXPECT_EQ(o->heard.back(), "order=5");
    EXPECT_THROW(track->setPrimitiveValueForKey(nullptr, "nope"), rt::Exception);

    kvo::removeObserverForKeyPath(track.get(), o.get(), "order"_ns);
    kvo::removeObserverForKeyPath(track.get(), o.get(), "title"_ns);
}

TEST_F(NSManagedObjectTest, TheMutableSetOfAToManyRelationshipEditsTheRelationship) {
    auto note = insert(context.get(), "n", "Note");
    auto a = insert(context.get(), "a");
    auto b = insert(context.get(), "b");
    rt::Ref<NSManagedObjectMutableSet> tracks = note->mutableSetValueForKey("tracks");
    auto o = StoreKeyObserver::alloc();
    kvo::addObserverForKeyPath(note.get(), o.get(), "tracks"_ns, 0, nullptr);
    kvo::addObserverForKeyPath(a.get(), o.get(), "note"_ns, 0, nullptr);

    EXPECT_EQ(tracks->count(), 0u);
    tracks->addObject(a.get());
    tracks->addObject(b.get());
    EXPECT_EQ(tracks->count(), 2u);
    EXPECT_TRUE(tracks->containsObject(b.get()));
    EXPECT_EQ(a->valueForKey("note").get(), note.get());
    EXPECT_EQ(rt::as<NSSet>(note->valueForKey("tracks"))->count(), 2u);
    EXPECT_EQ(o->heard, (std::vector<std::string>{"note=absent", "tracks=absent", "tracks=absent"}));
    // An edit that adds nothing changes nothing and tells no one.
    tracks->addObject(a.get());
    tracks->unionSet(NSSet::with({b.get()}).get());
    EXPECT_EQ(o->heard.size(), 3u);

    tracks->removeObject(a.get());
    EXPECT_FALSE(a->valueForKey("note"));
    EXPECT_FALSE(tracks->containsObject(a.get()));
    // The relationship set another way shows in the set at once.
    a->setValueForKey(note.get(), "note");
    EXPECT_EQ(tracks->count(), 2u);
    ASSERT_TRUE(context->save(nullptr));

    // Objects of another entity have no place for the relationship's other side: refused, and
    // nothing changes.
    auto otherNote = insert(context.get(), "m", "Note");
    EXPECT_THROW(tracks->addObject(otherNote.get()), rt::Exception);
    EXPECT_THROW(note->setValueForKey(NSSet::with({a.get(), otherNote.get()}).get(), "tracks"), rt::Exception);
    EXPECT_THROW(tracks->addObject(nullptr), rt::Exception);
    EXPECT_EQ(tracks->count(), 2u);
    EXPECT_FALSE(otherNote->valueForKey("text"));

    // A copy stands still while the relationship changes.
    rt::Ref<NSSet> before = rt::static_ref_cast<NSSet>(tracks->copy());
    EXPECT_EQ(before->count(), 2u);
    EXPECT_EQ(tracks->allObjects()->count(), 2u);
    EXPECT_NE(tracks->description().find("Track"), std::string::npos);
    tracks->minusSet(NSSet::with({a.get()}).get());
    EXPECT_FALSE(a->valueForKey("note"));
    EXPECT_EQ(before->count(), 2u);
    auto c = insert(context.get(), "c");
    tracks->unionSet(NSSet::with({a.get(), c.get()}).get());
    EXPECT_EQ(tracks->count(), 3u);
    EXPECT_EQ(c->valueForKey("note").get(), note.get());

    tracks->removeAllObjects();
    EXPECT_EQ(tracks->count(), 0u);
    EXPECT_FALSE(b->valueForKey("note"));
    EXPECT_FALSE(c->valueForKey("note"));
    const size_t heard = o->heard.size();
    tracks->removeAllObjects();
    tracks->removeObject(a.get());
    EXPECT_EQ(o->heard.size(), heard);
    EXPECT_THROW(note->mutableSetValueForKey("text"), rt::Exception);
    EXPECT_THROW(a->mutableSetValueForKey("note"), rt::Exception);

    kvo::removeObserverForKeyPath(note.get(), o.get(), "tracks"_ns);
    kvo::removeObserverForKeyPath(a.get(), o.get(), "note"_ns);
}

TEST_F(NSManagedObjectTest, KeysThatAreNoPropertyGoToTheClassesAccessorsThenRaise) {
    auto track = insert(context.get(), "1");
    // Every object answers "description" through its class.
    EXPECT_TRUE(rt::as<NSString>(NSKeyValueCoding::valueForKey(track.get(), "description")));
    try {
        NSKeyValueCoding::valueForKey(track.get(), "nope");
        ADD_FAILURE() << "no exception";
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), NSKeyValueCoding::NSUnknownKeyException);
        EXPECT_NE(e.reason().find("the entity Track is not key value coding-compliant for the key \"nope\""), std::string::npos);
    }
    EXPECT_THROW(NSKeyValueCoding::setValueForKey(track.get(), str("x").get(), "nope"), rt::Exception);
}
