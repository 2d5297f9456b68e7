// The dialog as a headless window: its size and layout from the control file, its painting
// (pixels of the memory rendering against the skin pictures read back independently), the
// caption items, the keyboard, the move commands, the command states, the countdown and the
// system menu's exit.
#include "main_dialog_fixture.h"

#include "skinkit/caption_items.h"
#include "skin/ini_values.h"

#include "gui/display.h"
#include "gui/image.h"
#include "main_dialog/queue_probe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using maintest::MainDialogTest;

// Channels are ints rather than bytes so that -1, which no real pixel can hold, can mark a failed
// read. Alpha defaults to opaque.
struct Pixel {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 255;
};

// A pixel of a shipped picture, read with the image loader (straight alpha).
Pixel PicturePixel(const CString& path, int x, int y)
{
    gui::LoadedImage image;
    // A picture that fails to load, or a position at or past its right or bottom edge, gives -1 in
    // all four channels. Only the upper bounds are checked, so x and y must not be negative.
    if (!gui::LoadImageFile(std::wstring(path), &image) || x >= image.width || y >= image.height)
        return Pixel{-1, -1, -1, -1};
    // Rows follow each other without padding, and the cast widens y before the multiplication. A
    // value of 0xFF102030 unpacks to a=255, r=16, g=32, b=48.
    const uint32_t argb = image.pixels[static_cast<size_t>(y) * image.width + x];
    return Pixel{static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF),
                 static_cast<int>(argb >> 24)};
}

// Each channel is compared on its own and alpha is ignored, so callers check alpha first where it
// matters. With the default tolerance a channel of 100 accepts 97 to 103.
bool Near(COLORREF got, const Pixel& want, int tolerance = 3)
{
    return std::abs(GetRValue(got) - want.r) <= tolerance && std::abs(GetGValue(got) - want.g) <= tolerance &&
           std::abs(GetBValue(got) - want.b) <= tolerance;
}

class MainDialogWindow : public MainDialogTest {
protected:
    // Both helpers build their path from the app object at the time of the call, so they follow
    // whatever skin and density it holds then.
    CString ControlFile() const { return m_app.GetControlConfigPath(L"QXKVDlg"); }
    CString Image(const wchar_t* name) const { return m_app.m_paths.skinImageFolder + L"\\images\\" + name; }
};

