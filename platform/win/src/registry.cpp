// Registry calls over the file-backed store.
#include "win/registry.h"

#include "registry_store.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/path.h"
#include "win/text.h"
#include "win/time.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using win::registry::Hive;
using win::registry::Key;
using win::registry::Value;

// What an open key handle stands for: a hive, a path and the access asked for, but no pointer into
// a tree. Calls load the hive and walk the path again, so a handle doesn't keep its key alive.
// After the key is deleted or renamed the path no longer resolves, and calls such as
// RegSetValueExW report ERROR_KEY_DELETED.
class RegistryKeyObject : public win::KernelObject {
public:
    RegistryKeyObject(Hive hive, std::vector<std::wstring> path, REGSAM access)
        : hive(hive), path(std::move(path)), access(access)
    {
    }
    Hive hive;
    std::vector<std::wstring> path;
    REGSAM access;
};

// The same facts as a plain value, so a path can be extended without touching the object that the
// handle shares.
struct KeyRef {
    Hive hive = Hive::CurrentUser;
    std::vector<std::wstring> path;
    REGSAM access = KEY_ALL_ACCESS;
};

std::vector<std::wstring> SplitKeyPath(LPCWSTR subKey)
{
    std::vector<std::wstring> parts;
    if (!subKey)
        return parts;
    std::wstring_view rest(subKey);
    while (!rest.empty()) {
        size_t end = rest.find(L'\\');
        std::wstring_view part = rest.substr(0, end);
        if (!part.empty())
            parts.emplace_back(part);
        // Must come before remove_prefix: npos + 1 wraps to 0, nothing would be removed and the
        // loop would not end.
        if (end == std::wstring_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return parts;
}

// What a key handle names; false (ERROR_INVALID_HANDLE) when it names nothing.
bool Lookup(HKEY key, KeyRef* ref)
{
    // The predefined roots are fixed numbers and not entries in the handle table, so they are
    // compared first. They carry full access.
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    if (value == 0x80000001u) {
        *ref = KeyRef{Hive::CurrentUser, {}, KEY_ALL_ACCESS};
        return true;
    }
    if (value == 0x80000002u) {
        *ref = KeyRef{Hive::LocalMachine, {}, KEY_ALL_ACCESS};
        return true;
    }
    if (value == 0x80000000u) { // the classes live under the machine's software key
        *ref = KeyRef{Hive::LocalMachine, {L"Software", L"Classes"}, KEY_ALL_ACCESS};
        return true;
    }
    auto object = win::LookupHandleAs<RegistryKeyObject>(reinterpret_cast<HANDLE>(key));
    if (!object)
        return false;
    *ref = KeyRef{object->hive, object->path, object->access};
    return true;
}

// Works on names alone and keeps the parent's hive and access. Whether the key exists shows only
// when the path is walked in a loaded tree.
KeyRef Child(const KeyRef& parent, LPCWSTR subKey)
{
    KeyRef child = parent;
    for (std::wstring& part : SplitKeyPath(subKey))
        child.path.push_back(std::move(part));
    return child;
}

bool IsRootOfHive(const KeyRef& ref) { return ref.path.empty(); }

// The key in a loaded tree; an open handle whose key is gone reports ERROR_KEY_DELETED.
Key* Resolve(Key& root, const KeyRef& ref) { return root.Walk(ref.path); }

// Loads the hive into a local tree and runs `read` on the key. The tree dies on return, so `read`
// must copy out what it needs. `missing` is the answer when the path doesn't resolve:
// ERROR_FILE_NOT_FOUND suits a key looked up by name, ERROR_KEY_DELETED one that was already open.
// For a hive root, callers pass a code that fits an empty key.
LONG ReadOnly(const KeyRef& ref, const std::function<LONG(Key&)>& read, LONG missing = ERROR_KEY_DELETED)
{
    Key root;
    if (LONG status = win::registry::Load(ref.hive, &root); status != ERROR_SUCCESS)
        return status;
    Key* key = Resolve(root, ref);
    return key ? read(*key) : missing;
}

// Stores the access as asked, generic bits included; Check expands them at each use.
HKEY NewHandle(const KeyRef& ref, REGSAM access)
{
    std::vector<std::wstring> spelled = ref.path;
    return reinterpret_cast<HKEY>(
        win::InsertHandle(std::make_shared<RegistryKeyObject>(ref.hive, std::move(spelled), access)));
}

int64_t Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return win::FileTimeToInt(now);
}

// Adds the specific rights for each generic bit. The generic bits stay set, which doesn't matter
// to Check, as it looks only at the bits it needs.
REGSAM Effective(REGSAM access)
{
    if (access & 0x10000000u) // GENERIC_ALL
        access |= KEY_ALL_ACCESS;
    if (access & 0x80000000u) // GENERIC_READ
        access |= KEY_READ;
    if (access & 0x40000000u) // GENERIC_WRITE
        access |= KEY_WRITE;
    return access;
}

// All bits in `needed` must be granted, not just one. A handle opened with KEY_READ fails a test
// for KEY_SET_VALUE.
LONG Check(const KeyRef& ref, REGSAM needed)
{
    return (Effective(ref.access) & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

} // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*className*/, DWORD /*options*/,
                     REGSAM desired, const SECURITY_ATTRIBUTES* /*security*/, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef parent;
    if (!Lookup(key, &parent))
        return ERROR_INVALID_HANDLE;
    KeyRef child = Child(parent, subKey);
    bool created = false;
    // The test for the key and its creation run in one callback on the same tree, so `created`
    // matches what was done. Finding the key already there leaves `changed` alone.
    LONG status = win::registry::Update(child.hive, [&](Key& root, bool* changed) -> LONG {
        // Without this test the loop below would bring a deleted parent back, as it adds missing
        // levels starting from the root.
        if (!Resolve(root, parent))
            return ERROR_KEY_DELETED;
        if (root.Walk(child.path))
            return ERROR_SUCCESS;
        // Asked only when something must be created; opening an existing key through this call
        // doesn't need the right.
        if (Check(parent, KEY_CREATE_SUB_KEY) != ERROR_SUCCESS)
            return ERROR_ACCESS_DENIED;
        Key* at = &root;
        for (const std::wstring& part : child.path) {
            // Must be read before AddSubkey, which returns a key whether it was there or not. For
            // A\B\C with A present, B and C are added and stamped, and A keeps its time.
            bool existed = at->FindSubkey(part) != nullptr;
            at = &at->AddSubkey(part);
            if (!existed)
                at->lastWrite = Now();
        }
        created = *changed = true;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS)
        return status;
    *result = NewHandle(child, desired);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM desired, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef parent;
    if (!Lookup(key, &parent))
        return ERROR_INVALID_HANDLE;
    KeyRef child = Child(parent, subKey);
    // A hive root can be opened even when nothing is stored for it; other missing keys give
    // ERROR_FILE_NOT_FOUND.
    LONG status = ReadOnly(child, [](Key&) { return ERROR_SUCCESS; },
                           IsRootOfHive(child) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    if (status != ERROR_SUCCESS)
        return status;
    *result = NewHandle(child, desired);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    // The predefined roots own nothing, so closing one succeeds and it can still be used
    // afterwards.
    if (value >= 0x80000000u && value <= 0x80000002u)
        return ERROR_SUCCESS;
    // Makes sure that this is a registry handle before it is removed, so a handle to another kind
    // of object isn't closed here.
    if (!win::LookupHandleAs<RegistryKeyObject>(reinterpret_cast<HANDLE>(key)))
        return ERROR_INVALID_HANDLE;
    win::RemoveHandle(reinterpret_cast<HANDLE>(key));
    return ERROR_SUCCESS;
}

namespace {

// Copies a value out with the Windows size rules.
LONG CopyValueOut(const Value& value, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (type)
        *type = value.type;
    // Without a size pointer the caller can ask for the type alone, but can't pass a buffer, as
    // its length would be unknown.
    if (!dataSize)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(value.data.size());
    // For a value of 6 bytes and a buffer of 4, the size becomes 6, the buffer stays untouched and
    // the caller can try again. A null buffer skips this branch and gets the size with
    // ERROR_SUCCESS.
    if (data && *dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, value.data.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// A null name stands for the key's unnamed default value, stored under an empty name.
std::wstring ValueName(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }

} // namespace

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    KeyRef ref;
    if (!Lookup(key, &ref))
        return ERROR_INVALID_HANDLE;
    if (LONG denied = Check(ref, KEY_QUERY_VALUE); denied != ERROR_SUCCESS)
        return denied;
    return ReadOnly(ref, [&](Key& k) -> LONG {
        // `value` points into the tree that ReadOnly loaded, so it is copied out before the
        // callback returns.
        const Value* value = k.FindValue(ValueName(valueName));
        return value ? CopyValueOut(*value, type, data, dataSize) : ERROR_FILE_NOT_FOUND;
    }, IsRootOfHive(ref) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD dataSize)
{
    KeyRef ref;
    if (!Lookup(key, &ref))
        return ERROR_INVALID_HANDLE;
    if (LONG denied = Check(ref, KEY_SET_VALUE); denied != ERROR_SUCCESS)
        return denied;
    // Null data is accepted only with size 0, which stores an empty value.
    if (!data && dataSize)
        return ERROR_NOACCESS;
    std::string bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    return win::registry::Update(ref.hive, [&](Key& root, bool* changed) -> LONG {
        Key* k = Resolve(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        Value* value = k->FindValue(ValueName(valueName));
        if (!value) {
            k->values.push_back(Value{ValueName(valueName), type, {}});
            // Taken after push_back, since growing the vector may move its elements.
            value = &k->values.back();
        }
        // An existing value may change its type as well as its data, while its stored name keeps
        // the old spelling.
        value->type = type;
        value->data = bytes;
        k->lastWrite = Now();
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    KeyRef ref;
    if (!Lookup(key, &ref))
        return ERROR_INVALID_HANDLE;
    if (LONG denied = Check(ref, KEY_SET_VALUE); denied != ERROR_SUCCESS)
        return denied;
    return win::registry::Update(ref.hive, [&](Key& root, bool* changed) -> LONG {
        Key* k = Resolve(root, ref);
        if (!k)
            return IsRootOfHive(ref) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        std::wstring name = ValueName(valueName);
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const Value& v) { return win::EqualsNoCase(v.name, name); });
        if (it == k->values.end())
            return ERROR_FILE_NOT_FOUND;
        // Later values move down by one, which changes their index for RegEnumValueW.
        k->values.erase(it);
        k->lastWrite = Now();
        *changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// LeafOnly refuses a key that has subkeys; Tree removes it with everything below it.
enum class DeleteMode { LeafOnly, Tree };

LONG DeleteKey(HKEY key, LPCWSTR subKey, DeleteMode mode)
{
    KeyRef parent;
    if (!Lookup(key, &parent))
        return ERROR_INVALID_HANDLE;
    KeyRef child = Child(parent, subKey);
    // True when `subKey` adds no part, for example a lone backslash, which would name the handle's
    // own key. It also ensures that the path isn't empty for `end() - 1` and back() below.
    if (IsRootOfHive(child) || child.path.size() == parent.path.size())
        return mode == DeleteMode::Tree ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED;
    return win::registry::Update(child.hive, [&](Key& root, bool* changed) -> LONG {
        Key* target = root.Walk(child.path);
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        if (mode == DeleteMode::LeafOnly && !target->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        std::vector<std::wstring> above(child.path.begin(), child.path.end() - 1);
        // The parent was passed on the way to `target`, so this walk finds it. After RemoveSubkey
        // `target` must not be used any more.
        Key* holder = root.Walk(above);
        holder->RemoveSubkey(child.path.back());
        holder->lastWrite = Now();
        *changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKey(key, subKey, DeleteMode::LeafOnly);
}

// The view is ignored, so both registry views lead to the same key.
LONG RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM /*view*/, DWORD /*reserved*/)
{
    return RegDeleteKeyW(key, subKey);
}

LONG RegRenameKey(HKEY key, LPCWSTR subKey, LPCWSTR newName)
{
    // A rename changes only the last part of the path and can't move a key, hence no backslash.
    if (!newName || !*newName || std::wstring_view(newName).find(L'\\') != std::wstring_view::npos)
        return ERROR_INVALID_PARAMETER;
    KeyRef parent;
    if (!Lookup(key, &parent))
        return ERROR_INVALID_HANDLE;
    // A null `subKey` renames the handle's own key. That handle keeps the old path and stops
    // resolving.
    KeyRef child = Child(parent, subKey);
    if (IsRootOfHive(child))
        return ERROR_ACCESS_DENIED;
    std::wstring name = newName;
    return win::registry::Update(child.hive, [&](Key& root, bool* changed) -> LONG {
        Key* target = root.Walk(child.path);
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        std::vector<std::wstring> above(child.path.begin(), child.path.end() - 1);
        Key* holder = root.Walk(above);
        // Handled apart because the search for a key of the new name could find this same key and
        // report it as a clash.
        if (win::EqualsNoCase(target->name, name)) { // only the spelling changes
            target->name = name;
        } else {
            if (holder->FindSubkey(name))
                return ERROR_ALREADY_EXISTS;
            Key moved = std::move(*target);
            // `target` points into this vector, so its distance from data() is its index. The
            // contents were moved out first, and `target` is invalid after the erase.
            holder->subkeys.erase(holder->subkeys.begin() + (target - holder->subkeys.data()));
            // Set before the assignment below, which overwrites the whole added key, its name
            // included.
            moved.name = name;
            holder->AddSubkey(name) = std::move(moved);
        }
        holder->lastWrite = Now();
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    // With a subkey given, that key goes too. Without one, the handle's own key stays and only its
    // values and subkeys are cleared, so the handle remains usable.
    if (subKey && *subKey)
        return DeleteKey(key, subKey, DeleteMode::Tree);
    KeyRef ref;
    if (!Lookup(key, &ref))
        return ERROR_INVALID_HANDLE;
    return win::registry::Update(ref.hive, [&](Key& root, bool* changed) -> LONG {
        Key* k = Resolve(root, ref);
        if (!k)
            return ERROR_KEY_DELETED;
        k->values.clear();
        k->subkeys.clear();
        k->lastWrite = Now();
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD /*reserved*/, LPWSTR className,
                   LPDWORD classLength, LPFILETIME lastWriteTime)
{
    if (!name || !nameLength)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (!Lookup(key, &ref))
        return ERROR_INVALID_HANDLE;
    return ReadOnly(ref, [&](Key& k) -> LONG {
        // The index counts in stored order, and the hive is loaded anew on each call. Deleting
        // entry 0 of three moves the others to 0 and 1, so a loop that deletes while counting up
        // skips keys.
        if (index >= k.subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        const Key& sub = k.subkeys[index];
        // The length counts characters including the terminator, so a name of 5 needs 6. On
        // ERROR_MORE_DATA it is left unchanged, unlike the data size in CopyValueOut.
        if (*nameLength < sub.name.size() + 1)
            return ERROR_MORE_DATA;
        *nameLength = win::CopyToBuffer(sub.name, name, *nameLength);
        // The store keeps no class names, so the class comes back empty with length 0.
        if (className && classLength && *classLength)
            className[0] = L'\0';
        if (classLength)
            *classLength = 0;
        if (lastWriteTime)
            *lastWriteTime = win::IntToFileTime(sub.lastWrite);
        return ERROR_SUCCESS;
    }, IsRootOfHive(ref) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD /*reserved*/,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (!valueName || !valueNameLength)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (!Lookup(key, &ref))
        return ERROR_INVALID_HANDLE;
    return ReadOnly(ref, [&](Key& k) -> LONG {
        if (index >= k.values.size())
            return ERROR_NO_MORE_ITEMS;
        const Value& value = k.values[index];
        if (*valueNameLength < value.name.size() + 1)
            return ERROR_MORE_DATA;
        *valueNameLength = win::CopyToBuffer(value.name, valueName, *valueNameLength);
        // May still return ERROR_MORE_DATA after the name and its length were written. A retry has
        // to set the name length again as well as enlarge the data buffer.
        return CopyValueOut(value, type, data, dataSize);
    }, IsRootOfHive(ref) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED);
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD /*reserved*/, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptor, LPFILETIME lastWriteTime)
{
    KeyRef ref;
    if (!Lookup(key, &ref))
        return ERROR_INVALID_HANDLE;
    Key empty;
    // Kept apart so that it can run on the loaded key or on an empty one. A null output pointer is
    // skipped.
    auto fill = [&](Key& k) -> LONG {
        if (className && classLength && *classLength)
            className[0] = L'\0';
        if (classLength)
            *classLength = 0;
        if (subKeys)
            *subKeys = static_cast<DWORD>(k.subkeys.size());
        // Counts characters without the terminator: a longest name of 5 calls for a buffer of 6 in
        // RegEnumKeyExW. The same holds for value names, while the longest data is in bytes.
        if (maxSubKeyLength) {
            size_t longest = 0;
            for (const Key& sub : k.subkeys)
                longest = std::max(longest, sub.name.size());
            *maxSubKeyLength = static_cast<DWORD>(longest);
        }
        if (maxClassLength)
            *maxClassLength = 0;
        if (values)
            *values = static_cast<DWORD>(k.values.size());
        size_t longestName = 0, longestData = 0;
        for (const Value& value : k.values) {
            longestName = std::max(longestName, value.name.size());
            longestData = std::max(longestData, value.data.size());
        }
        if (maxValueNameLength)
            *maxValueNameLength = static_cast<DWORD>(longestName);
        if (maxValueLength)
            *maxValueLength = static_cast<DWORD>(longestData);
        if (securityDescriptor)
            *securityDescriptor = 0;
        if (lastWriteTime)
            *lastWriteTime = win::IntToFileTime(k.lastWrite);
        return ERROR_SUCCESS;
    };
    LONG status = ReadOnly(ref, fill, IsRootOfHive(ref) ? ERROR_SUCCESS : ERROR_KEY_DELETED);
    // If the root didn't resolve, ReadOnly returned ERROR_SUCCESS without running `fill`, and the
    // outputs are still unset. Filling from an empty key gives them zero counts and lengths.
    if (status == ERROR_SUCCESS && IsRootOfHive(ref)) {
        Key root;
        if (win::registry::Load(ref.hive, &root) == ERROR_SUCCESS && root.subkeys.empty() && root.values.empty())
            return fill(empty);
    }
    return status;
}

LONG RegCopyTreeW(HKEY source, LPCWSTR subKey, HKEY destination)
{
    KeyRef from, to;
    if (!Lookup(source, &from) || !Lookup(destination, &to))
        return ERROR_INVALID_HANDLE;
    from = Child(from, subKey);
    // A full snapshot, needed because the source tree is gone when ReadOnly returns. It also keeps
    // the recursion finite when the destination lies inside the source, as keys added there don't
    // appear in the copy.
    Key copy;
    LONG status = ReadOnly(from, [&](Key& k) {
        copy = k;
        return ERROR_SUCCESS;
    }, IsRootOfHive(from) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    if (status != ERROR_SUCCESS)
        return status;
    // A std::function because the lambda calls itself by name. Values and subkeys that only the
    // destination has are kept; values present in both take the source's type and data.
    std::function<void(Key&, const Key&)> merge = [&](Key& into, const Key& what) {
        for (const Value& value : what.values) {
            if (Value* existing = into.FindValue(value.name))
                *existing = Value{existing->name, value.type, value.data};
            else
                into.values.push_back(value);
        }
        for (const Key& sub : what.subkeys)
            merge(into.AddSubkey(sub.name), sub);
        into.lastWrite = Now();
    };
    return win::registry::Update(to.hive, [&](Key& root, bool* changed) -> LONG {
        Key* target = Resolve(root, to);
        if (!target)
            return ERROR_KEY_DELETED;
        // A source hive root that didn't resolve leaves `copy` empty, so only the write time
        // changes.
        merge(*target, copy);
        *changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// Maps a stored type to its bit in the flags of RegGetValueW. A type without a case gives 0, which
// no flags can match, so such a value is reported as ERROR_UNSUPPORTED_TYPE even with RRF_RT_ANY.
DWORD TypeFlag(DWORD type)
{
    switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
    }
}

} // namespace

LONG RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data, LPDWORD dataSize)
{
    // At least one type must be allowed, and a buffer needs a size.
    if ((flags & RRF_RT_ANY) == 0 || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (!Lookup(key, &ref))
        return ERROR_INVALID_HANDLE;
    KeyRef target = Child(ref, subKey);
    // Saved now because CopyValueOut overwrites the size with what the value needs, while the
    // memset below must clear the buffer's real length.
    DWORD capacity = dataSize ? *dataSize : 0;
    LONG status = ReadOnly(target, [&](Key& k) -> LONG {
        const Value* found = k.FindValue(ValueName(value));
        if (!found)
            return ERROR_FILE_NOT_FOUND;
        DWORD typeFlag = TypeFlag(found->type);
        if (!(flags & typeFlag))
            return ERROR_UNSUPPORTED_TYPE;
        Value out = *found;
        bool text = out.type == REG_SZ || out.type == REG_EXPAND_SZ || out.type == REG_MULTI_SZ;
        // Text stored without a closing zero unit gets one in this copy; the store isn't changed.
        // The bytes 41 00 become 41 00 00 00, and the reported size is 4 instead of 2.
        if (text && (out.data.size() < 2 || out.data[out.data.size() - 1] != 0 || out.data[out.data.size() - 2] != 0))
            out.data.append(2, '\0');
        return CopyValueOut(out, type, static_cast<LPBYTE>(data), dataSize);
    }, IsRootOfHive(target) ? ERROR_FILE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    // ERROR_MORE_DATA is left out, so a buffer that was merely too small keeps its contents.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA && (flags & RRF_ZEROONFAILURE) && data)
        std::memset(data, 0, capacity);
    return status;
}

namespace win {

// Lays the text out as UTF-16 with the low byte first and a two-byte terminator, whatever the size
// of wchar_t. "Hi" gives 48 00 69 00 00 00, which are the (2 + 1) * 2 bytes reserved.
std::vector<BYTE> RegStringBytes(std::wstring_view text)
{
    std::u16string units = ToUtf16(text);
    std::vector<BYTE> bytes;
    bytes.reserve((units.size() + 1) * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::wstring RegStringFromBytes(const BYTE* data, size_t size)
{
    std::u16string units;
    // Written as `i + 1 < size` because `size - 1` would wrap for size 0. An odd last byte is
    // ignored: size 5 reads the units at 0 and 2.
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        // Stops at the first zero unit, so of a REG_MULTI_SZ value only the first string is
        // returned.
        if (unit == 0)
            break;
        units += unit;
    }
    return FromUtf16(units);
}

} // namespace win
