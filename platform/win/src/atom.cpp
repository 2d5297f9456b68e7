/*
 * Maps strings to 16-bit atoms and back through one table in this process's memory. Numeric names
 * such as "#123" and pointer values below MAXINTATOM are their own atoms and never enter the
 * table; another name takes an entry whose index plus MAXINTATOM is its atom. Adding a name again,
 * in whatever case, raises the entry's reference count, and deleting lowers it until the slot is
 * free for reuse. The three calls share the table under its lock.
 */
#include "win/atom.h"

#include "win/error.h"

#include <cwchar>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct AtomEntry {
    std::wstring name; // empty: a free slot
    // Lookups go by this count, not by the name: zero means free.
    unsigned references = 0;
};

struct AtomTable {
    std::mutex lock;
    std::vector<AtomEntry> entries; // entry i is atom MAXINTATOM + i
};

AtomTable& TheTable()
{
    static AtomTable table;
    return table;
}

constexpr size_t kMaxName = 255;
// The highest index gives atom 0xFFFF, the last value an ATOM can hold.
constexpr size_t kMaxEntries = 0x10000 - MAXINTATOM;

bool SameName(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return i == a.size() && !b[i];
}

// "#123" or a pointer value below MAXINTATOM: the integer atom, else 0.
ATOM IntegerAtom(LPCWSTR name, bool& isInteger)
{
    isInteger = false;
    const auto value = reinterpret_cast<uintptr_t>(name);
    // Tested before name is read, since a small value is a number and not an address.
    if (value < MAXINTATOM) {
        isInteger = value != 0;
        return static_cast<ATOM>(value);
    }
    if (name[0] != L'#')
        return 0;
    unsigned n = 0;
    size_t i = 1;
    // Stopping at MAXINTATOM keeps n from overflowing on long digit runs. "#007" gives 7; "#0",
    // "#12a" and "#99999" are left to be ordinary strings.
    for (; name[i] >= L'0' && name[i] <= L'9' && n < MAXINTATOM; ++i)
        n = n * 10 + static_cast<unsigned>(name[i] - L'0');
    if (i == 1 || name[i] || n == 0 || n >= MAXINTATOM)
        return 0;
    isInteger = true;
    return static_cast<ATOM>(n);
}

} // namespace

ATOM GlobalAddAtomW(LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool isInteger = false;
    if (const ATOM atom = IntegerAtom(name, isInteger); isInteger)
        return atom;
    const size_t length = std::wcslen(name);
    if (length == 0 || length > kMaxName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    AtomTable& table = TheTable();
    std::lock_guard guard(table.lock);
    size_t freeSlot = table.entries.size();
    for (size_t i = 0; i < table.entries.size(); ++i) {
        AtomEntry& entry = table.entries[i];
        // Only the first free slot is kept, and the search goes on because the name may sit in a
        // later one.
        if (entry.references == 0) {
            if (freeSlot == table.entries.size())
                freeSlot = i;
        } else if (SameName(entry.name, name)) {
            ++entry.references;
            return static_cast<ATOM>(MAXINTATOM + i);
        }
    }
    if (freeSlot == table.entries.size()) {
        if (table.entries.size() >= kMaxEntries) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        table.entries.emplace_back();
    }
    table.entries[freeSlot] = {name, 1};
    return static_cast<ATOM>(MAXINTATOM + freeSlot);
}

UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wstring name;
    if (atom == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (atom < MAXINTATOM) {
        name = L"#" + std::to_wstring(atom);
    } else {
        AtomTable& table = TheTable();
        std::lock_guard guard(table.lock);
        const size_t i = atom - MAXINTATOM;
        if (i >= table.entries.size() || table.entries[i].references == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        name = table.entries[i].name;
    }
    // A short buffer cuts the name without an error: "hello" with size 4 gives "hel" and returns
    // 3.
    const size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::wmemcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

ATOM GlobalDeleteAtom(ATOM atom)
{
    // Integer atoms have no entry and so no count to lower.
    if (atom != 0 && atom < MAXINTATOM)
        return 0;
    AtomTable& table = TheTable();
    std::lock_guard guard(table.lock);
    const size_t i = static_cast<size_t>(atom) - MAXINTATOM;
    if (atom == 0 || i >= table.entries.size() || table.entries[i].references == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return atom;
    }
    if (--table.entries[i].references == 0)
        table.entries[i].name.clear();
    return 0;
}
