// The skin layout document, control file paths and aspect fitting.
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Gives each test a temporary folder and one layout object, which is loaded again when a test
// calls LoadText more than once.
class SkinLayoutFile : public testing_env::TempFolderTest {
protected:
    // Overwrites the same file on each call, so the layout sees only the latest text.
    void LoadText(const std::string& text)
    {
        WriteFile(TempPath() / "Controls.xml", text);
        m_layout.LoadFile(CString((TempPath() / "Controls.xml").c_str()));
    }
    SkinLayout m_layout;
};

TEST_F(SkinLayoutFile, LaterControlsAndPositionsWin)
{
    LoadText(R"(<?xml version="1.0" encoding="UTF-8"?>
<Skin>
  <Picture Id="2"><Control Name="Button"><Position Name="BTN" X="9" Y="9" Width="9" Height="9"/></Control></Picture>
  <Picture Id="1">
    <Control Name="Button"><Position Name="BTN" X="1" Y="2" Width="3" Height="4"/></Control>
    <Control Name="Button">
      <Position Name="BTN" X="10" Y="20" Width="30" Height="40"/>
      <Position Name="BTN" X="11" Y="21" Width="31" Height="41"/>
      <Position Name="Partial" X="5"/>
    </Control>
  </Picture>
</Skin>)");
    ASSERT_TRUE(m_layout.HasLayout());
    // The picture with Id 2 is passed over, and within Id 1 the last "BTN" of the last "Button"
    // control counts. Its size is added to its origin: 11 + 31 = 42 and 21 + 41 = 62.
    EXPECT_EQ(m_layout.GetSkinRect("Button", "BTN"), (SkinRect{11, 21, 42, 62}));
    // Attributes left out count as 0, so X="5" alone gives a rectangle of no width at 5.
    EXPECT_EQ(m_layout.GetSkinRect("Button", "Partial"), (SkinRect{5, 0, 5, 0}));
    EXPECT_EQ(m_layout.GetSkinRect("Button", "Missing"), SkinRect{});
    // Control names are matched with case. An unknown control or position gives an empty rectangle
    // and no error.
    EXPECT_EQ(m_layout.GetSkinRect("button", "BTN"), SkinRect{});
    EXPECT_EQ(m_layout.GetSkinRect("None", "BTN"), SkinRect{});
}

TEST_F(SkinLayoutFile, LastPictureWithIdOneIsUsed)
{
    LoadText("<Skin><Picture Id=\"1\"><Control Name=\"A\"><Position Name=\"P\" X=\"1\"/></Control></Picture>"
             "<Picture Id=\"1\"><Control Name=\"A\"><Position Name=\"P\" X=\"2\"/></Control></Picture></Skin>");
    // Both pictures define the same position, with X 1 and X 2, so the value tells which one was
    // kept.
    EXPECT_EQ(m_layout.GetSkinRect("A", "P").left, 2);
}

TEST_F(SkinLayoutFile, BrokenOrForeignFilesLeaveNoLayout)
{
    // The cases cover text that is not XML, a different root element, an encoding the parser does
    // not know and a file cut off inside a tag.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"other root", "<Layout><Picture Id=\"1\"/></Layout>"},
        {"garbage", std::string("\x01\x02\xff", 3)},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"X-NO-SUCH\"?><Skin><Picture Id=\"1\"/></Skin>"},
        {"truncated before the picture", "<Skin><Pict"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        LoadText(text);
        EXPECT_FALSE(m_layout.HasLayout());
        // A lookup must still work without a layout and return the empty rectangle.
        EXPECT_EQ(m_layout.GetSkinRect("Button", "BTN_75X22"), SkinRect{});
    }
    // A file that is not there has to end in the same state as an unreadable one.
    m_layout.LoadFile(CString((TempPath() / "missing.xml").c_str()));
    EXPECT_FALSE(m_layout.HasLayout());
}

TEST_F(SkinLayoutFile, ReadsInTheEncodingTheFileDeclares)
{
    LoadText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Skin><Picture Id=\"1\"><Control Name=\"L\xe9\">"
             "<Position Name=\"P\" X=\"3\"/></Control></Picture></Skin>");
    // The file stores the letter as the single byte E9, while the lookup name is UTF-8 with the
    // two bytes C3 A9. They match only if the text was converted from the declared encoding.
    EXPECT_EQ(m_layout.GetSkinRect("L\xc3\xa9", "P").left, 3);
}

