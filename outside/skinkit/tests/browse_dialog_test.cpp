// The kit's folder browser: where it starts, what it returns, and its modality.
#include "skinkit/browse_dialog.h"

#include "gui/display.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cwctype>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace
{

// What a test does once the browser is up; run from a thread timer inside its modal loop.
struct Driver
{
    std::function<void(HWND)> act;
    std::wstring shownPath;
    bool ownerEnabled = true;
    HWND owner = nullptr;
    bool ran = false;
};
// A timer callback gets no pointer of the caller's, so it reaches the running test through this
// global. SetUp sets it and TearDown clears it.
Driver* g_driver = nullptr;

HWND OpenBrowser()
{
    HWND active = GetActiveWindow();
    // The active window counts as the browser only if it has the path control; the owner or no
    // window at all gives null.
    return active && GetDlgItem(active, IDC_BFF_PATH) ? active : nullptr;
}

void CALLBACK DriveBrowser(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = OpenBrowser();
    // Ticks that come before the browser is up return here and leave the timer running, so the
    // next one tries again.
    if (!g_driver || g_driver->ran || !dialog)
        return;
    KillTimer(nullptr, timer);
    // Set before `act` runs, so a tick that arrives while `act` is busy does nothing.
    g_driver->ran = true;
    wchar_t shown[4096] = {};
    GetDlgItemTextW(dialog, IDC_BFF_PATH, shown, 4096);
    g_driver->shownPath = shown;
    g_driver->ownerEnabled = g_driver->owner ? IsWindowEnabled(g_driver->owner) != FALSE : true;
    g_driver->act(dialog);
}

void Press(UINT vk, wchar_t character = 0)
{
    gui::InjectKey(vk, true, character);
    gui::InjectKey(vk, false);
}

// Typed into the focused path edit, which starts with its text selected.
void TypeAndEnter(const std::wstring& text)
{
    // Letter keys have the code of their upper-case character, so 'b' goes out as key 'B' with
    // character 'b'. The slash has no such match and needs a key code of its own.
    for (wchar_t c : text)
        Press(c == L'/' ? 0xBF : static_cast<UINT>(std::towupper(c)), c);
    Press(VK_RETURN, L'\r');
}

class SkinkitBrowseDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The display has to be chosen before the owner window is created.
        ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
        // The process id keeps test runs going on at the same time out of each other's folders.
        m_root = fs::temp_directory_path() / ("orv-skinkit-browse-" + std::to_string(getpid()));
        fs::create_directories(m_root / "Alpha");
        fs::create_directories(m_root / "beta" / "inner");
        ASSERT_TRUE(m_owner.CreateEx(0, nullptr, L"owner", WS_POPUP | WS_VISIBLE,
                                     CRect(0, 0, 300, 200), nullptr, 0));
        g_driver = &m_driver;
        m_driver.owner = m_owner.m_hWnd;
    }
    void TearDown() override
    {
        g_driver = nullptr;
        m_owner.DestroyWindow();
        std::error_code ec;
        // The overload with an error code does not throw, so a failed cleanup cannot break the
        // teardown.
        fs::remove_all(m_root, ec);
    }
    // Each run starts with a fresh Driver, so one test can open several dialogs in turn. The timer
    // belongs to the thread, not to a window, so the modal loop inside DoModal delivers it to
    // DriveBrowser.
    INT_PTR Run(CXTPBrowseDialog& dialog, std::function<void(HWND)> act)
    {
        m_driver = Driver{std::move(act), {}, true, m_owner.m_hWnd, false};
        UINT_PTR timer = SetTimer(nullptr, 0, 10, DriveBrowser);
        INT_PTR result = dialog.DoModal();
        KillTimer(nullptr, timer);
        // Catches a dialog that closes without the callback ever having seen it.
        EXPECT_TRUE(m_driver.ran);
        return result;
    }
    std::wstring Root(const char* sub = nullptr) const
    {
        return (sub ? m_root / sub : m_root).wstring();
    }

    fs::path m_root;
    CWnd m_owner;
    Driver m_driver;
};

} // namespace

