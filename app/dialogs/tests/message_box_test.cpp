// The skinned message box: each type's buttons, places and answers, Esc and Enter, the
// check box's settings, the icon against a blend computed here from the skin sheet as
// stb_image reads it, the path shortening through a measuring table, the link, modeless use.
#include "dialogs/message_path.h"
#include "dialogs/my_message_box.h"

#include "small_windows_fixture.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cmath>

namespace {

using dialogstest::PatternAt;
using dialogstest::SmallWindowTest;

// Fixture for tests that open a real box over the application object of the base fixture. SetUp
// replaces the language file, so that expected captions are known here, and Run shows a box
// modally while a test's action works on it from a timer step. The action runs once and has to
// close the box itself, by a click, a key or EndDialog.
class MessageBox : public SmallWindowTest {
protected:
    void SetUp() override
    {
        SmallWindowTest::SetUp();
        // Texts of their own, so that localised and template captions differ.
        const std::filesystem::path language = TempPath() / "1English.ini";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path is handed to the application.
        std::ofstream(language) << "[MyMessageBox]\nIDS_OK=Okay\nIDS_CANCEL=Abort\nIDS_YES=Yep\nIDS_NO=Nope\n"
                                   "IDS_CHECK_BOX=Never again\n[QuixaKVDialog]\nIDS_QUIXAKV_DIALOG=Box Title\n";
        m_app.m_paths.languageFile = CString(language.wstring().c_str());
    }

    // Runs a box modally; `act` runs once while it is shown. DoModal's answer.
    INT_PTR Run(int type, const std::function<void(MyMessageBox&)>& act, const CString& message = L"Hello",
                bool pictures = true)
    {
        MyMessageBox box;
        if (pictures) {
            // The pictures have to be set before DoModal. Without them the box still opens, which
            // the test without pictures relies on.
            EXPECT_TRUE(box.SetBackgroundDC(&m_background, Sheet()));
        }
        box.SetMessage(message, type);
        bool done = false;
        // No test expects -1 from a modal run, so an answer that is never assigned fails the
        // caller's comparison.
        INT_PTR answer = -1;
        WithSteps(
            [&] {
                // The step can fire before the window exists, before it is visible, and again
                // after the action has run; none of these ticks may reach `act`.
                if (done || !box.m_hWnd || !box.IsWindowVisible())
                    return;
                // Set before the action, not after it: an action may pump messages itself, as the
                // check box test does, and a timer tick handled there would otherwise start the
                // action a second time.
                done = true;
                act(box);
            },
            [&] { answer = box.DoModal(); });
        // Several tests make their checks inside `act` and ignore the answer. Without this line
        // they would pass when the box never appeared.
        EXPECT_TRUE(done);
        return answer;
    }
};

// What one message type is expected to show. A null caption means that the button is not on view,
// and its key is then not looked up.
struct TypeCase {
    int type;
    bool check;           // the check box shows
    const wchar_t* ok;    // caption of button 1, or null when hidden
    const wchar_t* okAt;  // its control-file key
    const wchar_t* cancel;
    const wchar_t* cancelAt;
    const wchar_t* no;    // button 7 shown with this caption (type 9 only)
    const wchar_t* noAt;
};

// Button 1 does not always sit at the IDOK place: in types 2, 7 and 11 it takes IDCANCEL's. Type 4
// expects "OK" and "Cancel" although the language file says "Okay" and "Abort". Type 10 puts
// "Nope" on button 2, while type 9 has a separate button 7 for it.
const TypeCase kTypes[] = {
    {1, true, L"Okay", L"IDOK", L"Abort", L"IDCANCEL", nullptr, nullptr},
    {2, true, L"Okay", L"IDCANCEL", nullptr, nullptr, nullptr, nullptr},
    {3, false, L"Okay", L"IDOK", L"Abort", L"IDCANCEL", nullptr, nullptr},
    {4, true, L"OK", L"IDOK", L"Cancel", L"IDCANCEL", nullptr, nullptr},
    {5, false, L"Okay", L"IDOK", L"Abort", L"IDCANCEL", nullptr, nullptr},
    {6, false, L"Okay", L"IDOK", nullptr, nullptr, nullptr, nullptr},
    {7, false, L"Okay", L"IDCANCEL", nullptr, nullptr, nullptr, nullptr},
    {8, false, L"Okay", L"IDOK", L"Abort", L"IDCANCEL", nullptr, nullptr},
    {9, false, L"Yep", L"IDC_LEFT", L"Abort", L"IDC_RIGHT", L"Nope", L"IDC_MID"},
    {10, false, L"Yep", L"IDOK", L"Nope", L"IDCANCEL", nullptr, nullptr},
    {11, false, L"Okay", L"IDCANCEL", nullptr, nullptr, nullptr, nullptr},
};

// The two rectangle types have no common comparison, so the four edges are compared one by one; a
// button of the right size in the wrong place fails.
bool SameRect(const RECT& r, const SkinRect& s)
{
    return r.left == s.left && r.top == s.top && r.right == s.right && r.bottom == s.bottom;
}

TEST_F(MessageBox, EachTypeShowsItsButtonsAtTheirPlaces)
{
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        Run(c.type, [&](MyMessageBox& box) {
            EXPECT_EQ(TextOf(box.m_hWnd), L"Box Title");
            // IsWindowVisible gives a BOOL, so it is turned into a bool before it is compared with
            // the table. The caption below is checked for hidden check boxes too.
            EXPECT_EQ(box.m_check.IsWindowVisible() != FALSE, c.check);
            EXPECT_EQ(TextOf(box.m_check.m_hWnd), L"Never again");
            struct Expect {
                CQKVButton& button;
                const wchar_t* caption;
                const wchar_t* key;
            } buttons[] = {{box.m_okButton, c.ok, c.okAt}, {box.m_cancelButton, c.cancel, c.cancelAt},
                           {box.m_noButton, c.no, c.noAt}};
            for (const Expect& e : buttons) {
                if (!e.caption) {
                    // Hidden, or (button 7) beyond the box's right edge.
                    CRect client;
                    box.GetClientRect(&client);
                    const RECT place = PlaceOf(e.button.m_hWnd);
                    EXPECT_TRUE(!e.button.IsWindowVisible() || place.left >= client.right);
                    continue;
                }
                EXPECT_TRUE(e.button.IsWindowVisible());
                EXPECT_EQ(TextOf(e.button.m_hWnd), e.caption);
                EXPECT_TRUE(SameRect(PlaceOf(e.button.m_hWnd), ControlRect(L"MyMessageBox", e.key)));
            }
            // The result is not read in this test; the call just ends the modal loop so that the
            // next type can open its box.
            box.EndDialog(IDCANCEL);
        });
    }
}

