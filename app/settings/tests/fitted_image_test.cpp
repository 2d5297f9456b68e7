/*
 * Checks the rectangle computed for a picture file inside a given box. The test writes a small
 * bitmap into a temporary folder, asks for its fitted rectangle, then asks again with a file that
 * does not exist. Both calls must return 0.
 */
#include "settings/fitted_image.h"

#include "testing/temp_folder.h"

#include "win/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); }
void Put32(std::vector<uint8_t>& out, uint32_t v) { Put16(out, v & 0xFFFF); Put16(out, v >> 16); }

// A plain 24-bit BMP of the given size (rows padded to four bytes).
void WriteBmp(const std::filesystem::path& path, int width, int height)
{
    // Rounds up to a multiple of four: 192 pixels need 576 bytes, which already fits.
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    std::vector<uint8_t> bmp = {'B', 'M'};
    Put32(bmp, 54 + rowBytes * height);
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, width);
    Put32(bmp, height);
    Put16(bmp, 1);
    Put16(bmp, 24);
    for (int i = 0; i < 6; ++i)
        Put32(bmp, 0);
    bmp.resize(bmp.size() + rowBytes * height, 0x80);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
}

} // namespace

TEST(FittedImage, PictureFileIsFittedAndAMissingOneTakesTheBox)
{
    testing_env::TempFolder dir;
    const auto wide = dir.Path() / "wide.bmp";
    WriteBmp(wide, 192, 108);
    SkinRect out;
    EXPECT_EQ(GetFittedImageRect(CString(win::FromUtf8(wide.string()).c_str()), SkinRect{0, 0, 100, 100}, out), 0);
    // The result is left, top, width, height: 100 * 108 / 192 gives 56, and (100 - 56) / 2 gives
    // the top of 22.
    EXPECT_EQ(out, (SkinRect{0, 22, 100, 56}));

    EXPECT_EQ(GetFittedImageRect(CString(win::FromUtf8((dir.Path() / "none.png").string()).c_str()),
                                 SkinRect{10, 20, 110, 70}, out), 0);
    // Without a picture the whole box comes back, its edges 110 and 70 turned into width 100 and
    // height 50.
    EXPECT_EQ(out, (SkinRect{10, 20, 100, 50}));
}
