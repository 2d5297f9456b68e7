// The standard controls' looks in a dialog of one of each (kept as PNG artifacts at 96 and
// 144 DPI): focus rectangles, ticks and the indeterminate square, the default button following
// the focus, arrows, the progress frame, selected text in the highlight colours, the system
// menu's greyed commands; and DPI scaling of dialog units, metrics and the default frame.
#include "testing/gui_test_support.h"

#include "gui/commctrl.h"
#include "gui/dialog.h"
#include "gui/image.h"
#include "gui/menu.h"
#include "gui/standard_controls.h"
#include "win/text.h"
#include "controls_dialog.h"
#include "x11_dpi.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>

using namespace guitest;
using namespace controls_dialog;
namespace fs = std::filesystem;

namespace {

// Pictures of windows, as the user sees them.
struct Picture {
    // Pixels lie row by row from the top. At drops the alpha byte, so its values compare directly
    // with Rgb's, and it does not check its range.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

// Goes through a PNG file and back, so the tests judge the same image that is kept as an artifact.
// Without a name the file is temporary, with the process id in its name to keep parallel runs
// apart.
Picture Capture(HWND hwnd, const std::string& keepAs = {})
{
    std::string path = keepAs.empty() ? (fs::temp_directory_path() / ("looks_" + std::to_string(getpid()) + ".png")).string()
                                      : ArtifactPath(keepAs);
    // Painting has to be finished before the picture is taken, or it would show the state before
    // the last change.
    UpdateWindow(hwnd);
    PumpPending();
    EXPECT_TRUE(gui::WriteWindowPng(hwnd, path));
    gui::LoadedImage image;
    gui::LoadImageFile(win::FromUtf8(path), &image);
    if (keepAs.empty())
        fs::remove(path);
    return Picture{image.width, image.height, image.pixels};
}

uint32_t Rgb(COLORREF c)
{
    // A COLORREF has red in its lowest byte and a picture pixel has it in the highest of three:
    // 0x030201 becomes 0x010203.
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// A control's rectangle in the picture of its top-level window.
RECT InPicture(HWND control)
{
    RECT r, top;
    GetWindowRect(control, &r);
    GetWindowRect(GetAncestor(control, GA_ROOT), &top);
    // The offset is from the window's outer corner, not its client area, so pictures include the
    // frame.
    OffsetRect(&r, -top.left, -top.top);
    return r;
}

// Right and bottom are exclusive. The rectangle is clipped to the picture, which keeps At within
// the pixels for a control that sticks out.
int CountColour(const Picture& p, const RECT& r, uint32_t colour)
{
    int n = 0;
    for (int y = std::max<int>(0, r.top); y < std::min<int>(p.height, r.bottom); ++y)
        for (int x = std::max<int>(0, r.left); x < std::min<int>(p.width, r.right); ++x)
            n += p.At(x, y) == colour;
    return n;
}

// The check box square of a check box control: at its left, vertically centred.
RECT BoxOf(HWND button, int size)
{
    RECT r = InPicture(button);
    // A control from y 20 to 40 with a box of 13 gives 47 / 2, so the box starts at 23.
    int top = (r.top + r.bottom - size) / 2;
    return RECT{r.left, top, r.left + size, top + size};
}

// The logical DPI is shared by the whole process, so it is put back even when an ASSERT leaves the
// test early. It goes back to 96, not to the value before, so scopes must not be nested.
class DpiScope {
public:
    explicit DpiScope(int dpi) { gui::SetLogicalDpi(dpi); }
    ~DpiScope() { gui::SetLogicalDpi(96); }
};

} // namespace

TEST(GuiControlLooks, ControlsDialogScreenshotsAt96And144Dpi)
{
    UseHeadless();
    SIZE sizes[2] = {};
    int index = 0;
    for (int dpi : {96, 144}) {
        // Has to be set before the dialog is created, because its size is worked out from the DPI
        // then.
        DpiScope scope(dpi);
        gui::DialogTemplate t = ControlsTemplate();
        HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, ControlsProc, 0);
        ASSERT_NE(dialog, nullptr);
        SetFocus(GetDlgItem(dialog, kChecked));
        Picture p = Capture(dialog, "controls_dialog_" + std::to_string(dpi) + "dpi.png");
        sizes[index++] = SIZE{p.width, p.height};
        DestroyWindow(dialog);
    }
    // Dialog units, the frame and the font all grow by half.
    EXPECT_NEAR(sizes[1].cx, sizes[0].cx * 3 / 2, sizes[0].cx / 12);
    // The tolerance leaves room for rounding: a height of 240 may grow to anything from 340 to
    // 380.
    EXPECT_NEAR(sizes[1].cy, sizes[0].cy * 3 / 2, sizes[0].cy / 12);
}

TEST(GuiControlLooks, ChecksAreTicksTheMixedStateAGreySquareAndDisabledInkGrey)
{
    UseHeadless();
    gui::DialogTemplate t = ControlsTemplate();
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, ControlsProc, 0);
    // With the focus in the edit, no focus rectangle mixes into the check boxes' pixels.
    SetFocus(GetDlgItem(dialog, kEdit));
    Picture p = Capture(dialog);
    const uint32_t black = Rgb(GetSysColor(COLOR_WINDOWTEXT)), white = Rgb(GetSysColor(COLOR_WINDOW));
    // 13 is the side of the box in pixels at 96 DPI, the scale this test runs at.
    RECT plain = BoxOf(GetDlgItem(dialog, kCheck), 13), checked = BoxOf(GetDlgItem(dialog, kChecked), 13);
    RECT mixed = BoxOf(GetDlgItem(dialog, kMixed), 13), off = BoxOf(GetDlgItem(dialog, kCheckedOff), 13);
    // Takes two pixels of border off each side, which leaves 9 by 9, the 81 pixels that the limit
    // for a tick is halved from.
    auto inner = [](RECT r) { InflateRect(&r, -2, -2); return r; };
    EXPECT_EQ(CountColour(p, inner(plain), black), 0);
    // A tick: ink on the diagonal strokes, paper in the corners.
    int ink = CountColour(p, inner(checked), black);
    EXPECT_GT(ink, 8);
    EXPECT_LT(ink, 81 / 2) << "a filled square, not a tick";
    EXPECT_EQ(p.At(checked.left + 3, checked.top + 3), white);
    EXPECT_EQ(CountColour(p, inner(mixed), black), 0) << "the indeterminate state is no check";
    // The absence of black alone would also fit an empty box, so the grey of the square is counted
    // as well.
    EXPECT_GT(CountColour(p, inner(mixed), Rgb(GetSysColor(COLOR_BTNSHADOW))), 10);
    EXPECT_EQ(CountColour(p, inner(off), black), 0) << "a disabled check is drawn in grey";
    EXPECT_GT(CountColour(p, inner(off), Rgb(GetSysColor(COLOR_GRAYTEXT))), 4);
    DestroyWindow(dialog);
}

