#include "os/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "os/codepage.h"
#include "os/error.h"
#include "os/paths.h"

namespace os {
namespace reg {

namespace {

constexpr size_t kMaxFileSize = 64u << 20;  // far beyond any settings file

// --- The tree -------------------------------------------------------------------------------

char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

struct Value {
    std::u16string name;
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
};

struct Node {
    std::u16string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Node>> children;

    Node* Child(const std::u16string& childName) const {
        for (const auto& child : children)
            if (SameName(child->name, childName))
                return child.get();
        return nullptr;
    }
    Node* AddChild(const std::u16string& childName) {
        if (Node* existing = Child(childName))
            return existing;
        children.push_back(std::make_unique<Node>());
        children.back()->name = childName;
        return children.back().get();
    }
    Value* FindValue(const std::u16string& valueName) {
        for (auto& value : values)
            if (SameName(value.name, valueName))
                return &value;
        return nullptr;
    }
    std::unique_ptr<Node> Clone() const {
        auto copy = std::make_unique<Node>();
        copy->name = name;
        copy->values = values;
        for (const auto& child : children)
            copy->children.push_back(child->Clone());
        return copy;
    }
};

using Path = std::vector<std::u16string>;

bool ValidName(const std::u16string& name) {
    return std::none_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; });
}

// Splits a key path at backslashes, skipping empty components.
bool SplitPath(const std::u16string& text, Path& out) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\\', start);
        if (end == std::u16string::npos)
            end = text.size();
        if (end > start) {
            std::u16string part = text.substr(start, end - start);
            if (!ValidName(part))
                return false;
            out.push_back(std::move(part));
        }
        start = end + 1;
    }
    return true;
}

Node* Walk(Node* root, const Path& path) {
    Node* node = root;
    for (const auto& part : path) {
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

// --- The .reg text format -------------------------------------------------------------------

std::string Hex2(unsigned v) {
    static const char digits[] = "0123456789abcdef";
    return std::string{digits[(v >> 4) & 15], digits[v & 15]};
}

std::string Quote(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A REG_SZ whose data is one NUL-terminated text of printable characters is written as a
// quoted string; everything else as hex bytes, so the data comes back byte for byte.
bool PlainText(const Value& value, std::string& utf8) {
    if (value.type != kRegSz || value.data.size() < 2 || value.data.size() % 2 != 0)
        return false;
    std::u16string text(value.data.size() / 2, u'\0');
    std::memcpy(&text[0], value.data.data(), value.data.size());
    if (text.back() != u'\0')
        return false;
    text.pop_back();
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    utf8 = Utf16ToUtf8(text);
    return true;
}

void WriteValue(std::string& out, const Value& value) {
    out += value.name.empty() ? std::string("@") : Quote(Utf16ToUtf8(value.name));
    out += '=';
    std::string text;
    if (PlainText(value, text)) {
        out += Quote(text);
    } else if (value.type == kRegDword && value.data.size() == 4) {
        char buf[16];
        uint32_t v = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | uint32_t(value.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        out += buf;
    } else {
        char prefix[24];
        if (value.type == kRegBinary)
            std::snprintf(prefix, sizeof prefix, "hex:");
        else
            std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
        out += prefix;
        for (size_t i = 0; i < value.data.size(); ++i) {
            if (i)
                out += ',';
            out += Hex2(value.data[i]);
        }
    }
    out += '\n';
}

void WriteNode(std::string& out, const Node& node, const std::string& path) {
    out += '[' + path + "]\n";
    for (const auto& value : node.values)
        WriteValue(out, value);
    out += '\n';
    for (const auto& child : node.children)
        WriteNode(out, *child, path + '\\' + Utf16ToUtf8(child->name));
}

std::string Serialise(const Node& root, const std::string& rootName) {
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    for (const auto& child : root.children)
        WriteNode(out, *child, rootName + '\\' + Utf16ToUtf8(child->name));
    return out;
}

struct ParseError {
    size_t line;
    std::string why;
};

// Reads a quoted string starting at text[pos] == '"'; advances pos past the closing quote.
bool ReadQuoted(const std::string& text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (pos >= text.size())
                return false;
            c = text[pos++];
        }
        out += c;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos >= text.size())
            break;
        const int hi = HexDigit(text[pos]);
        const int lo = pos + 1 < text.size() ? HexDigit(text[pos + 1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
        pos += 2;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos < text.size()) {
            if (text[pos] != ',')
                return false;
            ++pos;
        }
    }
    return true;
}

bool ParseValueData(const std::string& text, Value& value) {
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string s;
        if (!ReadQuoted(text, pos, s) || pos != text.size())
            return false;
        std::u16string wide = Utf8ToUtf16(s);
        wide.push_back(u'\0');
        value.type = kRegSz;
        value.data.resize(wide.size() * 2);
        std::memcpy(value.data.data(), wide.data(), value.data.size());
        return true;
    }
    if (text.compare(0, 6, "dword:") == 0) {
        const std::string digits = text.substr(6);
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t v = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0)
                return false;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        value.type = kRegDword;
        value.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return true;
    }
    if (text.compare(0, 4, "hex:") == 0) {
        value.type = kRegBinary;
        return ParseHexBytes(text.substr(4), value.data);
    }
    if (text.compare(0, 4, "hex(") == 0) {
        const size_t close = text.find("):", 4);
        if (close == std::string::npos || close == 4 || close > 12)
            return false;
        uint32_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return false;
            type = type << 4 | static_cast<uint32_t>(d);
        }
        value.type = type;  // the .reg format writes the type in hex
        return ParseHexBytes(text.substr(close + 2), value.data);
    }
    return false;
}

