// File mappings over shared segments (page file) or files, and the table of views.
#include "win/file_mapping.h"

#include "file_object.h"
#include "named_objects.h"
#include "thread_state.h"
#include "win/error.h"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::detail {
namespace {

// Creates mappings backed by a shared segment or by a file, and maps, unmaps and flushes views of
// them. Both kinds end up as one object holding a descriptor, a data offset, a size and a
// protection, so mapping a view works the same for either. A process-wide table records each view
// by its base address, because unmapping and flushing receive only an address. Each entry also
// holds a reference to its mapping, so a view outlives the closing of the mapping's handle.
constexpr uint64_t kGranularity = 65536;

// Stored in the segment so that an opener gets the mapping's recorded protection instead of its
// own argument.
struct MappingState {
    uint32_t protect;
};

// The low byte holds the page protection. Section flags sit above it, so PAGE_READWRITE combined
// with SEC_COMMIT still matches.
bool ProtectAllowsWrite(DWORD protect)
{
    DWORD kind = protect & 0xFF;
    return kind == PAGE_READWRITE || kind == PAGE_WRITECOPY || kind == PAGE_EXECUTE_READWRITE;
}

bool ProtectValid(DWORD protect)
{
    DWORD kind = protect & 0xFF;
    return kind == PAGE_READONLY || kind == PAGE_READWRITE || kind == PAGE_WRITECOPY ||
           kind == PAGE_EXECUTE_READ || kind == PAGE_EXECUTE_READWRITE;
}

class MappingObject final : public SegmentObject {
public:
    // The descriptor belongs to the segment, so m_ownFd stays -1 and the destructor leaves it
    // alone. Data starts after the control area.
    explicit MappingObject(std::unique_ptr<SharedSegment> segment) : SegmentObject(std::move(segment))
    {
        m_fd = Segment().Fd();
        m_offset = kControlSize;
        m_size = Segment().DataSize();
        m_protect = static_cast<MappingState*>(Segment().State())->protect;
    }
    // Takes ownership of fileFd and closes it on destruction. There is no segment behind this
    // kind, and data starts at offset 0.
    MappingObject(int fileFd, uint64_t size, DWORD protect) : SegmentObject(nullptr), m_ownFd(fileFd)
    {
        m_fd = fileFd;
        m_size = size;
        m_protect = protect;
    }
    ~MappingObject() override
    {
        if (m_ownFd >= 0)
            close(m_ownFd);
    }