TEST(GuiControlLooks, AGroupBoxWithoutCaptionHasAnUnbrokenTopEdge)
{
    UseHeadless();
    gui::DialogTemplate t = ControlsTemplate();
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, ControlsProc, 0);
    HWND group = GetDlgItem(dialog, kGroup);
    SetWindowTextW(group, L"");
    Picture p = Capture(dialog);
    RECT r = InPicture(group);
    // This column is near the right end, away from where a caption would stand, so it shows what
    // an unbroken edge looks like in each row.
    const int far = r.right - 10;
    int edgeRows = 0;
    for (int y = r.top; y < r.top + 20; ++y) {
        // Rows in which that column still has the colour of the control's first row hold no edge.
        // In the others the left part, where a caption's gap would be, must match the column.
        if (p.At(far, y) == p.At(far, r.top))
            continue;
        ++edgeRows;
        for (int x = r.left + 2; x < r.left + 40; ++x)
            EXPECT_EQ(p.At(x, y), p.At(far, y)) << "a gap in the top edge at x " << x - r.left;
    }
    // Without this the test would pass when no edge is drawn and the inner loop never runs.
    EXPECT_GT(edgeRows, 0) << "no top edge found";
    DestroyWindow(dialog);
}

TEST(GuiControlLooks, FocusRectangleAndTheDefaultButtonFollowTheFocus)
{
    UseHeadless();
    gui::DialogTemplate t = ControlsTemplate();
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, ControlsProc, 0);
    HWND check = GetDlgItem(dialog, kCheck), ok = GetDlgItem(dialog, kOk), cancel = GetDlgItem(dialog, kCancel);
    SetFocus(GetDlgItem(dialog, kEdit));
    // The two pictures differ in nothing but the focus, so any changed pixel near the check box
    // comes from it.
    Picture before = Capture(dialog);
    SetFocus(check);
    Picture after = Capture(dialog);
    RECT r = InPicture(check);
    int changed = 0;
    // Starts 16 pixels in, past the box, so that changes in the box itself do not count.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left + 16; x < r.right; ++x)
            changed += before.At(x, y) != after.At(x, y);
    EXPECT_GT(changed, 20) << "no focus rectangle around the check box's text";

    // The button type is a number in the low style bits, so it is masked out and compared, not
    // tested as a flag.
    auto isDefault = [](HWND b) { return (GetWindowLongPtrW(b, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON; };
    // A focused push button becomes the default for as long as it has the focus; an edit takes no
    // such role, so OK gets it back.
    SetFocus(cancel);
    EXPECT_TRUE(isDefault(cancel));
    EXPECT_FALSE(isDefault(ok));
    SetFocus(GetDlgItem(dialog, kEdit));
    EXPECT_TRUE(isDefault(ok)) << "the dialog's default button is the default again";
    EXPECT_FALSE(isDefault(cancel));
    DestroyWindow(dialog);
}

TEST(GuiControlLooks, ArrowsProgressFrameAndSelectedTextColours)
{
    UseHeadless();
    gui::DialogTemplate t = ControlsTemplate();
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, ControlsProc, 0);
    HWND edit = GetDlgItem(dialog, kEdit);
    SetFocus(edit);
    // From 0 to -1 selects the whole text, so that no character is left in the normal colours.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    Picture p = Capture(dialog);
    const uint32_t text = Rgb(GetSysColor(COLOR_BTNTEXT));
    RECT updown = InPicture(GetDlgItem(dialog, kUpDown));
    // The upper half holds the up arrow and the lower half the down arrow; each is counted alone,
    // so one cannot stand in for the other.
    int mid = (updown.top + updown.bottom) / 2;
    EXPECT_GT(CountColour(p, RECT{updown.left, updown.top, updown.right, mid}, text), 3) << "no up arrow";
    EXPECT_GT(CountColour(p, RECT{updown.left, mid, updown.right, updown.bottom}, text), 3) << "no down arrow";
    RECT progress = InPicture(GetDlgItem(dialog, kProgress));
    EXPECT_EQ(p.At(progress.left, progress.top), Rgb(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(p.At(progress.right - 1, (progress.top + progress.bottom) / 2), Rgb(GetSysColor(COLOR_BTNSHADOW)));
    // Selected text: highlight text on highlight, none of the normal text colour left.
    RECT field = InPicture(edit);
    // Leaves the edit's border out of the count.
    InflateRect(&field, -3, -3);
    EXPECT_GT(CountColour(p, field, Rgb(GetSysColor(COLOR_HIGHLIGHTTEXT))), 10);
    // Columns are collected instead of pixels, because a caret several rows high then counts once,
    // while leftover letters would spread over more columns.
    std::set<int> inkColumns; // the caret is the one column of normal ink allowed
    for (int y = field.top; y < field.bottom; ++y)
        for (int x = field.left; x < field.right; ++x)
            if (p.At(x, y) == Rgb(GetSysColor(COLOR_WINDOWTEXT)))
                inkColumns.insert(x);
    EXPECT_LE(inkColumns.size(), 1u);
    // The combo box's arrow is centred in its button.
    RECT combo = InPicture(GetDlgItem(dialog, kCombo));
    int button = GetSystemMetrics(SM_CXVSCROLL);
    // The button is as wide as a scroll bar and sits inside a border of two pixels.
    RECT arrowArea{combo.right - button - 2, combo.top + 2, combo.right - 2, combo.bottom - 2};
    // The limits start crossed over: if no arrow pixel is found, minX stays above maxX and the
    // ASSERT below stops the test.
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (int y = arrowArea.top; y < arrowArea.bottom; ++y)
        for (int x = arrowArea.left; x < arrowArea.right; ++x)
            if (p.At(x, y) == text) {
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_LE(minX, maxX);
    // The right side is exclusive, hence the -1: pixels 10 to 19 have their centre at 14.5, not
    // 15.
    EXPECT_NEAR((minX + maxX) / 2.0, (arrowArea.left + arrowArea.right - 1) / 2.0, 1.0);
    EXPECT_NEAR((minY + maxY) / 2.0, (arrowArea.top + arrowArea.bottom - 1) / 2.0, 1.5);
    DestroyWindow(dialog);
}

TEST(GuiControlLooks, ComboScrollBarGoesToItsListAndAFixedDialogCannotBeMaximised)
{
    UseHeadless();
    gui::DialogTemplate t = ControlsTemplate();
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, ControlsProc, 0);
    HWND combo = GetDlgItem(dialog, kCombo);
    // The template's scroll bar style is meant for the drop-down list, so the combo box itself
    // must not keep it.
    EXPECT_FALSE(GetWindowLongPtrW(combo, GWL_STYLE) & WS_VSCROLL);
    RECT client, window;
    GetClientRect(combo, &client);
    GetWindowRect(combo, &window);
    // A scroll bar would take its width from the client area, so equal widths show that there is
    // none.
    EXPECT_EQ(client.right, window.right - window.left) << "the field has a scroll bar of its own";

    HMENU system = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(GetMenuState(system, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(system, SC_SIZE, MF_BYCOMMAND) & MF_GRAYED);
    // Restore is greyed as well, since the dialog is neither maximised nor minimised.
    EXPECT_TRUE(GetMenuState(system, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(system, SC_MOVE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
    // Sent directly, past the greyed menu item, to show that the command itself is refused too.
    SendMessageW(dialog, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_FALSE(IsZoomed(dialog));
    DestroyWindow(dialog);
}

TEST(GuiDpi, MetricsFollowTheLogicalDpiAndTheXServerSaysWhichItIs)
{
    UseHeadless();
    {
        DpiScope scope(144);
        // 17 pixels at 96 DPI times 1.5 are 25.5, rounded up to 26; the thin border below stays at
        // one pixel.
        EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 26);
        EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 35);
        EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
        EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 144);
    }
    // The scope has ended, so the metric must be back at its 96 DPI value and not kept from
    // before.
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
    EXPECT_EQ(gui::DpiFromResources("Xcursor.size:\t24\nXft.dpi:\t144\n"), 144);
    EXPECT_EQ(gui::DpiFromResources("Xft.dpi: 120.0\n"), 120);
    EXPECT_EQ(gui::DpiFromResources("Xft.antialias:\t1\n"), std::nullopt);
    // "large" parses as 0, which is below the accepted range, so it counts as no value at all.
    EXPECT_EQ(gui::DpiFromResources("Xft.dpi:\tlarge\n"), std::nullopt);
    EXPECT_EQ(gui::DpiFromScreenSize(1920, 508), 96); // a 96 dpi screen
    // 2880 times 25.4 over 508 is exactly 144, or six steps of 24.
    EXPECT_EQ(gui::DpiFromScreenSize(2880, 508), 144);
    EXPECT_EQ(gui::DpiFromScreenSize(800, 203), 96);  // 100 dpi snaps to 96
    EXPECT_EQ(gui::DpiFromScreenSize(800, 0), 96);
}