// Parses .reg text whose keys lie below rootName into root.
bool Parse(const std::string& text, const std::string& rootName, Node& root, ParseError& error) {
    std::vector<std::string> lines;
    {
        std::string line;
        std::istringstream in(text);
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
    }
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
        lines[0].erase(0, 3);
    Node* current = nullptr;
    bool headerSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        const size_t lineNo = i + 1;
        // Join hex continuation lines.
        while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos &&
               i + 1 < lines.size()) {
            line.pop_back();
            std::string next = lines[++i];
            next.erase(0, next.find_first_not_of(" \t"));
            line += next;
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';')
            continue;
        line.erase(0, first);
        if (!headerSeen && (line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4")) {
            headerSeen = true;
            continue;
        }
        headerSeen = true;
        if (line[0] == '[') {
            const size_t close = line.find_last_of(']');
            if (close == std::string::npos || line.find_first_not_of(" \t", close + 1) != std::string::npos) {
                error = {lineNo, "bad key line"};
                return false;
            }
            const std::string path = line.substr(1, close - 1);
            if (path.compare(0, rootName.size(), rootName) != 0 ||
                (path.size() > rootName.size() && path[rootName.size()] != '\\')) {
                error = {lineNo, "key outside " + rootName};
                return false;
            }
            Path parts;
            if (!SplitPath(Utf8ToUtf16(path.substr(rootName.size())), parts)) {
                error = {lineNo, "bad key name"};
                return false;
            }
            current = &root;
            for (const auto& part : parts)
                current = current->AddChild(part);
            continue;
        }
        if (!current) {
            error = {lineNo, "value outside a key"};
            return false;
        }
        Value value;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else {
            std::string name;
            if (!ReadQuoted(line, pos, name)) {
                error = {lineNo, "bad value name"};
                return false;
            }
            value.name = Utf8ToUtf16(name);
            if (!ValidName(value.name)) {
                error = {lineNo, "bad value name"};
                return false;
            }
        }
        if (pos >= line.size() || line[pos] != '=' || !ParseValueData(line.substr(pos + 1), value)) {
            error = {lineNo, "bad value"};
            return false;
        }
        if (Value* existing = current->FindValue(value.name))
            *existing = std::move(value);
        else
            current->values.push_back(std::move(value));
    }
    return true;
}

