// Names of kernel objects and where they live (internal).
//
// Every named object of this user is a POSIX shared-memory segment
// "/orvk.<uid>.<namespace>.<name>" (a file in /dev/shm). `Global\` and `Local\` prefixes
// are dropped: there are no sessions here, so both reach the same namespace. The
// namespace part is "default" unless ORV_OBJECT_NAMESPACE is set (tests keep their
// objects apart with it). The name is escaped byte by byte (letters, digits, '-' and '_'
// stay, everything else becomes "%XX" of its UTF-8 bytes), so no name can reach another
// file; a name too long for the system is cut and followed by a 64-bit hash of the whole.
#pragma once

#include "win/types.h"

#include <optional>
#include <string>

namespace win::detail {

// The segment name for an object name; nullopt (with the last error set) when the name is
// invalid (a backslash after the prefix: ERROR_PATH_NOT_FOUND; too long:
// ERROR_FILENAME_EXCED_RANGE).
std::optional<std::string> SegmentNameFor(LPCWSTR objectName);

} // namespace win::detail