// A click closes the box, so a fresh one is run for each answer. The answer belongs to the button,
// not to its caption or place: type 2 has its button at IDCANCEL's place and still gives 1, and
// "Nope" gives 7 in type 9 but 2 in type 10.
TEST_F(MessageBox, EachButtonGivesItsAnswer)
{
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        EXPECT_EQ(Run(c.type, [](MyMessageBox& box) { Click(box.m_okButton.m_hWnd); }), 1);
        if (c.cancel) {
            EXPECT_EQ(Run(c.type, [](MyMessageBox& box) { Click(box.m_cancelButton.m_hWnd); }), 2);
        }
        if (c.no) {
            EXPECT_EQ(Run(c.type, [](MyMessageBox& box) { Click(box.m_noButton.m_hWnd); }), 7);
        }
    }
}

// The keys do not depend on the visible buttons: Esc gives 2 even in types 2, 6, 7 and 11, which
// show no second button, and Enter gives 1 in type 9, where button 1 reads "Yep".
TEST_F(MessageBox, EscGivesTwoAndEnterOneInEveryType)
{
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        EXPECT_EQ(Run(c.type, [](MyMessageBox&) { Press(VK_ESCAPE); }), 2);
        EXPECT_EQ(Run(c.type, [](MyMessageBox&) { Press(VK_RETURN); }), 1);
    }
}

