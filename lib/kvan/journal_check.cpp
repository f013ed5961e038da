/*
 * Decides, once per device, whether a file system's journal orders data ahead of renames.
 * FileSystemOrdersData stats the descriptor and looks up the device in /proc/self/mountinfo
 * through FindMount. It then checks /proc/fs/jbd2 for a journal named after the device's kernel
 * name and applies JournalOrdersData. Results are kept in a static map behind a mutex, so later
 * files on the same device read no system files. Any failure yields false.
 */
#include "kvan/journal_check.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool HasOption(const std::string& options, const char* name) {
    // Options are split on commas and must match whole: "barrier=0" matches, while "barrier=01"
    // does not.
    std::istringstream in(options);
    std::string option;
    while (std::getline(in, option, ','))
        if (option == name)
            return true;
    return false;
}

std::string ReadAll(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    // A file that cannot be opened gives empty text, and FindMount then finds no entry.
    text << in.rdbuf();
    return text.str();
}

// The kernel's name of block device major:minor ("vda", "sda1", "dm-0"), as its journal list uses
// it; empty when it has none.
std::string DeviceName(unsigned major, unsigned minor) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major, minor);
    char target[4096];
    // readlink writes no terminating zero, so one byte is kept free for it; the target's last path
    // component is the kernel name.
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return std::string();
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}

// The kernel names each journal "<device>-<journal inode>".
bool JournalListed(const std::string& device) {
    if (device.empty())
        return false;
    DIR* dir = opendir("/proc/fs/jbd2");
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Example: for device "sda1", the entry "sda1-8" matches, while "sda10-8" fails because
        // its next character after the prefix is not '-'.
        if (name.size() > device.size() + 1 && name.compare(0, device.size(), device) == 0 &&
            name[device.size()] == '-') {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

bool JournalOrdersData(const MountFacts& facts) {
    // Barriers off in either the mount options or the super block options rule the file system
    // out, whatever its type.
    if (HasOption(facts.options, "nobarrier") || HasOption(facts.options, "barrier=0"))
        return false;
    if (facts.type == "xfs")
        return true;
    return (facts.type == "ext4" || facts.type == "ext3") && facts.journalListed;
}

bool FindMount(const std::string& mountInfo, unsigned major, unsigned minor, MountFacts* facts) {
    char device[32];
    std::snprintf(device, sizeof device, "%u:%u", major, minor);
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point mount-options [optional fields...] - type source
        // super-options
        std::istringstream fields(line);
        std::string id, parent, number, root, point, mountOptions;
        // The third field is compared with the text "major:minor" built above.
        if (!(fields >> id >> parent >> number >> root >> point >> mountOptions) || number != device)
            continue;
        std::string field;
        // Skips the optional fields, which vary in number, up to the "-" separator.
        while (fields >> field && field != "-") {
        }
        std::string type, source, superOptions;
        // A line without the separator or without a type is passed over.
        if (field != "-" || !(fields >> type >> source))
            continue;
        // Super options may be absent; options then ends with a lone comma, which matches no
        // option.
        fields >> superOptions;
        facts->type = type;
        facts->options = mountOptions + "," + superOptions;
        facts->journalListed = false;
        return true;
    }
    return false;
}

bool FileSystemOrdersData(int fd) {
    struct stat s;
    if (fstat(fd, &s) != 0)
        return false;
    static std::mutex mutex;
    // Both true and false results are remembered for the life of the process, with one entry per
    // device number.
    static std::map<dev_t, bool> known;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = known.find(s.st_dev);
    if (it != known.end())
        return it->second;
    const unsigned major = ::major(s.st_dev);
    const unsigned minor = ::minor(s.st_dev);
    MountFacts facts;
    bool ordered = false;
    if (FindMount(ReadAll("/proc/self/mountinfo"), major, minor, &facts)) {
        facts.journalListed = JournalListed(DeviceName(major, minor));
        ordered = JournalOrdersData(facts);
    }
    known.emplace(s.st_dev, ordered);
    return ordered;
}
