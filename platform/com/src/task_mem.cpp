/*
 * Backs the task allocator with the C heap, raising zero sizes to one byte.
 */
#include "com/task_mem.h"

#include <cstdlib>

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    return std::malloc(size ? size : 1);
}

LPVOID CoTaskMemRealloc(LPVOID memory, SIZE_T size)
{
    return std::realloc(memory, size ? size : 1);
}

void CoTaskMemFree(LPVOID memory)
{
    std::free(memory);
}
