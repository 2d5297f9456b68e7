// The JPEG encoder read back by libjpeg, and the bitmap writer.
#include "api/snapshot.h"
#include "gui/gdi.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <jpeglib.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A packed 32-bit DIB, bottom-up, of a colour gradient (or a flat colour).
std::vector<uint8_t> MakeDib(int w, int h, bool flat = false, int bits = 32)
{
    // Rows are rounded up to whole 32-bit words: 13 pixels of 24 bits are 312 bits, (312 + 31) /
    // 32 is 10, so a row takes 40 bytes.
    int row = ((w * bits + 31) / 32) * 4;
    // The 40 bytes are the header, with the pixels directly behind it and no palette. Zero filling
    // also covers row padding and the fourth byte of 32-bit pixels.
    std::vector<uint8_t> dib(40 + static_cast<size_t>(row) * h, 0);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    // A positive height marks the picture as bottom-up, which is why row y is stored at position h
    // - 1 - y below.
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    std::memcpy(dib.data(), &header, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.data() + 40 + static_cast<size_t>(h - 1 - y) * row + x * (bits / 8);
            if (flat) {
                p[0] = p[1] = p[2] = 128;
            } else {
                // Blue rises from left to right, green from top to bottom, and red falls along the
                // diagonal. Dividing by w - 1 and h - 1 reaches exactly 255 at the far edge, so a
                // gradient needs at least 2 pixels each way.
                p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
                p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
                p[2] = static_cast<uint8_t>(255 - (x + y) * 255 / (w + h - 2));
            }
        }
    return dib;
}

// An unopened file leaves the starting values, and zero sizes, the JFIF flag set and a table entry
// of -1 all fail the checks. The sampling flag starts true because each component is ANDed into
// it.
struct Decoded {
    int width = 0, height = 0, components = 0;
    bool allFullSampling = true;
    bool sawJfif = true;
    int luminanceQuant0 = -1;
    std::vector<uint8_t> rgb;
};

Decoded Decode(const fs::path& path)
{
    Decoded d;
    FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file)
        return d;
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    // The standard libjpeg handler ends the process on a fatal error, so a stream it cannot decode
    // does not return from here.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    d.width = static_cast<int>(info.image_width);
    d.height = static_cast<int>(info.image_height);
    d.components = info.num_components;
    // Factors of 1 by 1 in each component mean that the colour channels are stored at the full
    // resolution of the picture.
    for (int c = 0; c < info.num_components; ++c)
        d.allFullSampling &= info.comp_info[c].h_samp_factor == 1 && info.comp_info[c].v_samp_factor == 1;
    d.sawJfif = info.saw_JFIF_marker;
    if (info.quant_tbl_ptrs[0])
        d.luminanceQuant0 = info.quant_tbl_ptrs[0]->quantval[0];
    // Must be set after the header is read, which fills in defaults, and before decompression
    // starts. It fixes the byte order R, G, B that Psnr relies on.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
    // libjpeg advances output_scanline by itself as rows are read, and they arrive top row first.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = d.rgb.data() + static_cast<size_t>(info.output_scanline) * d.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return d;
}

// Reads the DIB as 32-bit pixels and takes the size from the decoded picture, so both must have
// the same dimensions. A mean squared error of 65.025 gives 10 * log10(1000), which is 30 dB. An
// empty Decoded yields NaN, and that fails a greater-or-equal check.
double Psnr(const std::vector<uint8_t>& dib, const Decoded& d)
{
    double sum = 0;
    int row = d.width * 4;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const uint8_t* p = dib.data() + 40 + static_cast<size_t>(d.height - 1 - y) * row + x * 4;
            const uint8_t* q = d.rgb.data() + (static_cast<size_t>(y) * d.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                // The DIB stores B, G, R and the decoder R, G, B, so index 2 - c pairs up the same
                // colour.
                double e = static_cast<double>(p[2 - c]) - q[c];
                sum += e * e;
            }
        }
    double mse = sum / (d.width * d.height * 3.0);
    // Identical pictures have no error to divide by, so they get a fixed high score.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class PlayerSnapshot : public testing_env::TempFolderTest {};

