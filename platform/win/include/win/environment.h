// Environment variables as the Windows calls present them.
// Keeps: the buffer rules (GetEnvironmentVariableW returns the length, or the size needed
// including the terminator; ExpandEnvironmentStringsW always returns the size needed
// including the terminator); a missing variable gives ERROR_ENVVAR_NOT_FOUND; names are
// looked up exactly first and then ignoring case, as Windows names are case-insensitive;
// "%NAME%" references to unknown variables stay as written.
// Leaves out: the Windows-only variables (APPDATA, TEMP, ...) are not made up; use the
// known folders. Changing the environment is not safe while other threads read it.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

#pragma GCC visibility pop
