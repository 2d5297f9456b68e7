// The About box: its fixed version, its link and its separator.
#include "dialogs/about_dlg.h"

#include "dialogs_fixture.h"

namespace {

using dialogstest::DialogTest;

// Drives a real modal CAboutDlg and inspects it while it is up. Run gives the box its two
// surfaces, starts DoModal under WithSteps, and hands the box to the test's check once its window
// exists. The tests point m_app at a language file or paint into m_image before calling Run,
// because the box picks these up as it opens. What must outlive the box, such as the opened
// documents, is read after Run returns.
class AboutBox : public DialogTest {
protected:
    // Runs the box modally, calls `check` once it is up, then closes it with OK.
    void Run(const std::function<void(CAboutDlg&)>& check)
    {
        CAboutDlg box;
        EXPECT_EQ(box.SetImages(&m_background, &m_image), 1);
        bool done = false;
        WithSteps(
            [&] {
                // The step can run before the window is created and again after the check. Setting
                // done ahead of the check makes a step that runs from inside it return at once.
                if (!box.m_hWnd || done)
                    return;
                done = true;
                check(box);
                // Posted rather than sent, so the modal loop closes the box after this step has
                // returned, not underneath it.
                box.PostMessage(WM_COMMAND, IDOK);
            },
            [&] { EXPECT_EQ(box.DoModal(), IDOK); });
        EXPECT_TRUE(done);
    }
};

TEST_F(AboutBox, VersionIsFixedWhateverTheLanguageFileSays)
{
    const std::filesystem::path language = TempPath() / "1English.ini";
    // The file offers 9.9 under two version keys and a new label. The label must follow the file
    // while the number must not.
    std::ofstream(language) << "[QuixaKVAboutDialog]\nIDS_VERSION=Release:\nIDS_STATIC_VERSION=9.9\n"
                               "IDS_VERSION_TEXT=9.9\n";
    m_app.m_paths.languageFile = CString(language.wstring().c_str());
    Run([](CAboutDlg& box) {
        EXPECT_EQ(box.m_versionValue.GetText(), L"5.0.0.799");
        EXPECT_EQ(box.m_versionLabel.GetText(), L"Release:");
        EXPECT_EQ(box.m_copyright.GetText(), L"Copyright (C) ORV Systems. All rights reserved.");
        CString title;
        box.GetWindowText(title);
        EXPECT_EQ(title, L"About Lumora Video Converter 5");
    });
}

TEST_F(AboutBox, TheLinkShowsTheBuiltInAddressAndOpensTheAgreement)
{
    const std::filesystem::path language = TempPath() / "empty.ini";
    std::ofstream(language) << "[QuixaKVAboutDialog]\n";
    m_app.m_paths.languageFile = CString(language.wstring().c_str());
    Run([](CAboutDlg& box) {
        EXPECT_EQ(box.m_link.GetText(), L"www.orv-systems.example");
        EXPECT_EQ(box.m_link.GetDlgCtrlID(), 1117);
        // Sent, so the click is fully handled before Run posts the OK that closes the box.
        box.SendMessage(WM_COMMAND, MAKEWPARAM(1117, STN_CLICKED), reinterpret_cast<LPARAM>(box.m_link.m_hWnd));
    });
    const std::vector<std::string> opened = Opened(1);
    // Stops here when nothing was opened, since the next line indexes the first entry.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string(std::getenv("ORV_PROGRAM_DIR")) + "/Lumora Video Converter 5.0 EULA.rtf");
}

TEST_F(AboutBox, TheSeparatorIsNeverWiderThanTheLinePicture)
{
    // A line picture of its own colour in the skin surface, 300 pixels wide in the layout.
    const SkinRect line = m_app.GetSkinRect("Line", "About_line");
    ASSERT_EQ(line.Width(), 300);
    m_image.FillSolidRect(line.left, line.top, line.Width(), line.Height(), RGB(1, 2, 3));
    Run([&](CAboutDlg& box) {
        // The separator spans 541 - 130 = 411 pixels, 111 more than the 300 pixel picture, which
        // is what lets the test see where drawing stops.
        const CAboutDlg::Separator& s = box.SeparatorLine();
        EXPECT_EQ(s.left, 130);      // the copyright line's left
        EXPECT_EQ(s.top, 164 + 15);  // below the copyright line
        EXPECT_EQ(s.right, 541);     // the OK button's right: wider than the picture
        // Forces the painting to happen now; GetPixel would otherwise read whatever was on the
        // window before.
        box.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = ::GetDC(box.m_hWnd);
        EXPECT_EQ(::GetPixel(dc, s.left, s.top), RGB(1, 2, 3));
        // Offset 299 is the last column of the picture, read one row down, so the second row must
        // be painted too.
        EXPECT_EQ(::GetPixel(dc, s.left + 299, s.top + 1), RGB(1, 2, 3));
        // Offset 300 is the first column past the picture and 350 is still inside the 411 pixel
        // separator. Background at both shows that the picture is neither stretched nor repeated.
        EXPECT_EQ(::GetPixel(dc, s.left + 300, s.top), dialogstest::kBackgroundColour);
        EXPECT_EQ(::GetPixel(dc, s.left + 350, s.top), dialogstest::kBackgroundColour);
        ::ReleaseDC(box.m_hWnd, dc);
    });
}

} // namespace
