// GDI on cairo and pango: device contexts, bitmaps and DIB sections, blits, alpha blending,
// shapes, pens, brushes, regions and clipping, fonts and text.
// Keeps: 32-bit BGRA pixels in Windows' byte order; AlphaBlend's premultiplied formula
// (dst = src * SCA + dst * (1 - srcAlpha * SCA)); StretchBlt nearest-pixel except in HALFTONE
// mode (box filter); GDI's inclusive-exclusive rectangles and LineTo leaving out the last pixel;
// shapes drawn without anti-aliasing, text anti-aliased in grey; a negative font height is the
// character height, a positive one the cell height; fonts found by face name through fontconfig.
// Differs: drawing that is opaque on Windows writes alpha 255 (Windows leaves alpha undefined),
// which keeps later AlphaBlend calls over such pictures correct. Bitmaps are 32-bit inside;
// CreateDIBSection gives 32-bit sections only, while the calls that copy pixels in or out
// (SetDIBits, GetDIBits, StretchDIBits, CreateBitmap) also take 24-bit rows. There are no
// palettes, no world transforms, no metafiles and no printer DCs.
#pragma once

#include "gui/types.h"

#include <cstdint>

#pragma GCC visibility push(default)

using LPINT = INT*;

// Red sits in the low byte and blue in the third: RGB(0x12, 0x34, 0x56) is 0x00563412. The casts
// to BYTE cut each argument to eight bits, so 256 becomes 0 instead of spilling into the next
// colour.
#define RGB(r, g, b) (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c) & 0xff))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xff))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xff))
// The high byte of a COLORREF made by RGB is 0, so this value can't be mistaken for a real colour.
#define CLR_INVALID 0xFFFFFFFF
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

// A plain value that describes a font without holding one; CreateFontIndirectW turns it into a
// handle that the caller must delete.
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // Room for 31 characters and the terminator; a longer face name has to be cut.
    WCHAR lfFaceName[32];
};
using LPLOGFONTW = LOGFONTW*;
using LOGFONT = LOGFONTW;

struct LOGPEN {
    UINT lopnStyle;
    // The pen width is in x; y is not used in GDI.
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning follows lbStyle: an HS_ value for BS_HATCHED, an HBITMAP for BS_PATTERN. It is
    // pointer-sized so that the handle fits.
    ULONG_PTR lbHatch;
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next. A 32-bit bitmap 5 pixels wide needs 5 * 4 = 20.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// The layout is shared with bitmap files and with callers' packed buffers, so the order and size
// of the fields must not change.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // The sign gives the row order: positive means the first row in memory is the bottom one,
    // negative means rows run top-down. Take the absolute value before using it as a size.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    // DIB rows are padded to four bytes: a 24-bit row 3 pixels wide holds 9 bytes but takes 12.
    // For BI_RGB this field may be 0, so sizes are better worked out from width, depth and height.
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
// Holds only while LONG and DWORD are 32 bits wide; a 64-bit LONG, as `long` is on 64-bit Linux,
// would break the build here rather than misread headers at run time.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Blue comes first, the reverse of COLORREF, so the two can't be copied onto each other byte by
// byte.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Stands for a table of varying length. With BI_BITFIELDS three DWORD colour masks start here,
    // so such a caller must allocate more than sizeof(BITMAPINFO), which has room for one entry.
    RGBQUAD bmiColors[1];
};

#pragma pack(push, 2)
// The two-byte packing around this struct keeps bfSize at offset 2; natural alignment would add
// two bytes after bfType and make the size 16 instead of 14.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// GetObjectW can fill this for a bitmap made by CreateDIBSection. BITMAP comes first, so code that
// asks for just a BITMAP reads the same leading fields.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// For AlphaBlend. With AC_SRC_ALPHA in AlphaFormat the source colours must already be multiplied
// by their alpha. Example: an opaque source value of 100 over 200 with SourceConstantAlpha 128
// gives 100 * 128/255 + 200 * 127/255, about 150.
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};

// tmHeight is tmAscent plus tmDescent, and tmInternalLeading is the part of it above the character
// height. A font asked for with height -16 whose cell is 19 high has an internal leading of 3.
struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICW;

// fIcon is TRUE for an icon and FALSE for a cursor; the hotspot matters for cursors.
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};

using DRAWSTATEPROC = BOOL (*)(HDC, LPARAM, WPARAM, int, int);

