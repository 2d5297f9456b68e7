// Resources keyed by the numeric ids the program uses, held in code or in files under the
// program folder's resources/: string tables, bitmaps and icons (picture files), accelerator
// tables. Dialog templates live in gui/dialog.h (RegisterDialogResource).
// Keeps: LoadStringW copying at most capacity - 1 characters and returning the count (0 when
// the id is unknown; capacity 0 hands out a read-only pointer to the text as Windows does);
// LoadBitmapW/LoadImageW giving a new 32-bit bitmap the caller deletes.
// Leaves out: resource-only libraries, language variants, binary resource formats.
#pragma once

#include "gui/types.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace gui {

void RegisterStringResource(UINT id, std::wstring text);
// `path` is absolute, or relative to the program folder.
void RegisterBitmapResource(UINT id, std::wstring path);
void RegisterIconResource(UINT id, std::wstring path);
void RegisterAcceleratorResource(UINT id, std::vector<ACCEL> entries);

} // namespace gui

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconResource(HINSTANCE instance, UINT id);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_CREATEDIBSECTION 0x2000
#define LR_DEFAULTSIZE 0x0040
#define LR_SHARED 0x8000

// IMAGE_BITMAP or IMAGE_ICON from a registered id, or from a file with LR_LOADFROMFILE.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);

#pragma GCC visibility pop
