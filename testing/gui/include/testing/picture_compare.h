// Reading a PNG back and counting the pixels in which two pictures differ, for the suites that
// compare what an X server shows with the headless rendering.
#pragma once

#include "gui/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace guitest {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// An empty picture when the file cannot be read.
inline Picture ReadPicturePng(const std::string& path)
{
    gui::LoadedImage image;
    Picture out;
    if (gui::LoadImageFile(std::wstring(path.begin(), path.end()), &image)) {
        out.width = image.width;
        out.height = image.height;
        out.argb = image.pixels;
    }
    return out;
}

// Pixels whose colour differs (alpha ignored); -1 when the sizes differ.
inline int DifferingPixels(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        count += (a.argb[i] & 0xFFFFFF) != (b.argb[i] & 0xFFFFFF);
    return count;
}

} // namespace guitest
