// File helpers of the file benchmarks: whole reads and writes of a descriptor (the plain baselines)
// and a temporary folder removed with everything in it at exit.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

#include <ftw.h>
#include <unistd.h>

namespace kybench {

inline bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0 && errno != EINTR)
            return false;
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
    return true;
}

inline bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0 && errno != EINTR)
            return false;
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
    return true;
}

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kybench-XXXXXX";
        if (mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~TempFolder() {
        if (!m_path.empty())
            nftw(
                m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace kybench
