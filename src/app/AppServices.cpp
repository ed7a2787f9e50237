#include "app/AppServices.h"

#include <mutex>

namespace app {

namespace {

struct Registry {
    std::mutex lock;
    std::shared_ptr<ScreenFactory> screens;
    std::shared_ptr<AnalyticsSession> analytics;
    std::shared_ptr<RatingPromptSettings> ratingPrompt;
};

Registry& registry() {
    static Registry* const r = new Registry;
    return *r;
}

template <class T>
void put(std::shared_ptr<T> Registry::*slot, std::shared_ptr<T> value) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.*slot = std::move(value);
}

template <class T>
std::shared_ptr<T> get(std::shared_ptr<T> Registry::*slot) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.*slot;
}

}  // namespace

void AppServices::setScreenFactory(std::shared_ptr<ScreenFactory> factory) { put(&Registry::screens, std::move(factory)); }
void AppServices::setAnalyticsSession(std::shared_ptr<AnalyticsSession> session) {
    put(&Registry::analytics, std::move(session));
}
void AppServices::setRatingPrompt(std::shared_ptr<RatingPromptSettings> prompt) {
    put(&Registry::ratingPrompt, std::move(prompt));
}
std::shared_ptr<ScreenFactory> AppServices::screenFactory() { return get(&Registry::screens); }
std::shared_ptr<AnalyticsSession> AppServices::analyticsSession() { return get(&Registry::analytics); }
std::shared_ptr<RatingPromptSettings> AppServices::ratingPrompt() { return get(&Registry::ratingPrompt); }

}  // namespace app
