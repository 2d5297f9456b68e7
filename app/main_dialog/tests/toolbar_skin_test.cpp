// The toolbar skin: each button's strip, rows, spacing and partner; the output row's texts and
// colours from the skin, black "TextColor" keeping the label's own colour.
#include "main_dialog/main_dialog.h"

#include "app_object/quixa_app.h"
#include "controls/skin_picture.h"
#include "service/convert_service.h"
#include "settings/settings_paths.h"
#include "skin/ini_values.h"

#include "testing/gui_test_support.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// SetUp gives the dialog object no window of its own. It fills in by hand the sheet, rectangles
// and output folder, and each test then calls ApplyToolbarSkin directly or reads the shipped
// layout.
class ToolbarSkin : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        static int counter = 0;
        // The process id keeps programs running at the same time apart, and the counter keeps the
        // tests of one process apart, so no two share a namespace.
        m_names.emplace("ORV_OBJECT_NAMESPACE", "toolbar-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        const CString program = ProgramFolderText();
        m_app.m_paths.programFolder = program;
        m_app.m_paths.languageFile = program + L"\\Languages\\1English.ini";
        BuildSkinPaths(m_app.m_paths, L"Silver", 96);
        m_app.LoadSkinLayout();
        m_sheet = LoadSkinPicture(program + L"\\Skin\\Silver\\100\\images\\Controls.png");
        ASSERT_NE(m_sheet, nullptr);
        m_service.emplace(m_tasks, nullptr);
        m_dialog = std::make_unique<CQuixaKVDlg>(m_tasks, *m_service);
        // The dialog borrows the sheet's device context for both members. TearDown resets the
        // dialog while m_sheet is still alive, so the context outlasts its user.
        m_dialog->m_controlsDC = m_sheet->Dc();
        m_dialog->m_childBackgroundDC = m_sheet->Dc();
        // Button i spans x from 10 + 100 * i to 100 + 100 * i: button 2 gets 210 to 300, so each
        // is 90 wide and 30 high with 10 pixels between neighbours.
        for (int i = 0; i < 9; ++i)
            m_dialog->m_buttonRects[i] = RECT{10 + 100 * i, 5, 100 + 100 * i, 35};
        m_dialog->m_browseRect = RECT{600, 400, 698, 422};
        m_dialog->m_outputFolder = L"/videos/out";
        // The output row as windows of a stand-in parent, so that captions can be read.
        m_parent = guitest::MakeWindow(WS_POPUP, 0, 0, 800, 500, nullptr, nullptr);
        ASSERT_TRUE(m_dialog->m_browseButton.Create(L"", WS_CHILD | BS_OWNERDRAW, CRect(600, 400, 698, 422),
                                                    CWnd::FromHandle(m_parent), 1320));
    }
    void TearDown() override
    {
        // The child window goes before its parent, and both go before m_dialog, which holds the
        // button object. The service is reset last because the dialog was built with a reference
        // to it.
        m_dialog->m_browseButton.DestroyWindow();
        ::DestroyWindow(m_parent);
        m_dialog.reset();
        m_service.reset();
    }

    // Must come before ApplyToolbarSkin. Only the skin file is replaced, so the strips still come
    // from the layout that SetUp loaded.
    void UseSkin(const std::string& text)
    {
        const std::filesystem::path skin = TempPath() / "skin.cfg";
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the path is handed on.
        std::ofstream(skin) << text;
        m_app.m_paths.skinFile = CString(skin.wstring().c_str());
    }

    // Declared first and so destroyed last of these members: the namespace stays set while the
    // application, tasks and service go.
    std::optional<testing_env::ScopedEnv> m_names;
    CQuixaKVApp m_app;
    TaskTable m_tasks;
    std::optional<CConvertService> m_service;
    std::unique_ptr<CQuixaKVDlg> m_dialog;
    std::unique_ptr<SkinPicture> m_sheet;
    HWND m_parent = nullptr;
};

TEST_F(ToolbarSkin, EachButtonTakesItsStripRowsSpacingAndBackground)
{
    m_dialog->ApplyToolbarSkin();
    CQuixaKVDlg& d = *m_dialog;
    const struct {
        CQKVButton& button;
        const char* position;
        int rowGap;
    } buttons[] = {
        {d.m_addButton, "BTN_ADD", 7},   {d.m_addMenuButton, "BTN_ADDMenu", 7}, {d.m_uploadButton, "BTN_UpLoadYTB", 7},
        {d.m_removeButton, "BTN_REMOVE", 7}, {d.m_upButton, "BTN_UP", 7},       {d.m_downButton, "BTN_DOWN", 7},
        {d.m_startButton, "BTN_Start", 0}, {d.m_pauseButton, "BTN_Pause", 0},    {d.m_stopButton, "BTN_Stop", 0},
        {d.m_browseButton, "BTN_98X22", 0},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.position);
        // The expected strip is read from the same layout the dialog uses, so this test checks
        // which strip goes to which button, not the strip's numbers.
        const SkinRect strip = m_app.GetSkinRect("Button", b.position);
        // Without this, a missing entry could pass, since two empty rectangles compare equal.
        ASSERT_GT(strip.Width(), 0);
        // Fatal because the next line takes element 0.
        ASSERT_EQ(b.button.ImageSets().size(), 1u);
        const Btn_DC& set = b.button.ImageSets()[0];
        EXPECT_EQ(set.id, 1);
        EXPECT_EQ(SkinRect({set.left, set.top, set.right, set.bottom}), strip);
        EXPECT_TRUE(b.button.HasDisabledRow()); // a disabled command must not look ready
        EXPECT_TRUE(b.button.HasHoverRow());
        EXPECT_TRUE(b.button.HasPressedRow());
        EXPECT_EQ(b.button.RowGap(), b.rowGap);
    }
    EXPECT_EQ(d.m_addButton.Partner(), &d.m_addMenuButton);
    EXPECT_EQ(d.m_addMenuButton.Partner(), &d.m_addButton);
    EXPECT_EQ(d.m_removeButton.Partner(), nullptr);
}