TEST_F(MainDialogWindow, TakesItsSizeAndPlacesFromTheControlFile)
{
    CreateWindow();
    m_dialog->ShowWindow(SW_SHOW);
    const SkinRect frame = ReadIniRect(L"MAINFRAME", L"IDD_QUIXAKV_DIALOG ", ControlFile());
    // An empty rectangle would make the size checks below say nothing about the layout, so the
    // test stops here.
    ASSERT_GT(frame.Width(), 0);
    RECT window{};
    m_dialog->GetWindowRect(&window);
    EXPECT_EQ(window.right - window.left, frame.Width());
    EXPECT_EQ(window.bottom - window.top, frame.Height());

    struct Expected {
        LPCWSTR key;
        int id;
    };
    // Some of these key strings end in a blank and some do not. They go to the reader exactly as
    // spelled here.
    for (const Expected& e : {Expected{L"IDC_BTN_ADD ", main_ids::kAdd}, Expected{L"IDC_BTN_ADD_MENU ", main_ids::kAddMenu},
                              Expected{L"IDC_BTN_UPLOAD_YTB", main_ids::kUpload}, Expected{L"IDC_BTN_REMOVE ", main_ids::kRemove},
                              Expected{L"IDC_BTN_UP", main_ids::kMoveUp}, Expected{L"IDC_BTN_DOWN", main_ids::kMoveDown},
                              Expected{L"IDC_BTN_CONVERT_START ", main_ids::kStart},
                              Expected{L"IDC_BTN_CONVERT_PAUSE ", main_ids::kPause},
                              Expected{L"IDC_BTN_CONVERT_STOP ", main_ids::kStop},
                              Expected{L"IDC_EDIT_OUTPUT_DIRECTORY", main_ids::kOutputBox},
                              Expected{L"IDC_BUTTON_BROWSE", main_ids::kBrowse}}) {
        const SkinRect want = ReadIniRect(L"MAINFRAME", e.key, ControlFile());
        HWND control = ::GetDlgItem(m_dialog->m_hWnd, e.id);
        ASSERT_NE(control, nullptr) << e.id;
        // GetWindowRect answers in screen coordinates while the control file's rectangles are
        // relative to the dialog's client area. Mapping the RECT as two points converts both
        // corners at once.
        RECT r{};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, m_dialog->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, want.left) << e.id;
        EXPECT_EQ(r.top, want.top) << e.id;
        EXPECT_EQ(r.right, want.right) << e.id;
        EXPECT_EQ(r.bottom, want.bottom) << e.id;
        EXPECT_TRUE(::IsWindowVisible(control)) << e.id;
    }
    // The clip-range controls of the template are hidden.
    for (int id : {1207, 1211, 1212, 1213, 1270})
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(m_dialog->m_hWnd, id))) << id;
    // Separators halfway between the groups, as high as the line picture.
    const RECT& remove = m_dialog->m_buttonRects[3];
    const RECT& upload = m_dialog->m_buttonRects[2];
    // With remove.right at 100 and upload.left at 120 this gives 99 + 24 / 2 = 111, so the
    // two-pixel separator covers 111 and 112.
    EXPECT_EQ(m_dialog->m_splitLine1.left, remove.right - 1 + (upload.left - remove.right + 4) / 2);
    EXPECT_EQ(m_dialog->m_splitLine1.right - m_dialog->m_splitLine1.left, 2);
    EXPECT_EQ(m_dialog->m_splitLine1.bottom - m_dialog->m_splitLine1.top, m_app.GetSkinRect("Line", "Split_line").Height());
    // No task has been added yet, so there is nothing to pause or stop.
    EXPECT_TRUE(m_dialog->m_pauseButton.IsDisabledLook());
    EXPECT_TRUE(m_dialog->m_stopButton.IsDisabledLook());
    // The app keeps the address of the dialog's own font member, not a copy, so that pointer is
    // good only while this dialog lives.
    EXPECT_EQ(m_app.m_mainTextFont, &m_dialog->m_textFont);
}

