// The options dialog as a real dialog over the headless display: its pages, their locks, Reset,
// the OK check and what the owner reads back.
#include "dialogs/options_dlg.h"

#include "testing/cstring_print.h"

#include "dialogs_fixture.h"

#include "win/text.h"

#include "gui/commdlg.h"
#include "gui/shlobj.h"

#include <algorithm>

namespace {

using dialogstest::DialogTest;

// Failure messages are streamed as narrow text, so wide strings go through UTF-8 before they are
// written to an expectation.
std::string Text(const CString& text)
{
    return win::ToUtf8(text.View());
}


// The main window's folder operations, over the application's history.
class FolderOwner : public OutputFolderOwner {
public:
    // Keeps a reference, so the application object has to outlive the owner; the fixture's own
    // m_app does.
    explicit FolderOwner(CQuixaKVApp& app) : m_app(app) {}
    CString GetOutputDirectory() override { return folder; }
    bool ClearOutputFolderHistory() override
    {
        // Only counts the call and leaves the history alone, so any shrinking of the list that a
        // test sees comes from the load that follows.
        ++clears;
        return true;
    }
    bool LoadOutputFolderHistory(std::list<CString>& history, const CString& first) override
    {
        // Replaces the whole list by one folder and the two markers, which is why a cleared
        // history has exactly three entries in the tests below.
        history = {first, L"IDS_BROWSE", L"IDS_CLEAR"};
        loadedWith = first;
        return true;
    }
    CString folder;
    int clears = 0;
    CString loadedWith;

private:
    CQuixaKVApp& m_app;
};

// Runs `step` every 30 ms (on this thread, also inside nested modal loops) until it answers true.
void StepUntilDone(std::function<bool()> step)
{
    // The timer callback has to be a lambda without captures to serve as a plain function pointer,
    // so the step and the timer id live in statics. That allows one step at a time: a second call
    // replaces the first.
    static std::function<bool()> current;
    static UINT_PTR timer = 0;
    // The previous timer has to go before its step is replaced. Steps capture locals of their test
    // by reference, and a late tick could reach them after they are gone.
    if (timer)
        KillTimer(nullptr, timer);
    timer = 0;
    current = std::move(step);
    // An empty function only cancels what was pending and starts no timer.
    if (!current)
        return;
    // A timer without a window is dispatched by whichever message loop runs on this thread, so it
    // keeps ticking while a message box or folder browser holds the caller inside its own modal
    // loop.
    timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        if (current && current()) {
            KillTimer(nullptr, timer);
            timer = 0;
            current = nullptr;
        }
    });
}

class OptionsTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_app.m_documentsFolder = L"/home/user/Videos";
        // The tests count on these positions: the documents folder is entry 1, "/data/old" is the
        // last real folder, and the Browse and Clear markers are entries 3 and 4.
        m_app.m_outputFolderHistory = {L"/data/new", L"/home/user/Videos", L"/data/old", L"IDS_BROWSE", L"IDS_CLEAR"};
        m_owner.folder = L"/home/user/Videos";
    }

    // Runs `dialog` modally; `check` runs once it is up and returns what to post to end it
    // (IDOK, IDCANCEL, or 0 when the check ended it itself). Returns DoModal's answer.
    INT_PTR Run(COptionsDlg& dialog, const std::function<UINT(COptionsDlg&)>& check, bool editable = true)
    {
        dialog.SetBackgroundDC(&m_background, &m_image);
        dialog.SetEditable(editable);
        dialog.SetFolderOwner(&m_owner);
        // The step is called repeatedly while the dialog is open, and this flag makes the check
        // run once.
        bool done = false;
        // Stays at -1 if DoModal is not reached, which matches neither IDOK nor IDCANCEL.
        INT_PTR result = -1;
        WithSteps(
            [&] {
                if (!dialog.m_hWnd || done)
                    return;
                // Set before the check runs, because a check that pumps messages or opens a nested
                // dialog could otherwise be entered a second time.
                done = true;
                // Posted rather than sent, so the check has returned and its locals are released
                // before the dialog begins to close.
                if (const UINT end = check(dialog))
                    dialog.PostMessage(WM_COMMAND, end);
            },
            [&] { result = dialog.DoModal(); });
        // Without this a dialog that did not come up would skip every expectation inside the check
        // and still pass.
        EXPECT_TRUE(done);
        return result;
    }

    // False for a missing control as well as for a disabled one, so a true answer proves both that
    // the control exists and that it is enabled.
    static bool Enabled(CWnd& page, int id) { return page.GetDlgItem(id) && page.GetDlgItem(id)->IsWindowEnabled(); }
    static void Pump() { guitest::PumpPending(); }

    FolderOwner m_owner{m_app};
};