// The shipped skin holds what the step reads, at both densities: each toolbar strip has its
// four rows as high as the button with the gaps between them, and the Browse face is as large
// as the browse button (it was squeezed into the 30-pixel folder button).
TEST_F(ToolbarSkin, TheShippedSkinsStripsFitTheButtonsTheyAreFor)
{
    // SetUp loaded the layout for 96 only, so the paths are rebuilt and the layout loaded again
    // for each density before anything is read.
    for (int dpi : {96, 120}) {
        SCOPED_TRACE(dpi);
        BuildSkinPaths(m_app.m_paths, L"Silver", dpi);
        m_app.LoadSkinLayout();
        const CString layout = m_app.GetControlConfigPath(L"QXKVDlg");
        const struct {
            const wchar_t* key;
            const char* position;
            int gap;
        } strips[] = {
            {L"IDC_BTN_ADD", "BTN_ADD", 7},           {L"IDC_BTN_ADD_MENU", "BTN_ADDMenu", 7},
            {L"IDC_BTN_REMOVE", "BTN_REMOVE", 7},     {L"IDC_BTN_UPLOAD_YTB", "BTN_UpLoadYTB", 7},
            {L"IDC_BTN_UP", "BTN_UP", 7},             {L"IDC_BTN_DOWN", "BTN_DOWN", 7},
            {L"IDC_BTN_CONVERT_START", "BTN_Start", 0}, {L"IDC_BTN_CONVERT_PAUSE", "BTN_Pause", 0},
            {L"IDC_BTN_CONVERT_STOP", "BTN_Stop", 0},   {L"IDC_BUTTON_BROWSE", "BTN_98X22", 0},
        };
        for (const auto& s : strips) {
            SCOPED_TRACE(s.position);
            const SkinRect place = ReadIniRect(L"MAINFRAME", s.key, layout);
            const SkinRect strip = m_app.GetSkinRect("Button", s.position);
            // A zero height would let a missing strip pass where the gap is 0, since 4 * 0 + 3 * 0
            // is 0.
            ASSERT_GT(place.Height(), 0);
            EXPECT_EQ(strip.Width(), place.Width());
            // Four rows have three gaps between them: a button 30 high needs 4 * 30 + 3 * 7 = 141
            // with a gap of 7, and 120 with none.
            EXPECT_EQ(strip.Height(), 4 * place.Height() + 3 * s.gap);
        }
    }
}

TEST_F(ToolbarSkin, TheOutputRowTakesItsTextsAndColours)
{
    // Six different numbers, so swapped channels or swapped normal and disabled colours would
    // show.
    UseSkin("[GLOABLE]\nTextColor=10,20,30\nDisTextColor=40,50,60\n");
    m_dialog->ApplyToolbarSkin();
    EXPECT_EQ(m_dialog->m_outputLabel.GetText(), L"Output Directory: ");
    EXPECT_EQ(m_dialog->m_outputLabel.TextColour(), RGB(10, 20, 30));
    EXPECT_EQ(m_dialog->m_outputLabel.DisabledTextColour(), RGB(40, 50, 60));
    EXPECT_EQ(m_dialog->m_browseButton.TextColour(), RGB(10, 20, 30));
    EXPECT_EQ(m_dialog->m_browseButton.DisabledTextColour(), RGB(40, 50, 60));
    wchar_t caption[64] = {};
    ::GetWindowTextW(m_dialog->m_browseButton.m_hWnd, caption, 64);
    EXPECT_STREQ(caption, L"Browse");
}

TEST_F(ToolbarSkin, ASkinWithoutTextColorGivesWhiteTexts)
{
    // BtnTextColor is given to show that it does not stand in for the absent TextColor: the texts
    // turn white, not 1,1,1.
    UseSkin("[GLOABLE]\nBtnTextColor=1,1,1\n");
    m_dialog->ApplyToolbarSkin();
    EXPECT_EQ(m_dialog->m_outputLabel.TextColour(), RGB(255, 255, 255));
    EXPECT_EQ(m_dialog->m_browseButton.TextColour(), RGB(255, 255, 255));
}

TEST_F(ToolbarSkin, BlackTextColorKeepsTheLabelsColourButBlackensTheBrowseButton)
{
    UseSkin("[GLOABLE]\nTextColor=0,0,0\nDisTextColor=0,0,0\n");
    // Colours set beforehand that differ from black and from each other, so that keeping them can
    // be told from a default or from the skin's value.
    m_dialog->m_outputLabel.SetTextColors(RGB(1, 2, 3), RGB(4, 5, 6));
    m_dialog->ApplyToolbarSkin();
    EXPECT_EQ(m_dialog->m_outputLabel.TextColour(), RGB(1, 2, 3));
    EXPECT_EQ(m_dialog->m_outputLabel.DisabledTextColour(), RGB(4, 5, 6));
    EXPECT_EQ(m_dialog->m_browseButton.TextColour(), RGB(0, 0, 0));
}

} // namespace
