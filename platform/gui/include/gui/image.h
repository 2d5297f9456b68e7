// Loading picture files (PNG, BMP, JPEG, GIF) into 32-bit pixels, for GDI+ and the framework's
// image class. Pixels come out straight (not premultiplied), BGRA in memory, top row first.
#pragma once

#include "gui/types.h"

#include <cstdint>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace gui {

struct LoadedImage {
    int width = 0;
    int height = 0;
    bool hasAlpha = false; // any pixel less than opaque
    std::vector<uint32_t> pixels; // 0xAARRGGBB, straight alpha
};

// False (and `out` untouched) when the file is missing or not a picture we can read.
bool LoadImageFile(const std::wstring& path, LoadedImage* out);
bool LoadImageMemory(const void* data, size_t size, LoadedImage* out);

} // namespace gui

#pragma GCC visibility pop
