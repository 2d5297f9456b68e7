// The region record GDI hands out and DirectDraw clippers take: a header and its rectangles.
// Keeps: the published layout (RDH_RECTANGLES, rectangles behind the 32-byte header).
// Leaves out: GetRegionData/ExtCreateRegion; nothing here builds regions from it yet.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

#define RDH_RECTANGLES 1

struct RGNDATAHEADER {
    DWORD dwSize; // 32
    DWORD iType;  // RDH_RECTANGLES
    DWORD nCount; // rectangles in Buffer
    DWORD nRgnSize;
    RECT rcBound;
};

struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
};

static_assert(sizeof(RGNDATAHEADER) == 32);

#pragma GCC visibility pop