TEST(ShippedSkinLayout, EveryNamedPositionIsThereAtBothSizes)
{
    // The spellings are the ones the shipped layout files use, and lookups are case-sensitive, so
    // a name must be changed here and there together.
    const std::vector<std::pair<const char*, std::vector<const char*>>> names = {
        {"Logo", {"Warn_logo", "Error_logo", "AboutIcon", "MainInterface_logo", "Message_Normal", "Message_Unread",
                  "StartedGuide_logo", "UpLoadYTB_logo"}},
        {"Button", {"BTN_75X22", "BTN_98X22", "BTN_24X22", "BTN_51X22", "Check_Button", "Radio_Button", "Spin_Button",
                    "BTN_ADD", "BTN_ADDMenu", "BTN_REMOVE", "BTN_UpLoadYTB", "BTN_DVD", "BTN_UP", "BTN_DOWN",
                    "BTN_DVD_BURN", "BTN_ALT_FOLDER", "BTN_STD_FOLDER", "BTN_Start", "BTN_Pause", "BTN_Stop",
                    "BTN_ALT_Options", "BTN_STD_Options", "BTN_OUTPUT_DETAIL", "BTN_DETAIL_RESET",
                    "BTN_BURING_BROWSE", "BTN_UPLOAD_BROWSE", "BTN_STD_Sound", "BTN_ALT_Sound"}},
        {"Line", {"About_line", "SubDlg_line", "Split_line", "LINE_LEFT", "LINE_RIGHT", "LINE_TOP", "LINE_BOTTOM"}},
        {"ComboBox", {"LeftLine_Disable", "LeftLine_Normal", "LeftLine_Movein", "TopLine_Disable", "TopLine_Normal",
                      "TopLine_Movein", "Btn_Disable", "Btn_Normal", "Btn_Movin", "Btn_Pressed"}},
        {"Progress", {"Channel", "ClipProgress", "LeftBtn", "RightBtn", "PreViewProgress", "Btn"}},
        {"Audio_Slider", {"Channel", "Btn", "Bg", "Progress"}},
        {"Volume_Progress", {"Progress", "Channel", "Btn"}},
        {"Scrollbar", {"SkinScroll", "Scroll_disable", "Scroll_over", "Scroll_normal", "Scroll_Pressed"}},
        {"CardListCtrl", {"FormatBtnBk", "FormatBtnMoveInBk", "SelectedBg", "UnselectedBg", "ProcessCtrlBg",
                          "ControlBtn"}},
        {"ListCtrl", {"ISO_BACKGROUND", "ISO_BACKGROUND_ONE"}},
        {"Ctrl_Bg", {"Mid_Area_Bg", "Performance_Bg"}},
        {"CPUPerformance", {"closebutton", "optionsbutton", "navidiaSelectbutton", "navidiabutton", "cudalogo"}},
    };
    // The two screen resolutions stand for 100 and 125 percent, and each has its own layout to
    // check.
    for (int dpi : {96, 120}) {
        SkinLayout layout;
        layout.Load(CString(ORV_SHIPPED_RESOURCES), dpi);
        // Stops at once, since without a layout every position below would fail as well.
        ASSERT_TRUE(layout.HasLayout()) << dpi;
        for (const auto& [control, positions] : names)
            for (const char* position : positions) {
                // A missing position comes back as an empty rectangle, so the size checks below
                // also prove that the name exists.
                const SkinRect rect = layout.GetSkinRect(control, position);
                EXPECT_GT(rect.Width(), 0) << control << "/" << position << " at " << dpi;
                EXPECT_GT(rect.Height(), 0) << control << "/" << position << " at " << dpi;
            }
        // The scroll bar picture must measure the same at both resolutions.
        EXPECT_EQ(layout.GetSkinRect("Scrollbar", "SkinScroll").Width(), 153);
        EXPECT_EQ(layout.GetSkinRect("Scrollbar", "SkinScroll").Height(), 50);
    }
}

TEST(ControlConfigPath, NamesTheFileForTheScreenResolution)
{
    ProgramFolderOverride program{"/opt/orvkv"};
    // The folder is the resolution as a percentage of 96 dpi: 96 gives 100 and 120 gives 125. The
    // comparison is on text alone, so no such file has to exist.
    EXPECT_EQ(GetControlConfigPath(L"QXKVDlg", 96), L"/opt/orvkv\\SKin\\CtrlCfg\\100\\QXKVDlg.cfg");
    EXPECT_EQ(GetControlConfigPath(L"AboutDlg", 120), L"/opt/orvkv\\SKin\\CtrlCfg\\125\\AboutDlg.cfg");
}

TEST(FitRect, KeepsTheImagesAspectInsideTheBox)
{
    const SkinRect box{0, 0, 100, 100};
    // Width is the limit here: 100 * 1080 / 1920 gives a height of 56, leaving 22 above, so the
    // edges are 22 and 78. The upright image in the next check swaps the axes.
    EXPECT_EQ(FitRectKeepingAspect(box, 1920, 1080), (SkinRect{0, 22, 100, 78}));
    EXPECT_EQ(FitRectKeepingAspect(box, 1080, 1920), (SkinRect{22, 0, 78, 100}));
    EXPECT_EQ(FitRectKeepingAspect(box, 100, 100), box);
    // An image without width has no aspect ratio, so the box is returned unchanged.
    EXPECT_EQ(FitRectKeepingAspect(box, 0, 100), box);
    // The box has equal left and right edges, and such an empty box is returned as it came.
    EXPECT_EQ(FitRectKeepingAspect(SkinRect{10, 10, 10, 50}, 4, 3), (SkinRect{10, 10, 10, 50}));
}

} // namespace
