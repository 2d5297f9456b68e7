// Pictures: PNG through stb (static copies, so no other stb in the process can clash).
#include "e2e/picture.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>

namespace road {

// Loads, saves, crops, scales, blends and compares pictures stored row by row as 32-bit pixels
// with alpha in the top byte, then red, green and blue. ReadPng delivers colours not yet
// multiplied by alpha, while BlendOver adds its source as it stands, so a translucent source has
// to pass through Premultiplied once in between. Crop, BlendOver and CountColour clip to the
// picture, so their rectangles and offsets may reach outside it. The comparisons and searches all
// judge a pixel by ChannelDistance, which leaves alpha out.
Picture ReadPng(const std::string& path)
{
    Picture out;
    int w = 0, h = 0, n = 0;
    // The final 4 makes stb deliver four bytes a pixel whatever the file holds, which the stepping
    // by i * 4 below depends on.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data)
        return out;
    out.width = w;
    out.height = h;
    out.argb.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.argb.size(); ++i) {
        const unsigned char* p = data + i * 4;
        // stb stores the bytes as R, G, B, A: 10 20 30 FF (hex) becomes 0xFF102030.
        out.argb[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    stbi_image_free(data);
    return out;
}

// Alpha is written as fully opaque whatever the pixel holds. False means an empty picture or a
// failed write.
bool WritePng(const Picture& picture, const std::string& path)
{
    if (picture.Empty())
        return false;
    std::vector<unsigned char> rgba(picture.argb.size() * 4);
    for (size_t i = 0; i < picture.argb.size(); ++i) {
        const uint32_t c = picture.argb[i];
        rgba[i * 4] = (c >> 16) & 0xFF;
        rgba[i * 4 + 1] = (c >> 8) & 0xFF;
        rgba[i * 4 + 2] = c & 0xFF;
        rgba[i * 4 + 3] = 0xFF;
    }
    return stbi_write_png(path.c_str(), picture.width, picture.height, 4, rgba.data(), picture.width * 4) != 0;
}

// The result covers only the part of r inside the picture, so it can be smaller than asked: r from
// -5 to 20 gives a width of 20, not 25, and column 0 is then the picture's column 0.
Picture Crop(const Picture& picture, const Rect& r)
{
    Picture out;
    const int left = std::max(0, r.left), top = std::max(0, r.top);
    const int right = std::min(picture.width, r.right), bottom = std::min(picture.height, r.bottom);
    if (right <= left || bottom <= top)
        return out;
    out.width = right - left;
    out.height = bottom - top;
    out.argb.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(&picture.argb[static_cast<size_t>(top + y) * picture.width + left], out.width,
                    &out.argb[static_cast<size_t>(y) * out.width]);
    return out;
}

// Repeats pixels without smoothing: with factor 3, columns 0 to 2 read source column 0 and columns
// 3 to 5 read column 1.
Picture Enlarge(const Picture& picture, int factor)
{
    Picture out;
    out.width = picture.width * factor;
    out.height = picture.height * factor;
    out.argb.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.At(x, y) = picture.At(x / factor, y / factor);
    return out;
}

// Rounds down: 0x80FF0000 becomes 0x80800000, as 255 * 128 / 255 is 128. A second pass would
// darken translucent pixels again.
Picture Premultiplied(const Picture& picture)
{
    Picture out = picture;
    for (uint32_t& c : out.argb) {
        const uint32_t a = c >> 24;
        const uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, b = (c & 0xFF) * a / 255;
        c = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return out;
}

void BlendOver(Picture& target, const Picture& source, int x, int y)
{
    for (int sy = 0; sy < source.height; ++sy) {
        const int ty = y + sy;
        if (ty < 0 || ty >= target.height)
            continue;
        for (int sx = 0; sx < source.width; ++sx) {
            const int tx = x + sx;
            if (tx < 0 || tx >= target.width)
                continue;
            const uint32_t s = source.At(sx, sy);
            uint32_t& d = target.At(tx, ty);
            const uint32_t inv = 255 - (s >> 24);
            uint32_t out = 0;
            for (int shift = 0; shift <= 24; shift += 8) {
                // Alpha is mixed by the same formula as the colours. 0x80800000 over 0xFF0000FF
                // has inv 127: red 128, blue 127, alpha 128 + 127 = 255, giving 0xFF80007F.
                const uint32_t v = ((s >> shift) & 0xFF) + ((d >> shift) & 0xFF) * inv / 255;
                // A source colour larger than its alpha can push the sum past 255; without the cap
                // it would carry into the next channel.
                out |= std::min<uint32_t>(v, 255) << shift;
            }
            d = out;
        }
    }
}

// The largest difference of the three colours, not their sum: 0x102030 against 0x152028 differs by
// 5, 0 and 8, so the result is 8.
int ChannelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// Returns -1 for different sizes, which a caller must tell apart from 0, no differing pixel.
int DifferingPixels(const Picture& a, const Picture& b, int tolerance)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        count += ChannelDistance(a.argb[i], b.argb[i]) > tolerance;
    return count;
}

double MeanDistance(const Picture& a, const Picture& b)
{
    // Real means end at 255, so this value fails a sensible upper bound when there is nothing to
    // compare.
    if (a.width != b.width || a.height != b.height || a.argb.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        sum += ChannelDistance(a.argb[i], b.argb[i]);
    return sum / static_cast<double>(a.argb.size());
}

// Returns the top left corner of the first match, going row by row. The area limits that corner,
// both ends included, so the patch itself may reach past the area's right and bottom.
std::optional<std::pair<int, int>> Find(const Picture& picture, const Picture& patch, const Rect& area, int tolerance)
{
    if (patch.Empty())
        return std::nullopt;
    // A few spread sample points first; the whole patch only where they all match.
    std::vector<std::pair<int, int>> samples;
    // The remainders keep each point inside the patch: for 16 by 12, i = 1 gives (15, 5) and i = 2
    // gives (14, 10).
    for (int i = 0; i < 24; ++i)
        samples.emplace_back((i * 7919) % patch.width, (i * 104729) % patch.height);
    const int top = std::max(0, area.top), left = std::max(0, area.left);
    // Subtracting the patch size keeps the reads below inside the picture. A patch larger than the
    // picture makes a limit negative, so the loops don't run.
    const int bottom = std::min(picture.height - patch.height, area.bottom);
    const int right = std::min(picture.width - patch.width, area.right);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            bool ok = true;
            for (const auto& [sx, sy] : samples)
                if (ChannelDistance(picture.At(x + sx, y + sy), patch.At(sx, sy)) > tolerance) {
                    ok = false;
                    break;
                }
            if (!ok)
                continue;
            int bad = 0;
            for (int py = 0; py < patch.height && bad == 0; ++py)
                for (int px = 0; px < patch.width; ++px)
                    if (ChannelDistance(picture.At(x + px, y + py), patch.At(px, py)) > tolerance) {
                        ++bad;
                        break;
                    }
            if (bad == 0)
                return std::make_pair(x, y);
        }
    }
    return std::nullopt;
}

int CountColour(const Picture& picture, const Rect& r, uint32_t colour, int tolerance)
{
    int count = 0;
    for (int y = std::max(0, r.top); y < std::min(picture.height, r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(picture.width, r.right); ++x)
            count += ChannelDistance(picture.At(x, y), colour) <= tolerance;
    return count;
}

} // namespace road
