// The shell's path string helpers the code uses.
// Keeps: the Windows return values and in-place editing of MAX_PATH buffers; both '/'
// and '\' count as separators; PathAppendW and PathCombineW join with '/'.
// PathFileExistsW and PathIsDirectoryW look at the file system through win::ResolvePath.
// Leaves out: URLs, UNC servers and drive roots ("C:\" is not a root here).
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

BOOL PathFileExistsW(LPCWSTR path);
// FILE_ATTRIBUTE_DIRECTORY (non-zero) for an existing folder, else FALSE.
BOOL PathIsDirectoryW(LPCWSTR path);
// Cuts the last component (and its separator); TRUE when something was removed.
BOOL PathRemoveFileSpecW(LPWSTR path);
// Pointer into `path` at the last component.
LPWSTR PathFindFileNameW(LPCWSTR path);
// Pointer at the '.' of the extension of the last component, or at the terminating NUL.
LPWSTR PathFindExtensionW(LPCWSTR path);
// Leaves only the last component in `path`.
void PathStripPathW(LPWSTR path);
// Appends `more` to the MAX_PATH buffer `path` with one separator; FALSE when it would not fit.
BOOL PathAppendW(LPWSTR path, LPCWSTR more);
// dest = dir + file (a rooted `file` wins); null when it would not fit in MAX_PATH.
LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file);
// dest (MAX_PATH) = path with "." components dropped and each ".." taking the component
// before it (never above a leading separator or "X:"); separators kept as written.
// FALSE when it would not fit.
BOOL PathCanonicalizeW(LPWSTR dest, LPCWSTR path);

#pragma GCC visibility pop
