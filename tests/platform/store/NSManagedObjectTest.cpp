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

#include <functional>
#include <string>
#include <vector>

using namespace store_test;
namespace kvo = NSKeyValueObserving;

namespace {

// Notes each key path it hears, with the new value.
class StoreKeyObserver : public NSObject {
    TN_DECLARE_CLASS(StoreKeyObserver, NSObject)
public:
    // Records "keyPath=value", or "keyPath=absent" when the change holds no new value, as happens
    // for observers added with options 0.
    void observe(NSString* keyPath, NSObject*, NSDictionary* change, void*) {
        NSObject* value = change->objectForKey(NSKeyValueChangeNewKey);
        heard.push_back(keyPath->utf8() + "=" + (value ? value->description() : "absent"));
    }
    // Entries in arrival order; the tests compare the whole list or its size.
    std::vector<std::string> heard;
};

class NSManagedObjectTest : public StoreContextFixture {};

}  // namespace

// Registers observe under the key-value observing callback selector, so notifications reach it.
TN_DEFINE_CLASS(StoreKeyObserver) { b.method<&StoreKeyObserver::observe>(kvo::observeValueForKeyPathSel); }

TEST_F(NSManagedObjectTest, SettingTellsTheKeysObserversAndThePrimitiveFormTellsNoOne) {
    auto track = insert(context.get(), "1");
    ASSERT_TRUE(context->save(nullptr));
    auto o = StoreKeyObserver::alloc();
    // Both observers use NSKeyValueObservingOptionNew, so each entry carries the new value.
    kvo::addObserverForKeyPath(track.get(), o.get(), "order"_ns, NSKeyValueObservingOptionNew, nullptr);
    kvo::addObserverForKeyPath(track.get(), o.get(), "title"_ns, NSKeyValueObservingOptionNew, nullptr);

    track->setValueForKey(NSNumber::numberWithInt(4).get(), "order");
    // Both the object's own setter and the free key-value coding setter notify.
    NSKeyValueCoding::setValueForKey(track.get(), str("Four").get(), "title");
    EXPECT_EQ(o->heard, (std::vector<std::string>{"order=4", "title=Four"}));

    // The primitive setters bypass notification, so heard stays at two entries.
    track->setPrimitiveValueForKey(NSNumber::numberWithInt(9).get(), "order");
    track->setPrimitiveValueForKey(str("Nine").get(), "title");
    EXPECT_EQ(o->heard.size(), 2u);
    EXPECT_EQ(rt::as<NSNumber>(track->primitiveValueForKey("order"))->intValue(), 9);
    // valueForKey returns what the primitive setter stored, so "Nine" shows through the normal
    // getter.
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
    // The refused set above raised before it changed or notified anything; this valid set is heard
    // normally as order=5.
    track->setValueForKey(NSNumber::numberWithInt(5).get(), "order");
    EXPECT_EQ(o->heard.back(), "order=5");
    // The primitive setter also raises on an unknown key.
    EXPECT_THROW(track->setPrimitiveValueForKey(nullptr, "nope"), rt::Exception);

    // Both observers are removed before the test ends and the observer object is released.
    kvo::removeObserverForKeyPath(track.get(), o.get(), "order"_ns);
    kvo::removeObserverForKeyPath(track.get(), o.get(), "title"_ns);
}

