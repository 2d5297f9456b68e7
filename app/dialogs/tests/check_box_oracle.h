// An independent look at a skinned check box as its owner's background should show through
// it: the glyph frame blended over the background at the box's place, the background itself
// beside it, and the caption (drawn 5 right and 3 down of the text box) as ink of the text
// colour over the background, never over anything else (a black box, say).
#pragma once

#include "blend_oracle.h"

#include <array>

namespace dialogstest {

struct CheckBoxLook {
    int glyphWorst = 0;     // largest channel difference in the glyph's square
    int backgroundOff = 0;  // pixels beside the glyph and caption that are not the background
    int captionOff = 0;     // caption pixels that are neither background, ink, nor in between
    int inkPixels = 0;      // caption pixels of (nearly) the text colour
};

// `shown(x, y)` is the box's pixel at (x, y) of its w x h client area; the background picture
// lies at (bx, by) under the box; `frame` is the glyph frame the box should show.
inline CheckBoxLook LookAtCheckBox(const std::function<COLORREF(int, int)>& shown, int w, int h,
                                   const Rgba& background, int bx, int by, const Rgba& sheet, const SkinRect& frame,
                                   COLORREF text)
{
    CheckBoxLook look;
    const auto backAt = [&](int x, int y) {
        const unsigned char* p = background.At(bx + x, by + y);
        return RGB(p[0], p[1], p[2]);
    };
    const auto channels = [](COLORREF c) { return std::array<int, 3>{GetRValue(c), GetGValue(c), GetBValue(c)}; };
    const int captionLeft = frame.Width() + 1 + 5, captionTop = 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<int, 3> got = channels(shown(x, y));
            if (x < frame.Width() && y < frame.Height()) {
                const unsigned char* s = sheet.At(frame.left + x, frame.top + y);
                const double a = s[3] / 255.0;
                const std::array<int, 3> back = channels(backAt(x, y));
                for (int k = 0; k < 3; ++k)
                    look.glyphWorst = std::max(
                        look.glyphWorst, std::abs(static_cast<int>(std::lround(s[k] * a + back[k] * (1 - a))) - got[k]));
            } else if (x < captionLeft || y < captionTop) {
                const std::array<int, 3> back = channels(backAt(x, y));
                bool same = true;
                for (int k = 0; k < 3; ++k)
                    same = same && std::abs(back[k] - got[k]) <= 2;
                look.backgroundOff += !same;
            } else {
                const std::array<int, 3> back = channels(backAt(x - 5, y - 3));
                const std::array<int, 3> ink = channels(text);
                bool between = true, inked = true;
                for (int k = 0; k < 3; ++k) {
                    between = between && got[k] >= std::min(back[k], ink[k]) - 3 && got[k] <= std::max(back[k], ink[k]) + 3;
                    inked = inked && std::abs(got[k] - ink[k]) <= 40;
                }
                look.captionOff += !between;
                look.inkPixels += inked;
            }
        }
    return look;
}

} // namespace dialogstest
