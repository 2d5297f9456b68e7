/*
 * Measures a picture with GDI+ and turns the edges that FitRectKeepingAspect returns into a
 * position and size.
 */
#include "settings/fitted_image.h"

#include "gui/gdiplus.h"

int GetFittedImageRect(const CString& path, const SkinRect& box, SkinRect& out)
{
    Gdiplus::Image image(path.GetString());
    const bool loaded = image.GetLastStatus() == Gdiplus::Ok;
    // Zero sides make FitRectKeepingAspect hand back the whole box after a failed load.
    const int width = loaded ? static_cast<int>(image.GetWidth()) : 0;
    const int height = loaded ? static_cast<int>(image.GetHeight()) : 0;
    const SkinRect fitted = FitRectKeepingAspect(box, width, height);
    out = {fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top};
    return 0;
}