// Both names share one fixture unchanged; they only group the tests, the dialog as a whole here
// and its single pages below.
class OptionsDialog : public OptionsTest {};
class OptionsPages : public OptionsTest {};

TEST_F(OptionsDialog, OpensOnTheGivenPageWithItsTabDisabled)
{
    COptionsDlg dialog;
    dialog.SetPage(COptionsDlg::kPerformance);
    Run(dialog, [this](COptionsDlg& d) {
        CQKVButton* tabs[] = {&d.m_generalTab, &d.m_convertTab, &d.m_completionTab, &d.m_performanceTab};
        CWnd* pages[] = {&d.m_tabGeneral, &d.m_tabConvert, &d.m_tabCompletion, &d.m_tabPerformance};
        // Page 3 comes first because SetPage asked for it. Its round ends with a click on 1222,
        // which leads to page 0, and that round ends with 1225, which leads to page 2. The last
        // round sends 1225 again and stays on page 2.
        for (int shown : {3, 0, 2}) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(pages[i]->IsWindowVisible() != FALSE, i == shown) << shown << " page " << i;
                // Tab and page are opposites: the tab of the visible page is the disabled one, so
                // it cannot be clicked again, and it reports set 1 where the others report 2.
                EXPECT_EQ(tabs[i]->IsWindowEnabled() != FALSE, i != shown) << shown << " tab " << i;
                EXPECT_EQ(tabs[i]->CurrentSet(), i == shown ? 1 : 2) << shown << " tab " << i;
            }
            d.SendMessage(WM_COMMAND, shown == 3 ? 1222 : 1225);
        }
        CString caption;
        d.m_performanceTab.GetWindowText(caption);
        EXPECT_EQ(caption, L"Performance");
        d.GetWindowText(caption);
        EXPECT_EQ(caption, L"Options");
        // Every page lies where the page area begins.
        const SkinRect area = ReadIniRect(L"MAINFRAME", L"IDC_TAB_OPTIONS", m_app.GetControlConfigPath(L"OptionsDlg"));
        for (CWnd* page : pages) {
            CRect r;
            page->GetWindowRect(&r);
            // GetWindowRect answers in screen coordinates, while the skin's area is relative to
            // the dialog, so the rectangle is converted before the corners are compared. Hidden
            // pages are measured too, as their position does not depend on being shown.
            d.ScreenToClient(&r);
            EXPECT_EQ(r.TopLeft(), CPoint(area.left, area.top));
        }
        return IDCANCEL;
    });
}

TEST_F(OptionsDialog, WhileConvertingTheLockedControlsAreDisabled)
{
    COptionsDlg dialog;
    Run(
        dialog,
        [](COptionsDlg& d) {
            // Passing false for editable at the end of this call is what puts the dialog in its
            // converting state. The locks are per control, so each page keeps some of its controls
            // usable.
            for (int id : {1091, 1092, 1093, 1094})
                EXPECT_FALSE(Enabled(d.m_tabConvert, id)) << id;
            for (int id : {1218, 1220})
                EXPECT_TRUE(Enabled(d.m_tabConvert, id)) << id;
            for (int id : {1022, 1024, 1025})
                EXPECT_FALSE(Enabled(d.m_tabCompletion, id)) << id;
            EXPECT_TRUE(Enabled(d.m_tabCompletion, 1023));
            for (int id : {1330, 1331, 1332, 1325})
                EXPECT_FALSE(Enabled(d.m_tabPerformance, id)) << id;
            EXPECT_TRUE(Enabled(d.m_tabPerformance, 1216));
            for (int id : {1077, 1078, 1147, 1144, 1168})
                EXPECT_TRUE(Enabled(d.m_tabGeneral, id)) << id;
            // Reset acts on the locked aspect choice too, and OK keeps what it set.
            d.m_tabConvert.m_aspectRatio = 2;
            d.SendMessage(WM_COMMAND, 1095);
            EXPECT_TRUE(d.m_tabConvert.m_aspectKeep.IsChecked());
            // The task count still changes.
            d.m_tabPerformance.m_taskList.SetCurSel(0);
            // SetCurSel does not notify the parent, so the selection change is sent by hand, as
            // the list would send it after a user's choice.
            d.m_tabPerformance.SendMessage(WM_COMMAND, MAKEWPARAM(1216, CBN_SELCHANGE),
                                           reinterpret_cast<LPARAM>(d.m_tabPerformance.m_taskList.m_hWnd));
            return IDOK;
        },
        false);
    // The result is the index in the task list: entry 0 gives 0.
    EXPECT_EQ(dialog.Result().maxProcessNumber, 0);
    EXPECT_EQ(dialog.Result().aspectRatio, 0);
}

