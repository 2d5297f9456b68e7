// Fitting the source picture to the frame size: resize one side (mode 0), pad (mode 1,
// letterbox or pillarbox) or crop (mode 2). Pads and crops become a scale-and-pad or
// scale-and-crop filter text.
#include "engine/media/transcoder.h"

#include <cmath>
#include <cstdio>

namespace {

int MakeEven(int value) { return value % 2 != 0 ? value + 1 : value; }

// Height parity is left alone for these encoders: 1280x534 fitted to width 640 gives 267, which
// they keep while others get 268.
bool KeepsOddHeight(const std::string& encoder) {
    return encoder == "mpeg1video" || encoder == "mpeg2video" || encoder == "libvpx";
}

// Pad and crop take their arguments in the same order, size then offset, so one format serves
// both. An existing chain stays in front, and only then is the result labelled [out].
std::string FilterText(const std::string& existing, const char* kind, int scaleWidth,
                       int scaleHeight, int width, int height, int x, int y) {
    char text[256];
    if (existing.empty())
        std::snprintf(text, sizeof text, "scale=%d:%d, %s=%d:%d:%d:%d", scaleWidth, scaleHeight,
                      kind, width, height, x, y);
    else
        std::snprintf(text, sizeof text, "%s, scale=%d:%d, %s=%d:%d:%d:%d [out]",
                      existing.c_str(), scaleWidth, scaleHeight, kind, width, height, x, y);
    return text;
}

} // namespace

// Equal aspects skip both branches, so no filter is added and the frame size passes through
// unchanged.
void CTranscoder::AdjustAspect(int aspectMode, float& aspect, int& width, int& height) {
    media::OptionContext& o = m_options;
    const float a = o.sourceAspect;
    const float b = o.targetAspect;
    int w = o.frameWidth;
    int h = o.frameHeight;
    const int fw = o.fitWidth;
    const int fh = o.fitHeight;
    const bool aIsZero = std::fabs(a) < 0.00001f;
    bool padded = false;
    bool cropped = false;
    if (a > b) {
        if (aspectMode == 0 && o.sourceWidth != 0) {
            h = static_cast<int>(std::lround(static_cast<double>(o.sourceHeight) * fw / o.sourceWidth));
            if (!KeepsOddHeight(o.videoEncoderName))
                h = MakeEven(h);
        } else if (aspectMode == 1) {
            // With a = 2, b = 1.5 and a 720x480 frame, total is 120 and each bar 60, giving
            // scale=720:360, pad=720:480:0:60.
            const int total = aIsZero ? 0 : static_cast<int>((1.0f - b / a) * fh);
            o.padTop = o.padBottom = MakeEven(total / 2);
            padded = true;
        } else if (aspectMode == 2) {
            // Here total is the excess width after scaling to full height: the same numbers give
            // 240, so scale=960:480, crop=720:480:120:0.
            const int total = static_cast<int>((a - b) * fh);
            o.cropLeft = o.cropRight = MakeEven(total / 2);
            cropped = true;
        }
    } else if (b > a) {
        if (aspectMode == 0) {
            w = MakeEven(static_cast<int>(fh * a));
        } else if (aspectMode == 1) {
            const int total = static_cast<int>((1.0f - a / b) * fw);
            o.padLeft = o.padRight = MakeEven(total / 2);
            padded = true;
        } else if (aspectMode == 2) {
            // The zero check prevents a division by zero; an unknown source aspect crops nothing.
            const int total = aIsZero ? 0 : static_cast<int>((1.0f / a - 1.0f / b) * fw);
            o.cropTop = o.cropBottom = MakeEven(total / 2);
            cropped = true;
        }
    }
    // Both axes enter the sizes, so a margin this call did not set contributes whatever the
    // options already hold.
    if (padded)
        o.videoFilter = FilterText(o.videoFilter, "pad", w - 2 * o.padLeft, h - 2 * o.padTop, w, h,
                                   o.padLeft, o.padTop);
    else if (cropped)
        o.videoFilter = FilterText(o.videoFilter, "crop", w + 2 * o.cropLeft, h + 2 * o.cropTop, w,
                                   h, o.cropLeft, o.cropTop);
    SetFrameSize(w, h);
    width = w;
    height = h;
    aspect = a;
}
