// Image lists: equally sized pictures kept in one object, handed out as icons.
// Keeps: ImageList_Create with ILC_COLOR32 (and the other ILC_COLOR* depths, all stored as
// 32-bit) and ILC_MASK, growing as pictures are added; ImageList_Add cutting a strip into
// as many pictures as the width holds (a bitmap narrower than one picture adds none and
// answers -1), with an optional mask bitmap (set mask pixels are transparent);
// ImageList_AddMasked making every pixel of the mask colour transparent; 32-bit pictures
// with any alpha keep it, read as straight (not premultiplied) alpha as Windows reads
// 32-bit bitmaps in an image list; ImageList_GetIcon giving a new icon the caller destroys.
// Leaves out: drawing, replacing, removing, overlays, drag images, the ILD_* styles of
// ImageList_GetIcon (all give the picture as it is), pictures of other sizes than the list's.
// Any thread; one list must not be used by two threads at once.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

struct _IMAGELIST;
using HIMAGELIST = _IMAGELIST*;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001

// Null for a zero or negative size.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
// The index of the first picture added, or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour);
// A new icon of picture `index`, or null.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);

#pragma GCC visibility pop
