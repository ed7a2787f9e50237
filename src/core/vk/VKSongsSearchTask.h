// One page of VK's global audio search: up to 50 results from an offset, each stored as a
// temporary song unless a song with its identifier is stored already (then it is left as it is,
// except that it stops being favourites-only). When the page is merged, the store is saved and
// "GlobalSearchFinishedNotification" is posted on the main queue with a boolean number: YES when
// the page held results. Its user information names the page: the query, the offset asked for
// and the identifiers of the page's songs in VK's order (owned songs included), so that a list
// can show the page as VK ordered it and tell a late page of an older query from the current
// one. A connection failure fails the task and posts nothing.
//
// Runs on a task queue's worker thread with that thread's store context. The caller makes a new
// task for each page and deletes the temporary songs before a new query's first page.
#pragma once

#include "core/tasks/AsyncTask.h"
#include "platform/foundation/NSString.h"

#include <string>

inline constinit rt::StringConstant GlobalSearchFinishedNotification{"GlobalSearchFinishedNotification"};
// The user information's keys: the query (text), the offset (number), the songs' uids (array of text).
inline constinit rt::StringConstant GlobalSearchQueryKey{"query"};
inline constinit rt::StringConstant GlobalSearchOffsetKey{"offset"};
inline constinit rt::StringConstant GlobalSearchUIDsKey{"uids"};

class VKSongsSearchTask : public AsyncTask {
    TN_DECLARE_CLASS(VKSongsSearchTask, AsyncTask)
public:
    static constexpr int kPageSize = 50;

    // The query and the number of results the caller already shows (0 for a new search).
    rt::Ref<VKSongsSearchTask> initWithQueryAndPage(std::string query, int searchPage);
    void asyncTaskMain() override;

    const std::string& searchQuery() const noexcept { return searchQuery_; }
    void setSearchQuery(std::string query) { searchQuery_ = std::move(query); }
    int searchPage() const noexcept { return searchPage_; }
    void setSearchPage(int page) noexcept { searchPage_ = page; }

    VKSongsSearchTask() noexcept = default;

private:
    int searchPage_{0};
    std::string searchQuery_;
};