TEST_F(PlayerSnapshot, JpegReadsBackCloseToThePicture)
{
    struct Case {
        int w, h;
        double minimumPsnr;
    };
    // 37x21 and 13x7 are not multiples of 8 and leave partly filled blocks at the right and bottom
    // edges, while 64x48 divides into whole blocks.
    for (const Case& c : {Case{37, 21, 30.0}, Case{13, 7, 25.0}, Case{64, 48, 30.0}}) {
        std::vector<uint8_t> dib = MakeDib(c.w, c.h);
        fs::path path = TempPath() / ("g" + std::to_string(c.w) + ".jpg");
        // The temporary encoder is destroyed at the end of this statement, before Decode opens the
        // file.
        ASSERT_TRUE(CJpegEncoderFile(path.wstring().c_str()).Encode(dib.data()));
        Decoded d = Decode(path);
        EXPECT_EQ(d.width, c.w);
        EXPECT_EQ(d.height, c.h);
        EXPECT_EQ(d.components, 3);
        EXPECT_TRUE(d.allFullSampling);
        EXPECT_FALSE(d.sawJfif);
        EXPECT_EQ(d.luminanceQuant0, 4);
        EXPECT_GE(Psnr(dib, d), c.minimumPsnr) << c.w << "x" << c.h;
    }
}

TEST_F(PlayerSnapshot, FlatGreyHasEqualDcInEveryBlock)
{
    std::vector<uint8_t> dib = MakeDib(40, 24, true);
    fs::path path = TempPath() / "grey.jpg";
    ASSERT_TRUE(CJpegEncoderFile(path.wstring().c_str()).Encode(dib.data()));
    FILE* file = std::fopen(path.string().c_str(), "rb");
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Returns the stored quantised coefficients without the inverse transform, so they can be
    // compared exactly and not within a tolerance.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&info);
    for (int c = 0; c < 3; ++c) {
        jpeg_component_info& comp = info.comp_info[c];
        // Lies outside the 16-bit range of a coefficient, so it can mark that no block of this
        // component has been seen yet.
        int first = -100000;
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY rows = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), coefficients[c],
                                                            by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
                if (first == -100000)
                    first = rows[0][bx][0];
                EXPECT_EQ(rows[0][bx][0], first); // DC differences are 0
                // Index 0 is the block's average; the other 63 describe variation inside the
                // block, and a flat picture has none.
                for (int k = 1; k < 64; ++k)
                    EXPECT_EQ(rows[0][bx][k], 0);
            }
        }
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
}

TEST_F(PlayerSnapshot, UnsupportedBitDepthCreatesNoFileAndAFailedWriteLeavesNone)
{
    std::vector<uint8_t> dib = MakeDib(16, 16);
    // Byte 14 is the low byte of the field, so 32 becomes 8 while the high byte is already 0.
    dib[14] = 8; // biBitCount
    fs::path path = TempPath() / "eight.jpg";
    EXPECT_FALSE(CJpegEncoderFile(path.wstring().c_str()).Encode(dib.data()));
    EXPECT_FALSE(fs::exists(path));

    // A writer that fails after 100 bytes: the encoder reports it.
    struct Failing : CJpegEncoder {
        // Grows on refused writes too, so once the total passes 100 each later write also fails.
        size_t written = 0;
        bool PutByte(uint8_t) override { return ++written <= 100; }
        bool PutBytes(const void*, size_t n) override { return (written += n) <= 100; }
    } failing;
    EXPECT_FALSE(failing.Encode(MakeDib(16, 16).data()));
}

TEST_F(PlayerSnapshot, TwentyFourBitRowsArePadded)
{
    // 13 pixels of 3 bytes make 39-byte rows padded to 40.
    std::vector<uint8_t> dib = MakeDib(13, 7, false, 24);
    fs::path path = TempPath() / "rgb24.jpg";
    ASSERT_TRUE(CJpegEncoderFile(path.wstring().c_str()).Encode(dib.data()));
    // Psnr needs 4-byte pixels, so the same gradient is built again at 32 bits; its colours do not
    // depend on the bit depth.
    std::vector<uint8_t> as32 = MakeDib(13, 7);
    EXPECT_GE(Psnr(as32, Decode(path)), 25.0);
}

TEST_F(PlayerSnapshot, BitmapFileHeader)
{
    std::vector<uint8_t> dib = MakeDib(640, 480);
    fs::path path = TempPath() / "frame.bmp";
    ASSERT_TRUE(WriteBitmapFile(path.wstring(), dib.data(), dib.size()));
    // 640 * 480 * 4 is 1228800 bytes of pixels, plus the 40-byte info header and the 14-byte file
    // header.
    EXPECT_EQ(fs::file_size(path), 1228854u);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    uint32_t size, offset;
    // Copied out because offsets 2 and 10 are not aligned for a 32-bit read. The pixel offset of
    // 54 is 14 + 40.
    std::memcpy(&size, &bytes[2], 4);
    std::memcpy(&offset, &bytes[10], 4);
    EXPECT_EQ(size, 1228854u);
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(std::memcmp(bytes.data() + 14, dib.data(), dib.size()), 0);
}

} // namespace
