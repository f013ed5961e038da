/*
 * Helpers for the key tree: names compare with ASCII letters folded to lower case, key paths split
 * at backslashes into checked components, and Walk follows those components child by child from a
 * root node.
 */
#include "registry_tree.h"

#include <algorithm>

namespace os {
namespace reg {

namespace {

// Only A to Z fold; every other code unit, non-ASCII letters included, compares as it is.
char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

bool ValidName(const std::u16string& name) {
    return std::none_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; });
}

bool SplitPath(const std::u16string& text, Path& out) {
    size_t start = 0;
    // Runs once past the last backslash so the final component is taken; e.g. a, two backslashes,
    // b and a trailing backslash give {a, b}. A rejected part returns false with the earlier parts
    // already appended to out.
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

// An empty path gives root itself.
Node* Walk(Node* root, const Path& path) {
    Node* node = root;
    for (const auto& part : path) {
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

}  // namespace reg
}  // namespace os