TEST_F(OptionsDialog, ResetThenCancelChangesOnlyTheGpuSwitch)
{
    UserBaseSettings& s = m_app.m_settings;
    s.checkUpdate = 1;
    // From here on each stored value differs from what Reset gives, for instance 9 seconds against
    // 3 and quality 2 against 1, so a setting that Reset passed over would show up below.
    s.promptConverting = 0;
    s.showStartedGuide = 0;
    s.confirmRemoveItems = 0;
    s.unsupportedFormatWarning = 0;
    s.aspectRatio = 2;
    s.cpuState = 1;
    s.showNotification = 0;
    s.playSound = 0;
    s.shutDownAfterConversions = 1;
    s.optionTime = 9;
    s.soundPath = L"/home/user/ding.wav";
    s.maxProcessNumber = 0;
    s.qualityMode = 2;
    s.checkGpu = 1;
    // A copy, since s refers to the application's live settings and would follow any change the
    // dialog makes.
    const UserBaseSettings before = s;
    COptionsDlg dialog;
    // The GPU box is only checked when an adapter name is known, so without this the stored 1
    // would not be visible before Reset.
    dialog.m_tabPerformance.SetGpuName(L"Adapter 1");
    OptionsResult reset;
    EXPECT_EQ(Run(dialog,
                  [&](COptionsDlg& d) {
                      EXPECT_TRUE(d.m_tabPerformance.m_gpuBox.IsChecked());
                      // The settings above leave the seconds field disabled. Reset has to enable
                      // it together with the spin button, the sound path and the sound browse
                      // button.
                      EXPECT_FALSE(Enabled(d.m_tabCompletion, 1084));
                      d.SendMessage(WM_COMMAND, 1095);
                      // Taken while the dialog is still open, because this run ends in Cancel and
                      // the values that Reset produced are compared afterwards.
                      reset = d.Result();
                      CString seconds;
                      d.m_tabCompletion.GetDlgItemText(1084, seconds);
                      EXPECT_EQ(seconds, L"3");
                      EXPECT_TRUE(Enabled(d.m_tabCompletion, 1084));
                      EXPECT_TRUE(Enabled(d.m_tabCompletion, 1182));
                      EXPECT_FALSE(d.m_tabCompletion.m_spin.IsInactiveLook());
                      EXPECT_TRUE(Enabled(d.m_tabCompletion, 1096));
                      EXPECT_TRUE(Enabled(d.m_tabCompletion, 1266));
                      CString folder;
                      d.m_tabCompletion.m_folderList.GetWindowText(folder);
                      // Reset picks the last folder ahead of the two markers, not the documents
                      // folder that the owner reports.
                      EXPECT_EQ(folder, L"/data/old");
                      EXPECT_TRUE(d.m_tabConvert.m_aspectKeep.IsChecked());
                      EXPECT_FALSE(d.m_tabConvert.m_aspectClip.IsChecked());
                      EXPECT_TRUE(d.m_tabPerformance.m_medium.IsChecked());
                      return IDCANCEL;
                  }),
              IDCANCEL);
    const option_rules::ResetValues r;
    EXPECT_EQ(reset.checkUpdate, r.checkUpdate);
    EXPECT_EQ(reset.promptConverting, 1);
    EXPECT_EQ(reset.showStartedGuide, 1);
    EXPECT_EQ(reset.confirmRemoveItems, 1);
    EXPECT_EQ(reset.unsupportedFormatWarning, 1);
    EXPECT_EQ(reset.aspectRatio, 0);
    EXPECT_EQ(reset.cpuState, 0);
    EXPECT_EQ(reset.showNotification, 1);
    EXPECT_EQ(reset.playSound, 1);
    EXPECT_EQ(reset.closeAfterAll, 0);
    EXPECT_EQ(reset.optionTime, 3);
    EXPECT_EQ(reset.soundPath, L"Sounds\\orvkvCompleted.wav");
    EXPECT_EQ(reset.defaultDirectory, L"/data/old");
    EXPECT_EQ(reset.maxProcessNumber, 2);
    EXPECT_EQ(reset.qualityMode, 1);
    EXPECT_EQ(reset.checkGpu, 0);
    // Cancel: the settings are as they were, but for "Check GPU".
    EXPECT_EQ(s.checkGpu, 0);
    s.checkGpu = before.checkGpu;
    EXPECT_EQ(s.checkUpdate, before.checkUpdate);
    EXPECT_EQ(s.aspectRatio, before.aspectRatio);
    EXPECT_EQ(s.optionTime, before.optionTime);
    EXPECT_EQ(s.soundPath, before.soundPath);
    EXPECT_EQ(s.maxProcessNumber, before.maxProcessNumber);
    EXPECT_EQ(s.qualityMode, before.qualityMode);
    // Reset selects another folder in the list but neither adds nor removes history entries.
    EXPECT_EQ(m_app.m_outputFolderHistory.size(), 5u);
}

