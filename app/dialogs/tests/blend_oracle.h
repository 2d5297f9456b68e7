// An independent look at a logo blended over a background: the skin sheet as stb_image reads
// it (straight alpha), blended here in floating point, compared with the window's pixels.
#pragma once

#include "skin/ini_values.h"

#include "gui/gdi.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace dialogstest {

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;
    const unsigned char* At(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Rgba ReadPng(const std::string& path)
{
    Rgba out;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &out.width, &out.height, &channels, 4);
    if (data) {
        out.bytes.assign(data, data + static_cast<size_t>(out.width) * out.height * 4);
        stbi_image_free(data);
    }
    return out;
}

inline Rgba ShippedSheet()
{
    return ReadPng(std::string(std::getenv("ORV_PROGRAM_DIR")) + "/Skin/Silver/100/images/Controls.png");
}

struct BlendCheck {
    int worst = 0;        // largest channel difference
    int opaquePixels = 0; // fully opaque logo pixels (the logo is there to be seen)
};

// Compares the window pixels at `place` (client coordinates of `dc`) with `logo` of the sheet
// blended over `under(x, y)` (the background colour expected at client point x, y); with
// `alphaScale` 0 the background alone is expected.
inline BlendCheck CheckBlend(HDC dc, const SkinRect& place, const Rgba& sheet, const SkinRect& logo,
                             const std::function<COLORREF(int, int)>& under, double alphaScale = 1.0)
{
    BlendCheck check;
    for (int y = 0; y < logo.Height(); ++y)
        for (int x = 0; x < logo.Width(); ++x) {
            const int cx = place.left + x, cy = place.top + y;
            const COLORREF back = under(cx, cy);
            const unsigned char* s = sheet.At(logo.left + x, logo.top + y);
            const double a = alphaScale * s[3] / 255.0;
            check.opaquePixels += s[3] == 255;
            const COLORREF got = ::GetPixel(dc, cx, cy);
            const int backs[3] = {GetRValue(back), GetGValue(back), GetBValue(back)};
            const int shown[3] = {GetRValue(got), GetGValue(got), GetBValue(got)};
            for (int k = 0; k < 3; ++k) {
                const int expected = static_cast<int>(std::lround(s[k] * a + backs[k] * (1 - a)));
                check.worst = std::max(check.worst, std::abs(expected - shown[k]));
            }
        }
    return check;
}

} // namespace dialogstest
