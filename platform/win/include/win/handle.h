// Process-wide handle table: a HANDLE names a reference to a kernel object.
// Keeps: CloseHandle drops one reference; an object lives while any handle or
// in-process user holds it; handle values are never reused within a process run
// (a stale handle fails with ERROR_INVALID_HANDLE instead of reaching a new object).
// Leaves out: handle inheritance and per-handle access rights.
#pragma once

#include "win/types.h"

#include <memory>

namespace win {

// Base of everything a HANDLE can name (files, mappings, events, processes, ...).
class KernelObject {
public:
    virtual ~KernelObject() = default;
};
using KernelObjectPtr = std::shared_ptr<KernelObject>;

// Stores the object and returns a new handle for it (never null or INVALID_HANDLE_VALUE).
HANDLE InsertHandle(KernelObjectPtr object);
// The object behind a handle, or null (with ERROR_INVALID_HANDLE) when there is none.
KernelObjectPtr LookupHandle(HANDLE handle);
// Removes a handle from the table; false when it was not there.
bool RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

} // namespace win

BOOL CloseHandle(HANDLE handle);
