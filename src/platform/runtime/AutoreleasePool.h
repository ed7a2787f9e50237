// Autorelease pools: objects handed back for convenience (results of runtime methods) are kept
// alive until the innermost pool of the thread is drained. The run loop and worker threads
// drain a pool after each item; a thread's outermost pool drains when the thread ends.
#pragma once

#include "platform/runtime/Ref.h"

namespace rt {

class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
    // Objects in the innermost pool of this thread.
    static size_t pendingCount();

private:
    size_t mark_;
};

// Puts one owned reference into the innermost pool of this thread.
void autoreleaseObject(const Object* obj);

// Hands the reference to the pool and answers the object, alive until the pool drains.
template <class T>
T* autorelease(Ref<T> r) {
    T* p = r.leak();
    if (p) autoreleaseObject(p);
    return p;
}

}  // namespace rt
