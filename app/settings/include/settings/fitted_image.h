// The rectangle a picture file takes when fitted into a box, for dialogs that show one.
#pragma once

#include "settings/skin_layout.h"

#include "mfc/cstring.h"

// Loads `path` and writes into `out` (x, y, width, height) the picture fitted into `box`
// (left, top, right, bottom) keeping its aspect. A picture that cannot be loaded, or has a
// zero side, takes the whole box. Returns 0.
int GetFittedImageRect(const CString& path, const SkinRect& box, SkinRect& out);
