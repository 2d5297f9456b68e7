// The process-wide handle table.
#include "win/handle.h"

#include "current_objects.h"
#include "thread_state.h"
#include "win/error.h"

#include <mutex>
#include <unordered_map>

namespace win {
namespace {

// lock guards both the map and next. Values start at 0x1000 and move up by 4, so a null handle
// finds no entry and a closed handle's value is not given out again by the next insert.
struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, KernelObjectPtr> objects;
    uintptr_t next = 0x1000;
};

// The two low bits of a handle are the caller's own tag bits; the kernel ignores them.
uintptr_t Key(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle) & ~uintptr_t{3}; }

HandleTable& Table()
{
    static HandleTable* table = new HandleTable; // lives until exit, past static destructors
    return *table;
}

} // namespace

HANDLE InsertHandle(KernelObjectPtr object)
{
    HandleTable& table = Table();
    detail::NoInterruptScope noInterrupt;
    std::lock_guard guard(table.lock);
    uintptr_t value = table.next;
    // The step of 4 keeps the two low bits of a stored value zero, so Key brings a tagged handle
    // back to its entry: 0x1006 finds 0x1004.
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

bool IsPseudoHandle(HANDLE handle)
{
    return handle == detail::kCurrentProcessPseudoHandle || handle == detail::kCurrentThreadPseudoHandle;
}

KernelObjectPtr LookupHandle(HANDLE handle)
{
    if (handle == detail::kCurrentProcessPseudoHandle)
        return detail::CurrentProcessObject();
    if (handle == detail::kCurrentThreadPseudoHandle)
        return detail::CurrentThreadObject();
    HandleTable& table = Table();
    detail::NoInterruptScope noInterrupt;
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(Key(handle));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The result is copied while guard still holds the lock, so RemoveHandle on another thread
    // cannot erase the entry in mid-copy.
    return it->second;
}

bool RemoveHandle(HANDLE handle)
{
    // Must stay the first local: destruction runs in reverse, so guard unlocks, noInterrupt ends,
    // and only then does doomed go.
    KernelObjectPtr doomed; // destroyed outside the lock
    HandleTable& table = Table();
    detail::NoInterruptScope noInterrupt;
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(Key(handle));
    if (it == table.objects.end())
        return false;
    doomed = std::move(it->second);
    table.objects.erase(it);
    return true;
}

} // namespace win

BOOL CloseHandle(HANDLE handle)
{
    // Pseudo handles have no table entry to remove; closing one succeeds and changes nothing.
    if (win::IsPseudoHandle(handle))
        return TRUE;
    if (!win::RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
