/*
 * Sets up the post-sign-in queue's two tasks and does the profile task's work. That work fetches
 * the user's profile, reads the first user element, and writes it into a SocialAccount row found
 * by its uid or newly made. The profile task is added before the song synchronisation task, and
 * both take the queue as their data source.
 */
#include "core/vk/VKInitializationQueue.h"

#include "core/model/SocialAccount.h"
#include "core/store/CoreDataStack.h"
#include "core/store/EntityDAO.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKSongsSyncTask.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(VKInitializationQueue) {}

rt::Ref<VKInitializationQueue> VKInitializationQueue::init() {
    // createTasks runs only when the base init succeeded; a failed base init returns nil with no
    // tasks added.
    if (!SimpleTaskQueue::init()) return nullptr;
    createTasks();
    return rt::Ref<VKInitializationQueue>(this);
}

void VKInitializationQueue::createTasks() {
    rt::Ref<AsyncBlockTask> profile =
        AsyncBlockTask::taskWithName(NSLocalizedString(kProfileNameKey, "")->utf8(), &VKInitializationQueue::loadProfile);
    profile->setDataSource(this);
    // The profile task is added first, so the account row is written before songs are
    // synchronised.
    addOperation(profile.get());
    rt::Ref<VKSongsSyncTask> songs = VKSongsSyncTask::alloc()->init();
    songs->setDataSource(this);
    addOperation(songs.get());
}

void VKInitializationQueue::loadProfile(AsyncBlockTask* task) {
    // In mock mode the address is a fixed local path that carries neither the user identifier nor
    // the token.
    rt::Ref<NSURL> address =
        vk::mockVkApi() ? NSURL::URLWithString(vk::mockBase() + "/method/getProfiles.xml")
                        : vk::methodURL("getProfiles", {{"uids", vk::userId()},
                                                        {"access_token", vk::accessToken()},
                                                        {"fields", "first_name,last_name,photo_medium,birthdate,sex"}});
    rt::Ref<NSError> failure;
    rt::Ref<NSData> body = vk::fetchSynchronously(address.get(), &failure);
    // A failed fetch hands the task the error filled in by fetchSynchronously and ends the work.
    if (!body) {
        task->setError(failure.get());
        return;
    }
    rt::Ref<XMLDocument> reply = vk::parseReply(body.get());
    std::vector<rt::Ref<XMLElement>> users = vk::elementsForXPath(reply.get(), "//user");
    // A reply without any user element becomes an error with the localized domain and code 100, so
    // the queue stops here.
    if (users.empty()) {
        task->setError(NSError::errorWithDomain(NSLocalizedString(kProfileErrorDomainKey, "").get(), kProfileErrorCode).get());
        return;
    }
    // One row per user: a profile loaded again updates the row it made before.
    rt::Ref<SocialAccount> account;
    // Without a uid child the lookup is skipped and a new row is made.
    if (std::optional<std::string> uid = vk::childText(users.front().get(), "uid")) {
        account = rt::Ref<SocialAccount>(rt::as<SocialAccount>(SocialAccount::dao()->findOneWithUID(NSString::with(*uid).get()).get()));
    }
    if (!account) account = SocialAccount::createOne();
    // If no row can be made, the task ends without an error and without saving.
    if (!account) return;
    account->setupWithXMLElement(users.front().get());
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
}