// Device contexts.
HDC GetDC(HWND hwnd);
// The origin is the corner of the whole window, frame included, not of the client area. Give it
// back with ReleaseDC, like a DC from GetDC.
HDC GetWindowDC(HWND hwnd);
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);
// For DCs that were created; those from GetDC, GetWindowDC and GetDCEx go to ReleaseDC. Select the
// original objects back first, so that the caller's own can be deleted.
BOOL DeleteDC(HDC dc);
HWND WindowFromDC(HDC dc);
int SaveDC(HDC dc);
// A positive `saved` is a level returned by SaveDC, and levels above it are dropped too; -1 means
// the latest one.
BOOL RestoreDC(HDC dc, int saved);
int GetDeviceCaps(HDC dc, int index);
// Returns the object that was selected before, which the caller keeps and selects back when done.
// For a region the result is a region type instead, and HGDI_ERROR on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
// The object must not be selected into a DC at the time. Stock objects and brushes from
// GetSysColorBrush are shared and are not the caller's to delete.
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
// `size` decides how much is written: for a DIB section, sizeof(BITMAP) gets the short form and
// sizeof(DIBSECTION) the full one.
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
DWORD GetObjectType(HGDIOBJ object);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetROP2(HDC dc, int mode);
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
BOOL GetViewportOrgEx(HDC dc, LPPOINT out);
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
// In GDI, call this before touching a DIB section's bits directly, since earlier drawing may still
// be pending.
BOOL GdiFlush();

// Pens and brushes.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);

// Bitmaps.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// `*bits` points into memory that belongs to the bitmap, so it must not be freed and is dead after
// DeleteObject.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
// In GDI, null `bits` asks for the header fields alone; biSize must be set before the call.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size);

// Blits.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend);
// `transparentColor` is a COLORREF, red in the low byte; pixels of that colour are left out.
BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT transparentColor);

// Fills and shapes.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Draws a border one unit wide with the brush, inside the rectangle; no pen is involved.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Inverting the same rectangle twice restores the picture.
BOOL InvertRect(HDC dc, const RECT* rect);
// Drawn by XOR in GDI, so a second call with the same rectangle removes the focus mark.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
// With BF_ADJUST the rectangle shrinks by the edge just drawn: a two-line edge on all sides turns
// (0, 0, 100, 20) into (2, 2, 98, 18).
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
// The standard controls' pictures; only DFC_BUTTON's check box and radio button are drawn.
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// `width` and `height` are those of the corner ellipse, not radii: 8 gives corners of radius 4.
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
// Starts at the current position and moves it to (x, y). MoveToEx(0, 0) and LineTo(5, 0) colour x
// = 0 to 4; the next LineTo then begins with pixel 5, so joined lines don't draw it twice.
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT out);
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);

// Regions and clipping.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
// `dst` must be an existing region, whose old content is replaced; it may also be `a` or `b`.
// RGN_COPY reads `a` and ignores `b`.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
int GetRgnBox(HRGN region, LPRECT rect);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL PaintRgn(HDC dc, HRGN region);
// A null region removes the clipping. GDI works with a copy, so the caller still owns `region` and
// deletes it.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, LPRECT rect);
// The result is not a region type as with GetClipBox: 1 means a region was copied into `region`, 0
// that the DC has none, -1 an error.
int GetClipRgn(HDC dc, HRGN region);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rect);

// Fonts and text.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face);
HFONT CreateFontIndirectW(const LOGFONTW* font);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size);
// `dx` receives running totals and `fit` the number of characters within maxExtent. Three
// characters 7 wide give 7, 14, 21, and a maxExtent of 15 fits 2.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, LPINT fit, LPINT dx, LPSIZE size);
int GetTextFaceW(HDC dc, int capacity, LPWSTR face);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
// Here `dx` holds the advance of each character, not the running totals that GetTextExtentExPointW
// returns.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT* dx);
// Returns the text height. With DT_CALCRECT nothing is drawn and the rectangle is resized to the
// text, so the usual pattern is one call to measure and another to draw.
int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format);
// The text is not const because DT_MODIFYSTRING lets the ellipsis be written into the caller's
// buffer.
int DrawTextExW(HDC dc, LPWSTR text, int length, LPRECT rect, UINT format, void* params);

