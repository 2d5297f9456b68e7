// The task allocator: memory that crosses interfaces (strings, arrays, format blocks).
// Keeps: CoTaskMemAlloc(0) returns a valid unique pointer; CoTaskMemFree(nullptr) and
// CoTaskMemRealloc(nullptr, n) behave as free/malloc; the storage is 16-byte aligned.
// Leaves out: IMalloc spying and CoGetMalloc's IMalloc object.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID memory, SIZE_T size);
void CoTaskMemFree(LPVOID memory);

#pragma GCC visibility pop
