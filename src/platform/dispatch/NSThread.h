// Threads as the platform knows them: which one is the main thread, the object of the current
// thread, and detached threads that run one piece of work inside an autorelease pool of their
// own. The main thread is the thread that ran rt::bootstrap(). A thread's object lives as long
// as the thread (the main thread's for the process).
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

#include <functional>
#include <mutex>
#include <string>

class NSThread : public NSObject {
    TN_DECLARE_CLASS(NSThread, NSObject)
public:
    // The threads
    static bool isMainThread();
    static NSThread* currentThread();
    static NSThread* mainThread();

    // Starting threads. The selector form sends the selector to the target with the argument
    // ("v@:@", or none when the method takes none); the thread retains both until it ends.
    static void detachNewThreadWithBlock(std::function<void()> block);
    static void detachNewThreadSelectorToTargetWithObject(rt::SEL selector, NSObject* target, NSObject* argument);

    // Waiting. Manual time: returns once rt::Clock::advance has passed the end of the interval.
    static void sleepForTimeInterval(double seconds);

    // Values
    std::string name() const;
    void setName(std::string name);

    NSThread() = default;

private:
    mutable std::mutex lock_;
    std::string name_;
};