// Icons and state drawing.
HICON CreateIconIndirect(ICONINFO* info);
// Hands out new copies of both bitmaps; the caller must delete hbmMask and, when there is one,
// hbmColor.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
HICON CopyIcon(HICON icon);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker, UINT flags);
BOOL DrawStateW(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM wData, int x, int y, int width,
                int height, UINT flags);

// Rectangle helpers.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
// The file of the screen's colour profile: the X server's root-window profile, written once
// per process into a private file (removed at exit). FALSE headless or without a profile.
// `size` is in characters with the terminator; a null name asks for it (TRUE); too small a
// buffer is ERROR_INSUFFICIENT_BUFFER.
BOOL GetICMProfileW(HDC dc, LPDWORD size, LPWSTR name);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);
// The right and bottom edges are outside: (0, 0, 10, 10) contains (9, 9) but not (10, 10).
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
// Moves both opposite edges, so the size changes by twice the amount: (10, 10, 20, 20) with 2 and
// 3 becomes (8, 7, 22, 23). Negative values shrink.
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
// The result must be a rectangle, so `b` cuts something off only where it spans `a` fully in one
// direction; otherwise `a` comes back whole.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
// Multiplies in 64 bits and rounds to nearest; -1 means overflow or a zero denominator. For 8
// points at 96 DPI, MulDiv(8, 96, 72) is 10.67, so 11.
int MulDiv(int number, int numerator, int denominator);


#define OPAQUE 2
#define TRANSPARENT 1

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// The third byte is a truth table built from pattern 0xF0, source 0xCC and destination 0xAA:
// SRCAND is 0xCC & 0xAA = 0x88, PATINVERT is 0xF0 ^ 0xAA = 0x5A.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
#define CAPTUREBLT 0x40000000

#define R2_BLACK 1
#define R2_NOT 6
// With this mode and R2_XORPEN, drawing the same shape again restores what was there.
#define R2_XORPEN 7
#define R2_COPYPEN 13
#define R2_WHITE 16

#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// Style, end cap, join and type share one DWORD. The round cap and round join are 0, so mask first
// and compare; a plain bit test can't find them.
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW 1
#define BS_HATCHED 2
#define BS_PATTERN 3

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_REGION 8
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11

#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define CBM_INIT 0x04

#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define ERROR 0
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define ALTERNATE 1
#define WINDING 2

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define DESKTOPHORZRES 118
#define DESKTOPVERTRES 117
#define SHADEBLENDCAPS 120
#define RC_BITBLT 1
#define RC_STRETCHBLT 0x0800

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the TA_RIGHT bit, just as TA_BASELINE contains TA_BOTTOM, so compare after masking
// instead of testing single bits.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// This and DT_BOTTOM take effect together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

// Not 0: a LOGFONTW cleared to zero asks for ANSI_CHARSET.
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0
#define OUT_DEFAULT_PRECIS 0
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
// Families use the high four bits and the pitch the low two, so both fit in lfPitchAndFamily:
// FIXED_PITCH | FF_MODERN is 49.
#define FF_DONTCARE 0
#define FF_ROMAN 16
#define FF_SWISS 32
#define FF_MODERN 48

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008

#define DST_COMPLEX 0x0000
#define DST_TEXT 0x0001
#define DST_PREFIXTEXT 0x0002
#define DST_ICON 0x0003
#define DST_BITMAP 0x0004
// States start above the low four bits, which hold the DST_ type, so DrawStateW takes both in one
// `flags` value.
#define DSS_NORMAL 0x0000
#define DSS_UNION 0x0010
#define DSS_DISABLED 0x0020
#define DSS_MONO 0x0080
#define DSS_HIDEPREFIX 0x0200
#define DSS_PREFIXONLY 0x0400
#define DSS_RIGHT 0x8000

#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_ADJUST 0x2000

#define DFC_BUTTON 4
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_INACTIVE 0x0100
#define DFCS_CHECKED 0x0400

#define DCX_WINDOW 0x00000001
#define DCX_CACHE 0x00000002
#define DCX_CLIPCHILDREN 0x00000008
#define DCX_CLIPSIBLINGS 0x00000010
#define DCX_PARENTCLIP 0x00000020
#define DCX_EXCLUDERGN 0x00000040
#define DCX_INTERSECTRGN 0x00000080
#define DCX_LOCKWINDOWUPDATE 0x00000400

// A window class passes such an index as its background brush with 1 added, because 0 would read
// as no brush.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

#pragma GCC visibility pop
