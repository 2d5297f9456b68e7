// Picture decoding through stb_image (PNG, BMP, JPEG, GIF first frame).
#include "gui/image.h"

#include "win/text.h"
#include "win/path.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include <cstdio>
#include <string>

namespace gui {

namespace {

// Decodes a picture from a file or from memory into 32-bit pixels with alpha in the top byte. Both
// loaders ask stb_image for four channels whatever the source holds, then pass the buffer to
// Convert, which repacks and frees it. A failed decode arrives there as null and gives false,
// leaving the output untouched.
bool Convert(unsigned char* rgba, int width, int height, LoadedImage* out)
{
    if (!rgba)
        return false;
    LoadedImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned char* p = rgba + i * 4;
        // Bytes 10 20 30 FF (hex, in RGBA order) become 0xFF102030; colours are not premultiplied
        // here.
        image.pixels[i] = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[0]) << 16) |
                          (static_cast<uint32_t>(p[1]) << 8) | p[2];
        // One pixel that is not fully opaque is enough to set the flag.
        image.hasAlpha = image.hasAlpha || p[3] != 255;
    }
    stbi_image_free(rgba);
    *out = std::move(image);
    return true;
}

} // namespace

bool LoadImageFile(const std::wstring& path, LoadedImage* out)
{
    // As the file calls open it: a name shown with U+FFFD still finds its bytes.
    std::string narrow = win::ResolvePath(path).string();
    int width = 0, height = 0, channels = 0;
    unsigned char* rgba = stbi_load(narrow.c_str(), &width, &height, &channels, 4);
    return Convert(rgba, width, height, out);
}

bool LoadImageMemory(const void* data, size_t size, LoadedImage* out)
{
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX))
        return false;
    int width = 0, height = 0, channels = 0;
    unsigned char* rgba = stbi_load_from_memory(static_cast<const unsigned char*>(data), static_cast<int>(size), &width,
                                                &height, &channels, 4);
    return Convert(rgba, width, height, out);
}

} // namespace gui
