/*
 * Tests the managed-object context against a store whose table is also counted directly through
 * SQLite. The tests check that values round-trip, that typed criteria and sorting give the same
 * result on unsaved objects and on stored rows, and that bad criteria or bad values raise. Most
 * tests insert and save through the fixture's context, then read through a second context from
 * contextFor, so the result comes from the store and not from memory. Other tests cover fetches
 * that see pending changes, one object per row in a context, save notifications, merging a
 * worker's saves on the main loop, deletion, reset, relationship nullification, thread confinement
 * and per-property last-writer-wins. fetch and uids turn a criteria into a list of uids in sort
 * order.
 */
#include "StoreTestModel.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableString.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSFetchRequest.h"
#include "support/RunLoopTesting.h"

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace store_test;
using store::Criteria;
using store::Value;

namespace {

// Two uid values shaped like SQL text. The criteria cases expect them to match only as literal
// strings, and rowCount later confirms that the table still holds all five rows.
const char* const kQuoteInjection = "1' OR '1'='1";
const char* const kDropInjection = "4\"); DROP TABLE \"Track\"; --";

// One fixture row. A null title or an unset flag is written as nil, so criteria can tell nil apart
// from NO and from an empty string.
struct Row {
    const char* uid;
    const char* title;
    int order;
    std::optional<bool> isCached;  // nullopt: not set
};

// The orders are 3, 1, 2, 5, 4. Sorting by order therefore gives "2", "3", "1", the drop string,
// then the quote string, which is the base of every expected list below.
const Row kRows[] = {
    {"1", "One", 3, true},
    {"2", "Two", 1, false},
    {"3", nullptr, 2, std::nullopt},
    {kQuoteInjection, "x", 5, false},
    {kDropInjection, "y", 4, false},
};

void insertRows(NSManagedObjectContext* context) {
    for (const Row& r : kRows) {
        auto o = insert(context, r.uid);
        // A null title stores nil, not an empty string.
        o->setValueForKey(r.title ? str(r.title).get() : nullptr, "title");
        o->setValueForKey(NSNumber::numberWithInt(r.order).get(), "order");
        // An unset flag is stored as nil, not as NO.
        o->setValueForKey(r.isCached ? NSNumber::numberWithBool(*r.isCached).get() : nullptr, "isCached");
    }
}

// Builds and runs a fetch with the given criteria and sort key on the named entity. A failed fetch
// is reported with its error text and the null result is still returned; uids turns a null result
// into an empty list.
rt::Ref<NSArray> fetch(NSManagedObjectContext* context, const Criteria& criteria, const std::string& sortKey = "order",
                       const char* entity = "Track") {
    auto request = NSFetchRequest::fetchRequestWithEntity(NSEntityDescription::entityForNameInManagedObjectContext(entity, context));
    request->setCriteria(criteria);
    request->setSortKey(sortKey);
    rt::Ref<NSError> error;
    auto result = context->executeFetchRequest(request.get(), &error);
    EXPECT_TRUE(result) << (error ? error->description() : std::string());
    return result;
}

std::vector<std::string> uids(const NSArray* objects) {
    std::vector<std::string> out;
    if (!objects) return out;
    // Each element is cast to a managed object, and its uid is read through valueForKey and
    // converted with text.
    for (NSObject* o : *objects) out.push_back(text(static_cast<NSManagedObject*>(o)->valueForKey("uid")));
    return out;
}

// Counts rows straight from the database file, opened read-only, without going through any
// context. It returns -1 if the prepare or the first step fails.
int64_t rowCount(const std::string& path, const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    // The table name is double-quoted as an SQL identifier.
    std::string sql = std::string("SELECT COUNT(*) FROM \"") + table + "\"";
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

class NSManagedObjectContextTest : public StoreContextFixture {};

TEST_F(NSManagedObjectContextTest, NewObjectsStartWithNoAndZeroAndRoundTripEveryType) {
    auto o = insert(context.get(), "7");
    // A new object reads NO for the flag, compared by pointer with the boolean number
    // numberWithBool returns, and 0 for numbers, but nil for text.
    EXPECT_EQ(o->valueForKey("isCached").get(), NSNumber::numberWithBool(false).get());
    EXPECT_EQ(rt::as<NSNumber>(o->valueForKey("order"))->longLongValue(), 0);
    EXPECT_EQ(rt::as<NSNumber>(o->valueForKey("score"))->doubleValue(), 0.0);
    EXPECT_FALSE(o->valueForKey("title"));

    auto title = NSMutableString::stringWithString(str("Ночь & день").get());
    o->setValueForKey(title.get(), "title");
    title->appendString(str("!").get());  // the stored value is a copy
    // 70000 does not fit in 16 bits, so it comes back as static_cast<short>(70000), which is 70000
    // - 65536 = 4464.
    o->setValueForKey(NSNumber::numberWithLongLong(70000).get(), "age");  // kept at 16 bits
    // 2^40 needs more than 32 bits and is expected back unchanged.
    o->setValueForKey(NSNumber::numberWithLongLong(1LL << 40).get(), "size");
    o->setValueForKey(NSNumber::numberWithDouble(2.5).get(), "score");
    o->setValueForKey(NSNumber::numberWithInt(1).get(), "isCached");
    rt::Ref<NSError> error;
    ASSERT_TRUE(context->save(&error));

    // A second context reads from the store, so the values checked below survived the save and
    // were not only held in memory.
    auto other = contextFor(coordinator.get());
    auto found = fetch(other.get(), Criteria().equals("uid", "7"));
    ASSERT_EQ(found->count(), 1u);
    auto* r = static_cast<NSManagedObject*>(found->objectAtIndex(0));
    // The object in the other context is a different instance for the same row.
    EXPECT_NE(r, o.get());
    EXPECT_EQ(text(r->valueForKey("title")), "Ночь & день");
    EXPECT_EQ(rt::as<NSNumber>(r->valueForKey("age"))->longLongValue(), static_cast<short>(70000));
    EXPECT_EQ(rt::as<NSNumber>(r->valueForKey("size"))->longLongValue(), 1LL << 40);
    EXPECT_EQ(rt::as<NSNumber>(r->valueForKey("score"))->doubleValue(), 2.5);
    EXPECT_EQ(r->valueForKey("isCached").get(), NSNumber::numberWithBool(true).get());
    // The free key-value coding function reaches the same attribute as the object's own
    // valueForKey.
    EXPECT_EQ(text(NSKeyValueCoding::valueForKey(r, "title")), "Ночь & день");
}

TEST_F(NSManagedObjectContextTest, TypedCriteriaMatchTheSameStoredAndUnsaved) {
    struct Case {
        const char* name;
        Criteria criteria;
        std::vector<std::string> expected;
    };
    // Each case lists uids in the order fetch sorts them by "order". For example,
    // greaterThan("order", 2) keeps orders 3, 4 and 5, giving "1", the drop string, then the quote
    // string.
    const std::vector<Case> cases = {
        {"every row by order", Criteria(), {"2", "3", "1", kDropInjection, kQuoteInjection}},
        {"YES", Criteria().equals("isCached", Value::yes()), {"1"}},
        {"NO is not NULL", Criteria().equals("isCached", Value::no()), {"2", kDropInjection, kQuoteInjection}},
        {"NULL is not NO", Criteria().equals("isCached", Value::null()), {"3"}},
        {"nil text", Criteria().equals("title", nullptr), {"3"}},
        {"text", Criteria().equals("uid", "1"), {"1"}},
        {"text is exact", Criteria().equals("title", "one"), {}},
        {"quote stays a literal", Criteria().equals("uid", kQuoteInjection), {kQuoteInjection}},
        {"statement stays a literal", Criteria().equals("uid", kDropInjection), {kDropInjection}},
        {"comment stays a literal", Criteria().equals("uid", "' OR 1=1 --"), {}},
        {"number", Criteria().equals("order", 2), {"3"}},
        {"IN", Criteria().in("uid", {"1", "2", "nope", kQuoteInjection}), {"2", "1", kQuoteInjection}},
        {"empty IN", Criteria().in("uid", {}), {}},
        {"greater than", Criteria().greaterThan("order", 2), {"1", kDropInjection, kQuoteInjection}},
        {"AND", Criteria().equals("isCached", Value::no()).greaterThan("order", 1), {kDropInjection, kQuoteInjection}},
        {"from runtime values",
         Criteria().equals("isCached", Value::of(NSNumber::numberWithBool(true).get())).equals("uid", Value::of(str("1").get())),
         {"1"}},
    };
    insertRows(context.get());
    // First pass: the rows exist only in the context, so matching runs on unsaved objects.
    for (const Case& c : cases)
        EXPECT_EQ(uids(fetch(context.get(), c.criteria).get()), c.expected) << "unsaved " << c.name;
    ASSERT_TRUE(context->save(nullptr));
    auto stored = contextFor(coordinator.get());
    // Second pass: a new context reads the saved store. The same lists must come back, and the
    // criteria's description is printed on failure.
    for (const Case& c : cases)
        EXPECT_EQ(uids(fetch(stored.get(), c.criteria).get()), c.expected) << c.name << ": " << c.criteria.description();
    // Five rows remain, so neither injection string changed the table.
    EXPECT_EQ(rowCount(storePath(), "Track"), 5);
}

TEST_F(NSManagedObjectContextTest, TextSortsTheSameStoredAndUnsaved) {
    // Code point order: a supplementary character after the last characters of the BMP.
    const char* titles[] = {"b", "\xEF\xBC\xA1", "\xF0\x9F\x98\x80", "", nullptr, "a"};
    // n numbers the objects, so uid "4" has the null title and uid "3" has the empty title.
    int n = 0;
    for (const char* t : titles) {
        auto o = insert(context.get(), std::to_string(n++).c_str());
        o->setValueForKey(t ? str(t).get() : nullptr, "title");
    }
    // Nil sorts first, then the empty string, then "a" and "b", then the three-byte title, and
    // last the four-byte title.
    const std::vector<std::string> expected = {"4", "3", "5", "0", "1", "2"};
    EXPECT_EQ(uids(fetch(context.get(), Criteria(), "title").get()), expected);
    ASSERT_TRUE(context->save(nullptr));
    auto stored = contextFor(coordinator.get());
    auto sorted = fetch(stored.get(), Criteria(), "title");
    EXPECT_EQ(uids(sorted.get()), expected);
    // Index 1 holds the empty title, so the store kept "" apart from nil.
    EXPECT_EQ(text(static_cast<NSManagedObject*>(sorted->objectAtIndex(1))->valueForKey("title")), "");
    EXPECT_EQ(text(static_cast<NSManagedObject*>(sorted->objectAtIndex(5))->valueForKey("title")), "\xF0\x9F\x98\x80");
}

TEST_F(NSManagedObjectContextTest, CriteriaThatDoNotFitTheEntityRaise) {
    // Each criteria asks Track for something it cannot compare this way. Building the list does
    // not raise; the fetch is where each one raises.
    const std::vector<std::pair<const char*, Criteria>> cases = {
        {"unknown attribute", Criteria().equals("nope", "1")},
        {"a relationship", Criteria().equals("note", nullptr)},
        {"text for a flag", Criteria().equals("isCached", "YES")},
        {"number for text", Criteria().equals("uid", 1)},
        {"greater than text", Criteria().greaterThan("uid", "1")},
        {"NULL in a list", Criteria().in("uid", {nullptr})},
    };
    for (const auto& [name, criteria] : cases)
        EXPECT_THROW(fetch(context.get(), criteria), rt::Exception) << name;
    // An unknown sort key raises too.
    EXPECT_THROW(fetch(context.get(), Criteria(), "nope"), rt::Exception);
    EXPECT_THROW(fetch(context.get(), Criteria(), "order", "Item"), rt::Exception);  // abstract
    // Value::of refuses an array, so a collection cannot become a criteria value.
    EXPECT_THROW(Value::of(NSArray::array().get()), rt::Exception);
}

TEST_F(NSManagedObjectContextTest, FetchesSeePendingInsertsUpdatesAndDeletes) {
    insertRows(context.get());
    ASSERT_TRUE(context->save(nullptr));
    auto all = fetch(context.get(), Criteria());
    // Sorted by order after the save: "2" (order 1), "3" (order 2), then "1" (order 3).
    auto* two = static_cast<NSManagedObject*>(all->objectAtIndex(0));
    auto* three = static_cast<NSManagedObject*>(all->objectAtIndex(1));
    auto* one = static_cast<NSManagedObject*>(all->objectAtIndex(2));
    ASSERT_EQ(text(two->valueForKey("uid")), "2");

    two->setValueForKey(NSNumber::numberWithBool(true).get(), "isCached");  // starts matching
    two->setValueForKey(NSNumber::numberWithInt(10).get(), "order");        // moves to the end
    one->setValueForKey(NSNumber::numberWithBool(false).get(), "isCached");  // stops matching
    context->deleteObject(three);
    auto fresh = insert(context.get(), "9");
    fresh->setValueForKey(NSNumber::numberWithBool(true).get(), "isCached");
    fresh->setValueForKey(NSNumber::numberWithInt(0).get(), "order");

    // Pending edits are seen: "9" at order 0 and "2" at order 10 match, while "1" no longer does.
    EXPECT_EQ(uids(fetch(context.get(), Criteria().equals("isCached", true)).get()), (std::vector<std::string>{"9", "2"}));
    // "3" is left out although its deletion is unsaved, and "2" now sorts last at order 10.
    EXPECT_EQ(uids(fetch(context.get(), Criteria()).get()),
              (std::vector<std::string>{"9", "1", kDropInjection, kQuoteInjection, "2"}));
    // The only row with an unset flag was "3", which is deleted, so nothing matches.
    EXPECT_EQ(uids(fetch(context.get(), Criteria().equals("isCached", Value::null())).get()), std::vector<std::string>{});
    // Another context sees only what was saved.
    auto other = contextFor(coordinator.get());
    // The other context still sees the saved flags, where only "1" was YES.
    EXPECT_EQ(uids(fetch(other.get(), Criteria().equals("isCached", true)).get()), std::vector<std::string>{"1"});
}

TEST_F(NSManagedObjectContextTest, OneObjectPerRowInAContext) {
    insertRows(context.get());
    ASSERT_TRUE(context->save(nullptr));
    auto other = contextFor(coordinator.get());
    auto a = fetch(other.get(), Criteria().equals("uid", "1"));
    // order > 2 yields "1" first, the same row as the query above.
    auto b = fetch(other.get(), Criteria().greaterThan("order", 2));
    ASSERT_EQ(a->count(), 1u);
    // Two fetches of one row in one context give the same instance, and both lookups by object ID
    // return it too.
    EXPECT_EQ(a->objectAtIndex(0), b->objectAtIndex(0));
    auto* object = static_cast<NSManagedObject*>(a->objectAtIndex(0));
    EXPECT_EQ(other->existingObjectWithID(object->objectID(), nullptr).get(), object);
    EXPECT_EQ(other->objectRegisteredForID(object->objectID()), object);
    // The same row in another context is another object with an equal identity.
    auto mine = fetch(context.get(), Criteria().equals("uid", "1"));
    EXPECT_NE(mine->objectAtIndex(0), object);
    EXPECT_TRUE(static_cast<NSManagedObject*>(mine->objectAtIndex(0))->objectID()->isEqual(object->objectID()));
}

TEST_F(NSManagedObjectContextTest, SavePostsIdentitiesAndWritesNothingWithoutChanges) {
    std::vector<rt::Ref<NSNotification>> seen;
    // The observer only hears notifications whose object is this context.
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        NSManagedObjectContextDidSaveNotification, context.get(), nullptr,
        [&](NSNotification* n) { seen.push_back(n); });

    EXPECT_FALSE(context->hasChanges());
    // A save with nothing to save succeeds and posts no notification.
    EXPECT_TRUE(context->save(nullptr));
    EXPECT_TRUE(seen.empty());

    auto a = insert(context.get(), "a");
    auto b = insert(context.get(), "b");
    EXPECT_TRUE(context->hasChanges());
    ASSERT_TRUE(context->save(nullptr));
    ASSERT_EQ(seen.size(), 1u);
    // The inserted set holds object IDs, one for each new object.
    auto* inserted = rt::as<NSSet>(seen[0]->userInfo()->objectForKey(NSInsertedObjectIDsKey.get()));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->count(), 2u);
    EXPECT_TRUE(inserted->containsObject(a->objectID()));