// --- HKEY_CURRENT_USER: the file ------------------------------------------------------------

const char kUserRoot[] = "HKEY_CURRENT_USER";
const char kMachineRoot[] = "HKEY_LOCAL_MACHINE";

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileId& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileId Identify(const std::string& path) {
    FileId id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.size = st.st_size;
        id.mtime = st.st_mtim;
    }
    return id;
}

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileSize)
        return false;
    in.seekg(0);
    out.assign(static_cast<size_t>(size), '\0');
    return static_cast<bool>(in.read(&out[0], size));
}

class FileLock {
public:
    explicit FileLock(const std::string& path) {
        const size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0)
            MakeDirs(path.substr(0, slash), 0700);
        m_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock() {
        if (m_fd >= 0)
            close(m_fd);  // releases the lock
    }
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class UserStore {
public:
    // Runs f on the current tree (read access).
    template <typename F>
    long Read(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Refresh(false);
        return f(*m_root);
    }

    // Runs f on a fresh copy of the file under the file lock; f returns an error number and sets
    // changed when the tree must be written back.
    template <typename F>
    long Modify(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string path = CurrentUserFile();
        FileLock fileLock(path);
        if (!fileLock.Held()) {
            const long error = static_cast<long>(ErrorFromErrno(errno));
            SetLastError(static_cast<uint32_t>(error));
            return error;
        }
        Refresh(true);
        bool changed = false;
        std::unique_ptr<Node> copy = m_root->Clone();
        const long result = f(*copy, changed);
        if (result != kErrorSuccess || !changed)
            return result;
        if (!WriteFileAtomically(path, Serialise(*copy, kUserRoot)))
            return static_cast<long>(GetLastError());
        m_root = std::move(copy);
        m_id = Identify(path);
        return kErrorSuccess;
    }

private:
    // Reloads the tree when the file changed (or always, when force is set). Called with m_mutex
    // held; lockHeld tells whether the file lock is held too.
    void Refresh(bool lockHeld) {
        const std::string path = CurrentUserFile();
        const FileId id = Identify(path);
        if (m_root && path == m_path && id == m_id)
            return;
        auto root = std::make_unique<Node>();
        std::string text;
        ParseError error{0, ""};
        if (id.exists && !ReadWhole(path, text)) {
            error = {0, "cannot be read"};
            text.clear();
        }
        if (id.exists && (!error.why.empty() || !Parse(text, kUserRoot, *root, error))) {
            root = std::make_unique<Node>();
            if (!lockHeld) {
                FileLock fileLock(path);
                // Another program may have replaced the file meanwhile: look again under the lock.
                if (!(Identify(path) == id)) {
                    m_root.reset();
                    Refresh(true);
                    return;
                }
                MoveAside(path, error);
            } else {
                MoveAside(path, error);
            }
            m_root = std::move(root);
            m_path = path;
            m_id = Identify(path);
            return;
        }
        m_root = std::move(root);
        m_path = path;
        m_id = id;
    }

    static void MoveAside(const std::string& path, const ParseError& error) {
        char stamp[32];
        const time_t now = time(nullptr);
        struct tm tmNow;
        localtime_r(&now, &tmNow);
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmNow);
        std::string aside = path + ".corrupt-" + stamp;
        for (int n = 1; access(aside.c_str(), F_OK) == 0; ++n)
            aside = path + ".corrupt-" + stamp + "." + std::to_string(n);
        const bool moved = rename(path.c_str(), aside.c_str()) == 0;
        std::fprintf(stderr, "registry: %s could not be parsed (line %zu: %s); %s, starting empty\n",
                     path.c_str(), error.line, error.why.c_str(),
                     moved ? ("kept it as " + aside).c_str() : "could not move it aside");
    }

    std::mutex m_mutex;
    std::unique_ptr<Node> m_root;
    std::string m_path;
    FileId m_id;
};

UserStore& Users() {
    static UserStore* store = new UserStore;  // never destroyed: used up to the last exit handler
    return *store;
}

