/*
 * Backs all the pools of a thread with one thread-local stack of objects. Each pool only remembers
 * where the previous pool's region began.
 */
#include "platform/runtime/AutoreleasePool.h"

#include <vector>

namespace rt {

namespace {

struct PoolStack {
    std::vector<const Object*> objects;
    // The index where the innermost pool's objects begin. Pools must end in reverse order of
    // creation. Example: 3 objects in the outer pool, then an inner pool sets the mark to 3; two
    // more objects give pendingCount() 2, and the inner pool's end drains back to 3.
    size_t innermostMark = 0;

    void drainTo(size_t mark) {
        // Releasing may autorelease more objects; they belong to this pool too.
        while (objects.size() > mark) {
            const Object* o = objects.back();
            objects.pop_back();
            o->release();
        }
    }
    ~PoolStack() { drainTo(0); }
};

PoolStack& stack() {
    thread_local PoolStack s;
    return s;
}

}  // namespace

AutoreleasePool::AutoreleasePool() {
    PoolStack& s = stack();
    mark_ = s.innermostMark;
    s.innermostMark = s.objects.size();
}

AutoreleasePool::~AutoreleasePool() {
    PoolStack& s = stack();
    s.drainTo(s.innermostMark);
    s.innermostMark = mark_;
}

size_t AutoreleasePool::pendingCount() {
    PoolStack& s = stack();
    return s.objects.size() - s.innermostMark;
}

void autoreleaseObject(const Object* obj) {
    // With no pool open, objects still collect and are released only when the thread's stack is
    // destroyed.
    if (obj) stack().objects.push_back(obj);
}

}  // namespace rt