TEST_F(MainDialogWindow, PaintsTheBackgroundAndBlendsTheLogoOverIt)
{
    CreateWindow();
    HWND window = m_dialog->m_hWnd;
    // Before the first paint, erasing draws nothing.
    {
        // The probe is a small memory picture filled with magenta. The erase message must claim to
        // have handled the erasing by returning 1 and still leave the magenta in place.
        CDC probe;
        CWindowDC screen(nullptr);
        probe.CreateCompatibleDC(&screen);
        CBitmap bitmap;
        // The bitmap is made compatible with the screen DC because a fresh memory DC holds a
        // monochrome bitmap, which could not keep the magenta.
        bitmap.CreateCompatibleBitmap(&screen, 8, 8);
        probe.SelectObject(&bitmap);
        probe.FillSolidRect(0, 0, 8, 8, RGB(255, 0, 255));
        EXPECT_EQ(m_dialog->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(probe.GetSafeHdc()), 0), 1);
        EXPECT_EQ(probe.GetPixel(2, 2), RGB(255, 0, 255));
    }
    m_dialog->ShowWindow(SW_SHOW);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // RDW_UPDATENOW paints before RedrawWindow returns, so the flag is already set without running
    // a message loop. The pixel checks below mean nothing unless that paint took place.
    ASSERT_EQ(m_dialog->m_firstPaintDone, 1);
    HDC dc = ::GetDC(window);
    // A plain place of the background, and a place where the logo is opaque and where it is not.
    const RECT logo = m_dialog->m_logoRect;
    // m_logoRect is the logo's place in the window and m_logoSource its place in Controls.png. The
    // same offset is added to both, which holds only because the logo is drawn unscaled.
    const RECT source = m_dialog->m_logoSource;
    // Both offsets come from the height, since the mark sits at the left end of a wider logo. A
    // source 40 pixels high gives x = 16 and y = 20.
    const int opaqueX = (source.bottom - source.top) * 2 / 5; // inside the mark's rounded square
    const int opaqueY = (source.bottom - source.top) / 2;
    const Pixel mark = PicturePixel(Image(L"Controls.png"), source.left + opaqueX, source.top + opaqueY);
    // At full alpha the logo pixel replaces the background completely, so the screen can be
    // compared with the picture without computing a blend.
    ASSERT_EQ(mark.a, 255);
    EXPECT_TRUE(Near(::GetPixel(dc, logo.left + opaqueX, logo.top + opaqueY), mark));
    const int plainX = (m_dialog->m_listRect.left + m_dialog->m_listRect.right) / 2;
    const int plainY = (m_dialog->m_listRect.top + m_dialog->m_listRect.bottom) / 2;
    // Window and picture are read at the same coordinates, so the background has to start at the
    // client origin and be drawn at its own size.
    EXPECT_TRUE(Near(::GetPixel(dc, plainX, plainY), PicturePixel(Image(L"Background.png"), plainX, plainY)));
    // The right edge of a rectangle is exclusive, hence right - 1 for the last column. The pixel
    // there is fully transparent, so the background must show through it.
    const Pixel clear = PicturePixel(Image(L"Controls.png"), source.right - 1, source.top);
    ASSERT_EQ(clear.a, 0);
    EXPECT_TRUE(Near(::GetPixel(dc, logo.right - 1, logo.top), PicturePixel(Image(L"Background.png"), logo.right - 1, logo.top)));
    // After the first paint, erasing blits the background.
    CDC probe;
    CWindowDC screen(nullptr);
    probe.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, 8, 8);
    probe.SelectObject(&bitmap);
    // Magenta again, so an erase that drew nothing would fail the comparison with the background.
    probe.FillSolidRect(0, 0, 8, 8, RGB(255, 0, 255));
    m_dialog->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(probe.GetSafeHdc()), 0);
    EXPECT_TRUE(Near(probe.GetPixel(2, 2), PicturePixel(Image(L"Background.png"), 2, 2)));
    ::ReleaseDC(window, dc);
}

TEST_F(MainDialogWindow, CaptionItemsPlaceTheMessageIconAndAnswerClicksOnIt)
{
    CreateWindow();
    // The band is 22 pixels high and ends at x = 904. The icon's right edge is expected 8 pixels
    // before that end, at 896.
    RECT band{4, 30, 904, 52};
    EXPECT_EQ(m_dialog->SendMessage(WM_CAPTION_LAYOUT, 0, 0), 0); // no band: ignored
    m_dialog->SendMessage(WM_CAPTION_LAYOUT, 0, reinterpret_cast<LPARAM>(&band));
    const int size = m_app.GetSkinRect("Logo", "Message_Normal").Width();
    const RECT icon = m_dialog->m_messageIconRect;
    EXPECT_EQ(icon.right, 896);
    EXPECT_EQ(icon.left, 896 - size);
    // The icon is centred vertically in the band: a size of 16 gives a top of 30 + 6 / 2 = 33 and
    // a bottom of 49.
    EXPECT_EQ(icon.top, 30 + (22 - size) / 2);
    EXPECT_EQ(icon.bottom, icon.top + size);
    // Both points use the coordinates of the band above. Passing their addresses in the message is
    // sound because SendMessage returns only after the handler has finished with them.
    POINT outside{100, 40};
    POINT inside{icon.left + 2, icon.top + 2};
    EXPECT_EQ(m_dialog->SendMessage(WM_CAPTION_CLICK, reinterpret_cast<WPARAM>(&outside), 1), 0);
    EXPECT_EQ(m_dialog->SendMessage(WM_CAPTION_CLICK, reinterpret_cast<WPARAM>(&inside), 1), 1);
}

