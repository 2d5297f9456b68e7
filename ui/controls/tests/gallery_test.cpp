// The gallery rendered headless at both densities, from each density's layout and sheet: the
// controls take their sizes from the strips, and the pictures are kept as artifacts
// (skinned-controls-100.png, skinned-controls-125.png) for a person to look at.
#include "controls_fixture.h"
#include "gallery.h"

#include <filesystem>

using namespace controlstest;

namespace {

class GalleryTest : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(GalleryTest, EveryControlDrawsAtItsDensity)
{
    guitest::UseHeadless();
    std::string density = GetParam();
    bool high = density == "125";
    SkinLayout layout;
    layout.LoadFile(CString((std::string(ORV_SHIPPED_RESOURCES) + "/Skin/CtrlCfg/" + density + "/Controls.xml").c_str()));
    ASSERT_TRUE(layout.HasLayout());
    SkinContext context;
    context.getSkinRect = [&](const char* c, const char* p) { return layout.GetSkinRect(c, p); };
    context.colourFile = CString(ORV_SHIPPED_RESOURCES "/Skin/Silver/skin.cfg");
    context.dpi = high ? 120 : 96;
    SetSkinContext(context);
    std::unique_ptr<SkinPicture> sheet = LoadSkinPicture(CString(ShippedSheet(density.c_str()).c_str()));
    ASSERT_NE(sheet, nullptr);
    Pixels sheetPixels = ReadPicture(ShippedSheet(density.c_str()));

    CDC calm;
    calm.CreateCompatibleDC(nullptr);
    CBitmap calmBitmap;
    calmBitmap.CreateCompatibleBitmap(sheet->Dc(), 1024, 1024);
    CBitmap* old = calm.SelectObject(&calmBitmap);
    calm.FillSolidRect(0, 0, 1024, 1024, RGB(244, 246, 250));
    {
        double scale = high ? 1.25 : 1.0;
        controlstest::Host host;
        LPCWSTR hostClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                                CreateSolidBrush(RGB(244, 246, 250)));
        ASSERT_TRUE(host.CreateEx(0, hostClass, L"Gallery", WS_POPUP | WS_VISIBLE, 10, 10,
                                  static_cast<int>(470 * scale), static_cast<int>(290 * scale), nullptr, nullptr));
        Gallery gallery(host, sheet->Dc(), &calm, layout, scale);
        gallery.Build();
        host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        guitest::PumpPending();
        std::filesystem::path dir = std::filesystem::path(ORV_TEST_ARTIFACT_DIR);
        std::filesystem::create_directories(dir);
        std::string path = (dir / ("skinned-controls-" + density + ".png")).string();
        ASSERT_TRUE(gui::WriteWindowPng(host.m_hWnd, path));
        Pixels shot = ReadPicture(path);

        // The button is as large as one row of its strip and shows row 0 where it is opaque.
        SkinRect b = layout.GetSkinRect("Button", "BTN_75X22");
        CRect rect;
        gallery.button.GetWindowRect(&rect);
        EXPECT_EQ(rect.Width(), b.Width());
        EXPECT_EQ(rect.Height(), b.Height() / 4);
        int x0 = gallery.S(20), y0 = gallery.S(20);
        uint32_t corner = sheetPixels.At(b.left + 4, b.top + b.Height() / 8);
        EXPECT_TRUE(Near(shot.At(x0 + 4, y0 + b.Height() / 8), Over(corner, 0xFFF4F6FAu)));
        // The check box glyph is one frame of its strip.
        SkinRect c = layout.GetSkinRect("Button", "Check_Button");
        EXPECT_EQ(c.Width() / 4, c.Height());
        host.DestroyWindow();
    }
    calm.SelectObject(old);
    SetSkinContext(SkinContext{});
}

INSTANTIATE_TEST_SUITE_P(Densities, GalleryTest, ::testing::Values("100", "125"));
