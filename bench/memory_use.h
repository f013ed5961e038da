// The process's memory as the kernel counts it, for the figures of peak memory.
#pragma once

#include <fstream>
#include <string>

namespace kybench {

// kB of a line of /proc/self/status ("VmRSS", "VmHWM"); -1 when not found.
inline long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

}  // namespace kybench