TEST_F(MainDialogWindow, EscAndReturnKeepItOpenCtrlASelectsAllDeleteActsOnlyWhenRemoveIsEnabled)
{
    // Declared outside the steps so that the result of the select-all step can still be checked
    // after the modal loop has ended.
    bool selectedAll = false;
    EXPECT_TRUE(RunModal({
        [&] {
            // Injected keys are not handled inside the step that injects them, so each effect is
            // checked in a later step.
            m_dialog->list->rows = 3;
            ::SetFocus(m_dialog->m_hWnd);
            gui::InjectKey(VK_ESCAPE, true);
            gui::InjectKey(VK_ESCAPE, false);
            gui::InjectKey(VK_RETURN, true, L'\r');
            gui::InjectKey(VK_RETURN, false, L'\r');
            return true;
        },
        [&] { return true; }, // the keys arrive
        [&] {
            EXPECT_TRUE(::IsWindowVisible(m_dialog->m_hWnd)) << "Esc or Return closed the main window";
            // Control has to go down before A and come up after it, or the dialog would see a
            // plain A.
            gui::InjectKey(VK_CONTROL, true);
            gui::InjectKey('A', true, L'a');
            gui::InjectKey('A', false, L'a');
            gui::InjectKey(VK_CONTROL, false);
            return true;
        },
        [&] {
            // One call and three selected rows together show that a single key press ran the
            // command once and reached every row.
            selectedAll = m_dialog->list->selectAllCalls == 1 && m_dialog->list->selected.size() == 3;
            return selectedAll;
        },
        [&] {
            // The Remove button's state is the gate for the Delete key, so it is switched off
            // first and the key must then have no effect.
            m_dialog->m_removeButton.EnableButton(FALSE);
            gui::InjectKey(VK_DELETE, true);
            gui::InjectKey(VK_DELETE, false);
            return true;
        },
        [&] {
            // The zero is checked before the button is enabled again. Otherwise a late count from
            // the first Delete could pass for the second one.
            EXPECT_EQ(m_dialog->deleteKeys, 0);
            m_dialog->m_removeButton.EnableButton(TRUE);
            gui::InjectKey(VK_DELETE, true);
            gui::InjectKey(VK_DELETE, false);
            return true;
        },
        [&] { return m_dialog->deleteKeys == 1; },
    }));
    EXPECT_TRUE(selectedAll);
    EXPECT_EQ(m_dialog->deleteKeys, 1);
}

TEST_F(MainDialogWindow, MovesTheSelectedRowsAsOneBlock)
{
    CreateWindow();
    // All six tasks share one path, so their ids are the only way to tell them apart after a move.
    std::vector<uint32_t> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(AddTask(L"C:\\in\\clip.avi"));
    // Reads the order from the task store, not from the list, so the test sees that the queue
    // itself was rearranged.
    auto order = [&] {
        std::vector<uint32_t> now;
        for (int row = 0; row < 6; ++row)
            now.push_back(m_tasks.IdAt(row));
        return now;
    };
    m_dialog->list->rows = 6;
    m_dialog->list->selected = {2, 5};
    m_dialog->m_anchorRow = 2;
    m_dialog->SendMessage(WM_COMMAND, main_ids::kMoveUp);
    // The selected tasks close up and start one row above the topmost of them: rows 2 and 5 become
    // rows 1 and 2. The others keep their relative order.
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[0], ids[2], ids[5], ids[1], ids[3], ids[4]}));
    EXPECT_EQ(m_dialog->list->selected, (std::set<int>{1, 2}));
    EXPECT_EQ(m_dialog->m_anchorRow, 1);

    m_dialog->list->selected = {0, 3};
    m_dialog->m_anchorRow = 0;
    m_dialog->SendMessage(WM_COMMAND, main_ids::kMoveDown);
    // Rows 0 and 3 of 0,2,5,1,3,4 end at 3 and 4.
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[2], ids[5], ids[3], ids[0], ids[1], ids[4]}));
    EXPECT_EQ(m_dialog->list->selected, (std::set<int>{3, 4}));
    // The anchor goes to the edge of the block that faces the move: its first row after moving up,
    // its last after moving down. Here it started on row 0, whose task is now on row 3, yet the
    // anchor is 4.
    EXPECT_EQ(m_dialog->m_anchorRow, 4);
}

