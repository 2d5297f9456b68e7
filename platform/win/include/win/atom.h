// Global atoms: short texts shared through a 16-bit number.
// Keeps: GlobalAddAtomW, GlobalGetAtomNameW and GlobalDeleteAtom over one table for the
// process (windows belong to one process here, so "global" means that process), string
// atoms numbered from 0xC000, names compared without case, at most 255 characters; each
// add of an existing name counts a reference, each delete drops one and the atom goes with
// the last. Integer atoms ("#123" or a number below 0xC000 passed as the name) stand for
// themselves and are never stored.
// Leaves out: the local atom table (AddAtomW and its kin), the user atom table.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define MAXINTATOM 0xC000

// 0 with the last error set (an empty or too long name, a full table).
ATOM GlobalAddAtomW(LPCWSTR name);
// The characters copied without the terminator (the name is cut to size - 1), 0 with the
// last error set for an unknown atom or no room.
UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size);
// 0 on success, else the atom itself (an unknown one) with the last error set.
ATOM GlobalDeleteAtom(ATOM atom);

#pragma GCC visibility pop
