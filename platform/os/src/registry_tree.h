// Inside the registry stand-in: the tree of keys and values that both hives are made of, its .reg
// text form, and the two stores that the key handles (registry.cpp) work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/registry.h"

namespace os {
namespace reg {

// --- The tree (registry_tree.cpp) -----------------------------------------------------------

// Names compare case-insensitively (ASCII letters) and keep their case.
bool SameName(const std::u16string& a, const std::u16string& b);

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

// A key or value name: no control characters.
bool ValidName(const std::u16string& name);
// Splits a key path at backslashes, skipping empty components.
bool SplitPath(const std::u16string& text, Path& out);
// The node at path below root, or nullptr when a level is missing.
Node* Walk(Node* root, const Path& path);

// --- The .reg text format (registry_text.cpp) -----------------------------------------------

constexpr char kUserRoot[] = "HKEY_CURRENT_USER";
constexpr char kMachineRoot[] = "HKEY_LOCAL_MACHINE";

struct ParseError {
    size_t line;
    std::string why;
};

// The .reg text of root's keys, named below rootName: values in the order kept, then subkeys.
std::string Serialise(const Node& root, const std::string& rootName);
// Parses .reg text whose keys lie below rootName into root.
bool Parse(const std::string& text, const std::string& rootName, Node& root, ParseError& error);

// --- HKEY_CURRENT_USER: the file (registry_user.cpp) ----------------------------------------

// Both set the last error when they fail: f's error, or the file's with the system's own reason.
// Runs f on the current tree (read access), re-read first when the file changed.
long ReadUserTree(const std::function<long(Node&)>& f);
// Runs f on a fresh copy of the file under the file lock; f returns an error number and sets
// changed when the tree must be written back. A tree written whose file is in place but whose
// folder could not be flushed counts as written (TakeUnconfirmedChange tells of it).
long ModifyUserTree(const std::function<long(Node&, bool&)>& f);

// --- HKEY_LOCAL_MACHINE (registry_machine.cpp) ----------------------------------------------

// The tree a key opened now sees: the one a test loaded, else one made up from the machine.
std::shared_ptr<const Node> MachineSnapshot();

}  // namespace reg
}  // namespace os
