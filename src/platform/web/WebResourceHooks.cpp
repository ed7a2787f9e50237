/*
 * Keeps a process-wide, mutex-guarded list of resource handlers, oldest first. Registering or
 * removing a handler calls the one rules listener outside the lock. handlerTaking asks the
 * handlers newest first on a snapshot of the list, and answerOf later finds the chosen handler's
 * answer by its id.
 */
#include "platform/web/WebResourceHooks.h"

#include "platform/web/detail/WebResourceProtocol.h"
#include "platform/web/detail/WebResourceRegistry.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Never changed after it is made, and shared by pointer, so a snapshot stays usable after the
// handler is unregistered.
struct Handler {
    uint64_t id;
    std::string lastPathComponent;
    WebResourceHooks::Decide decide;
    WebResourceHooks::Answer answer;
};

struct HookRegistry {
    std::mutex lock;
    std::vector<std::shared_ptr<const Handler>> handlers;  // oldest first
    // Ids start at 1.
    uint64_t nextId = 1;
    std::function<void()> rulesListener;
};

HookRegistry& hookRegistry() {
    static HookRegistry* const r = new HookRegistry;
    return *r;
}

// The listener is copied under the lock and called outside it. std::mutex is not recursive, so a
// listener that calls rules() would otherwise deadlock.
void tellRulesChanged() {
    std::function<void()> listener;
    {
        std::lock_guard lock(hookRegistry().lock);
        listener = hookRegistry().rulesListener;
    }
    if (listener) listener();
}

}  // namespace

uint64_t WebResourceHooks::registerHandler(const std::string& lastPathComponent, Decide decide, Answer answer) {
    uint64_t id;
    {
        HookRegistry& r = hookRegistry();
        std::lock_guard lock(r.lock);
        id = r.nextId++;
        r.handlers.push_back(std::make_shared<const Handler>(Handler{id, lastPathComponent, std::move(decide), std::move(answer)}));
    }
    tellRulesChanged();
    return id;
}

void WebResourceHooks::unregisterHandler(uint64_t handler) {
    bool removed = false;
    {
        HookRegistry& r = hookRegistry();
        std::lock_guard lock(r.lock);
        // An unknown or already removed id changes nothing and notifies no one.
        auto it = std::find_if(r.handlers.begin(), r.handlers.end(), [&](const auto& h) { return h->id == handler; });
        if (it != r.handlers.end()) {
            r.handlers.erase(it);
            removed = true;
        }
    }
    if (removed) tellRulesChanged();
}

std::vector<std::string> WebResourceHooks::rules() {
    HookRegistry& r = hookRegistry();
    std::lock_guard lock(r.lock);
    std::vector<std::string> out;
    for (const auto& h : r.handlers) {
        // Duplicates are kept only once, in the order they first appear: two "mraid.js" handlers
        // plus one "" give "mraid.js" followed by the every-request rule.
        std::string rule = h->lastPathComponent.empty() ? web::protocol::kEveryRequest : h->lastPathComponent;
        if (std::find(out.begin(), out.end(), rule) == out.end()) out.push_back(rule);
    }
    return out;
}

namespace web::detail {

// Decide runs without the lock held, so a slow decision does not block registering.
std::optional<uint64_t> handlerTaking(const WebResourceRequest& request) {
    std::vector<std::shared_ptr<const Handler>> handlers;
    {
        HookRegistry& r = hookRegistry();
        std::lock_guard lock(r.lock);
        handlers = r.handlers;
    }
    std::string_view last = protocol::lastPathComponent(request.URL);
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        const Handler& h = **it;
        if (!h.lastPathComponent.empty() && h.lastPathComponent != last) continue;
        // A handler with no decide function never takes a request.
        if (h.decide && h.decide(request)) return h.id;
    }
    return std::nullopt;
}

WebResourceHooks::Answer answerOf(uint64_t handler) {
    HookRegistry& r = hookRegistry();
    std::lock_guard lock(r.lock);
    for (const auto& h : r.handlers)
        if (h->id == handler) return h->answer;
    // An empty Answer means the handler was unregistered after it took the request.
    return {};
}

// Replaces any earlier listener, since only one is kept.
void setRulesListener(std::function<void()> listener) {
    HookRegistry& r = hookRegistry();
    std::lock_guard lock(r.lock);
    r.rulesListener = std::move(listener);
}

}  // namespace web::detail
