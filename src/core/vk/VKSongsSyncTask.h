// The synchronisation of the user's song list: fetches the whole VK audio list and merges it
// into the store. Songs VK lists are updated or made, with their list position and whether their
// file is stored; songs of the user that VK no longer lists stay as favourites only when their
// file is stored, are kept while they are being downloaded, and are deleted otherwise; stored
// files that no song claims go to the application's import. A reply that is not the list (a VK
// error, a broken body, no answer) fails the task and leaves the store as it was.
//
// The user's songs are those whose owner is the stored user identifier; without one nothing is
// merged. Runs on a task queue's worker thread with that thread's store context; progress counts
// the songs merged; "AllModelsUpdatedNotification" is posted on the worker thread at the end.
#pragma once

#include "core/tasks/AsyncTask.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"

#include <string>

class VKSongsSyncTask : public AsyncTask {
    TN_DECLARE_CLASS(VKSongsSyncTask, AsyncTask)
public:
    // The localized name's key (shared with the search).
    static constexpr const char* kNameKey = "Загрузка списка песен:";

    rt::Ref<VKSongsSyncTask> init();
    void asyncTaskMain() override;
    // Merges an audio.get reply body into the calling thread's store context for the user and
    // saves it, with progress; the error the task fails with when the body is not the list (the
    // store then stays as it was), nil when merged.
    rt::Ref<NSError> mergeReply(const NSData* body, const std::string& user);

    VKSongsSyncTask() noexcept = default;
};