TEST_F(OptionsDialog, OkRefusesSecondsOutsideZeroToSixty)
{
    // The values 61 and -1 are stored rather than typed, because the field puts its last accepted
    // text back when a refused number is typed. A stored 0 passes OK even though a typed 0 is
    // refused.
    const struct {
        int32_t stored;
        const wchar_t* typed; // null: keep the stored value's text
        bool passes;
    } cases[] = {{3, L"", false}, {3, nullptr, true}, {0, nullptr, true}, {60, nullptr, true},
                 {61, nullptr, false}, {-1, nullptr, false}, {5, L"60", true}};
    for (const auto& c : cases) {
        m_app.m_settings.optionTime = c.stored;
        COptionsDlg dialog;
        bool stayedOpen = false;
        std::vector<CString> messages;
        const INT_PTR result = Run(dialog, [&](COptionsDlg& d) {
            if (c.typed)
                d.m_tabCompletion.SetDlgItemText(1084, c.typed);
            // The message box answers with OK once it shows.
            StepUntilDone([&] {
                HWND box = ::GetActiveWindow();
                // The box is told apart from the options dialog by its text control 1190. Until it
                // is the active window the step answers false and is tried again.
                if (!box || box == d.m_hWnd || !::GetDlgItem(box, 1190))
                    return false;
                wchar_t text[256] = {};
                ::GetDlgItemTextW(box, 1190, text, 255);
                // Read before IDOK is posted, as the text goes away with the box.
                messages.push_back(text);
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                return true;
            });
            d.SendMessage(WM_COMMAND, IDOK);
            // When the seconds are accepted no box appears and the step is still waiting. It is
            // cancelled here because it captures d and messages by reference.
            StepUntilDone({});
            Pump();
            stayedOpen = ::IsWindow(d.m_hWnd) && ::IsWindowVisible(d.m_hWnd);
            // A dialog that refused OK is still open and needs a Cancel to end; one that accepted
            // has ended itself, and 0 tells Run to post nothing.
            return stayedOpen ? IDCANCEL : 0;
        });
        EXPECT_EQ(result, c.passes ? IDOK : IDCANCEL) << c.stored;
        EXPECT_EQ(stayedOpen, !c.passes) << c.stored;
        // Fatal, because the next expectation indexes messages[0].
        ASSERT_EQ(messages.size(), c.passes ? 0u : 1u) << c.stored;
        if (!c.passes)
            EXPECT_EQ(messages[0], L"please input a number between 0 and 60.");
        EXPECT_EQ(dialog.SecondsRefusals(), c.passes ? 0 : 1);
    }
}

TEST_F(OptionsPages, GeneralBoxesShowOneAndTwoCheckedAndGiveBackOneOrZero)
{
    // Only 1 and 2 show as checked. The answer is the state of the box and not the stored number,
    // so 2 comes back as 1, and 3 and -1 come back as 0.
    const struct {
        int32_t stored;
        int shown;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) {
        UserBaseSettings& s = m_app.m_settings;
        // The one value goes into all five settings, and OK follows without a click, so the result
        // shows purely what loading and saving make of it.
        s.checkUpdate = s.promptConverting = s.showStartedGuide = s.confirmRemoveItems = s.unsupportedFormatWarning =
            c.stored;
        COptionsDlg dialog;
        EXPECT_EQ(Run(dialog, [](COptionsDlg&) { return IDOK; }), IDOK);
        const OptionsResult r = dialog.Result();
        for (int value : {r.checkUpdate, r.promptConverting, r.showStartedGuide, r.confirmRemoveItems,
                          r.unsupportedFormatWarning})
            EXPECT_EQ(value, c.shown) << c.stored;
    }
}

