// The device context behind an HDC: a target surface, where the DC's origin lies in it, the
// visible region (device coordinates of the target) and the state GDI calls change.
#pragma once

#include "gdi_object.h"

#include <cairo.h>

#include <optional>
#include <vector>

namespace gui {

struct DcState {
    std::shared_ptr<PenObject> pen;
    std::shared_ptr<BrushObject> brush;
    std::shared_ptr<FontObject> font;
    HGDIOBJ penHandle = nullptr;
    HGDIOBJ brushHandle = nullptr;
    HGDIOBJ fontHandle = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int rop2 = R2_COPYPEN;
    POINT position{};
    POINT viewportOrg{};
    POINT brushOrg{};
    std::optional<Region> userClip; // device coordinates relative to the DC origin
};

struct DeviceContext {
    enum class Kind { Window, Memory, Screen };
    Kind kind = Kind::Memory;
    HWND hwnd = nullptr;     // window DCs
    bool wholeWindow = false; // GetWindowDC: origin at the window's top-left, frame included
    HWND topLevel = nullptr;
    SurfacePtr target;
    POINT origin{};   // where logical (0,0) of the DC sits in the target, before the viewport origin
    Region visible;   // target coordinates
    RECT dirty{};     // bounds of what was drawn (target coordinates), for presenting
    std::shared_ptr<BitmapObject> bitmap; // memory DCs
    HGDIOBJ bitmapHandle = nullptr;
    DcState state;
    std::vector<DcState> saved;

    // Logical to target coordinates.
    int DeviceX(int x) const { return x + origin.x + state.viewportOrg.x; }
    int DeviceY(int y) const { return y + origin.y + state.viewportOrg.y; }
    // The region drawing may touch, target coordinates.
    Region Clip() const;
    void AddDirty(const RECT& targetRect);
};
using DeviceContextPtr = std::shared_ptr<DeviceContext>;

HDC InsertDc(DeviceContextPtr dc);
DeviceContextPtr LookupDc(HDC hdc);
void RemoveDc(HDC hdc);
// A DC for a window's client area (or whole window), clipped to what is visible of it.
DeviceContextPtr MakeWindowDc(HWND hwnd, bool wholeWindow);
// GetDC of a child whose class has CS_PARENTDC may draw anywhere in its parent's client, as on
// Windows (the skinned edit frames itself outside its client): widens `visible` to that.
void WidenToParentClient(HWND hwnd, Region& visible);
// Tells the display what a window DC drew, and forgets it.
void PresentDirty(DeviceContext& dc);
void ResetDcState(DeviceContext& dc);

// A cairo context on the DC's target, clipped and translated to logical coordinates, without
// anti-aliasing. Null when the DC has no target. The caller destroys it and calls FinishDraw.
cairo_t* BeginCairo(DeviceContext& dc);
void FinishCairo(DeviceContext& dc, cairo_t* cr, const RECT& logicalBounds);
void SetCairoColor(cairo_t* cr, COLORREF color);

} // namespace gui
