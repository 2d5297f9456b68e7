// Memory canvases, blending and fonts shared by the skinned controls.
#include "controls/skinned_paint.h"

#include "controls/skin_context.h"

#include <algorithm>

namespace skinned {

// The bitmap is made from the reference DC, because a new memory DC holds a monochrome one and
// would pass that on. A side of 0 is raised to 1 so that there is a bitmap to select.
Canvas::Canvas(CDC* reference, int width, int height) : m_width(width), m_height(height)
{
    m_dc.CreateCompatibleDC(reference);
    m_bitmap.CreateCompatibleBitmap(reference, std::max(width, 1), std::max(height, 1));
    m_old = m_dc.SelectObject(&m_bitmap);
}

Canvas::~Canvas()
{
    // A bitmap cannot be deleted while it is selected into a DC.
    if (m_old)
        m_dc.SelectObject(m_old);
}

void Canvas::CopyTo(CDC* target, int x, int y) { target->BitBlt(x, y, m_width, m_height, &m_dc, 0, 0, SRCCOPY); }

// Expects premultiplied colours, as SkinPicture::Read makes them: a channel of 200 at alpha 128 is
// stored as 100.
void Blend(CDC* dst, int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh)
{
    if (!src || !src->GetSafeHdc() || w <= 0 || h <= 0)
        return;
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    dst->AlphaBlend(x, y, w, h, src, sx, sy, sw, sh, blend);
}

void CopyBackground(CDC* dst, int w, int h, CDC* background, int bx, int by)
{
    if (background && background->GetSafeHdc())
        dst->BitBlt(0, 0, w, h, background, bx, by, SRCCOPY);
}

// Without a DC the former reference stays unchanged. The DC is only borrowed.
bool StorePicture(PictureRef& ref, CDC* dc, int x, int y, int width, int height)
{
    if (!dc)
        return false;
    ref = PictureRef{dc, x, y, width, height};
    return true;
}

void CreateSkinFont(CFont& font, int height, int weight)
{
    // Frees the former font, so the same object can be set up again.
    font.DeleteObject();
    font.CreateFont(height + (HighDensity() ? 1 : 0), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

void PaintBuffered(HWND hwnd, const std::function<void(CDC* canvas)>& draw)
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(hwnd, &ps);
    RECT client;
    ::GetClientRect(hwnd, &client);
    {
        CDC* target = CDC::FromHandle(hdc);
        // Lives in an inner block so that it is gone before EndPaint gives back the DC.
        Canvas canvas(target, std::max<int>(1, client.right - client.left), std::max<int>(1, client.bottom - client.top));
        draw(canvas.Dc());
        canvas.CopyTo(target);
    }
    ::EndPaint(hwnd, &ps);
}

} // namespace skinned