TEST_F(MainDialogWindow, CommandStatesFollowTheQueueAndTheSelection)
{
    CreateWindow();
    struct Case {
        int rows;
        std::set<int> selected;
        bool up;
        bool down;
    };
    // A move needs a selection and a free row in its direction. A single row can go nowhere, the
    // first of three only down, the last only up and the middle one both ways.
    for (const Case& c : {Case{1, {0}, false, false}, Case{3, {}, false, false}, Case{3, {0}, false, true},
                          Case{3, {2}, true, false}, Case{3, {1}, true, true}}) {
        m_dialog->list->rows = c.rows;
        m_dialog->list->selected = c.selected;
        // Writing the test list's fields does not tell the dialog anything, so the update is
        // called by hand.
        m_dialog->UpdateMoveButtons();
        EXPECT_EQ(!m_dialog->m_upButton.IsDisabledLook(), c.up) << c.rows;
        EXPECT_EQ(!m_dialog->m_downButton.IsDisabledLook(), c.down) << c.rows;
    }
    // Every task completed: Start stays on.
    for (int i = 0; i < 2; ++i) {
        const uint32_t id = AddTask(L"C:\\in\\clip.avi");
        // The store's entry is changed directly, with no engine run. State and code are set as a
        // pair so that the two agree.
        m_tasks.LookupTask(id)->value.state = TS_COMPLETED;
        m_tasks.LookupTask(id)->value.code = TC_COMPLETED;
    }
    m_dialog->UpdateCommandStates();
    EXPECT_EQ(m_dialog->m_completedCount, 2);
    EXPECT_EQ(m_dialog->m_startDisabled, 0);
    EXPECT_FALSE(m_dialog->m_startButton.IsDisabledLook());
    EXPECT_EQ(m_dialog->m_pauseDisabled, 1);
    // A running task: Pause and Stop on, the output folder locked.
    m_tasks.LookupTask(m_tasks.IdAt(0))->value.code = TC_RUNNING;
    // One running task out of two is enough to turn Pause and Stop on, even though the other is
    // completed.
    m_tasks.LookupTask(m_tasks.IdAt(0))->value.state = TS_RUNNING;
    m_dialog->UpdateCommandStates();
    EXPECT_EQ(m_dialog->m_pauseDisabled, 0);
    EXPECT_EQ(m_dialog->m_stopDisabled, 0);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(m_dialog->m_hWnd, main_ids::kOutputBox)));
    // The task goes back to completed so that the dialog is not torn down with a task still marked
    // as running.
    m_tasks.LookupTask(m_tasks.IdAt(0))->value.code = TC_COMPLETED;
    m_tasks.LookupTask(m_tasks.IdAt(0))->value.state = TS_COMPLETED;
}

