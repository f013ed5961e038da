/*
 * Millisecond tick counts from the monotonic steady clock, and a sleep that only yields the time
 * slice when asked for zero milliseconds.
 */
#include "os/time.h"

#include <chrono>
#include <thread>

namespace os {

uint64_t GetTickCount64() {
    using namespace std::chrono;
    // The steady clock's epoch is unspecified, so only differences between two ticks carry
    // meaning.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t GetTickCount() {
    // Keeps the low 32 bits, so the count wraps to 0 about every 49.7 days.
    return static_cast<uint32_t>(GetTickCount64());
}

void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace os
