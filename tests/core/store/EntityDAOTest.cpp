/*
 * Checks EntityDAO against the fixture's store. It covers what finders return when nothing
 * matches, how results are ordered, how entities are chosen by class or by name, and that deleting
 * leaves saving to the caller. It also checks that AsyncEntityDAO reports each call to its
 * delegate before that call returns. `make` creates an object through a DAO and sets its uid, and
 * `uids` turns a result array into uid strings in result order, with "<nil>" for objects whose uid
 * is unset.
 */
#include "core/store/CoreStoreFixture.h"

#include "core/model/Album.h"
#include "core/model/SocialAccount.h"
#include "core/model/Song.h"
#include "core/store/AsyncEntityDAO.h"
#include "core/store/EntityDAO.h"
#include "platform/foundation/NSArray.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"

#include <thread>

namespace {

class EntityDAOTest : public tn_test::CoreStoreFixture {
protected:
    static rt::Ref<NSManagedObject> make(EntityDAO* dao, const char* uid) {
        rt::Ref<NSManagedObject> o = dao->createOne();
        o->setValueForKey(str(uid).get(), "uid");
        return o;
    }
    static std::vector<std::string> uids(const NSArray* objects) {
        std::vector<std::string> out;
        // A nil array gives an empty list, so a finder that found nothing compares equal to an
        // empty vector.
        if (objects)
            for (NSObject* o : *objects) {
                rt::Ref<NSObject> uid = static_cast<NSManagedObject*>(o)->valueForKey("uid");
                out.push_back(uid ? uid->description() : "<nil>");
            }
        return out;
    }
};

TEST_F(EntityDAOTest, FindersAnswerNilForNone) {
    auto dao = EntityDAO::alloc()->initWithEntityName("Song");
    EXPECT_FALSE(dao->findAll());
    EXPECT_FALSE(dao->findOneWithUID(str("1").get()));
    EXPECT_FALSE(dao->findAllWithUIDArray(NSArray::with({"1", "2"}).get()));
    // Each finder answers nil rather than an empty array when nothing matches, even when given an
    // empty uid array.
    EXPECT_FALSE(dao->findAllWithUIDArray(NSArray::array().get()));
    EXPECT_FALSE(dao->findAllWithCriteria(store::Criteria().equals("isTemp", store::Value::yes())));

    make(dao.get(), "1");
    make(dao.get(), "2");
    rt::Ref<NSManagedObject> unnamed = dao->createOne();
    // The uid "9" matches nothing and is skipped. The result does not follow the order the uids
    // were asked in: asking for 2, 1, 9 gives 1, 2.
    EXPECT_EQ(uids(dao->findAllWithUIDArray(NSArray::with({"2", "1", "9"}).get()).get()),
              (std::vector<std::string>{"1", "2"}));
    // nil looks for the object whose uid is not set.
    EXPECT_EQ(dao->findOneWithUID(nullptr).get(), unnamed.get());
}

TEST_F(EntityDAOTest, SortsByOrderOnlyWhenTheEntityHasIt) {
    auto songs = EntityDAO::alloc()->initWithEntityName("Song");
    for (auto [uid, order] : {std::pair{"a", 3}, {"b", 1}, {"c", 2}})
        make(songs.get(), uid)->setValueForKey(NSNumber::numberWithInt(order).get(), "order");
    // Song has an order attribute, so findAll sorts by it: a=3, b=1, c=2 gives b, c, a. An
    // explicit sort key of uid gives a, b, c instead.
    EXPECT_EQ(uids(songs->findAll().get()), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(uids(songs->findAllWithCriteriaSortKey(store::Criteria(), "uid").get()),
              (std::vector<std::string>{"a", "b", "c"}));

    auto albums = EntityDAO::alloc()->initWithEntityName("Album");
    make(albums.get(), "z");
    make(albums.get(), "y");
    // Album is not sorted by order, and its two objects come back as z then y, the order they were
    // made in.
    EXPECT_EQ(uids(albums->findAllWithCriteria(store::Criteria()).get()), (std::vector<std::string>{"z", "y"}));
    EXPECT_EQ(uids(albums->findAllWithPredicate(store::Criteria().equals("uid", "y")).get()),
              std::vector<std::string>{"y"});
}

TEST_F(EntityDAOTest, EntitiesByClassAndByName) {
    // The SocialAccount class maps to the entity named "Account". Asking for the entity by the
    // class's own name throws, because no entity has that name.
    EXPECT_EQ(EntityDAO::alloc()->initWithEntityClass(SocialAccount::staticClass())->entityName(), "Account");
    EXPECT_EQ(EntityDAO::alloc()->initWithEntityClass(Song::staticClass())->entityName(), "Song");
    EXPECT_EQ(SocialAccount::dao()->entityDescription()->managedObjectClass(), SocialAccount::staticClass());
    EXPECT_THROW(EntityDAO::alloc()->initWithEntityName("SocialAccount"), rt::Exception);
    EXPECT_TRUE(rt::as<Song>(Song::dao()->createOne()));
}

TEST_F(EntityDAOTest, DeletingDoesNotSave) {
    auto dao = EntityDAO::alloc()->initWithEntityName("Album");
    make(dao.get(), "1");
    make(dao.get(), "2");
    make(dao.get(), "3");
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    // Deleting a missing uid does nothing. Deletions change only this thread's context, so a
    // worker thread still sees all three saved albums until the main thread saves.
    dao->deleteOneWithUID(str("2").get());
    dao->deleteOneWithUID(str("nope").get());
    EXPECT_EQ(uids(dao->findAll().get()), (std::vector<std::string>{"1", "3"}));
    std::thread([] {
        auto mine = EntityDAO::alloc()->initWithEntityName("Album");
        EXPECT_EQ(mine->findAll()->count(), 3u);
    }).join();
    dao->deleteAll();
    EXPECT_FALSE(dao->findAll());
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    std::thread([] { EXPECT_FALSE(EntityDAO::alloc()->initWithEntityName("Album")->findAll()); }).join();
}

// Keeps what AsyncEntityDAO reports.
class DAOResults : public NSObject {
    TN_DECLARE_CLASS(DAOResults, NSObject)
public:
    // Stores each reported result in the order it arrives.
    void asyncDAODidFinishedWithResult(AsyncEntityDAO*, AsyncEntityDAOResult* result) { results.push_back(result); }
    std::vector<rt::Ref<AsyncEntityDAOResult>> results;
};

// Declares conformance to the delegate protocol and binds its selector to the member function, so
// the DAO's call reaches `results`.
TN_DEFINE_CLASS(DAOResults) {
    b.adopt(AsyncEntityDAODelegate::protocol());
    b.method<&DAOResults::asyncDAODidFinishedWithResult>(AsyncEntityDAODelegate::asyncDAODidFinishedWithResult);
}

TEST_F(EntityDAOTest, TheDelegateWrapperReportsAtOnce) {
    auto delegate = DAOResults::alloc();
    auto dao = AsyncEntityDAO::alloc()->initWithEntityNameAndDelegate("Song", delegate.get());
    EXPECT_EQ(dao->entityName(), "Song");
    dao->createOne();
    // The result is already there when createOne returns, which shows reporting is synchronous.
    ASSERT_EQ(delegate->results.size(), 1u);
    auto* made = rt::as<Song>(delegate->results[0]->data());
    ASSERT_TRUE(made);
    made->setUid(str("5").get());
    dao->findOneWithUID(str("5").get());
    dao->deleteAll();
    dao->findAll();
    ASSERT_EQ(delegate->results.size(), 4u);
    // The four results follow the four calls. The lookup returns the song just made, deleteAll
    // reports operation 1 with success, and findAll after it reports nil data.
    EXPECT_EQ(delegate->results[1]->data(), made);
    EXPECT_EQ(delegate->results[2]->operation(), 1);
    EXPECT_TRUE(delegate->results[2]->isSuccessed());
    EXPECT_FALSE(delegate->results[3]->data());
}

}  // namespace
