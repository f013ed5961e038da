// Waiting, in a test, for a state that another thread brings about (a device that saw a close, a
// worker that reached a count): the condition is polled every millisecond until it holds or the
// time-out passes. The default time-out is wide, so that a busy machine only makes a test slower.
#pragma once

#include <chrono>
#include <thread>

// True once condition() holds; false when it still did not after `timeout`.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
