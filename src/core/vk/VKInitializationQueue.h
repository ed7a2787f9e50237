// The queue the sign-in screen runs once sign-in has succeeded: the user's profile (the account
// row, found or made by the user's identifier), then the song synchronisation. Stops at the first
// failure. Its tasks share it as their data source; the creator sets owner and observer and
// starts it (AsyncTaskQueue.h).
#pragma once

#include "core/tasks/AsyncBlockTask.h"
#include "core/tasks/SimpleTaskQueue.h"

class VKInitializationQueue : public SimpleTaskQueue {
    TN_DECLARE_CLASS(VKInitializationQueue, SimpleTaskQueue)
public:
    // The localized name's key of the profile task, and the domain key and code of its failure.
    static constexpr const char* kProfileNameKey = "Синхронизация данных пользователя...";
    static constexpr const char* kProfileErrorDomainKey = "Ошибка при получении информации пользователя";
    static constexpr NSInteger kProfileErrorCode = 100;

    // The queue with its two tasks added.
    rt::Ref<VKInitializationQueue> init();
    void createTasks();
    // The profile task's work.
    static void loadProfile(AsyncBlockTask* task);

    VKInitializationQueue() noexcept = default;
};
