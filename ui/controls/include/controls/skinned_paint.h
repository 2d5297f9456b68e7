// The common model of the skinned controls: everything is composed in a memory bitmap of the
// control's size and copied in one block; pictures with transparency are alpha-blended with
// per-pixel alpha at constant alpha 255; a control that looks transparent first copies its
// place out of the owner's background picture; texts use "Arial", one pixel higher above 96 DPI.
#pragma once

#include "mfc/afxwin.h"

#include <functional>

namespace skinned {

// A memory DC with a w x h bitmap compatible with `reference`, selected while it lives.
class Canvas {
public:
    Canvas(CDC* reference, int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    CDC* Dc() { return &m_dc; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Copies the whole canvas to `target` at (x, y).
    void CopyTo(CDC* target, int x = 0, int y = 0);

private:
    CDC m_dc;
    CBitmap m_bitmap;
    CBitmap* m_old = nullptr;
    int m_width;
    int m_height;
};

// Source-over with per-pixel alpha and constant alpha 255; `src` null does nothing.
void Blend(CDC* dst, int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh);
inline void Blend(CDC* dst, int x, int y, int w, int h, CDC* src, int sx, int sy)
{
    Blend(dst, x, y, w, h, src, sx, sy, w, h);
}
// Copies w x h of the background picture at (bx, by); nothing without a picture.
void CopyBackground(CDC* dst, int w, int h, CDC* background, int bx, int by);

// "Arial" `height` px high (one more above 96 DPI) of the given weight.
void CreateSkinFont(CFont& font, int height, int weight);

// Where a control's owner picture lies: a DC that is not owned and an origin in it.
struct PictureRef {
    CDC* dc = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Stores `dc` and the place in it; false, and nothing stored, for a null DC.
bool StorePicture(PictureRef& ref, CDC* dc, int x, int y, int width, int height);
// Copies w x h of the picture at its place; nothing without a picture.
inline void CopyBackground(CDC* dst, int w, int h, const PictureRef& ref)
{
    CopyBackground(dst, w, h, ref.dc, ref.x, ref.y);
}

// Answers WM_PAINT of `hwnd`: `draw` paints the whole client area into a canvas that is then
// copied in one block.
void PaintBuffered(HWND hwnd, const std::function<void(CDC* canvas)>& draw);

// Answers background erasing without erasing.
inline BOOL NoErase() { return TRUE; }

} // namespace skinned