// Type 1 switches confirmRemoveItems and type 2 unsupportedFormatWarning, while type 4 shows the
// check box but changes neither. A tick turns the setting from 1 to 0 and a second click brings it
// back, so {1, 2, 1, 1} ends where it began.
TEST_F(MessageBox, TheCheckBoxFlipsItsTypesSettingAtOnce)
{
    struct Case {
        int type;
        int clicks;
        int32_t confirmRemove;
        int32_t unsupportedWarning;
    } cases[] = {{1, 1, 0, 1}, {1, 2, 1, 1}, {2, 1, 1, 0}, {2, 2, 1, 1}, {4, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", clicks " + std::to_string(c.clicks));
        // The application object outlives the single boxes, so both settings are put back to 1;
        // otherwise the 0 left by the first case would spoil the second.
        m_app.m_settings.confirmRemoveItems = 1;
        m_app.m_settings.unsupportedFormatWarning = 1;
        EXPECT_EQ(Run(c.type,
                      [&](MyMessageBox& box) {
                          EXPECT_FALSE(box.m_check.IsChecked());
                          for (int i = 0; i < c.clicks; ++i) {
                              Click(box.m_check.m_hWnd);
                              // Handles what the click left in the queue before the next click or
                              // the checks below.
                              guitest::PumpPending();
                          }
                          // Before any button: the setting changed already.
                          EXPECT_EQ(m_app.m_settings.confirmRemoveItems, c.confirmRemove);
                          EXPECT_EQ(m_app.m_settings.unsupportedFormatWarning, c.unsupportedWarning);
                          // Posted, so it is handled after this action has returned, and by the
                          // box's own command handling. The expected 2 shows that cancelling does
                          // not undo the change of the setting.
                          box.PostMessage(WM_COMMAND, IDCANCEL);
                      }),
                  2);
    }
}

// A picture as four bytes a pixel, rows from top to bottom without padding. At does no range
// check, so x and y must lie inside the picture; its cast keeps the product in size_t. With a
// width of 100, pixel (3, 2) starts at byte (2 * 100 + 3) * 4 = 812.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;
    const unsigned char* At(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
};

Rgba ReadPng(const std::string& path)
{
    Rgba out;
    int channels = 0;
    // The last argument asks for four channels whatever the file holds; `channels` receives the
    // file's own count and is not used.
    unsigned char* data = stbi_load(path.c_str(), &out.width, &out.height, &channels, 4);
    if (data) {
        // The pixels are copied into the vector so that stb_image's buffer can be freed here.
        // After a failed load `bytes` stays empty, and the caller must check before it uses At.
        out.bytes.assign(data, data + static_cast<size_t>(out.width) * out.height * 4);
        stbi_image_free(data);
    }
    return out;
}

TEST_F(MessageBox, TheIconIsTheWarningLogoBlendedOverTheBackground)
{
    // Comes before Run, which hands m_background to the box. The colour under a pixel depends on
    // its position, so a blend with the wrong part of the background shows up.
    UsePatternedBackground();
    const Rgba sheet = ReadPng(std::string(std::getenv("ORV_PROGRAM_DIR")) + "/Skin/Silver/100/images/Controls.png");
    // Ends the test when the sheet could not be read, since At would index an empty vector.
    ASSERT_GT(sheet.width, 0);
    // `logo` is where the icon lies in the sheet and `place` where it lies in the box; the loops
    // below add the same x and y to both.
    const SkinRect logo = m_app.GetSkinRect("Logo", "Warn_logo");
    const SkinRect place = ControlRect(L"MyMessageBox", L"IDC_WARN");
    ASSERT_GT(logo.Width(), 0);
    for (int type : {1, 5}) {
        SCOPED_TRACE("type " + std::to_string(type));
        Run(type, [&](MyMessageBox& box) {
            // RDW_UPDATENOW paints before the call returns, so GetPixel below reads a finished
            // picture.
            box.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            HDC dc = ::GetDC(box.m_hWnd);
            int worst = 0;
            int opaqueLogoPixels = 0;
            for (int y = 0; y < logo.Height(); ++y)
                for (int x = 0; x < logo.Width(); ++x) {
                    const int bx = place.left + x, by = place.top + y;
                    const COLORREF under = PatternAt(bx, by);
                    const unsigned char* s = sheet.At(logo.left + x, logo.top + y);
                    // Type 5 is expected to show no icon, so its weight is 0 and the background
                    // alone remains. In type 1 a sheet value of 200 with alpha 128 over a
                    // background value of 100 gives 200 * 0.502 + 100 * 0.498, rounded to 150.
                    const double a = type == 5 ? 0.0 : s[3] / 255.0;
                    opaqueLogoPixels += s[3] == 255;
                    const COLORREF got = ::GetPixel(dc, bx, by);
                    const int expected[3] = {
                        static_cast<int>(std::lround(s[0] * a + GetRValue(under) * (1 - a))),
                        static_cast<int>(std::lround(s[1] * a + GetGValue(under) * (1 - a))),
                        static_cast<int>(std::lround(s[2] * a + GetBValue(under) * (1 - a)))};
                    const int shown[3] = {GetRValue(got), GetGValue(got), GetBValue(got)};
                    // Just the largest difference is kept, so a wrong icon gives one failure, not
                    // one for each pixel.
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(expected[k] - shown[k]));
                }
            ::ReleaseDC(box.m_hWnd, dc);
            // A fully transparent logo would make the expected picture equal to the background,
            // and the comparison would pass with nothing drawn. The count comes from the sheet, so
            // it holds for type 5 too.
            EXPECT_GT(opaqueLogoPixels, 100); // the logo is there to be seen
            EXPECT_LE(worst, 2) << "rounding of two multiplications at most";
            box.EndDialog(IDOK);
        });
    }
}

