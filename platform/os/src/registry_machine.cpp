// HKEY_LOCAL_MACHINE: the serial ports of the machine and those that simulators announced, or a
// tree a test loaded.
#include "registry_tree.h"

#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "os/codepage.h"
#include "os/error.h"
#include "os/paths.h"

namespace os {
namespace reg {

namespace {

// Returns only the first line of the file, or an empty string if the file cannot be read.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A ttyS slot counts only when its type file holds something other than "0". Names with the other
// prefixes count only when sysfs shows a device link behind them, and any other name is rejected.
bool IsSerialDevice(const std::string& name) {
    const std::string base = "/sys/class/tty/" + name;
    if (name.compare(0, 4, "ttyS") == 0) {
        // Legacy UART slots always exist; a port type of 0 means no UART behind the slot.
        const std::string type = ReadSmallFile(base + "/type");
        return !type.empty() && type != "0";
    }
    static const char* const kPrefixes[] = {"ttyUSB", "ttyACM", "ttyAMA", "ttyXRUSB", "rfcomm", "ttymxc"};
    for (const char* prefix : kPrefixes)
        if (name.compare(0, std::strlen(prefix), prefix) == 0)
            return access((base + "/device").c_str(), F_OK) == 0;
    return false;
}

// An empty result, when no runtime folder can be had, leaves announcements neither read nor
// written.
std::string AnnounceDir() {
    const std::string runtime = RuntimeDir();
    return runtime.empty() ? std::string() : runtime + "/kestrivane-serialcomm";
}

// ports mirrors what this process last wrote successfully to its own announcement file, as device
// and port pairs.
struct Announcements {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> ports;  // of this process
};

// Allocated once and never destroyed, so the object stays usable even during static destruction.
Announcements& OwnAnnouncements() {
    static Announcements* a = new Announcements;
    return *a;
}

// The first value with a given name wins, so sysfs devices, which are added first, hide
// announcements for the same name. Data is REG_SZ in UTF-16 with a terminating NUL: "/dev/ttyS0"
// has 10 characters and takes 22 bytes.
void AddSerialValue(Node& serialcomm, const std::string& device, const std::string& port) {
    Value value;
    value.name = Utf8ToUtf16(device);
    if (!ValidName(value.name) || serialcomm.FindValue(value.name))
        return;
    std::u16string data = Utf8ToUtf16(port);
    data.push_back(u'\0');
    value.type = kRegSz;
    value.data.resize(data.size() * 2);
    std::memcpy(value.data.data(), data.data(), value.data.size());
    serialcomm.values.push_back(std::move(value));
}

// Each call rebuilds the tree from live sysfs entries and then from the announcement files, both
// sorted by name, so two builds of the same state list values in the same order.
std::unique_ptr<Node> BuildMachineTree() {
    auto root = std::make_unique<Node>();
    Node* serialcomm = root->AddChild(u"HARDWARE")->AddChild(u"DEVICEMAP")->AddChild(u"SERIALCOMM");
    std::vector<std::string> names;
    if (DIR* dir = opendir("/sys/class/tty")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && IsSerialDevice(entry->d_name))
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        AddSerialValue(*serialcomm, "\\Device\\" + name, "/dev/" + name);

    const std::string dir = AnnounceDir();
    if (DIR* d = dir.empty() ? nullptr : opendir(dir.c_str())) {
        std::vector<std::string> files;
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.')
                files.push_back(entry->d_name);
        closedir(d);
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            char* end = nullptr;
            const long pid = std::strtol(file.c_str(), &end, 10);
            // Only names made entirely of digits with a positive value are read. A temporary file
            // such as "1234.tmpab12cd", left while WriteFileAtomically runs, stops strtol at '.'
            // and is skipped.
            if (pid <= 0 || *end != '\0')
                continue;
            // Only ESRCH proves the process is gone. EPERM means it exists under another user, so
            // its file is kept.
            if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                unlink((dir + "/" + file).c_str());  // left behind by a process that ended
                continue;
            }
            std::ifstream in(dir + "/" + file);
            std::string line;
            while (std::getline(in, line)) {
                const size_t tab = line.find('\t');
                // Both the device name before the tab and the port after it must be non-empty; any
                // other line is ignored.
                if (tab != std::string::npos && tab > 0 && tab + 1 < line.size())
                    AddSerialValue(*serialcomm, line.substr(0, tab), line.substr(tab + 1));
            }
        }
    }
    return root;
}

// A tree loaded by a test replaces the live view until it is reset. Otherwise every Snapshot
// builds a fresh tree while the mutex is held, so builds never overlap.
class MachineStore {
public:
    std::shared_ptr<const Node> Snapshot() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_custom)
            return m_custom;
        return std::shared_ptr<const Node>(BuildMachineTree());
    }
    void SetCustom(std::shared_ptr<const Node> tree) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_custom = std::move(tree);
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<const Node> m_custom;
};

MachineStore& Machine() {
    static MachineStore* store = new MachineStore;
    return *store;
}

// Each process owns one file named after its pid, holding one tab-separated line per port. An
// empty list removes the file, and a file that is already gone counts as success.
bool WriteAnnouncements(const std::vector<std::pair<std::string, std::string>>& ports) {
    const std::string dir = AnnounceDir();
    if (dir.empty() || !MakeDirs(dir, 0700))
        return false;
    const std::string file = dir + "/" + std::to_string(getpid());
    if (ports.empty())
        return unlink(file.c_str()) == 0 || errno == ENOENT;
    std::string text;
    for (const auto& port : ports)
        text += port.first + '\t' + port.second + '\n';
    return WriteFileAtomically(file, text);
}

}  // namespace

std::shared_ptr<const Node> MachineSnapshot() {
    return Machine().Snapshot();
}

// On a parse error the current custom tree stays in place and the error details are dropped.
bool LoadMachineTree(const std::string& regText) {
    auto root = std::make_unique<Node>();
    ParseError error{0, ""};
    if (!Parse(regText, kMachineRoot, *root, error))
        return false;
    Machine().SetCustom(std::shared_ptr<const Node>(std::move(root)));
    return true;
}

void ResetMachineTree() {
    Machine().SetCustom(nullptr);
}

// Tabs and line breaks are refused because they would break the one-line-per-port file format. The
// change is made to a copy, so the remembered list changes only after the file is written.
// Announcing a device again replaces its port and moves it to the end.
bool AnnounceSerialPort(const std::string& deviceName, const std::string& portName) {
    if (deviceName.empty() || portName.empty() ||
        (deviceName + portName).find_first_of("\t\r\n") != std::string::npos)
        return FailWithError(kErrorInvalidParameter);
    Announcements& own = OwnAnnouncements();
    std::lock_guard<std::mutex> lock(own.mutex);
    auto ports = own.ports;
    ports.erase(
        std::remove_if(ports.begin(), ports.end(), [&](const auto& p) { return p.first == deviceName; }),
        ports.end());
    ports.emplace_back(deviceName, portName);
    if (!WriteAnnouncements(ports))
        return false;
    own.ports = std::move(ports);
    return true;
}

// The port is dropped from the remembered list even if rewriting the file fails, and that result
// is ignored.
void WithdrawSerialPort(const std::string& deviceName) {
    Announcements& own = OwnAnnouncements();
    std::lock_guard<std::mutex> lock(own.mutex);
    own.ports.erase(std::remove_if(own.ports.begin(), own.ports.end(),
                                   [&](const auto& p) { return p.first == deviceName; }),
                    own.ports.end());
    WriteAnnouncements(own.ports);
}

}  // namespace reg
}  // namespace os
