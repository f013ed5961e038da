// The .reg text form of a tree: what the settings file holds and what tests load.
#include "registry_tree.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "os/codepage.h"

namespace os {
namespace reg {

namespace {

// Two lowercase hex digits for the low byte of v.
std::string Hex2(unsigned v) {
    static const char digits[] = "0123456789abcdef";
    return std::string{digits[(v >> 4) & 15], digits[v & 15]};
}

// Only backslash and the double quote are escaped, which is exactly what ReadQuoted undoes.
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
    // The text must end in exactly one NUL and contain no control character, no DEL and no
    // unpaired surrogate. For example, "ab" stored as 61 00 62 00 00 00 is written as "ab", and
    // data 00 00 is written as "". An extra NUL or a lone surrogate sends the value to hex form,
    // where its bytes survive unchanged.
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
    // The empty name is the default value, which is written as @.
    out += value.name.empty() ? std::string("@") : Quote(Utf16ToUtf8(value.name));
    out += '=';
    std::string text;
    if (PlainText(value, text)) {
        out += Quote(text);
    } else if (value.type == kRegDword && value.data.size() == 4) {
        char buf[16];
        // Bytes are read little-endian, so 01 00 00 00 is written as dword:00000001. The uint32_t
        // cast on the top byte keeps the shift out of signed int.
        uint32_t v = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | uint32_t(value.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        out += buf;
    } else {
        char prefix[24];
        // REG_BINARY uses plain hex:, and every other type writes its number in hex, so type 7
        // becomes hex(7):. A REG_SZ that failed PlainText also takes this path with its own type
        // number.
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

// Each key writes its bracketed full path, its values and a blank line, and then its children
// depth-first, so a parent always comes before its children.
void WriteNode(std::string& out, const Node& node, const std::string& path) {
    out += '[' + path + "]\n";
    for (const auto& value : node.values)
        WriteValue(out, value);
    out += '\n';
    for (const auto& child : node.children)
        WriteNode(out, *child, path + '\\' + Utf16ToUtf8(child->name));
}

// Reads a quoted string starting at text[pos] == '"'; advances pos past the closing quote.
bool ReadQuoted(const std::string& text, size_t& pos, std::string& out) {
    // A backslash takes the next character literally. Text without a closing quote, or ending
    // right after a backslash, fails.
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

// Reads pairs of hex digits separated by commas, with optional spaces or tabs, and appends them to
// out. A trailing comma is accepted, empty text adds no bytes, and a lone digit such as "a" fails.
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

// A quoted string must take up the rest of the line. It is stored as REG_SZ in UTF-16 with a
// terminating NUL, matching what PlainText writes.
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
        // One to eight digits are accepted, so dword:1 reads as 1.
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
        // close must leave one to eight hex digits between "hex(" and "):". For "hex(7):", close
        // is 5 and the type is 7.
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

}  // namespace

// The root node itself gets no section of its own; each top-level child is written under rootName
// followed by a backslash and its name.
std::string Serialise(const Node& root, const std::string& rootName) {
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    for (const auto& child : root.children)
        WriteNode(out, *child, rootName + '\\' + Utf16ToUtf8(child->name));
    return out;
}

// Keys and values are merged into root, and a value named again replaces the earlier one. Parsing
// stops at the first bad line, and error then holds its 1-based number and a reason.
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
    // A UTF-8 byte order mark before the first line is dropped.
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
        // A header is accepted only before anything else; once any other line has been seen, a
        // header line is treated as a value and rejected.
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
            // The path must be exactly rootName or begin with rootName followed by a backslash:
            // with root "R", "[R\A]" is accepted and "[RX]" is rejected.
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
        // @ names the default value, which keeps the empty name.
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

}  // namespace reg
}  // namespace os