    a->setValueForKey(str("a").get(), "uid");  // the same value is no change
    EXPECT_FALSE(context->hasChanges());
    a->setValueForKey(str("t").get(), "title");
    context->deleteObject(b.get());
    ASSERT_TRUE(context->save(nullptr));
    ASSERT_EQ(seen.size(), 2u);
    auto* info = seen[1]->userInfo();
    EXPECT_TRUE(rt::as<NSSet>(info->objectForKey(NSUpdatedObjectIDsKey.get()))->containsObject(a->objectID()));
    EXPECT_TRUE(rt::as<NSSet>(info->objectForKey(NSDeletedObjectIDsKey.get()))->containsObject(b->objectID()));
    // For a save that only updated and deleted, the inserted set is present but empty.
    EXPECT_EQ(rt::as<NSSet>(info->objectForKey(NSInsertedObjectIDsKey.get()))->count(), 0u);
    // The block captures seen by reference, so the observer must not outlive this test.
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

TEST_F(NSManagedObjectContextTest, AWorkerSaveIsMergedIntoTheMainContext) {
    // Makes this context the one that receives merges from other contexts' saves; the checks after
    // the worker depend on it.
    coordinator->setMainQueueContext(context.get());
    insertRows(context.get());
    ASSERT_TRUE(context->save(nullptr));
    // Sorted by order, "2" (order 1) comes before "1" (order 3).
    auto shown = fetch(context.get(), Criteria().in("uid", {"1", "2"}));
    rt::Ref<NSManagedObject> two(static_cast<NSManagedObject*>(shown->objectAtIndex(0)));
    rt::Ref<NSManagedObject> one(static_cast<NSManagedObject*>(shown->objectAtIndex(1)));
    rt::Ref<NSManagedObjectID> oneID(one->objectID());
    rt::Ref<NSManagedObjectID> twoID(two->objectID());
    // An unsaved change of the main context survives the merge.
    two->setValueForKey(str("mine").get(), "title");

    // The block can be called from the worker's saves, so the vector is guarded by a mutex.
    std::mutex lock;
    std::vector<rt::Ref<NSNotification>> saves;
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        NSManagedObjectContextDidSaveNotification, nullptr, nullptr, [&](NSNotification* n) {
            std::lock_guard hold(lock);
            saves.push_back(n);
        });
    std::thread worker([&] {
        // The worker makes its own context and looks objects up by ID, because the main context's
        // objects may only be used on the main thread.
        auto mine = contextFor(coordinator.get());
        rt::Ref<NSManagedObject> w1 = mine->existingObjectWithID(oneID.get(), nullptr);
        rt::Ref<NSManagedObject> w2 = mine->existingObjectWithID(twoID.get(), nullptr);
        w1->setValueForKey(str("Renamed").get(), "title");
        w2->setValueForKey(NSNumber::numberWithInt(42).get(), "order");
        // Two separate saves, first updating both rows and then deleting "1", so two notifications
        // follow.
        EXPECT_TRUE(mine->save(nullptr));
        mine->deleteObject(w1.get());
        EXPECT_TRUE(mine->save(nullptr));
    });
    worker.join();
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());

    // The merge reaches the main context through the main run loop, so the test runs that loop
    // until the deleted object is gone.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return one->isGone(); }));
    // A gone object reads nil for every key.
    EXPECT_FALSE(one->valueForKey("uid"));
    EXPECT_FALSE(one->valueForKey("title"));
    one->setValueForKey(str("ignored").get(), "title");  // touching a deleted object is harmless
    EXPECT_FALSE(one->valueForKey("title"));
    // The worker's change to the order arrived, while the main context's own unsaved title stayed.
    EXPECT_EQ(rt::as<NSNumber>(two->valueForKey("order"))->intValue(), 42);
    EXPECT_EQ(text(two->valueForKey("title")), "mine");
    // The unsaved title is still a pending change after the merge.
    EXPECT_TRUE(context->hasChanges());
    // The same saves merged again (as an observer of the notification would) change nothing.
    ASSERT_EQ(saves.size(), 2u);
    // Merging both notifications again changes nothing: the title stays "mine" and "1" stays gone.
    for (auto& n : saves) context->mergeChangesFromContextDidSaveNotification(n.get());
    EXPECT_EQ(text(two->valueForKey("title")), "mine");
    EXPECT_EQ(uids(fetch(context.get(), Criteria().in("uid", {"1", "2"})).get()), std::vector<std::string>{"2"});
}

