// Pictures the road compares: 32-bit pixels (0xAARRGGBB), read from and written to PNG with
// stb, cut, enlarged and blended the way the skin's pictures are drawn (premultiplied
// source-over), and compared within a tolerance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace road {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;

    bool Empty() const { return width <= 0 || height <= 0; }
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
    uint32_t& At(int x, int y) { return argb[static_cast<size_t>(y) * width + x]; }
};

// Straight (not premultiplied) pixels as the file holds them; an empty picture when unreadable.
Picture ReadPng(const std::string& path);
bool WritePng(const Picture& picture, const std::string& path);

// The part of `picture` inside `r` (clipped).
Picture Crop(const Picture& picture, const Rect& r);
// Each pixel becomes a `factor` x `factor` block (for OCR).
Picture Enlarge(const Picture& picture, int factor);
// Colour channels multiplied by alpha / 255, as the program prepares its skin pictures.
Picture Premultiplied(const Picture& picture);
// `source` (premultiplied) blended over `target` at (x, y): d = s + d * (255 - sa) / 255.
void BlendOver(Picture& target, const Picture& source, int x, int y);

// Largest channel difference between two pixels (alpha ignored).
int ChannelDistance(uint32_t a, uint32_t b);
// Pixels whose largest channel difference exceeds `tolerance`; -1 when the sizes differ.
int DifferingPixels(const Picture& a, const Picture& b, int tolerance);
// Mean of the largest channel difference over all pixels; a large number when sizes differ.
double MeanDistance(const Picture& a, const Picture& b);

// Where `patch` lies in `picture` (exact within `tolerance` per channel on every pixel of
// `mask`-free comparison), searched over `area`; nullopt when nowhere.
std::optional<std::pair<int, int>> Find(const Picture& picture, const Picture& patch, const Rect& area, int tolerance);

// Pixels of `picture` inside `r` within `tolerance` of `colour` (0xRRGGBB).
int CountColour(const Picture& picture, const Rect& r, uint32_t colour, int tolerance);

} // namespace road