TEST_F(MainDialogWindow, CountdownShowsTheSingularLastAndClosesOnlyItsOwnWindows)
{
    CreateWindow();
    std::vector<std::wstring> shown;
    // Collects the texts in place of displaying them, so their wording and number can be checked.
    m_dialog->m_countdownShow = [&](const CString& text) { shown.emplace_back(text); };
    int closes = 0;
    HWND viewer = guitest::MakeWindow(WS_POPUP, 0, 0, 50, 50, nullptr, [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return -12345;
    });
    m_dialog->m_logViewerWindow = viewer;
    m_dialog->m_countdownSeconds = 3;
    m_dialog->SetTimer(main_timers::kCountdown, 1000);
    // The ticks are sent directly, so the test does not wait for real seconds. From 3, the first
    // tick shows 2, the second shows 1 in the singular, and the third shows no text and closes.
    for (int i = 0; i < 3; ++i)
        m_dialog->SendMessage(WM_TIMER, main_timers::kCountdown, 0);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], L"The program will shut down after 2 seconds!");
    EXPECT_EQ(shown[1], L"The program will shut down after 1 second!");
    EXPECT_EQ(closes, 1);
    MSG posted{};
    // The dialog's own WM_CLOSE is posted rather than sent, so it is looked for in the queue.
    // PM_REMOVE takes it out so that it is not dispatched later.
    EXPECT_TRUE(::PeekMessageW(&posted, m_dialog->m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    ::DestroyWindow(viewer);
}

TEST_F(MainDialogWindow, SystemCommandZeroRunsTheClosingStepsThenExitsWithOne)
{
    CreateWindow();
    ASSERT_TRUE(m_dialog->m_serviceStarted);
    // A completion popup still open and a worker's log: the closing steps take both away.
    m_app.m_settings.playSound = 0;
    m_app.m_settings.showNotification = 1;
    m_app.m_settings.optionTime = 600;
    const uint32_t id = AddTask(L"C:\\in\\clip.avi");
    m_tasks.LookupTask(id)->value.state = TS_COMPLETED;
    m_dialog->SendMessage(WM_TASK_COMPLETED, id, 2);
    // The popup must really exist before the exit, otherwise its absence afterwards would prove
    // nothing.
    ASSERT_EQ(m_dialog->CompletionPopups().size(), 1u);
    const HWND popup = m_dialog->CompletionPopups().front();
    const std::filesystem::path log = std::filesystem::path(std::wstring(m_dialog->LogFolder())) / "clip.log";
    std::filesystem::create_directories(log.parent_path());
    // The temporary stream closes at the end of this statement, so the test holds no open handle
    // when the closing steps delete the log.
    std::ofstream(log) << "log\n";
    m_dialog->SendMessage(WM_SYSCOMMAND, 0, 0);
    // The test dialog records the exit code and the process goes on. The check has to stop the
    // test on an empty value because the next line dereferences it.
    ASSERT_TRUE(m_dialog->exitCode.has_value());
    EXPECT_EQ(*m_dialog->exitCode, 1);
    EXPECT_FALSE(m_dialog->m_serviceStarted);
    EXPECT_FALSE(::IsWindow(popup));
    EXPECT_FALSE(std::filesystem::exists(log));
    // The closing steps also leave a history file on disk, unlike the log, which they remove.
    EXPECT_NE(::GetFileAttributesW(m_dialog->HistoryFilePath()), INVALID_FILE_ATTRIBUTES);
    m_dialog->SendMessage(WM_SYSCOMMAND, main_cmds::kSysAbout, 0);
    EXPECT_EQ(m_dialog->aboutBoxes, 1);
}

// The output-folder label asks its colours with WM_CTLCOLORSTATIC: its text takes the skin's
// "Output" colour, read here from skin.cfg's own lines.
TEST_F(MainDialogWindow, TheOutputLabelsControlColourIsTheSkinsOutputColour)
{
    CreateWindow();
    std::wstring skinPath(m_app.m_paths.skinFile);
    std::replace(skinPath.begin(), skinPath.end(), L'\\', L'/'); // the program's paths may use '\\'
    std::ifstream skin{std::filesystem::path(skinPath)};
    std::string line, section;
    // Minus one means that the key has not been found. The assertion after the loop then stops the
    // test before a made-up colour is compared.
    int r = -1, g = -1, b = -1;
    while (std::getline(skin, line)) {
        // Lines may end in CR LF, and getline removes only the LF. A CR left in place would make
        // the section comparison below fail.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The section is remembered because the same key may appear under other headings. The
        // value is read after the 7 characters of "Output=", so "Output=10,20,30" gives 10, 20 and
        // 30.
        if (!line.empty() && line[0] == '[')
            section = line;
        else if (section == "[QXKVDLG]" && line.rfind("Output=", 0) == 0)
            std::sscanf(line.c_str() + 7, "%d,%d,%d", &r, &g, &b);
    }
    ASSERT_GE(r, 0);
    HDC dc = ::CreateCompatibleDC(nullptr);
    ::SetTextColor(dc, RGB(1, 2, 3));
    // The DC starts with the text colour 1,2,3, so a handler that sets nothing is caught. The
    // label's window handle in the last parameter tells the handler which control is asking.
    m_dialog->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(::GetDlgItem(m_dialog->m_hWnd, main_ids::kOutputLabel)));
    EXPECT_EQ(::GetTextColor(dc), RGB(r, g, b));
    ::DeleteDC(dc);
}

