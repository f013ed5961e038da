/*
 * Replaces the global operator new and delete: every allocation made on a thread with no live
 * ScopedUncounted adds one to a shared atomic count that Allocations returns, and memory comes
 * from malloc and goes back through free.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> g_allocations{0};
// A nesting depth per thread, so ScopedUncounted objects can nest.
thread_local int t_uncounted = 0;
}  // namespace

namespace kybench {

uint64_t Allocations() {
    return g_allocations.load();
}

ScopedUncounted::ScopedUncounted() {
    ++t_uncounted;
}
ScopedUncounted::~ScopedUncounted() {
    --t_uncounted;
}

}  // namespace kybench

void* operator new(size_t size) {
    if (t_uncounted == 0)
        ++g_allocations;
    // A zero-byte request asks malloc for one byte, because malloc(0) may return null, which would
    // throw.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    // Counted once, through the scalar form.
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
