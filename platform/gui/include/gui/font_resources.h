// Fonts private to the process, from memory: AddFontMemResourceEx and RemoveFontMemResourceEx.
// Keeps: the bytes are copied (the caller may free them at once), *count receives the number
// of faces, a null handle means the bytes are no font; CreateFontW finds the font's family
// by name until the handle is removed. Other processes never see the font.
// Underneath: FreeType checks the bytes first; they are then written to a file in a folder
// of this process (mode 0700, named after the process id) and handed to fontconfig as an
// application font. The file goes with the handle; the folder goes at exit, and folders
// that dead processes of the same user left behind are swept when the first font arrives.
// Leaves out: the reserved argument (must be null) and font embedding rights.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

HANDLE AddFontMemResourceEx(PVOID font, DWORD size, PVOID reserved, DWORD* count);
BOOL RemoveFontMemResourceEx(HANDLE font);

#pragma GCC visibility pop