// --- HKEY_LOCAL_MACHINE: made up from the machine -------------------------------------------

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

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

std::string AnnounceDir() {
    const std::string runtime = RuntimeDir();
    return runtime.empty() ? std::string() : runtime + "/kestrivane-serialcomm";
}

struct Announcements {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> ports;  // of this process
};

Announcements& OwnAnnouncements() {
    static Announcements* a = new Announcements;
    return *a;
}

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
            if (pid <= 0 || *end != '\0')
                continue;
            if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                unlink((dir + "/" + file).c_str());  // left behind by a process that ended
                continue;
            }
            std::ifstream in(dir + "/" + file);
            std::string line;
            while (std::getline(in, line)) {
                const size_t tab = line.find('\t');
                if (tab != std::string::npos && tab > 0 && tab + 1 < line.size())
                    AddSerialValue(*serialcomm, line.substr(0, tab), line.substr(tab + 1));
            }
        }
    }
    return root;
}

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

}  // namespace

// --- Key handles ----------------------------------------------------------------------------

struct KeyObject {
    bool machine = false;
    bool write = false;
    Path path;
    std::shared_ptr<const Node> snapshot;  // HKEY_LOCAL_MACHINE only
};

namespace {

long Fail(long error) {
    SetLastError(static_cast<uint32_t>(error));
    return error;
}

// Resolves parent + subPath into a key description. Returns an error for bad handles or names.
long Resolve(HKEY parent, const std::u16string& subPath, KeyObject& out) {
    if (parent == HKEY_CURRENT_USER) {
        out.machine = false;
    } else if (parent == HKEY_LOCAL_MACHINE) {
        out.machine = true;
        out.snapshot = Machine().Snapshot();
    } else if (parent != nullptr) {
        out.machine = parent->machine;
        out.path = parent->path;
        out.snapshot = parent->snapshot;
    } else {
        return kErrorInvalidHandle;
    }
    if (!SplitPath(subPath, out.path))
        return kErrorInvalidName;
    return kErrorSuccess;
}

bool ValidHandle(HKEY key) {
    return key != nullptr;
}

// Runs f(node) on the node of key for reading, or returns kErrorFileNotFound when it is gone.
template <typename F>
long ReadKey(HKEY key, F f) {
    if (!ValidHandle(key))
        return Fail(kErrorInvalidHandle);
    KeyObject rootKey;
    const KeyObject* k = key;
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        Resolve(key, u"", rootKey);
        k = &rootKey;
    }
    long result;
    if (k->machine) {
        Node* node = Walk(const_cast<Node*>(k->snapshot.get()), k->path);
        result = node ? f(*node) : long(kErrorFileNotFound);
    } else {
        result = Users().Read([&](Node& root) -> long {
            Node* node = Walk(&root, k->path);
            return node ? f(*node) : long(kErrorFileNotFound);
        });
    }
    return result == long(kErrorSuccess) ? result : Fail(result);
}

template <typename F>
long WriteKey(HKEY key, F f) {
    if (!ValidHandle(key))
        return Fail(kErrorInvalidHandle);
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key->machine || !key->write)
        return Fail(kErrorAccessDenied);
    const long result = Users().Modify([&](Node& root, bool& changed) -> long {
        Node* node = &root;
        for (const auto& part : key->path)
            node = node->AddChild(part);  // a key deleted meanwhile is made again
        return f(*node, changed);
    });
    return result == long(kErrorSuccess) ? result : Fail(result);
}

long EnumName(const std::u16string& found, char16_t* name, uint32_t* nameChars) {
    if (!nameChars)
        return kErrorInvalidParameter;
    if (found.size() > *nameChars || !name)
        return kErrorMoreData;
    std::copy(found.begin(), found.end(), name);
    *nameChars = static_cast<uint32_t>(found.size());
    return kErrorSuccess;
}

}  // namespace

