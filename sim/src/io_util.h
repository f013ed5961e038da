// Small POSIX helpers of the transports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {
namespace io {

// An eventfd used to wake a transport thread (from the device's output listener or Stop).
int MakeWakeFd();
void Wake(int fd);
void DrainWake(int fd);

bool SetNonBlocking(int fd);
void CloseFd(int& fd);

// Writes all bytes (blocking socket or file); false on an error or a closed peer.
bool WriteAll(int fd, const void* data, size_t length);
// Reads exactly length bytes; false on end of stream or an error.
bool ReadAll(int fd, void* data, size_t length);

// poll() timeout in ms for a wait of `us` microseconds, capped.
int PollTimeoutMs(uint64_t us, int capMs);

std::string ErrnoText(const char* what);

}  // namespace io
}  // namespace sim