TEST_F(NSManagedObjectTest, TheMutableSetOfAToManyRelationshipEditsTheRelationship) {
    auto note = insert(context.get(), "n", "Note");
    auto a = insert(context.get(), "a");
    auto b = insert(context.get(), "b");
    rt::Ref<NSManagedObjectMutableSet> tracks = note->mutableSetValueForKey("tracks");
    auto o = StoreKeyObserver::alloc();
    // Added with options 0, so entries read "absent". a's "note" is observed too, but b's is not.
    kvo::addObserverForKeyPath(note.get(), o.get(), "tracks"_ns, 0, nullptr);
    kvo::addObserverForKeyPath(a.get(), o.get(), "note"_ns, 0, nullptr);

    EXPECT_EQ(tracks->count(), 0u);
    tracks->addObject(a.get());
    tracks->addObject(b.get());
    EXPECT_EQ(tracks->count(), 2u);
    EXPECT_TRUE(tracks->containsObject(b.get()));
    EXPECT_EQ(a->valueForKey("note").get(), note.get());
    EXPECT_EQ(rt::as<NSSet>(note->valueForKey("tracks"))->count(), 2u);
    // Adding a posted a's "note" notice, then the note's "tracks" notice. Adding b posted only the
    // "tracks" notice, since b is not observed.
    EXPECT_EQ(o->heard, (std::vector<std::string>{"note=absent", "tracks=absent", "tracks=absent"}));
    // An edit that adds nothing changes nothing and tells no one.
    tracks->addObject(a.get());
    tracks->unionSet(NSSet::with({b.get()}).get());
    // Re-adding a and the union with b, already a member, posted nothing.
    EXPECT_EQ(o->heard.size(), 3u);

    tracks->removeObject(a.get());
    // Removing from the set clears the inverse to-one.
    EXPECT_FALSE(a->valueForKey("note"));
    EXPECT_FALSE(tracks->containsObject(a.get()));
    // The relationship set another way shows in the set at once.
    a->setValueForKey(note.get(), "note");
    // Setting a's note from the other side puts a back in the set, because the set is a live view
    // of the relationship.
    EXPECT_EQ(tracks->count(), 2u);
    ASSERT_TRUE(context->save(nullptr));

    // Objects of another entity have no place for the relationship's other side: refused, and
    // nothing changes.
    auto otherNote = insert(context.get(), "m", "Note");
    // otherNote is a Note, not a Track. Adding it, setting tracks with it, or adding nullptr all
    // raise, and the count and otherNote stay unchanged.
    EXPECT_THROW(tracks->addObject(otherNote.get()), rt::Exception);
    EXPECT_THROW(note->setValueForKey(NSSet::with({a.get(), otherNote.get()}).get(), "tracks"), rt::Exception);
    EXPECT_THROW(tracks->addObject(nullptr), rt::Exception);
    EXPECT_EQ(tracks->count(), 2u);
    EXPECT_FALSE(otherNote->valueForKey("text"));

    // A copy stands still while the relationship changes.
    rt::Ref<NSSet> before = rt::static_ref_cast<NSSet>(tracks->copy());
    // The copy is a snapshot: the edits below leave its count at 2.
    EXPECT_EQ(before->count(), 2u);
    EXPECT_EQ(tracks->allObjects()->count(), 2u);
    EXPECT_NE(tracks->description().find("Track"), std::string::npos);
    // minusSet clears a's note, as removeObject did.
    tracks->minusSet(NSSet::with({a.get()}).get());
    EXPECT_FALSE(a->valueForKey("note"));
    EXPECT_EQ(before->count(), 2u);
    auto c = insert(context.get(), "c");
    // a rejoins and c joins, so b, a and c make three.
    tracks->unionSet(NSSet::with({a.get(), c.get()}).get());
    EXPECT_EQ(tracks->count(), 3u);
    EXPECT_EQ(c->valueForKey("note").get(), note.get());

    tracks->removeAllObjects();
    EXPECT_EQ(tracks->count(), 0u);
    EXPECT_FALSE(b->valueForKey("note"));
    EXPECT_FALSE(c->valueForKey("note"));
    const size_t heard = o->heard.size();
    // Clearing an empty set posts nothing, and neither does removing a non-member.
    tracks->removeAllObjects();
    tracks->removeObject(a.get());
    EXPECT_EQ(o->heard.size(), heard);
    // mutableSetValueForKey works only for to-many relationships. An attribute and a to-one
    // relationship both raise.
    EXPECT_THROW(note->mutableSetValueForKey("text"), rt::Exception);
    EXPECT_THROW(a->mutableSetValueForKey("note"), rt::Exception);

    kvo::removeObserverForKeyPath(note.get(), o.get(), "tracks"_ns);
    kvo::removeObserverForKeyPath(a.get(), o.get(), "note"_ns);
}

