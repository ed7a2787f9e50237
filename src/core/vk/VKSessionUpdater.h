// The silent re-sign-in: signs in again with the stored e-mail and password (after clearing the
// cookies, so that VK shows its sign-in page instead of an earlier session), stores the new
// token and user identifier, and then runs its caller's closure once, on the final outcome. When
// the scripted flow hands over to the web-view sign-in, the failure it reports first is not
// final: the closure waits for the web-view sign-in's own outcome.
//
// An updater keeps itself alive until it has reported (the driver does not retain its delegate).
// Runs on the thread that started it, whose run loop must run.
#pragma once

#include "core/tasks/AsyncTaskQueue.h"
#include "core/vk/VKAuthenticator.h"

#include <functional>

class VKSessionUpdater : public NSObject {
    TN_DECLARE_CLASS(VKSessionUpdater, NSObject)
public:
    using Block = std::function<void()>;

    // Makes an updater with the closure (may be empty) and starts it.
    static void updateSessionWithBlock(Block block);
    void updateSession();

    // As the driver's VKAuthenticatorDelegate.
    void authenticatorDidFinished(VKAuthenticator* authenticator, bool success, NSString* accessToken, NSString* userId,
                                  NSString* email, NSString* password);
    // As an AsyncTaskQueueOwner: announces that the song data changed.
    void queueDeallocated(AsyncTaskQueue* queue);

    // Fields
    VKAuthenticator* authenticator() const noexcept { return authenticator_.get(); }
    void setAuthenticator(VKAuthenticator* authenticator) { authenticator_ = rt::Ref<VKAuthenticator>(authenticator); }
    const Block& block() const noexcept { return block_; }
    void setBlock(Block block) { block_ = std::move(block); }

    VKSessionUpdater() noexcept = default;
    ~VKSessionUpdater() override;

private:
    rt::Ref<VKAuthenticator> authenticator_;
    Block block_;
    rt::Ref<VKSessionUpdater> self_;  // until the final outcome
};
