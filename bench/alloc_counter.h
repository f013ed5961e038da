// Counts every allocation of the program (operator new is replaced), so a benchmark can show that
// its loop allocates nothing.
#pragma once

#include <cstdint>

namespace kybench {

uint64_t Allocations();

// While an object lives, allocations of its thread are not counted: for the parts of a benchmark
// that stand in for the outside world (a simulated device, its driver), so the count shows the
// measured code's own allocations.
class ScopedUncounted {
public:
    ScopedUncounted();
    ~ScopedUncounted();
    ScopedUncounted(const ScopedUncounted&) = delete;
    ScopedUncounted& operator=(const ScopedUncounted&) = delete;
};

}  // namespace kybench
