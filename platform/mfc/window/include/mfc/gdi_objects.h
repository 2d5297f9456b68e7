// CGdiObject and its kinds: CPen, CBrush, CFont, CBitmap, CRgn. Each owns its handle and
// deletes it on destruction (unless detached); FromHandle gives a temporary wrapper that does
// not own the handle and lives until the thread's next idle time.
#pragma once

#include "mfc/geometry.h"

#pragma GCC visibility push(default)

// Ties the lifetime of a GDI handle to a C++ object. The creation methods of the derived kinds
// make a native handle and pass it at once to Attach, whose result becomes their own, so the
// handle sits only in the base class and the kinds add typed creation and conversions but no data.
// Deletion is left to the base destructor, which means an object must outlive its selection into a
// DC: select the previous object back first.
class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    // A copy would hold the same handle, and both destructors would then delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    // Returns the number of bytes written, 0 on failure; size must match the structure for the
    // handle's kind, as GetLogFont and GetBitmap ensure.
    int GetObject(int size, LPVOID out) const { return ::GetObjectW(m_hObject, size, out); }
    BOOL CreateStockObject(int index);
    static CGdiObject* FromHandle(HGDIOBJ object);

    HGDIOBJ m_hObject = nullptr;
    bool m_temporary = false;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor can't return the BOOL of CreatePen, so check GetSafeHandle() where creation
    // may fail.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    // count and styles describe custom dash lengths and matter only with PS_USERSTYLE; for other
    // styles leave them at 0 and null.
    BOOL CreatePen(int style, int width, const LOGBRUSH* brush, int count = 0, const DWORD* styles = nullptr)
    {
        return Attach(::ExtCreatePen(static_cast<DWORD>(style), static_cast<DWORD>(width), brush,
                                     static_cast<DWORD>(count), styles));
    }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN pen) { return static_cast<CPen*>(CGdiObject::FromHandle(pen)); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    BOOL CreatePatternBrush(class CBitmap* bitmap);
    // Makes a new solid brush from the colour of the moment and not the system's shared brush,
    // because this object will delete what it holds. A later change of the system colours doesn't
    // reach it; create the brush again then.
    BOOL CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(::GetSysColor(index))); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH brush) { return static_cast<CBrush*>(CGdiObject::FromHandle(brush)); }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }
    // The sign of height matters: -16 asks for characters 16 units high, while 16 asks for a cell
    // of that height, including the internal leading, and so gives smaller letters.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCWSTR face)
    {
        return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                    outPrecision, clipPrecision, quality, pitchAndFamily, face));
    }
    // Height in tenths of a point at the screen's logical DPI.
    BOOL CreatePointFont(int pointSizeTenths, LPCWSTR face, class CDC* dc = nullptr);
    int GetLogFont(LOGFONTW* out) const { return GetObject(sizeof(LOGFONTW), out); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT font) { return static_cast<CFont*>(CGdiObject::FromHandle(font)); }
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    // Rows in data are padded to 16 bits: a monochrome bitmap 17 pixels wide takes 4 bytes per
    // row, not 3. A null data leaves the pixels undefined.
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data)
    {
        return Attach(::CreateBitmap(width, height, planes, bits, data));
    }
    int GetBitmap(BITMAP* out) const { return GetObject(sizeof(BITMAP), out); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP bitmap) { return static_cast<CBitmap*>(CGdiObject::FromHandle(bitmap)); }
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(LPCRECT rect) { return Attach(::CreateRectRgnIndirect(rect)); }
    BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) { return Attach(::CreateRoundRectRgn(l, t, r, b, w, h)); }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
    BOOL CreatePolygonRgn(const POINT* points, int count, int mode) { return Attach(::CreatePolygonRgn(points, count, mode)); }
    // Writes into the region this object already holds, so one must have been created first, even
    // an empty one; no handle is made here. b may be null only with RGN_COPY, which reads just a.
    // The result is the kind of region, or ERROR when it fails.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode)
    {
        return ::CombineRgn(*this, static_cast<HRGN>(a->GetSafeHandle()), b ? static_cast<HRGN>(b->GetSafeHandle()) : nullptr, mode);
    }
    // Has the same precondition as CombineRgn: create a region in this object before copying into
    // it.
    int CopyRgn(const CRgn* source) { return ::CombineRgn(*this, *source, nullptr, RGN_COPY); }
    BOOL SetRectRgn(int l, int t, int r, int b) { return ::SetRectRgn(*this, l, t, r, b); }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
    // The right and bottom edges lie outside: a region made with CreateRectRgn(0,0,10,10) contains
    // (9,9) but not (10,10).
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    BOOL PtInRegion(POINT p) const { return ::PtInRegion(*this, p.x, p.y); }
    int GetRgnBox(LPRECT rect) const { return ::GetRgnBox(*this, rect); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN rgn) { return static_cast<CRgn*>(CGdiObject::FromHandle(rgn)); }
};

// Frees the temporary wrappers (GDI objects, DCs and windows) that FromHandle made on this thread.
void AfxDeleteTempObjects();

#pragma GCC visibility pop