long OpenKey(HKEY parent, const std::u16string& path, bool write, HKEY* result) {
    if (!result)
        return Fail(kErrorInvalidParameter);
    *result = nullptr;
    auto key = std::make_unique<KeyObject>();
    if (long error = Resolve(parent, path, *key))
        return Fail(error);
    if (write && key->machine)
        return Fail(kErrorAccessDenied);
    key->write = write;
    KeyObject* raw = key.get();
    if (long error = ReadKey(raw, [](Node&) -> long { return kErrorSuccess; }))
        return error;
    *result = key.release();
    return kErrorSuccess;
}

long CreateKey(HKEY parent, const std::u16string& path, HKEY* result) {
    if (!result)
        return Fail(kErrorInvalidParameter);
    *result = nullptr;
    auto key = std::make_unique<KeyObject>();
    if (long error = Resolve(parent, path, *key))
        return Fail(error);
    if (key->machine)
        return Fail(kErrorAccessDenied);
    key->write = true;
    const long error = Users().Modify([&](Node& root, bool& changed) -> long {
        Node* node = &root;
        for (const auto& part : key->path) {
            Node* next = node->Child(part);
            if (!next) {
                next = node->AddChild(part);
                changed = true;
            }
            node = next;
        }
        return kErrorSuccess;
    });
    if (error)
        return Fail(error);
    *result = key.release();
    return kErrorSuccess;
}

long CloseKey(HKEY key) {
    if (!ValidHandle(key))
        return Fail(kErrorInvalidHandle);
    if (key != HKEY_CURRENT_USER && key != HKEY_LOCAL_MACHINE)
        delete key;
    return kErrorSuccess;
}

long QueryValue(HKEY key, const std::u16string& name, uint32_t* type, uint8_t* data, uint32_t* size) {
    return ReadKey(key, [&](Node& node) -> long {
        Value* value = node.FindValue(name);
        if (!value)
            return kErrorFileNotFound;
        if (type)
            *type = value->type;
        if (!size)
            return data ? kErrorInvalidParameter : kErrorSuccess;
        const uint32_t needed = static_cast<uint32_t>(value->data.size());
        if (data && *size < needed) {
            *size = needed;
            return kErrorMoreData;
        }
        if (data && needed)
            std::memcpy(data, value->data.data(), needed);
        *size = needed;
        return kErrorSuccess;
    });
}

long SetValue(HKEY key, const std::u16string& name, uint32_t type, const uint8_t* data, uint32_t size) {
    if (!ValidName(name) || (size && !data))
        return Fail(kErrorInvalidParameter);
    return WriteKey(key, [&](Node& node, bool& changed) -> long {
        Value fresh;
        fresh.name = name;
        fresh.type = type;
        fresh.data.assign(data, data + size);
        if (Value* value = node.FindValue(name)) {
            value->type = fresh.type;
            value->data = std::move(fresh.data);
        } else {
            node.values.push_back(std::move(fresh));
        }
        changed = true;
        return kErrorSuccess;
    });
}

long DeleteValue(HKEY key, const std::u16string& name) {
    return WriteKey(key, [&](Node& node, bool& changed) -> long {
        for (auto it = node.values.begin(); it != node.values.end(); ++it) {
            if (SameName(it->name, name)) {
                node.values.erase(it);
                changed = true;
                return kErrorSuccess;
            }
        }
        return kErrorFileNotFound;
    });
}

long EnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars) {
    return ReadKey(key, [&](Node& node) -> long {
        if (index >= node.values.size())
            return kErrorNoMoreItems;
        return EnumName(node.values[index].name, name, nameChars);
    });
}

long EnumKey(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars) {
    return ReadKey(key, [&](Node& node) -> long {
        if (index >= node.children.size())
            return kErrorNoMoreItems;
        return EnumName(node.children[index]->name, name, nameChars);
    });
}

std::string CurrentUserFile() {
    const char* env = std::getenv("KESTRIVANE_REGISTRY");
    if (env && *env)
        return env;
    return ConfigDir() + "/kestrivane/registry.reg";
}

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

namespace {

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