// The format handler's probe shares the engine with the add jobs: it waits for theirs.
TEST_F(MainDialogWindow, TheFormatHandlersProbeWaitsWhileAnAddJobProbes)
{
    CreateWindow();
    // This thread plays the add job by holding the probe lock before the handler thread starts.
    std::unique_lock addJobProbing(main_queue::ProbeLock());
    std::atomic<bool> done{false};
    std::thread handler([&] {
        MEDIA_INFO info;
        // The file does not exist, and the result is not looked at. What counts is only when the
        // call returns.
        m_dialog->ProbeMediaWithLog(Wide(TempPath() / "missing.mp4"), info);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    // The lock must be released before the join. The other way round, this thread would wait for
    // one that is itself waiting for the lock.
    addJobProbing.unlock();
    handler.join();
    EXPECT_TRUE(done);
}

TEST_F(MainDialogWindow, MenuBarHasTheLanguageTextsAndTheFileItemsFollowTheSelection)
{
    CreateWindow();
    HMENU bar = ::GetMenu(m_dialog->m_hWnd);
    ASSERT_NE(bar, nullptr);
    // Counts only the top-level entries. The lookups by command below also search the submenus, so
    // they do not depend on where an item stands.
    EXPECT_EQ(::GetMenuItemCount(bar), 3); // File, Tools, Help
    wchar_t text[128] = {};
    ::GetMenuStringW(bar, main_cmds::kConversionLog, text, 128, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"Conversion Log");
    ::GetMenuStringW(bar, main_cmds::kExit, text, 128, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"Exit");
    HMENU file = ::GetSubMenu(bar, 0);
    m_dialog->list->rows = 0;
    m_dialog->UpdateEditMenu();
    // Positions count separators too, so inserting an entry in the File menu shifts them.
    // GetMenuState returns all bits set for a missing item, which would pass here but fail the
    // checks for the enabled state below.
    EXPECT_TRUE(::GetMenuState(file, 4, MF_BYPOSITION) & MF_GRAYED);
    AddTask(L"C:\\in\\clip.avi");
    // The test list does not fill itself from the task store, so its row and selection are set
    // separately.
    m_dialog->list->rows = 1;
    m_dialog->list->selected = {0};
    m_dialog->UpdateEditMenu();
    EXPECT_FALSE(::GetMenuState(file, 3, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(::GetMenuState(file, 4, MF_BYPOSITION) & MF_GRAYED);
}

} // namespace

namespace {

TEST_F(MainDialogWindow, ACardDragEndsWhenThePointerLeavesOrTheButtonGoesUp)
{
    CreateWindow();
    m_dialog->ShowWindow(SW_SHOW);
    RECT window{};
    m_dialog->GetWindowRect(&window);
    m_dialog->list->dragging = true;
    // The pointer position is in screen coordinates, as GetWindowRect gives them. Pumping handles
    // the move before the hover tick is sent by hand.
    gui::InjectMouseMove(POINT{(window.left + window.right) / 2, (window.top + window.bottom) / 2});
    guitest::PumpPending();
    m_dialog->SendMessage(WM_TIMER, main_timers::kHover, 0);
    EXPECT_EQ(m_dialog->list->cancelledDrags, 0); // still inside
    gui::InjectMouseMove(POINT{window.right + 200, window.bottom + 200});
    guitest::PumpPending();
    m_dialog->SendMessage(WM_TIMER, main_timers::kHover, 0);
    EXPECT_EQ(m_dialog->list->cancelledDrags, 1);

    // The counter is never reset, so this second drag has to bring it from 1 to 2.
    m_dialog->list->dragging = true;
    m_dialog->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(m_dialog->list->cancelledDrags, 2);
    MSG posted{};
    // The end of the drag also posts a WM_SETCURSOR to the dialog, so that the cursor is chosen
    // anew.
    EXPECT_TRUE(::PeekMessageW(&posted, m_dialog->m_hWnd, WM_SETCURSOR, WM_SETCURSOR, PM_REMOVE));
}

} // namespace

namespace {

TEST_F(MainDialogWindow, AboveNinetySixDpiTakesTheLargerLayoutAndFont)
{
    struct Case {
        int dpi;
        int fontHeight;
        int width;
        int height;
    };
    // The window grows by 120 / 96 = 1.25, from 920 x 640 to 1150 x 800. The font only goes from
    // 14 to 15, so it is not scaled by that factor.
    for (const Case& c : {Case{96, 14, 920, 640}, Case{120, 15, 1150, 800}}) {
        // The density, the paths and the layout must be in place before the dialog is constructed,
        // because its font is already made by then.
        m_app.m_dpiX = m_app.m_dpiY = c.dpi;
        BuildSkinPaths(m_app.m_paths, L"Silver", c.dpi);
        m_app.LoadSkinLayout();
        // The dialog refers to the service, so it has to go before emplace destroys the old one.
        m_dialog.reset(); // and its service: each run starts one of its own
        m_service.emplace(m_tasks, nullptr);
        m_dialog = std::make_unique<maintest::TestDialog>(m_tasks, *m_service);
        LOGFONTW font{};
        m_dialog->m_textFont.GetLogFont(&font);
        // A LOGFONT height may be negative, which selects by character height, so only its size is
        // compared.
        EXPECT_EQ(std::abs(font.lfHeight), c.fontHeight) << c.dpi;
        CreateWindow();
        RECT window{};
        m_dialog->GetWindowRect(&window);
        EXPECT_EQ(window.right - window.left, c.width) << c.dpi;
        EXPECT_EQ(window.bottom - window.top, c.height) << c.dpi;
        // The logo's source is the density's own picture place.
        EXPECT_EQ(m_dialog->m_logoSource.right - m_dialog->m_logoSource.left, c.dpi > 96 ? 225 : 180);
        m_dialog->DestroyWindow();
    }
}

} // namespace

namespace {

// The dialog with the real card list.
class RealListTestDialog : public maintest::TestDialog {
public:
    using TestDialog::TestDialog;

protected:
    // Calls the main dialog's own factory by its qualified name, passing over the list that the
    // test dialog would supply.
    std::unique_ptr<FileListView> CreateFileList() override { return CQuixaKVDlg::CreateFileList(); }
};

} // namespace

// The list takes the skin's colours when the window starts: a selected first card's top line
// is skin.cfg's "CardSelectedTopLine", not black.
TEST_F(MainDialogWindow, TheFirstSelectedCardsTopLineHasTheSkinsColour)
{
    m_app.m_settings.showStartedGuide = 0;
    // Replaces the fixture's dialog before any window exists. The window is then created directly
    // from the template.
    m_dialog = std::make_unique<RealListTestDialog>(m_tasks, *m_service);
    ASSERT_TRUE(m_dialog->Create(kMainDialogTemplateId, nullptr));
    m_dialog->ShowWindow(SW_SHOW);
    HWND list = m_dialog->List().Window();
    ASSERT_TRUE(list);
    for (const wchar_t* name : {L"first.mp4", L"second.mp4"}) {
        main_queue::NewCard card;
        // The task is added first because the card refers to it by id.
        card.itemId = AddTask(Wide(TempPath() / name));
        card.selected = true;
        card.displayName = name;
        card.fileSize = 1024;
        m_dialog->List().AddCard(std::move(card));
    }
    ASSERT_EQ(m_dialog->List().GetItemCount(), 2);
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT client{};
    ::GetClientRect(list, &client);
    const COLORREF expected = ReadIniColor(L"QXListCtrl", L"CardSelectedTopLine", L"0,0,0", m_app.m_paths.skinFile);
    // Black is also the fallback passed to ReadIniColor, so a missing key ends the test here
    // instead of being taken for the skin's colour.
    ASSERT_NE(expected, RGB(0, 0, 0)) << "the shipped skin gives the line a colour";
    // The first card's top edge is 7 pixels down; across its middle the line is the skin's.
    HDC dc = ::GetDC(list);
    int black = 0, other = 0;
    // Samples the second quarter of the width, away from the card's ends: a client 400 pixels wide
    // is read from 100 to 199.
    for (int x = client.right / 4; x < client.right / 2; ++x) {
        const COLORREF got = ::GetPixel(dc, x, 7);
        black += got == RGB(0, 0, 0);
        // This also counts black pixels. The separate black count shows whether a failure comes
        // from an unset colour or from some other wrong one.
        other += got != expected;
    }
    EXPECT_EQ(black, 0);
    EXPECT_EQ(other, 0);
    ::ReleaseDC(list, dc);
}
