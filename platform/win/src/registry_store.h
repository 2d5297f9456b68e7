// Private: the registry's in-memory tree and its file per hive.
#pragma once

#include "win/types.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace win::registry {

struct Value {
    std::wstring name;
    DWORD type = 0;
    std::string data; // exact bytes
};

struct Key {
    std::wstring name;
    int64_t lastWrite = 0; // FILETIME units
    std::vector<Value> values; // in the order first set
    std::vector<Key> subkeys;  // sorted by name, ignoring case

    Key* FindSubkey(std::wstring_view name);
    Key& AddSubkey(const std::wstring& name); // returns the existing one when present
    bool RemoveSubkey(std::wstring_view name);
    Value* FindValue(std::wstring_view name);
    // Walks `path` from this key; null when a component is missing.
    Key* Walk(const std::vector<std::wstring>& path);
};

enum class Hive { CurrentUser, LocalMachine };

// $XDG_CONFIG_HOME/orvkv/registry (default ~/.config/...).
std::filesystem::path StoreFolder();

// The current state of a hive (an empty tree when it was never written).
// ERROR_SUCCESS or a Windows error (ERROR_REGISTRY_CORRUPT for an unreadable file).
LONG Load(Hive hive, Key* root);

// Runs `change` on the freshly read hive under the cross-process lock; when it returns
// ERROR_SUCCESS and sets *changed, the hive is written back atomically.
LONG Update(Hive hive, const std::function<LONG(Key& root, bool* changed)>& change);

} // namespace win::registry