TEST_F(OptionsPages, EnterAndEscapeOnAPageCloseNothing)
{
    COptionsDlg dialog;
    Run(dialog, [](COptionsDlg& d) {
        for (int page : {0, 1}) {
            d.ShowPage(page);
            // The two pages have different classes, so both arms are cast to CWnd& to give the
            // conditional a single type.
            CWnd& tab = page == 0 ? static_cast<CWnd&>(d.m_tabGeneral) : static_cast<CWnd&>(d.m_tabConvert);
            CWnd* control = tab.GetDlgItem(page == 0 ? 1078 : 1218);
            control->SetFocus();
            for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
                // The key is posted so that it passes through the message loop, where dialog
                // handling turns Enter and Escape into IDOK and IDCANCEL. A key sent directly to
                // the control would bypass that step.
                control->PostMessage(WM_KEYDOWN, key, 0);
                Pump();
                EXPECT_TRUE(::IsWindowVisible(d.m_hWnd)) << page;
                // The page is checked as well as the dialog, since a page that took the command as
                // its own would vanish and leave an empty frame.
                EXPECT_TRUE(tab.IsWindowVisible()) << page;
            }
        }
        return IDCANCEL;
    });
}

TEST_F(OptionsPages, OutsideValuesRoundTripAndTheTaskCountIsClamped)
{
    // None of these four values has a control that stands for it. The three radio values are
    // expected back untouched after OK, while the task count is forced into the range of its list.
    m_app.m_settings.aspectRatio = 3;
    m_app.m_settings.qualityMode = 5;
    m_app.m_settings.maxProcessNumber = 7;
    m_app.m_settings.cpuState = 4;
    COptionsDlg dialog;
    Run(dialog, [](COptionsDlg& d) {
        for (CQXRadioButton* radio : {&d.m_tabConvert.m_aspectKeep, &d.m_tabConvert.m_aspectPad,
                                      &d.m_tabConvert.m_aspectClip, &d.m_tabPerformance.m_fast,
                                      &d.m_tabPerformance.m_medium, &d.m_tabPerformance.m_slow,
                                      &d.m_tabConvert.m_cpuNormal, &d.m_tabConvert.m_cpuIdle})
            EXPECT_FALSE(radio->IsChecked()) << radio->GetDlgCtrlID();
        // The stored 7 lands on entry 2, and 2 is also what the result gives back.
        EXPECT_EQ(d.m_tabPerformance.m_taskList.GetCurSel(), 2);
        return IDOK;
    });
    const OptionsResult r = dialog.Result();
    EXPECT_EQ(r.aspectRatio, 3);
    EXPECT_EQ(r.qualityMode, 5);
    EXPECT_EQ(r.cpuState, 4);
    EXPECT_EQ(r.maxProcessNumber, 2);

    // A click picks a value as usual.
    COptionsDlg clicked;
    Run(clicked, [](COptionsDlg& d) {
        // A bare id is enough for a click, since the notification code BN_CLICKED in the high word
        // is 0. The three clicks pick aspect 1, quality 0 and CPU state 1.
        d.m_tabConvert.SendMessage(WM_COMMAND, 1093);
        d.m_tabPerformance.SendMessage(WM_COMMAND, 1330);
        d.m_tabConvert.SendMessage(WM_COMMAND, 1220);
        EXPECT_TRUE(d.m_tabConvert.m_aspectPad.IsChecked());
        EXPECT_TRUE(d.m_tabPerformance.m_fast.IsChecked());
        return IDOK;
    });
    EXPECT_EQ(clicked.Result().aspectRatio, 1);
    EXPECT_EQ(clicked.Result().qualityMode, 0);
    EXPECT_EQ(clicked.Result().cpuState, 1);
}

TEST_F(OptionsPages, GpuBoxNeedsAnAdapterName)
{
    // Stored as on for both dialogs, so the adapter name alone decides whether the box can be
    // checked.
    m_app.m_settings.checkGpu = 1;
    COptionsDlg none;
    none.m_tabPerformance.SetGpuName(L"");
    Run(none, [](COptionsDlg& d) {
        EXPECT_FALSE(Enabled(d.m_tabPerformance, 1325));
        EXPECT_FALSE(d.m_tabPerformance.m_gpuBox.IsChecked());
        EXPECT_EQ(d.m_tabPerformance.m_gpuLabel.GetText(), L"No Compatible GPU detected");
        return IDOK;
    });
    EXPECT_EQ(none.Result().checkGpu, 0);

    COptionsDlg named;
    named.m_tabPerformance.SetGpuName(L"GT 640");
    Run(named, [](COptionsDlg& d) {
        EXPECT_TRUE(Enabled(d.m_tabPerformance, 1325));
        EXPECT_TRUE(d.m_tabPerformance.m_gpuBox.IsChecked());
        // The label puts "NVIDIA " in front of the name that was set.
        EXPECT_EQ(d.m_tabPerformance.m_gpuLabel.GetText(), L"NVIDIA GT 640");
        return IDOK;
    });
    EXPECT_EQ(named.Result().checkGpu, 1);
}

