/*
 * Keeps one process-wide registry of the screen factory, the analytics session, the rating prompt
 * and the prompt's configuration, all behind a single mutex. Setters replace a slot under the lock
 * and getters return a copy of the slot's shared pointer under the same lock. The rating prompt
 * and its configuration can be set in either order: each setter stores its value and then calls
 * configureRatingPromptIfReady, so the second one to arrive applies the configuration. A list of
 * weak pointers records which prompts have already been configured.
 */
#include "app/AppServices.h"

#include <mutex>
#include <vector>

namespace app {

namespace {

struct Registry {
    std::mutex lock;
    std::shared_ptr<ScreenFactory> screens;
    std::shared_ptr<AnalyticsSession> analytics;
    std::shared_ptr<RatingPromptSettings> ratingPrompt;
    std::function<void(RatingPromptSettings&)> ratingConfiguration;
    // The prompts the configuration was applied to, so that none gets it twice.
    std::vector<std::weak_ptr<RatingPromptSettings>> configuredPrompts;
};

Registry& registry() {
    // Allocated once and never deleted, so no destructor runs at exit and lookups made late in
    // shutdown still find the registry.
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
    // Returns a copy, so the caller keeps the object alive even if the slot is replaced right
    // afterwards.
    return r.*slot;
}

}  // namespace

void AppServices::setScreenFactory(std::shared_ptr<ScreenFactory> factory) { put(&Registry::screens, std::move(factory)); }
void AppServices::setAnalyticsSession(std::shared_ptr<AnalyticsSession> session) {
    put(&Registry::analytics, std::move(session));
}

namespace {

// Applies the rating configuration when there is both a configuration and a prompt not yet given
// it, whichever came first: a prompt registered after the start-up gave its settings used to stay
// unconfigured.
void configureRatingPromptIfReady() {
    Registry& r = registry();
    std::shared_ptr<RatingPromptSettings> prompt;
    std::function<void(RatingPromptSettings&)> configure;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (!r.ratingPrompt || !r.ratingConfiguration) return;
        // Dropping dead entries keeps the list from growing with prompts that no longer exist.
        std::erase_if(r.configuredPrompts, [](const auto& p) { return p.expired(); });
        // A prompt already configured keeps its earlier configuration; a later configuration
        // reaches only prompts registered after it.
        for (const auto& configured : r.configuredPrompts)
            if (configured.lock() == r.ratingPrompt) return;
        // Recorded before the call, so a concurrent call for the same prompt finds it configured
        // and returns.
        r.configuredPrompts.emplace_back(r.ratingPrompt);
        prompt = r.ratingPrompt;
        configure = r.ratingConfiguration;
    }
    // Called outside the lock: std::mutex is not recursive, so a configuration that calls back
    // into AppServices would otherwise deadlock.
    configure(*prompt);
}

}  // namespace

void AppServices::setRatingPrompt(std::shared_ptr<RatingPromptSettings> prompt) {
    put(&Registry::ratingPrompt, std::move(prompt));
    configureRatingPromptIfReady();
}

void AppServices::setRatingPromptConfiguration(std::function<void(RatingPromptSettings&)> configure) {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        r.ratingConfiguration = std::move(configure);
    }
    configureRatingPromptIfReady();
}
std::shared_ptr<ScreenFactory> AppServices::screenFactory() { return get(&Registry::screens); }
std::shared_ptr<AnalyticsSession> AppServices::analyticsSession() { return get(&Registry::analytics); }
std::shared_ptr<RatingPromptSettings> AppServices::ratingPrompt() { return get(&Registry::ratingPrompt); }

}  // namespace app
