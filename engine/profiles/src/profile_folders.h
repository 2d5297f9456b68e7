// Where the profile library's files live.
#pragma once

#include "mfc/cstring.h"

namespace profiles_detail {

// The user's roaming application-data folder, created when missing (no trailing separator).
CString RoamingAppDataFolder();
// Appends each level to `base` and creates the folders that do not exist; returns the
// result with a trailing backslash.
CString EnsureSubFolders(const CString& base, std::initializer_list<const wchar_t*> levels);
// The program folder followed by "\Profiles\".
CString BuildProgramProfileFolder();
// A name that stays inside the folder it is appended to: not empty, no separators, no
// drive colon, not "." or "..".
bool IsPlainFileName(const CString& name);

} // namespace profiles_detail
