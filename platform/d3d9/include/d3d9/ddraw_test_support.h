// What tests of the DirectDraw presenters set on the software DirectDraw: the display depth
// and lost surfaces. Product code does not use this header.
#pragma once

#include "d3d9/ddraw.h"

#pragma GCC visibility push(default)

namespace ddrawtest {

// The bits per pixel of the display mode from now on: 32 (the default), 16 (5-6-5) or 8 (a
// palette mode, which has no surface formats here). Other values are ignored. Surfaces made
// before keep their format.
void SetDisplayDepth(DWORD bits);
// Every existing surface becomes lost: its operations answer DDERR_SURFACELOST until it is
// restored (Restore, or RestoreAllSurfaces of its DirectDraw object), which clears it.
void LoseSurfaces();
// DirectDraw surfaces in the process now.
int LiveSurfaceCount();

} // namespace ddrawtest

#pragma GCC visibility pop
