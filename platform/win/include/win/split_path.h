// _wsplitpath: a path cut into drive, folder, file name and extension.
// Keeps: the drive is the first two characters when the second is ':'; the folder runs to
// the last '\\' or '/' (included); the extension from the last '.' after it (included);
// each part is cut to its _MAX_* size less the terminator; a null part is skipped.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

void _wsplitpath(const wchar_t* path, wchar_t* drive, wchar_t* dir, wchar_t* fname, wchar_t* ext);

#pragma GCC visibility pop
