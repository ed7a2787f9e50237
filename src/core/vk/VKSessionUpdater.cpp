/*
 * Signs in again with the stored e-mail and password, then runs the caller's closure once the
 * sign-in has settled. updateSessionWithBlock makes an updater and calls updateSession, which
 * clears every cookie, pins the updater in self_ and starts the authenticator with the default
 * sign-in as its fallback. authenticatorDidFinished stores the returned credentials on success,
 * waits while the fallback is still pending, and then releases self_ and runs the closure.
 * queueDeallocated only posts the all-models-updated notification.
 */
#include "core/vk/VKSessionUpdater.h"

#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAPI.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/url/NSHTTPCookieStorage.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(VKSessionUpdater) {
    b.adopt(VKAuthenticatorDelegate::protocol());
    b.adopt(AsyncTaskQueueOwner::protocol());
    b.method<&VKSessionUpdater::authenticatorDidFinished>(VKAuthenticatorDelegate::authenticatorDidFinished);
    b.method<&VKSessionUpdater::queueDeallocated>(AsyncTaskQueueOwner::queueDeallocated);
}

VKSessionUpdater::~VKSessionUpdater() = default;

void VKSessionUpdater::updateSessionWithBlock(Block block) {
    rt::Ref<VKSessionUpdater> updater = alloc();
    updater->block_ = std::move(block);
    // The local reference ends with this call; the updater lives on only through the self_ that
    // updateSession sets.
    updater->updateSession();
}

void VKSessionUpdater::updateSession() {
    // Every cookie, the web sign-in page's included (they live in the web views' store).
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();

    // The authenticator receives a bare this, so without this reference the updater would be freed
    // before any report arrives.
    self_ = rt::Ref<VKSessionUpdater>(this);
    authenticator_ = VKAuthenticator::alloc()->initWithDelegate(this);
    authenticator_->setShouldUseDefaultAuthIfFailed(true);
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    authenticator_->loginWithNamePassword(settings->userEmail(), settings->userPassword());
}

void VKSessionUpdater::authenticatorDidFinished(VKAuthenticator* authenticator, bool success, NSString* accessToken,
                                                NSString* userId, NSString* email, NSString* password) {
    // A failure stores nothing, so the previous token and credentials stay in the settings.
    if (success) {
        TunorinSettings* settings = TunorinSettings::sharedInstance();
        settings->saveAccessToken(vk::textOf(accessToken));
        settings->saveUserId(vk::textOf(userId));
        settings->saveUserEmail(vk::textOf(email));
        settings->saveUserPassword(vk::textOf(password));
    }
    // The web-view sign-in is still to answer: a comment or a status would otherwise go twice.
    if (!success && authenticator && authenticator->isDefaultAuthPending()) return;
    // Taking self_ out makes a later report find it empty and return, so the closure runs at most
    // once; keep holds the updater alive until the closure returns.
    rt::Ref<VKSessionUpdater> keep = std::move(self_);
    if (!keep) return;
    Block block = std::move(block_);
    if (block) block();
}

void VKSessionUpdater::queueDeallocated(AsyncTaskQueue*) {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(AllModelsUpdatedNotification.get(), nullptr);
}
