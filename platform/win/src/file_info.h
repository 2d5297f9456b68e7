// Private: attributes and times of a file as Windows reports them.
#pragma once

#include "win/types.h"

#include <filesystem>
#include <sys/stat.h>

namespace win {

struct FileInfo {
    DWORD attributes = 0;
    FILETIME creation{};
    FILETIME lastAccess{};
    FILETIME lastWrite{};
    uint64_t size = 0;
};

// Follows symbolic links. False (errno set) when the file cannot be examined.
bool StatPath(const std::filesystem::path& path, FileInfo* info);
bool StatDescriptor(int fd, const std::filesystem::path& path, FileInfo* info);
// HIDDEN comes from a leading dot in the name, READONLY from a missing owner write bit.
DWORD AttributesFromMode(mode_t mode, const std::filesystem::path& path);
// Last error for a failed call on `path`: ENOENT becomes ERROR_PATH_NOT_FOUND when the
// folder that should hold the file does not exist, as Windows reports it.
DWORD SetLastErrorForPath(int err, const std::filesystem::path& path);

} // namespace win
