/*
 * Implements registry-style keys over two roots: HKEY_CURRENT_USER, whose tree is reached only
 * inside ReadUserTree and ModifyUserTree callbacks, and HKEY_LOCAL_MACHINE, served from a
 * read-only snapshot. A handle other than the two predefined roots is a heap KeyObject. Resolve
 * builds one from a parent handle and a sub-path. ReadKey and WriteKey then find that key's node
 * and run a callback on it, and each public call is a thin callback over one of them. Errors are
 * returned as codes, and any failure is also set as the last error, either here through Fail or by
 * the user store.
 */
#include "os/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "os/error.h"
#include "os/paths.h"
#include "registry_tree.h"

namespace os {
namespace reg {

// State behind a handle: which root it belongs to, the key names below that root, and whether
// writes are allowed. A machine key keeps the snapshot it was resolved against, so every read
// through it sees that same tree even after the machine tree is rebuilt or replaced.
struct KeyObject {
    bool machine = false;
    bool write = false;
    Path path;
    std::shared_ptr<const Node> snapshot;  // HKEY_LOCAL_MACHINE only
};

namespace {

// Records the code as the last error and hands it back, so a caller can write return Fail(code).
long Fail(long error) {
    SetLastError(static_cast<uint32_t>(error));
    return error;
}

// Resolves parent + subPath into a key description. Returns an error for bad handles or names.
long Resolve(HKEY parent, const std::u16string& subPath, KeyObject& out) {
    // A child handle inherits its parent's root, path and snapshot, so SplitPath continues from
    // the parent's names. Resolve never sets the last error itself; its callers pass the code
    // through Fail.
    if (parent == HKEY_CURRENT_USER) {
        out.machine = false;
    } else if (parent == HKEY_LOCAL_MACHINE) {
        out.machine = true;
        out.snapshot = MachineSnapshot();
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
    // The predefined roots are not KeyObjects, so a temporary description of the root with an
    // empty sub-path is read instead.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        Resolve(key, u"", rootKey);
        k = &rootKey;
    }
    if (k->machine) {
        // The const_cast is needed because Walk takes a Node*; the callbacks given to ReadKey only
        // read the node.
        Node* node = Walk(const_cast<Node*>(k->snapshot.get()), k->path);
        const long result = node ? f(*node) : long(kErrorFileNotFound);
        // Success leaves the last error untouched; only failures are recorded.
        return result == long(kErrorSuccess) ? result : Fail(result);
    }
    // The store sets its own failures as the last error.
    return ReadUserTree([&](Node& root) -> long {
        Node* node = Walk(&root, k->path);
        return node ? f(*node) : long(kErrorFileNotFound);
    });
}

template <typename F>
long WriteKey(HKEY key, F f) {
    if (!ValidHandle(key))
        return Fail(kErrorInvalidHandle);
    // Writes are refused on the predefined roots themselves, on every machine key, and on any
    // handle that was opened without write.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key->machine || !key->write)
        return Fail(kErrorAccessDenied);
    // The store sets its own failures as the last error, a file's with the system's own reason.
    return ModifyUserTree([&](Node& root, bool& changed) -> long {
        Node* node = &root;
        for (const auto& part : key->path)
            node = node->AddChild(part);  // a key deleted meanwhile is made again
        return f(*node, changed);
    });
}

// On entry *nameChars is the buffer's capacity in char16_t; on success it becomes the name's
// length, and no terminator is written. When the buffer is too small, or name is null,
// kErrorMoreData is returned and *nameChars keeps its value: for "COM1" with capacity 3, the
// result is kErrorMoreData and the count stays 3.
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

// Opening checks that the key exists by running a no-op read through it. If that fails, ReadKey
// has already set the last error, and the unique_ptr frees the description before any handle
// escapes.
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

// Missing keys along the path are added, and changed is set only when one was, so creating a key
// that already exists does not rewrite the store. The handle returned is always writable.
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
    const long error = ModifyUserTree([&](Node& root, bool& changed) -> long {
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
        return error;  // set by the store
    *result = key.release();
    return kErrorSuccess;
}

// The predefined roots are never freed; every other non-null handle is deleted, so each handle can
// be closed only once.
long CloseKey(HKEY key) {
    if (!ValidHandle(key))
        return Fail(kErrorInvalidHandle);
    if (key != HKEY_CURRENT_USER && key != HKEY_LOCAL_MACHINE)
        delete key;
    return kErrorSuccess;
}

// *size is in/out. Without size, only the type is reported, and passing data then is an error.
// With size but no data, the needed size is reported. A 6-byte value with *size 4 sets *size to 6
// and returns kErrorMoreData.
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

// Data may be null only when size is 0. An existing value keeps its place and stored name and gets
// the new type and bytes; otherwise the value is appended. changed is always set, even when the
// bytes are the same.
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

// Only the first value whose name SameName matches is removed.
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

// Indices follow the node's stored order, so deleting a value shifts the index of every value
// after it.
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

// A non-empty KESTRIVANE_REGISTRY overrides the default file under the config folder.
std::string CurrentUserFile() {
    const char* env = std::getenv("KESTRIVANE_REGISTRY");
    if (env && *env)
        return env;
    return ConfigDir() + "/kestrivane/registry.reg";
}

}  // namespace reg
}  // namespace os
