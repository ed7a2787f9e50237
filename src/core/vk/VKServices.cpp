/*
 * Keeps the three registered services in function-local statics, each a shared_ptr, all guarded by
 * one mutex. Setters replace a slot and getters return a copy of its pointer. A caller therefore
 * keeps a service alive even if it is replaced or cleared while in use.
 */
#include "core/vk/VKServices.h"

#include <mutex>

namespace vk {

namespace {

// Function-local statics are built on first use, so the mutex and slots are ready whenever
// registration or lookup first happens.
std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<WebSignInPresenter>& presenterSlot() {
    static std::shared_ptr<WebSignInPresenter> slot;
    return slot;
}
std::shared_ptr<SignInEventRecorder>& recorderSlot() {
    static std::shared_ptr<SignInEventRecorder> slot;
    return slot;
}

std::shared_ptr<LeftoverSongFilesImporter>& importerSlot() {
    static std::shared_ptr<LeftoverSongFilesImporter> slot;
    return slot;
}

}  // namespace

void VKServices::setLeftoverSongFilesImporter(std::shared_ptr<LeftoverSongFilesImporter> importer) {
    std::lock_guard guard(lock());
    // Passing nullptr clears the slot, and lookups then answer nil again.
    importerSlot() = std::move(importer);
}

std::shared_ptr<LeftoverSongFilesImporter> VKServices::leftoverSongFilesImporter() {
    std::lock_guard guard(lock());
    // The pointer is copied under the lock and the lock is released on return. The service is
    // called only after that, so a service that registers another one does not block on this
    // mutex.
    return importerSlot();
}

void VKServices::setWebSignInPresenter(std::shared_ptr<WebSignInPresenter> presenter) {
    std::lock_guard guard(lock());
    presenterSlot() = std::move(presenter);
}

void VKServices::setEventRecorder(std::shared_ptr<SignInEventRecorder> recorder) {
    std::lock_guard guard(lock());
    recorderSlot() = std::move(recorder);
}

std::shared_ptr<WebSignInPresenter> VKServices::webSignInPresenter() {
    std::lock_guard guard(lock());
    return presenterSlot();
}

std::shared_ptr<SignInEventRecorder> VKServices::eventRecorder() {
    std::lock_guard guard(lock());
    return recorderSlot();
}

}  // namespace vk
