// CharLowerBuffW: lower-cases a buffer in place.
// Keeps: the count is in characters, the buffer needs no terminator, the result is the
// count processed (0 for a null buffer). The mapping is the simple Unicode one, character
// by character, whatever the thread's locale.
// Leaves out: the linguistic (Turkish dotted I) and multi-character mappings.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

DWORD CharLowerBuffW(LPWSTR text, DWORD length);

#pragma GCC visibility pop