    int m_fd = -1;
    int m_ownFd = -1;
    uint64_t m_offset = 0; // where the data starts in the descriptor
    uint64_t m_size = 0;
    DWORD m_protect = PAGE_READWRITE;
};

struct View {
    std::shared_ptr<MappingObject> mapping; // a view keeps its mapping alive
    // Kept because munmap needs the length and UnmapViewOfFile is given only the base.
    size_t length;
};

// The map is ordered by base address, which lets a flush find the view that contains an inner
// address. The lock guards each access.
struct ViewTable {
    std::mutex lock;
    std::map<uintptr_t, View> views;
};

// Never deleted, so the table remains usable while static destructors run at exit.
ViewTable& Views()
{
    static ViewTable* table = new ViewTable;
    return *table;
}

HANDLE OpenPageFileMapping(LPCWSTR name, Disposition disposition, uint64_t size, DWORD protect)
{
    OpenRequest request;
    request.name = name;
    request.disposition = disposition;
    request.kind = SegmentKind::Mapping;
    request.dataSize = size;
    request.init = [protect](void* memory) { new (memory) MappingState{protect}; };
    return OpenSegmentObjectOf<MappingObject>(request, [](std::unique_ptr<SharedSegment> segment) {
        return std::make_shared<MappingObject>(std::move(segment));
    });
}

HANDLE OpenFileBackedMapping(HANDLE file, uint64_t size, DWORD protect)
{
    auto object = LookupHandleAs<FileObject>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The duplicate lets the mapping outlive the caller's file handle.
    int fd = fcntl(object->Descriptor(), F_DUPFD_CLOEXEC, 0);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        // Read errno before close, which may overwrite it.
        SetLastErrorFromErrno(errno);
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // A size of 0 means the whole file at its current length.
    if (size == 0)
        size = fileSize;
    if (size == 0) { // Windows refuses to map an empty file
        close(fd);
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    if (size > fileSize) {
        // Grows the file first, since touching pages beyond its end would raise SIGBUS: a
        // 4096-byte file mapped with size 10000 becomes 10000 bytes long. A read-only protection
        // cannot grow it and fails with EACCES.
        int rc = ProtectAllowsWrite(protect) ? ftruncate(fd, static_cast<off_t>(size)) : (errno = EACCES, -1);
        if (rc != 0) {
            SetLastErrorFromErrno(errno);
            close(fd);
            return nullptr;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<MappingObject>(fd, size, protect));
}

} // namespace
} // namespace win::detail

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name)
{
    using namespace win::detail;
    if (!ProtectValid(protect)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (file != INVALID_HANDLE_VALUE) {
        if (name && *name) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        return OpenFileBackedMapping(file, size, protect);
    }
    // Without a file there is no length to fall back on, so the size must be given.
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenPageFileMapping(name, Disposition::CreateOrOpen, size, protect);
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win::detail::OpenPageFileMapping(name, win::detail::Disposition::OpenExisting, 0, PAGE_READWRITE);
}

LPVOID MapViewOfFile(HANDLE handle, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    using namespace win::detail;
    auto mapping = win::LookupHandleAs<MappingObject>(handle);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % kGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // Checking the offset first keeps the subtraction from wrapping. With size 100000 and offset
    // 65536, at most 34464 bytes may be requested.
    if (offset > mapping->m_size || bytes > mapping->m_size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (bytes == 0)
        bytes = static_cast<SIZE_T>(mapping->m_size - offset);
    // Reached when the offset equals the size, which leaves nothing to map.
    if (bytes == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Copy-on-write applies only when write access was not also requested. Its changes stay in
    // private pages, so it is allowed on a read-only mapping.
    bool copy = (desiredAccess & FILE_MAP_COPY) && !(desiredAccess & FILE_MAP_WRITE) && desiredAccess != FILE_MAP_ALL_ACCESS;
    bool write = (desiredAccess & FILE_MAP_WRITE) || copy;
    if (write && !copy && !ProtectAllowsWrite(mapping->m_protect)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = PROT_READ | (write ? PROT_WRITE : 0);
    // The mapping's own offset is added so that callers count from the start of the data, not from
    // the control area.
    void* base = mmap(nullptr, bytes, prot, copy ? MAP_PRIVATE : MAP_SHARED, mapping->m_fd,
                      static_cast<off_t>(mapping->m_offset + offset));
    if (base == MAP_FAILED) {
        win::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    ViewTable& table = Views();
    // Declared before the guard, so it is destroyed after the lock is released.
    NoInterruptScope noInterrupt;
    std::lock_guard guard(table.lock);
    table.views[reinterpret_cast<uintptr_t>(base)] = View{std::move(mapping), bytes};
    return base;
}

BOOL UnmapViewOfFile(LPCVOID base)
{
    using namespace win::detail;
    std::shared_ptr<MappingObject> doomed; // may close the mapping: outside the lock
    {
        ViewTable& table = Views();
        NoInterruptScope noInterrupt;
        std::lock_guard guard(table.lock);
        // Only the exact base matches; an address inside a view is rejected.
        auto it = table.views.find(reinterpret_cast<uintptr_t>(base));
        if (it == table.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        // Unmapping and erasing happen under one lock. Otherwise a new view could be given the
        // same address and be recorded before the old entry is erased.
        munmap(const_cast<void*>(base), it->second.length);
        doomed = std::move(it->second.mapping);
        table.views.erase(it);
    }
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes)
{
    using namespace win::detail;
    ViewTable& table = Views();
    NoInterruptScope noInterrupt;
    std::lock_guard guard(table.lock);
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // Finds the first view above the address, then steps back. With views at 0x10000 and 0x30000,
    // address 0x11000 lands on the second and steps back to the first.
    auto it = table.views.upper_bound(at);
    if (it == table.views.begin()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    --it;
    uintptr_t end = it->first + it->second.length;
    // The nearest view below may end before the address, which then lies in a gap.
    if (at >= end) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // msync needs a page-aligned start: with 4096-byte pages, 0x11234 becomes 0x11000.
    uintptr_t start = at & ~(page - 1);
    // Zero bytes means up to the end of the view, and longer requests are cut there. Comparing
    // with end - at avoids overflow in at + bytes.
    uintptr_t stop = bytes == 0 || bytes > end - at ? end : at + bytes;
    if (msync(reinterpret_cast<void*>(start), stop - start, MS_SYNC) != 0) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