TEST_F(SkinkitBrowseDialog, ReturnsTheFolderTypedIntoItModalToTheOwner)
{
    CXTPBrowseDialog dialog(&m_owner);
    dialog.SetTitle(L"Please select the folder with video files:");
    dialog.SetOptions(BIF_RETURNONLYFSDIRS | BIF_NONEWFOLDERBUTTON);
    dialog.SetSelPath(Root().c_str());
    std::wstring title;
    EXPECT_EQ(Run(dialog,
                  [&](HWND h)
                  {
                      wchar_t text[256] = {};
                      GetDlgItemTextW(h, IDC_BFF_TITLE, text, 256);
                      title = text;
                      // The typed path replaces the selected text and is relative: the result
                      // below shows it resolved against the start folder.
                      TypeAndEnter(L"beta/inner");
                  }),
              IDOK);
    EXPECT_EQ(m_driver.shownPath, Root());
    // This was sampled while the browser was up, and the next check is made after it closed: the
    // owner must be disabled in between and usable again afterwards.
    EXPECT_FALSE(m_driver.ownerEnabled);
    EXPECT_TRUE(m_owner.IsWindowEnabled());
    EXPECT_EQ(title, L"Please select the folder with video files:");
    EXPECT_EQ(std::wstring(dialog.GetSelPath().GetString()), (m_root / "beta" / "inner").wstring());
    // The two flags set above are 1 and 512, so they must come back unchanged as 513.
    EXPECT_EQ(dialog.GetOptions(), 513u);
}

TEST_F(SkinkitBrowseDialog, CancelLeavesTheStartFolderAsItWas)
{
    CXTPBrowseDialog dialog(&m_owner);
    std::wstring start = Root("Alpha");
    dialog.SetSelPath(start.c_str());
    EXPECT_EQ(Run(dialog, [](HWND) { Press(VK_ESCAPE); }), IDCANCEL);
    EXPECT_EQ(m_driver.shownPath, start);
    EXPECT_EQ(std::wstring(dialog.GetSelPath().GetString()), start);
    EXPECT_TRUE(m_owner.IsWindowEnabled());
}

TEST_F(SkinkitBrowseDialog, StartsAtTheNearestFolderThatExists)
{
    std::wstring longTail;
    // Each round adds 18 characters, so the loop stops after 278 rounds at 5004.
    while (longTail.size() < 5000)
        longTail += L"/deeper-and-deeper";
    // The main window's start before its first folder is one blank: no folder, so the
    // browser opens where it opens by itself (the home folder), never in the current folder.
    fs::create_directories(m_root / "home");
    // Points the home folder into the test's own tree, so the blank starts below have an answer
    // that does not depend on the machine.
    testing_env::ScopedEnv home("HOME", (m_root / "home").string());
    struct Case
    {
        std::wstring start;
        std::wstring expected;
    };
    const Case cases[] = {
        {Root("beta"), Root("beta")},
        {Root() + L"\\BETA\\Inner", (m_root / "beta" / "inner").wstring()}, // Windows spelling
        {Root() + L"/missing/too", Root()},
        {Root("Alpha") + longTail, Root("Alpha")},                       // far past MAX_PATH
        {Root("Alpha") + L"/" + std::wstring(300, L'n'), Root("Alpha")}, // a name past the limit
        {L"", Root("home")},
        {L" ", Root("home")},
        {L"  \t", Root("home")},
    };
    for (const Case& c : cases)
    {
        CXTPBrowseDialog dialog(&m_owner);
        dialog.SetSelPath(c.start.c_str());
        // Enter is pressed at once, so the folder returned must be the one shown. A failure prints
        // the length of the start path, which tells the long cases apart without filling the log.
        EXPECT_EQ(Run(dialog, [](HWND) { Press(VK_RETURN, L'\r'); }), IDOK) << c.start.size();
        EXPECT_EQ(m_driver.shownPath, c.expected) << c.start.size();
        EXPECT_EQ(std::wstring(dialog.GetSelPath().GetString()), c.expected) << c.start.size();
    }
}

TEST_F(SkinkitBrowseDialog, WithoutAnOwnerItStillRuns)
{
    CXTPBrowseDialog dialog;
    dialog.SetSelPath(Root("beta").c_str());
    m_driver.owner = nullptr;
    // The command is posted, not sent, so the timer callback returns before the dialog handles it.
    EXPECT_EQ(Run(dialog, [](HWND h) { PostMessageW(h, WM_COMMAND, IDCANCEL, 0); }), IDCANCEL);
    EXPECT_EQ(m_driver.shownPath, Root("beta"));
}

TEST_F(SkinkitBrowseDialog, AChosenFolderPastMaxPathCountsAsCancel)
{
    fs::path deep = m_root;
    // Each round adds a separator and 40 characters. The path ends at least 20 characters past
    // MAX_PATH while each folder name stays short enough to create.
    while (deep.native().size() < MAX_PATH + 20)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    CXTPBrowseDialog dialog(&m_owner);
    dialog.SetSelPath(deep.wstring().c_str());
    // The browser opens in the deep folder and shows it in full; only accepting it turns into a
    // cancel, and the start path is kept.
    EXPECT_EQ(Run(dialog, [](HWND) { Press(VK_RETURN, L'\r'); }), IDCANCEL);
    EXPECT_EQ(m_driver.shownPath, deep.wstring());
    EXPECT_EQ(std::wstring(dialog.GetSelPath().GetString()), deep.wstring());
}
