// The per-process table of named objects that are open.
#include "named_objects.h"

#include "object_namespace.h"
#include "thread_state.h"
#include "win/error.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace win::detail {
namespace {

// Gives each named object one instance per process and hands out handles to it. OpenSegmentObject
// turns the name into a segment name, looks it up in the table under the lock, and maps a segment
// only if no live object is found. The table holds weak pointers, so it does not keep objects
// alive, and entries can outlast their objects. At process exit the objects still alive are asked
// to unlink their names if they were the last holder.
struct NamedTable {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<KernelObject>> objects;
};

NamedTable& Table();

// Handles are not closed when a process ends; the names it was the last to hold go here.
void UnlinkNamesAtExit()
{
    NamedTable& table = Table();
    std::lock_guard guard(table.lock);
    for (auto& [name, weak] : table.objects) {
        auto object = std::dynamic_pointer_cast<SegmentObject>(weak.lock());
        if (object && object->SegmentIfAny())
            object->SegmentIfAny()->UnlinkIfLastHolder();
    }
}

NamedTable& Table()
{
    static NamedTable* table = [] {
        std::atexit(UnlinkNamesAtExit);
        return new NamedTable; // outlives static destructors
    }();
    return *table;
}

} // namespace

HANDLE OpenSegmentObject(const OpenRequest& request, const MakeObject& make,
                         const std::function<bool(const KernelObject&)>& matches)
{
    if (!request.name || !*request.name) {
        auto segment = SharedSegment::CreateUnnamed(request.kind, request.dataSize, request.init);
        if (!segment)
            return nullptr;
        HANDLE handle = InsertHandle(make(std::move(segment)));
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    auto segmentName = SegmentNameFor(request.name);
    if (!segmentName)
        return nullptr;

    NamedTable& table = Table();
    // Declared before the guard, so this scope ends only after the lock has been released.
    NoInterruptScope noInterrupt;
    // Held from the lookup until the new entry is stored; otherwise two threads opening the same
    // name could both miss it and map the segment twice.
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(*segmentName);
    if (it != table.objects.end()) {
        if (KernelObjectPtr held = it->second.lock()) {
            if (!matches(*held)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            HANDLE handle = InsertHandle(held);
            SetLastError(request.disposition == Disposition::CreateOrOpen ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
            return handle;
        }
        // The last owner in this process is gone, but the segment may live on in another one, so
        // the name is opened afresh.
        table.objects.erase(it);
    }
    bool existed = false;
    auto segment = SharedSegment::OpenNamed(*segmentName, request.disposition, request.kind,
                                            request.dataSize, request.init, &existed);
    if (!segment)
        return nullptr;
    std::shared_ptr<SegmentObject> object = make(std::move(segment));
    table.objects[*segmentName] = object;
    // Forget expired entries now and then so that the table does not grow without bound.
    if (table.objects.size() % 64 == 0) {
        for (auto entry = table.objects.begin(); entry != table.objects.end();)
            entry = entry->second.expired() ? table.objects.erase(entry) : std::next(entry);
    }
    HANDLE handle = InsertHandle(std::move(object));
    // Set last, so that nothing called above can overwrite it. Here `existed` comes from the
    // segment itself, which covers objects this process did not yet have open.
    SetLastError(existed && request.disposition == Disposition::CreateOrOpen ? ERROR_ALREADY_EXISTS
                                                                              : ERROR_SUCCESS);
    return handle;
}

} // namespace win::detail
