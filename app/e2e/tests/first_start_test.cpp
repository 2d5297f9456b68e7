// A new user's first start: the skinned main window with the getting-started guide, every
// button showing the face its skin pictures give it (Pause and Stop disabled until something
// runs), the skin's colours, and the texts of the language file read off the screen.
#include "road_fixture.h"

#include <thread>

namespace road {
namespace {

struct ButtonFace {
    const char* key;     // QXKVDlg.cfg
    const char* picture; // Controls.xml, control "Button"
    int row;             // 0 normal, 1 disabled
};

// Off until the guide's check box is drawn on its own face (its text sits on a black box).
TEST_F(MainRoad, DISABLED_FirstStartShowsTheSkinnedWindowWithTheGuide)
{
    StartProgram();
    MovePointerAway();
    std::this_thread::sleep_for(1500ms); // the guide and the panels finish painting
    Shot("first-start");
    const Picture client = Client();

    // Faces computed from the skin pictures: nothing queued, so Remove, the move buttons,
    // Pause and Stop show their disabled row.
    const ButtonFace faces[] = {
        {"IDC_BTN_ADD", "BTN_ADD", 0},          {"IDC_BTN_ADD_MENU", "BTN_ADDMenu", 0},
        {"IDC_BTN_UPLOAD_YTB", "BTN_UpLoadYTB", 0}, {"IDC_BTN_REMOVE", "BTN_REMOVE", 1},
        {"IDC_BTN_UP", "BTN_UP", 1},            {"IDC_BTN_DOWN", "BTN_DOWN", 1},
        {"IDC_BTN_CONVERT_START", "BTN_Start", 0}, {"IDC_BTN_CONVERT_PAUSE", "BTN_Pause", 1},
        {"IDC_BTN_CONVERT_STOP", "BTN_Stop", 1},
    };
    for (const ButtonFace& face : faces) {
        const Rect at = m_skin->MainRect(face.key);
        const Picture expected = m_skin->Face(at, m_skin->Position("Button", face.picture), face.row);
        const Picture shown = Crop(client, at);
        EXPECT_EQ(DifferingPixels(expected, shown, 3), 0) << face.key << " row " << face.row;
    }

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
    const std::string folder = ReadLine(Crop(client, m_skin->MainRect("IDC_EDIT_OUTPUT_DIRECTORY")), 4);
    // OCR forgives a few characters of a long path, but never the separator before the name.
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
        if (w.id == MainWindow())
            EXPECT_EQ(w.wmInstance, "orvkv");
}

} // namespace
} // namespace road
