// A shared-memory segment holding one kernel object (internal).
//
// Lifetime across processes: every holder keeps a shared open-file-description lock
// (F_OFD_SETLK) on byte 1 of the segment ("alive"); creating, opening and closing take an
// exclusive lock on byte 0 ("gate") first. The kernel drops both with the last descriptor,
// so a crashed holder never keeps a name in use. Under the gate:
//   - open: when nobody else holds "alive", the segment is new or left by processes that
//     are gone: it is zero-filled and initialised afresh (an Open* call unlinks it and
//     reports ERROR_FILE_NOT_FOUND instead);
//   - close: the last holder unlinks the name;
//   - an opener that finds its descriptor already unlinked starts over;
//   - once per process, before its first named object, segments of this user that nobody
//     holds (left by crashed processes) are removed, so they do not pile up in memory.
// The first page holds a header (magic, kind, data size) and the object's state at
// kStateOffset; a file mapping's data starts at kControlSize. Unnamed objects use a memfd.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win::detail {

enum class SegmentKind : uint32_t { Mutex = 1, Event = 2, Semaphore = 3, Mapping = 4 };

inline constexpr size_t kControlSize = 4096;
inline constexpr size_t kStateOffset = 64;

enum class Disposition { CreateOrOpen, OpenExisting };

class SharedSegment {
public:
    using Init = std::function<void(void* state)>;

    // Opens (or creates) a named segment. `init` runs on zeroed state while the gate is
    // held when this call made the object; *existed tells which happened. Null with the
    // last error set on failure (ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE for another
    // kind of object under the name, ERROR_ACCESS_DENIED for another user's segment).
    static std::unique_ptr<SharedSegment> OpenNamed(const std::string& name, Disposition disposition,
                                                    SegmentKind kind, uint64_t dataSize,
                                                    const Init& init, bool* existed);
    static std::unique_ptr<SharedSegment> CreateUnnamed(SegmentKind kind, uint64_t dataSize,
                                                        const Init& init);
    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    // At process exit: removes the name when no other process holds the object (the
    // segment stays mapped for threads still running).
    void UnlinkIfLastHolder();

    void* State() const { return static_cast<char*>(m_control) + kStateOffset; }
    uint64_t DataSize() const { return m_dataSize; }
    int Fd() const { return m_fd; }

private:
    SharedSegment(std::string name, int fd, void* control, uint64_t dataSize)
        : m_name(std::move(name)), m_fd(fd), m_control(control), m_dataSize(dataSize)
    {
    }

    std::string m_name; // empty for unnamed segments
    int m_fd;
    void* m_control;
    uint64_t m_dataSize;
};

} // namespace win::detail
