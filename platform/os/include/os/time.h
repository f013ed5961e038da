// Millisecond ticks and sleeping.
#pragma once

#include <cstdint>

namespace os {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds since an arbitrary start, from a monotonic clock; wraps after 49.7 days like the
// Windows tick count, so differences are taken in uint32.
uint32_t GetTickCount();
// The same clock in 64 bits, for deadlines that must not wrap.
uint64_t GetTickCount64();
// Sleeps at least the given milliseconds (0 yields the processor).
void Sleep(uint32_t milliseconds);

}  // namespace os