// SetBackgroundDC refuses when either the background or the sheet is missing. The last run never
// calls it, and the box must still open and hand back its answer.
TEST_F(MessageBox, WithoutPicturesNothingOfTheOwnersPictureShows)
{
    MyMessageBox box;
    EXPECT_FALSE(box.SetBackgroundDC(&m_background, nullptr));
    EXPECT_FALSE(box.SetBackgroundDC(nullptr, Sheet()));
    EXPECT_EQ(Run(
                  1, [](MyMessageBox& b) { b.EndDialog(IDOK); }, L"x", false),
              1);
}

// 10 pixels a character, so that widths are lengths; dots as wide as asked.
TextWidthFn Measure(int dotWidth = 10)
{
    // `dotWidth` is captured by value because the function object outlives this call. The tail
    // "...aa.mp4" has four dots and five other characters: 90 px with the default, 850 px with
    // dots of 200.
    return [dotWidth](const CString& text) {
        int width = 0;
        for (int i = 0; i < text.GetLength(); ++i)
            width += text[i] == L'.' ? dotWidth : 10;
        return width;
    };
}

// `count` must not be negative, as the cast would turn it into a huge length.
CString Repeat(wchar_t c, int count)
{
    return CString(std::wstring(static_cast<size_t>(count), c).c_str());
}

// The characters kept are three fewer than the first n that overflows: 64 - 3 = 61 and 28 - 3 =
// 25. With the tail the name then takes 610 + 90 = 700 px of 728, or 250 + 90 = 340 px of 364.
TEST(MessagePath, CutsAgainstTheLimitThatTheWidthsChoose)
{
    struct Case {
        int folderChars;
        int nameChars; // the stem; ".mp4" follows
        int keptChars; // of the stem before the tail, or -1 when the message stays
    } cases[] = {
        // folder 300 px, name 800 px: limit 728; tail "...aa.mp4" 90 px; first n with 10n > 638 is 64.
        {30, 76, 61},
        // folder 500 px, name 400 px: limit 364; first n with 10n > 274 is 28.
        {50, 36, 25},
        // folder 700 px, name 300 px: fits.
        {70, 26, -1},
        // both narrow.
        {10, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.folderChars) + "/" + std::to_string(c.nameChars));
        const CString folder = L"C:" + Repeat(L'f', c.folderChars - 2);
        // The stem ends in "yz" so that the tail can be told from the run of "a" before the cut.
        const CString stem = Repeat(L'a', c.nameChars - 2) + L"yz";
        const CString message = folder + L"\\" + stem + L".mp4";
        const CString shortened = ShortenMessagePath(message, Measure());
        if (c.keptChars < 0) {
            EXPECT_EQ(shortened, message);
            continue;
        }
        EXPECT_EQ(shortened, folder + L"\\" + stem.Left(c.keptChars) + L"...yz.mp4");
    }
}

// The text is over 5000 px wide, far beyond the limits above, but has neither slash nor backslash,
// so there is no file name to cut.
TEST(MessagePath, WithoutSeparatorTheMessageStaysWhateverItsLength)
{
    const CString message = Repeat(L'w', 500) + L" is not supported.";
    EXPECT_EQ(ShortenMessagePath(message, Measure()), message);
}

// The folder has 11 + 39 = 50 characters and the name 34 + 6 = 40, the widths of the second case
// above, so again 25 characters stay.
TEST(MessagePath, SlashesSeparateTooAndTheCutKeepsThem)
{
    const CString folder = L"/home/user/" + Repeat(L'f', 39);
    const CString message = folder + L"/" + Repeat(L'n', 34) + L"ab.mkv";
    EXPECT_EQ(ShortenMessagePath(message, Measure()), folder + L"/" + Repeat(L'n', 25) + L"...ab.mkv");
}

