// Private: what the path, file and folder calls ask of the drive table.
#pragma once

#include "win/types.h"

#include <filesystem>
#include <string_view>

namespace win {

// The folder a listed letter lives on; false for an unlisted letter or one without a folder.
bool DriveFolder(wchar_t letter, std::filesystem::path* folder);
// "\\.\X:" (either separator) of any letter.
bool IsDriveDeviceName(std::wstring_view name);
// A handle on the device of a listed drive; INVALID_HANDLE_VALUE (ERROR_FILE_NOT_FOUND) else.
HANDLE OpenDriveDevice(std::wstring_view name);
// The free and total bytes of the drive `path` starts with. listed: whether it names a
// listed drive at all (then the answer is the table's, success or not).
bool DriveFreeSpace(LPCWSTR path, ULONGLONG* freeBytes, ULONGLONG* totalBytes, bool* listed);

} // namespace win