TEST_F(OptionsPages, SecondsFieldAndSpin)
{
    m_app.m_settings.optionTime = 5;
    COptionsDlg dialog;
    Run(dialog, [](COptionsDlg& d) {
        CTabCompletion& page = d.m_tabCompletion;
        auto shown = [&] {
            CString text;
            page.GetDlgItemText(1084, text);
            return text;
        };
        // The rows build on each other, because a refused entry brings back the last accepted one:
        // "0" after "60" shows 60 again, and "61" after "7" shows 7 again. Moving a row changes
        // what the following ones should expect.
        const struct {
            const wchar_t* typed;
            const wchar_t* shown;
            int value;
            bool tip;
        } typing[] = {{L"60", L"60", 60, false}, {L"0", L"60", 60, true}, {L"7", L"7", 7, false},
                      {L"61", L"7", 7, true},    {L"x", L"7", 7, true},   {L"4a", L"7", 7, true},
                      {L"", L"", 7, false},      {L"12", L"12", 12, false}};
        for (const auto& t : typing) {
            // Hidden before each entry, so a visible tip can only come from the text set next.
            page.m_secondsTip.HideTipWindow();
            page.SetDlgItemText(1084, t.typed);
            EXPECT_EQ(shown(), CString(t.shown)) << Text(t.typed);
            EXPECT_EQ(page.OptionTime(), t.value) << Text(t.typed);
            EXPECT_EQ(page.SecondsTipVisible(), t.tip) << Text(t.typed);
        }
        auto spin = [&](int delta) {
            // Builds the notification that an up-down control sends before it moves, with the
            // header filled in as the control would do it, so the page's own handler does the
            // arithmetic.
            NMUPDOWN step{};
            step.hdr.hwndFrom = page.m_spin.m_hWnd;
            step.hdr.idFrom = 1182;
            step.hdr.code = UDN_DELTAPOS;
            step.iDelta = delta;
            page.SendMessage(WM_NOTIFY, 1182, reinterpret_cast<LPARAM>(&step));
        };
        // A negative delta counts up: 59 with -1 gives 60. At 60 a further step up is ignored
        // without a tip, while a step down from 1 would give 0, so the field stays at 1 and the
        // tip appears.
        const struct {
            const wchar_t* start;
            int delta;
            const wchar_t* shown;
            bool tip;
        } steps[] = {{L"1", -1, L"2", false},  {L"59", -1, L"60", false}, {L"60", -1, L"60", false},
                     {L"60", 1, L"59", false}, {L"1", 1, L"1", true}};
        for (const auto& s : steps) {
            page.SetDlgItemText(1084, s.start);
            // Here the tip is hidden after the start text is set, so that only the spin step can
            // bring it up.
            page.m_secondsTip.HideTipWindow();
            spin(s.delta);
            EXPECT_EQ(shown(), CString(s.shown)) << Text(s.start) << " " << s.delta;
            EXPECT_EQ(page.SecondsTipVisible(), s.tip) << Text(s.start) << " " << s.delta;
        }
        return IDCANCEL;
    });
}

TEST_F(OptionsPages, SoundPathShowsItsNameAndComesBackWhole)
{
    const struct {
        const wchar_t* stored;
        const wchar_t* shown;
        const wchar_t* result;
    } cases[] = {{L"Sounds\\orvkvCompleted.wav", L"orvkvCompleted.wav", L"Sounds\\orvkvCompleted.wav"},
                 {L"ding.wav", L"ding.wav", L"ding.wav"},
                 {L"", L"orvkvCompleted.wav", L"Sounds\\orvkvCompleted.wav"},
                 {L"/home/user/sounds/bell.wav", L"bell.wav", L"/home/user/sounds/bell.wav"}};
    for (const auto& c : cases) {
        m_app.m_settings.soundPath = c.stored;
        COptionsDlg dialog;
        Run(dialog, [&](COptionsDlg& d) {
            CString shown;
            d.m_tabCompletion.GetDlgItemText(1096, shown);
            // The field shows just the file name, cut after a backslash or a slash, while the
            // tooltip carries the path with its folders.
            EXPECT_EQ(shown, CString(c.shown)) << Text(shown) << " tip " << Text(d.m_tabCompletion.SoundTip());
            EXPECT_EQ(d.m_tabCompletion.SoundTip(), CString(*c.stored ? c.stored : L"Sounds\\orvkvCompleted.wav"));
            return IDOK;
        });
        // The result has to be the full path although the field shows only a name; taking it from
        // the field would lose the folder.
        EXPECT_EQ(dialog.Result().soundPath, CString(c.result)) << Text(c.stored) << " gave " << Text(dialog.Result().soundPath);
    }
}

