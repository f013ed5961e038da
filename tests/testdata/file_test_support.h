// Helpers of the configuration, test data and report file tests.
#pragma once

#include <sys/resource.h>

#include <dirent.h>
#include <signal.h>
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "device/errors.h"
#include "device/text.h"
#include "support/caught.h"
#include "support/temp_dir.h"

namespace filetest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
    const Bytes b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// The names in a folder, sorted.
inline std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Runs f with files limited to `bytes` (a full disk, also for root); SIGXFSZ is ignored meanwhile
// so that the write fails with EFBIG instead of ending the process.
inline void WithFileSizeLimit(rlim_t bytes, const std::function<void()>& f) {
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    f();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
}

// Makes the program's numeric locale one with a decimal comma, as a Qt program of a German user
// has it, for the life of the object. Builds that locale with localedef into a folder of its own;
// Active() is false when the machine cannot.
class CommaLocale {
public:
    CommaLocale() {
        const std::string definition = m_dir.File("comma.def");
        WriteText(definition,
                  "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                  "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND "
                  "LC_NUMERIC\n");
        const std::string command = "localedef -c -i '" + definition + "' -f UTF-8 '" +
                                    m_dir.File("xx_COMMA.UTF-8") + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1)
            return;
        m_locpath.reset(new ScopedEnv("LOCPATH", m_dir.Path()));
        m_active = std::setlocale(LC_NUMERIC, "xx_COMMA.UTF-8") != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    bool Active() const { return m_active; }

private:
    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_locpath;
    bool m_active = false;
};

}  // namespace filetest
