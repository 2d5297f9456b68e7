// The main window with the real card list and the real skin, headless: once enough files are
// queued for the list to scroll, its vertical bar shows the skin's scroll strip (the sheet as
// stb_image reads it), never the black of a bar without pictures, and the cards of clips long
// enough for a thumbnail (more than 30 video packets) show their picture.
#include "queue_test_support.h"

#include "file_list/qx_list_ctrl.h"

#include "testing/picture_compare.h"

#include "gui/display.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gtest/gtest.h>

namespace queuetest {
namespace {

class RealListDialog : public ScriptedDialog {
public:
    using ScriptedDialog::ScriptedDialog;

protected:
    std::unique_ptr<FileListView> CreateFileList() override { return CQuixaKVDlg::CreateFileList(); }
};

class MainDialogRealList : public QueueDialogTest {
protected:
    void PrepareSkin() override { BuildSkinPaths(m_app.m_paths, L"Silver", 96); }
    std::unique_ptr<ScriptedDialog> MakeDialog() override { return std::make_unique<RealListDialog>(m_tasks, *m_service); }

    guitest::Picture Render(HWND window, const std::string& name)
    {
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const std::string path = (TempPath() / name).string();
        EXPECT_TRUE(gui::WriteWindowPng(window, path));
        return guitest::ReadPicturePng(path);
    }
};

TEST_F(MainDialogRealList, ShownScrollBarDrawsTheSkinsStripAndTheCardsShowTheirThumbnails)
{
    std::vector<std::string> clips;
    for (int i = 0; i < 8; ++i)
        clips.push_back(Clip("clips/clip" + std::to_string(i) + ".mp4", 2.0));
    Dialog().ShowWindow(SW_SHOW);
    Drop(clips);
    ASSERT_TRUE(guitest::PumpUntil([&] { return Dialog().List().GetItemCount() == 8; }, 120000));
    HWND list = Dialog().List().Window();
    ASSERT_TRUE(list);
    HWND bar = ::GetDlgItem(list, CQXListCtrl::kVerticalBarId);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(guitest::PumpUntil([&] { return ::IsWindowVisible(bar) != FALSE; }, 20000)) << "eight cards scroll";

    // The oracle: the skin's vertical strip in its normal state at (366, 255), 17 pixels
    // across, arrow in rows 0-17 and track from row 17.
    int w = 0, h = 0, n = 0;
    const std::string sheetPath = std::string(CStringA(ProgramFolderText()).GetString()) +
                                  "/Skin/Silver/100/images/Controls.png";
    stbi_uc* sheet = stbi_load(sheetPath.c_str(), &w, &h, &n, 4);
    ASSERT_NE(sheet, nullptr) << sheetPath;
    const guitest::Picture drawn = Render(bar, "bar.png");
    ASSERT_EQ(drawn.width, 17);
    ASSERT_GT(drawn.height, 40);
    auto sheetPixel = [&](int x, int y) {
        const stbi_uc* p = sheet + (static_cast<size_t>(y) * w + x) * 4;
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    };
    int black = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x) {
            const uint32_t got = drawn.argb[static_cast<size_t>(y) * drawn.width + x] & 0xFFFFFF;
            EXPECT_EQ(got, sheetPixel(366 + x, 255 + y)) << "first arrow at " << x << "," << y;
            black += got == 0;
        }
    // The last row of the bar is the second arrow's last row (strip row 77).
    for (int x = 0; x < 17; ++x)
        EXPECT_EQ(drawn.argb[static_cast<size_t>(drawn.height - 1) * drawn.width + x] & 0xFFFFFF,
                  sheetPixel(366 + x, 255 + 77))
            << "second arrow at " << x;
    EXPECT_LT(black, 17 * 17 / 4);
    stbi_image_free(sheet);

    // The first card's thumbnail is a picture of the clip (two seconds: 50 packets).
    const guitest::Picture cards = Render(list, "list.png");
    ASSERT_GT(cards.width, 100);
    int dark = 0, looked = 0;
    for (int y = 20; y < 70; y += 5)
        for (int x = 20; x < 110; x += 5) {
            ++looked;
            dark += (cards.argb[static_cast<size_t>(y) * cards.width + x] & 0xFFFFFF) == 0;
        }
    EXPECT_LT(dark, looked / 2) << "the thumbnail of a two-second clip is black";
}

} // namespace
} // namespace queuetest