TEST_F(NSManagedObjectContextTest, DeletedObjectsReadNilAndIgnoreChanges) {
    auto o = insert(context.get(), "d");
    ASSERT_TRUE(context->save(nullptr));
    context->deleteObject(o.get());
    // After deleteObject, before any save, the object is marked deleted and already reads nil.
    EXPECT_TRUE(o->isDeleted());
    EXPECT_FALSE(o->valueForKey("uid"));
    // A set on a deleted object is ignored, and deleting it a second time is allowed.
    o->setValueForKey(str("x").get(), "title");
    context->deleteObject(o.get());
    ASSERT_TRUE(context->save(nullptr));
    // After the save the object is gone and detached from its context. A further deleteObject does
    // not throw.
    EXPECT_TRUE(o->isGone());
    EXPECT_FALSE(o->managedObjectContext());
    EXPECT_NO_THROW(context->deleteObject(o.get()));
    // The row was removed from the table.
    EXPECT_EQ(rowCount(storePath(), "Track"), 0);
    // A new object deleted before any save never reaches the store.
    auto fresh = insert(context.get(), "n");
    context->deleteObject(fresh.get());
    // An insert undone by a delete before saving leaves no pending change.
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(NSManagedObjectContextTest, ResetDropsChangesAndLeavesObjectsReadable) {
    auto kept = insert(context.get(), "k");
    ASSERT_TRUE(context->save(nullptr));
    kept->setValueForKey(str("unsaved").get(), "title");
    auto dropped = insert(context.get(), "new");
    // reset throws away the unsaved title and the unsaved insert.
    context->reset();
    EXPECT_FALSE(context->hasChanges());
    // Objects stay readable after reset: kept shows its saved uid and a nil title, and dropped
    // still shows its uid. kept no longer has a context.
    EXPECT_EQ(text(kept->valueForKey("uid")), "k");
    EXPECT_FALSE(kept->valueForKey("title"));
    EXPECT_EQ(text(dropped->valueForKey("uid")), "new");
    EXPECT_FALSE(kept->managedObjectContext());
    // The save writes nothing new, so only the earlier row of "k" is in the table.
    EXPECT_TRUE(context->save(nullptr));
    EXPECT_EQ(rowCount(storePath(), "Track"), 1);
    auto again = fetch(context.get(), Criteria());
    ASSERT_EQ(again->count(), 1u);
    // A fetch after reset yields a new instance for the row instead of the detached one.
    EXPECT_NE(again->objectAtIndex(0), kept.get());
}

TEST_F(NSManagedObjectContextTest, DeletingTheOneSideNullifiesTheOthers) {
    NSEntityDescription* noteEntity = NSEntityDescription::entityForNameInManagedObjectContext("Note", context.get());
    auto note = NSManagedObject::objectForEntity(noteEntity)->initWithEntityInsertIntoManagedObjectContext(noteEntity, context.get());
    note->setValueForKey(str("words").get(), "text");
    auto a = insert(context.get(), "a");
    auto b = insert(context.get(), "b");
    a->setValueForKey(note.get(), "note");
    // Setting the to-many side also sets each track's note; b, read back from another context
    // below, has this note.
    note->setValueForKey(NSSet::with({a.get(), b.get()}).get(), "tracks");
    EXPECT_EQ(rt::as<NSSet>(note->valueForKey("tracks"))->count(), 2u);
    ASSERT_TRUE(context->save(nullptr));

    auto other = contextFor(coordinator.get());
    auto found = fetch(other.get(), Criteria().equals("uid", "b"));
    auto* otherB = static_cast<NSManagedObject*>(found->objectAtIndex(0));
    auto otherNote = otherB->valueForKey("note");
    ASSERT_TRUE(otherNote);
    EXPECT_EQ(text(static_cast<NSManagedObject*>(otherNote.get())->valueForKey("text")), "words");

    // Deleting the note clears a's note at once, before any save.
    context->deleteObject(note.get());
    EXPECT_FALSE(a->valueForKey("note"));
    ASSERT_TRUE(context->save(nullptr));
    auto fresh = contextFor(coordinator.get());
    auto tracks = fetch(fresh.get(), Criteria());
    // After the save, no stored track refers to the note.
    for (NSObject* o : *tracks) EXPECT_FALSE(static_cast<NSManagedObject*>(o)->valueForKey("note"));
    // The to-one relationship takes only a managed object of this context. A string and an object
    // from the other context both raise.
    EXPECT_THROW(a->setValueForKey(str("not an object").get(), "note"), rt::Exception);
    EXPECT_THROW(a->setValueForKey(otherB, "note"), rt::Exception);
}

TEST_F(NSManagedObjectContextTest, WrongValuesAndUnknownKeysRaise) {
    auto o = insert(context.get(), "w");
    // Each attribute checks the type of its value. A number for text, text for a number and NSNull
    // for text all raise, and so do unknown keys by either route.
    EXPECT_THROW(o->setValueForKey(NSNumber::numberWithInt(1).get(), "uid"), rt::Exception);
    EXPECT_THROW(o->setValueForKey(str("1").get(), "order"), rt::Exception);
    EXPECT_THROW(o->setValueForKey(NSNull::null(), "title"), rt::Exception);
    EXPECT_THROW(o->valueForKey("nope"), rt::Exception);
    EXPECT_THROW(NSKeyValueCoding::valueForKey(o.get(), "nope"), rt::Exception);
}

TEST_F(NSManagedObjectContextTest, AContextBelongsToOneThread) {
    auto o = insert(context.get(), "t");
    bool raised = false, objectRaised = false;
    // Both the context and an object it owns raise when used from another thread. The flags are
    // read only after join.
    std::thread([&] {
        try {
            context->hasChanges();
        } catch (const rt::Exception&) {
            raised = true;
        }
        try {
            o->valueForKey("uid");
        } catch (const rt::Exception&) {
            objectRaised = true;
        }
    }).join();
    EXPECT_TRUE(raised);
    EXPECT_TRUE(objectRaised);
}

TEST_F(NSManagedObjectContextTest, TheLastWriterWinsPropertyByProperty) {
    // The row is saved once, then two more contexts each fetch their own instance of it.
    auto o = insert(context.get(), "s");
    ASSERT_TRUE(context->save(nullptr));
    auto first = contextFor(coordinator.get());
    auto second = contextFor(coordinator.get());
    auto* a = static_cast<NSManagedObject*>(fetch(first.get(), Criteria())->objectAtIndex(0));
    auto* b = static_cast<NSManagedObject*>(fetch(second.get(), Criteria())->objectAtIndex(0));
    // first changes the title and the order; second changes only the title.
    a->setValueForKey(str("first").get(), "title");
    a->setValueForKey(NSNumber::numberWithInt(1).get(), "order");
    b->setValueForKey(str("second").get(), "title");
    ASSERT_TRUE(first->save(nullptr));
    // second saves after first. Only the title it changed is overwritten, so first's order of 1
    // survives.
    ASSERT_TRUE(second->save(nullptr));
    auto* read = static_cast<NSManagedObject*>(fetch(context.get(), Criteria())->objectAtIndex(0));
    // The fixture context still has o registered for this row, so the fetch returns that same
    // instance, showing both saves.
    EXPECT_EQ(read, o.get());
    EXPECT_EQ(text(read->valueForKey("title")), "second");
    EXPECT_EQ(rt::as<NSNumber>(read->valueForKey("order"))->intValue(), 1);
}

}  // namespace
