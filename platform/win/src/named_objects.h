// Creating and opening named kernel objects once per process (internal).
// A second Create*/Open* of a name this process already holds returns the same object,
// so a segment is mapped once per process (a robust mutex must never be mapped twice:
// the thread's robust list links through its memory).
#pragma once

#include "shared_segment.h"
#include "win/handle.h"

#include <functional>
#include <memory>
#include <string>

namespace win::detail {

// Everything that lives in a SharedSegment.
class SegmentObject : public KernelObject {
public:
    explicit SegmentObject(std::unique_ptr<SharedSegment> segment) : m_segment(std::move(segment)) {}
    SharedSegment& Segment() const { return *m_segment; }
    SharedSegment* SegmentIfAny() const { return m_segment.get(); }

protected:
    std::unique_ptr<SharedSegment> m_segment;
};

struct OpenRequest {
    LPCWSTR name = nullptr; // null or empty: an unnamed object
    Disposition disposition = Disposition::CreateOrOpen;
    SegmentKind kind = SegmentKind::Event;
    uint64_t dataSize = 0;
    SharedSegment::Init init;
};

// Makes the object for a segment just opened or created.
using MakeObject = std::function<std::shared_ptr<SegmentObject>(std::unique_ptr<SharedSegment>)>;

// Creates or opens the object and returns a handle to it; the last error is
// ERROR_ALREADY_EXISTS when a create found the object, else ERROR_SUCCESS. `matches`
// tells whether an object already open in this process is of the requested kind.
// Null with the last error set on failure.
HANDLE OpenSegmentObject(const OpenRequest& request, const MakeObject& make,
                         const std::function<bool(const KernelObject&)>& matches);

template <class T>
HANDLE OpenSegmentObjectOf(const OpenRequest& request, const MakeObject& make)
{
    return OpenSegmentObject(request, make,
                             [](const KernelObject& object) { return dynamic_cast<const T*>(&object) != nullptr; });
}

} // namespace win::detail