TEST_F(NSManagedObjectTest, KeysThatAreNoPropertyGoToTheClassesAccessorsThenRaise) {
    auto track = insert(context.get(), "1");
    // Every object answers "description" through its class.
    EXPECT_TRUE(rt::as<NSString>(NSKeyValueCoding::valueForKey(track.get(), "description")));
    // A key that is not a property falls through to the class's own methods. "nope" matches none,
    // so the call must raise.
    try {
        NSKeyValueCoding::valueForKey(track.get(), "nope");
        ADD_FAILURE() << "no exception";
    } catch (const rt::Exception& e) {
        // The unknown-key exception names the entity and the key in its reason.
        EXPECT_EQ(e.name(), NSKeyValueCoding::NSUnknownKeyException);
        EXPECT_NE(e.reason().find("the entity Track is not key value coding-compliant for the key \"nope\""), std::string::npos);
    }
    // Setting an unknown key raises too.
    EXPECT_THROW(NSKeyValueCoding::setValueForKey(track.get(), str("x").get(), "nope"), rt::Exception);
}

TEST_F(NSManagedObjectTest, AToManyEditWithAnObjectOfAnotherContextIsRefusedWhole) {
    auto note = insert(context.get(), "n", "Note");
    auto a = insert(context.get(), "a");
    auto b = insert(context.get(), "b");
    // Starting state: note holds a and b, and they are saved, so no object has pending changes.
    note->mutableSetValueForKey("tracks")->unionSet(NSSet::with({a.get(), b.get()}).get());
    ASSERT_TRUE(context->save(nullptr));
    auto c = insert(context.get(), "c");
    auto other = contextFor(coordinator.get());
    auto foreign = insert(other.get(), "x");
    NSEntityDescription* trackEntity = NSEntityDescription::entityForNameInManagedObjectContext("Track", context.get());
    // A Track object created with no context.
    auto unplaced = NSManagedObject::objectForEntity(trackEntity)->initWithEntityInsertIntoManagedObjectContext(trackEntity, nullptr);

    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    // Each edit mixes an object of another context, or of none, with valid ones. Every edit must
    // raise and leave the relationship exactly as saved. In the array case c comes before foreign,
    // so a partial edit would already have linked c; c staying unlinked shows nothing was applied.
    const std::vector<Case> cases = {
        {"a set that drops the members", [&] { note->setValueForKey(NSSet::with({foreign.get()}).get(), "tracks"); }},
        {"an array whose other object joins first",
         [&] { note->setValueForKey(NSArray::with({a.get(), b.get(), c.get(), foreign.get()}).get(), "tracks"); }},
        {"an object of no context", [&] { note->setValueForKey(NSArray::with({c.get(), unplaced.get()}).get(), "tracks"); }},
        {"the mutable set's union", [&] { note->mutableSetValueForKey("tracks")->unionSet(NSSet::with({c.get(), foreign.get()}).get()); }},
        {"the mutable set's add", [&] { note->mutableSetValueForKey("tracks")->addObject(foreign.get()); }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_THROW(t.edit(), rt::Exception);
        rt::Ref<NSSet> tracks = rt::static_ref_cast<NSSet>(note->valueForKey("tracks"));
        EXPECT_EQ(tracks->count(), 2u);
        EXPECT_TRUE(tracks->containsObject(a.get()) && tracks->containsObject(b.get()));
        EXPECT_EQ(a->valueForKey("note").get(), note.get());
        EXPECT_EQ(b->valueForKey("note").get(), note.get());
        // A refused edit leaves no object with pending changes.
        EXPECT_FALSE(a->hasChanges() || b->hasChanges() || note->hasChanges());
        EXPECT_FALSE(c->valueForKey("note"));
        EXPECT_FALSE(foreign->valueForKey("note"));
    }
}