TEST(MessagePath, ATailWiderThanTheLimitNeverReachesOutsideTheName)
{
    // Dots of 200 px make the tail wider than the limit: the first character already overflows.
    const CString folder = L"C:" + Repeat(L'f', 48);
    const CString message = folder + L"\\" + Repeat(L'a', 40) + L".mp4";
    // The first n is 1 here, and three fewer would be -2; the name must then start with the dots,
    // keeping none of its beginning.
    EXPECT_EQ(ShortenMessagePath(message, Measure(200)), folder + L"\\...aa.mp4");
}

// The last dot divides stem and extension, so "two.dots.avi" gives "ts". A stem shorter than two
// is taken whole: "a" for "a.mp4" and nothing for ".hidden", whose own dot follows the three.
TEST(MessagePath, TheTailTakesTheLastTwoOfTheStem)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"holiday.mp4", L"...ay.mp4"}, {L"a.mp4", L"...a.mp4"}, {L"noextension", L"...on"},
        {L".hidden", L"....hidden"},    {L"two.dots.avi", L"...ts.avi"}};
    for (const auto& [name, tail] : cases)
        EXPECT_EQ(ShortenedNameTail(name), tail);
}

TEST_F(MessageBox, ALinkOpensOnlyWebAddresses)
{
    for (const wchar_t* target : {L"/bin/sh", L"https://help.orv-systems.example/player"}) {
        MyMessageBox box;
        box.SetBackgroundDC(&m_background, Sheet());
        box.SetMessage(L"The player stopped.", kMsgBoxLink);
        box.SetLink(L"More", target);
        WithSteps(
            [&] {
                if (!box.m_hWnd || !box.IsWindowVisible())
                    return;
                HWND link = box.GetDlgItem(kMsgBoxLinkId)->m_hWnd;
                const RECT place = PlaceOf(link);
                // The key ends in a blank, which is part of the string being looked up. The link's
                // place is derived from the check box's: 50 to the right, with its bottom edge 9
                // higher.
                const SkinRect check = ControlRect(L"MyMessageBox", L"IDC_CHECK_NOTSHOW ");
                EXPECT_EQ(place.left, check.left + 50);
                EXPECT_EQ(place.right, check.right + 50);
                EXPECT_EQ(place.bottom, check.bottom - 9);
                EXPECT_EQ(TextOf(link), L"More");
                // Imitates a click on a static control: id and STN_CLICKED in wParam, the
                // control's handle in lParam. SendMessage returns after the box has handled it, so
                // the link is dealt with before the box ends.
                box.SendMessage(WM_COMMAND, MAKEWPARAM(kMsgBoxLinkId, STN_CLICKED), reinterpret_cast<LPARAM>(link));
                box.EndDialog(IDOK);
            },
            [&] { box.DoModal(); });
    }
    // Read after both boxes have closed, so that an opened "/bin/sh" would appear as an extra
    // entry or in place of the web address.
    const std::vector<std::string> opened = Opened(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://help.orv-systems.example/player");
}

// Result() stays -1 while the box is open and then holds the answer, as there is no DoModal to
// return it.
TEST_F(MessageBox, AModelessBoxShowsANewMessageAndKeepsItsAnswer)
{
    MyMessageBox box;
    box.SetBackgroundDC(&m_background, Sheet());
    box.SetMessage(L"Shutting down in 30 seconds.", kMsgBoxCountdown);
    ASSERT_TRUE(box.CreateModeless(nullptr));
    EXPECT_EQ(box.Result(), -1);
    box.UpdateWindow();
    EXPECT_EQ(TextOf(box.m_messageEdit.m_hWnd), L"Shutting down in 30 seconds.");
    // The new text reaches the open box in three steps: store it, mark the message area for
    // painting, and paint at once, without waiting for a message loop.
    box.SetMessage(L"Shutting down in 29 seconds.", kMsgBoxCountdown);
    box.InvalidateMessage();
    box.UpdateWindow();
    EXPECT_EQ(TextOf(box.m_messageEdit.m_hWnd), L"Shutting down in 29 seconds.");
    Click(box.m_cancelButton.m_hWnd);
    // No modal loop runs here, so the test has to pump the messages itself until the click has
    // taken effect.
    EXPECT_TRUE(guitest::PumpUntil([&] { return box.Result() != -1; }));
    EXPECT_EQ(box.Result(), 2);
    EXPECT_FALSE(box.IsWindowVisible());
}

} // namespace
