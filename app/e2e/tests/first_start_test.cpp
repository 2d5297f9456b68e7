// A new user's first start: the skinned main window with the getting-started guide, every
// button showing the face its skin pictures give it (Pause and Stop disabled until something
// runs), the skin's colours, and the texts of the language file read off the screen.
#include "road_fixture.h"

namespace road {
namespace {

struct ButtonFace {
    const char* key;     // QXKVDlg.cfg
    const char* picture; // Controls.xml, control "Button"
    int row;             // 0 normal, 1 disabled
    int rowGap;          // pixels between the strip's rows
};

TEST_F(MainRoad, FirstStartShowsTheSkinnedWindowWithTheGuide)
{
    StartProgram();
    MovePointerAway();

    // Faces computed from the skin pictures: nothing queued, so Remove, the move buttons,
    // Pause and Stop show their disabled row.
    // The toolbar skin gives them the child background.
    const ButtonFace faces[] = {
        {"IDC_BTN_ADD", "BTN_ADD", 0, 7},             {"IDC_BTN_ADD_MENU", "BTN_ADDMenu", 0, 7},
        {"IDC_BTN_UPLOAD_YTB", "BTN_UpLoadYTB", 0, 7}, {"IDC_BTN_REMOVE", "BTN_REMOVE", 1, 7},
        {"IDC_BTN_UP", "BTN_UP", 1, 7},               {"IDC_BTN_DOWN", "BTN_DOWN", 1, 7},
        {"IDC_BTN_CONVERT_START", "BTN_Start", 0, 0},  {"IDC_BTN_CONVERT_PAUSE", "BTN_Pause", 1, 0},
        {"IDC_BTN_CONVERT_STOP", "BTN_Stop", 1, 0},
    };
    // The guide's check box: its unchecked glyph over the window picture at the box's place in
    // the list's place, and nothing of the box near black (its caption once stood on a black box).
    const Rect list = ListRect();
    const Rect check =
        IniRect(m_skin->Control("StartedGuideDlg"), "MAINFRAME", "IDC_CHECK_DONT_SHOW").Offset(list.left, list.top);
    const Rect strip = m_skin->Position("Button", "Check_Button");
    const int frame = strip.Width() / 4;
    const Rect unchecked{strip.left + 2 * frame, strip.top, strip.left + 3 * frame, strip.bottom};
    const Rect glyph{check.left, check.top, check.left + frame, check.top + strip.Height()};
    const auto facesDiffer = [&](const Picture& client) {
        int differing = 0;
        for (const ButtonFace& face : faces) {
            const Rect at = m_skin->MainRect(face.key);
            differing += DifferingPixels(
                m_skin->ToolbarFace(at, m_skin->Position("Button", face.picture), face.row, face.rowGap), Crop(client, at), 3);
        }
        return differing + DifferingPixels(m_skin->Face(glyph, unchecked), Crop(client, glyph), 3);
    };
    // The guide and the panels finish painting.
    Picture client;
    WaitFor(
        [&] {
            client = Client();
            return facesDiffer(client) == 0 && CountColour(client, check, 0x000000, 20) == 0;
        },
        30s);
    Shot("first-start");
    for (const ButtonFace& face : faces) {
        const Rect at = m_skin->MainRect(face.key);
        const Picture expected = m_skin->ToolbarFace(at, m_skin->Position("Button", face.picture), face.row, face.rowGap);
        const Picture shown = Crop(client, at);
        EXPECT_EQ(DifferingPixels(expected, shown, 3), 0) << face.key << " row " << face.row;
    }
    EXPECT_EQ(DifferingPixels(m_skin->Face(glyph, unchecked), Crop(client, glyph), 3), 0) << "the guide's check glyph";
    EXPECT_EQ(CountColour(client, check, 0x000000, 20), 0) << "the guide's check box shows black";
    // The browse button is the skin's 98-pixel face with its caption.
    const Rect browse = m_skin->MainRect("IDC_BUTTON_BROWSE");
    EXPECT_EQ(browse.Width(), m_skin->Position("Button", "BTN_98X22").Width());
    const std::string browseText = ReadLine(ClientPart(browse), 4);
    EXPECT_TRUE(ContainsFuzzy(browseText, m_skin->Text("QuixaKVDialog", "IDS_BTN_BROWSE", "Browse"), 1)) << browseText;

    // Colours of skin.cfg: the guide's hints and the output label in the texts' colour.
    const uint32_t text = IniColour(m_skin->Colours(), "GLOABLE", "TextColor");
    EXPECT_GT(CountColour(client, m_skin->MainRect("IDC_STATIC_OUTPUT_DIRECTORY"), text, 24), 20);
    EXPECT_GT(CountColour(client, ListRect(), text, 24), 100);

    // Texts of the language file.
    Rect caption;
    for (const TopWindow& w : m_x->WindowsOf(m_program->Pid()))
        if (w.id == MainWindow())
            caption = {w.rect.left + 22, w.rect.top + 2, w.rect.left + 400, w.rect.top + 22};
    const std::string title = ReadLine(m_x->Capture(caption), 4);
    EXPECT_TRUE(ContainsFuzzy(title, m_skin->Text("QuixaKVDialog", "IDS_QUIXAKV_DIALOG", kTitle), 2)) << title;
    const std::string label = ReadLine(Crop(client, m_skin->MainRect("IDC_STATIC_OUTPUT_DIRECTORY")), 4);
    EXPECT_TRUE(ContainsFuzzy(label, "Output Directory:", 2)) << label;
    // OCR forgives a few characters of a long path, but never the separator before the name.
    // A path it cannot make out at one enlargement is read again at another.
    std::string folder;
    for (int factor : {4, 5, 3, 6}) {
        folder = ReadLine(Crop(client, m_skin->MainRect("IDC_EDIT_OUTPUT_DIRECTORY")), factor);
        if (ContainsFuzzy(folder, m_home->OutputFolder().string(), 6))
            break;
    }
    EXPECT_TRUE(ContainsFuzzy(folder, m_home->OutputFolder().string(), 6)) << folder;
    EXPECT_EQ(folder.find("\\Lumora"), std::string::npos) << folder;
    const std::string guide = ReadBlock(Crop(client, ListRect()), 3);
    EXPECT_TRUE(ContainsFuzzy(guide, m_skin->Text("StartedGuideDlg", "IDS_ONE", ""), 4)) << guide;
    EXPECT_TRUE(ContainsFuzzy(guide, m_skin->Text("StartedGuideDlg", "IDS_CHECK_DONT_SHOW", "Don't show this at startup"), 3))
        << guide;

    // The program's identity on the server.
    EXPECT_EQ(m_x->StringProperty(MainWindow(), "_NET_WM_NAME"), kTitle);
    EXPECT_FALSE(m_x->CardinalProperty(MainWindow(), "_NET_WM_ICON").empty());
    for (const TopWindow& w : m_x->WindowsOf(m_program->Pid()))
        if (w.id == MainWindow()) {
            EXPECT_EQ(w.wmInstance, "orvkv");
        }
}

} // namespace
} // namespace road