TEST_F(OptionsPages, FolderListChoosesClearsAndKeepsItsChoiceAfterCancel)
{
    auto select = [](CTabCompletion& page, int index) {
        // Selecting in code sends no notification, so the page would not react without the message
        // that follows.
        page.m_folderList.SetCurSel(index);
        page.SendMessage(WM_COMMAND, MAKEWPARAM(1024, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(page.m_folderList.m_hWnd));
    };
    COptionsDlg chosen;
    Run(chosen, [&](COptionsDlg& d) {
        CTTComboBox& list = d.m_tabCompletion.m_folderList;
        EXPECT_EQ(list.GetCount(), 5);
        // Entry 1 is "/home/user/Videos", the folder the owner reports.
        EXPECT_EQ(list.GetCurSel(), 1);
        CString text;
        list.GetLBText(3, text);
        EXPECT_EQ(text, L"Browse...");
        list.GetLBText(4, text);
        EXPECT_EQ(text, L"Clear History");
        select(d.m_tabCompletion, 0);
        return IDCANCEL;
    });
    // The owner applies the page's folder after Cancel too.
    EXPECT_EQ(chosen.m_tabCompletion.GetOutputFolder(), L"/data/new");

    COptionsDlg cleared;
    Run(cleared, [&](COptionsDlg& d) {
        // Entry 4 is the Clear marker. Choosing it clears through the owner and then reloads the
        // list with the documents folder first, which leaves that folder and the two markers.
        select(d.m_tabCompletion, 4);
        EXPECT_EQ(m_owner.clears, 1);
        EXPECT_EQ(m_owner.loadedWith, L"/home/user/Videos");
        EXPECT_EQ(d.m_tabCompletion.m_folderList.GetCount(), 3);
        EXPECT_EQ(d.m_tabCompletion.m_folderList.GetCurSel(), 0);
        EXPECT_EQ(d.m_tabCompletion.GetOutputFolder(), L"/home/user/Videos");
        return IDCANCEL;
    });
    // The reload went into the application's own history and not into a copy held by the page, so
    // Cancel does not undo it.
    EXPECT_EQ(m_app.m_outputFolderHistory.size(), 3u);

    // Without the default folder in the history the clear only empties the file.
    m_app.m_outputFolderHistory = {L"/data/new", L"IDS_BROWSE", L"IDS_CLEAR"};
    m_owner.folder = L"/data/new";
    COptionsDlg kept;
    Run(kept, [&](COptionsDlg& d) {
        // With one folder in the list the Clear marker is entry 2. The owner is shared by the
        // dialogs of this test, so its count goes on from 1 to 2.
        select(d.m_tabCompletion, 2);
        EXPECT_EQ(m_owner.clears, 2);
        EXPECT_EQ(d.m_tabCompletion.GetOutputFolder(), L"/data/new");
        return IDCANCEL;
    });
}

TEST_F(OptionsPages, OpenAndLearnMoreReachOnlyFoldersAndWebAddresses)
{
    const std::filesystem::path language = TempPath() / "lang.ini";
    // The link names a local program instead of a web address, and a click on it must start
    // nothing. The temporary stream closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(language) << "[OptionDlg]\nIDS_GPU_LEARNMORE_LINK=/usr/bin/xterm\n";
    const std::filesystem::path folder = TempPath() / "out folder";
    std::filesystem::create_directories(folder);
    m_owner.folder = CString(folder.wstring().c_str());
    m_app.m_outputFolderHistory = {m_owner.folder, L"/nowhere/at/all", L"IDS_BROWSE", L"IDS_CLEAR"};
    COptionsDlg dialog;
    Run(dialog, [&](COptionsDlg& d) {
        d.m_tabPerformance.SendMessage(WM_COMMAND, MAKEWPARAM(1327, STN_CLICKED));
        // Swapped while the dialog is open: the first click used the regular language file, and
        // the second has to look the address up again.
        m_app.m_paths.languageFile = CString(language.wstring().c_str());
        EXPECT_EQ(d.m_tabPerformance.LearnMoreAddress(), L"");
        d.m_tabPerformance.SendMessage(WM_COMMAND, MAKEWPARAM(1327, STN_CLICKED));
        // Entry 1 names a folder that does not exist and entry 0 one that was just created, so
        // only the second press of 1023 may open something.
        d.m_tabCompletion.m_folderList.SetCurSel(1);
        d.m_tabCompletion.SendMessage(WM_COMMAND, 1023);
        d.m_tabCompletion.m_folderList.SetCurSel(0);
        d.m_tabCompletion.SendMessage(WM_COMMAND, 1023);
        return IDCANCEL;
    });
    // Each open is a process of its own, so the two lines may arrive in either order.
    std::vector<std::string> opened = Opened(2);
    std::sort(opened.begin(), opened.end());
    std::vector<std::string> expected{"https://www.orv-systems.example/gpu-acceleration", folder.string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
}

} // namespace

namespace {

// The folder browser that is up now, or null.
HWND BrowseDialog(HWND options)
{
    HWND active = ::GetActiveWindow();
    // Recognised by its path field, so another window that happens to be active is not mistaken
    // for the browser.
    return active && active != options && ::GetDlgItem(active, IDC_BFF_PATH) ? active : nullptr;
}

TEST_F(OptionsPages, BrowsingPutsTheChosenFolderFirstAndCancelKeepsTheList)
{
    const std::filesystem::path chosen = TempPath() / "chosen";
    std::filesystem::create_directories(chosen);
    const CString chosenText(chosen.wstring().c_str());
    COptionsDlg dialog;
    Run(dialog, [&](COptionsDlg& d) {
        CTabCompletion& page = d.m_tabCompletion;
        // Both rounds use the same dialog, so the cancelled one starts from the list that the
        // accepted one has already extended.
        for (bool accept : {true, false}) {
            bool browsed = false;
            // Armed before the selection is made, because the notification below returns only
            // after the folder browser has closed.
            StepUntilDone([&] {
                HWND browse = BrowseDialog(d.m_hWnd);
                if (!browse)
                    return false;
                browsed = true;
                if (accept)
                    ::SetDlgItemTextW(browse, IDC_BFF_PATH, chosenText);
                ::PostMessageW(browse, WM_COMMAND, accept ? IDOK : IDCANCEL, 0);
                return true;
            });
            // The Browse marker is always second from the end: entry 3 of the first five, and
            // entry 4 once the chosen folder has been added.
            page.m_folderList.SetCurSel(page.m_folderList.GetCount() - 2);
            page.SendMessage(WM_COMMAND, MAKEWPARAM(1024, CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(page.m_folderList.m_hWnd));
            EXPECT_TRUE(browsed) << accept;
            if (accept) {
                // The five starting entries plus the new folder, which goes in front and becomes
                // the selection.
                EXPECT_EQ(m_app.m_outputFolderHistory.size(), 6u);
                EXPECT_EQ(m_app.m_outputFolderHistory.front(), chosenText);
                EXPECT_EQ(page.GetOutputFolder(), chosenText);
                EXPECT_EQ(page.m_folderList.GetCurSel(), 0);
            } else {
                // The list's text was a marker's: the list falls back to its first entry.
                EXPECT_EQ(m_app.m_outputFolderHistory.size(), 6u);
                EXPECT_EQ(page.m_folderList.GetCurSel(), 0);
                EXPECT_EQ(page.GetOutputFolder(), chosenText);
            }
        }
        return IDCANCEL;
    });
}

} // namespace

namespace {

TEST_F(OptionsPages, ChosenSoundFileReplacesThePathButNotTheTooltip)
{
    const std::filesystem::path sound = TempPath() / "bell.wav";
    std::ofstream(sound) << "RIFF";
    m_app.m_settings.soundPath = L"Sounds\\orvkvCompleted.wav";
    COptionsDlg dialog;
    Run(dialog, [&](COptionsDlg& d) {
        bool chosen = false;
        // The file dialog is modal inside the click on 1266, so the answer has to be waiting
        // before that click is sent.
        StepUntilDone([&] {
            HWND active = ::GetActiveWindow();
            if (!active || active == d.m_hWnd || !::GetDlgItem(active, IDC_OFN_FILENAME))
                return false;
            chosen = true;
            ::SetDlgItemTextW(active, IDC_OFN_FILENAME, sound.wstring().c_str());
            ::PostMessageW(active, WM_COMMAND, IDOK, 0);
            return true;
        });
        d.m_tabCompletion.SendMessage(WM_COMMAND, 1266);
        EXPECT_TRUE(chosen);
        CString shown;
        d.m_tabCompletion.GetDlgItemText(1096, shown);
        // A chosen file appears with its full path, unlike a stored one, which is shortened to its
        // name when the page loads.
        EXPECT_EQ(shown, CString(sound.wstring().c_str()));
        EXPECT_EQ(d.m_tabCompletion.SoundTip(), L"Sounds\\orvkvCompleted.wav");
        return IDOK;
    });
    // OK returns the chosen path, so the result follows the field and not the tooltip, which still
    // names the earlier file.
    EXPECT_EQ(dialog.Result().soundPath, CString(sound.wstring().c_str()));
}

} // namespace
