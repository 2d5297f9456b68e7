// The conversion log viewer on real files: what the reader makes of empty, short, broken and
// over-long logs, the not-available text in italics, the view scrolled to the end, and OK while
// the reader is blocked on a pipe the test holds open.
#include "dialogs/log_file_reader.h"
#include "dialogs/show_log_dlg.h"

#include "small_windows_fixture.h"

#include "engine/thread_lib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using dialogstest::SmallWindowTest;

class LogViewer : public SmallWindowTest {
protected:
    void SetUp() override
    {
        SmallWindowTest::SetUp();
        ThreadLib::Startup(ThreadLib::kDefaultTableSize); // once per process; later calls change nothing
    }

    CString Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = TempPath() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return CString(path.wstring().c_str());
    }

    // Opens the viewer on `path`; `check` runs once the reader's text arrived (or at once when
    // `waitForText` is false).
    INT_PTR Show(const CString& path, const std::function<void(CShowLogDlg&)>& check, bool waitForText = true)
    {
        CShowLogDlg dlg;
        dlg.SetLogPath(path);
        EXPECT_TRUE(dlg.SetBackgroundDC(&m_background, Sheet()));
        bool done = false;
        INT_PTR answer = -1;
        WithSteps(
            [&] {
                if (done || !dlg.m_hWnd || !dlg.IsWindowVisible() || (waitForText && dlg.ReaderThread() != 0))
                    return;
                done = true;
                check(dlg);
            },
            [&] { answer = dlg.DoModal(); });
        EXPECT_TRUE(done);
        return answer;
    }

    static int FirstVisibleLine(CEdit& edit) { return static_cast<int>(edit.SendMessage(EM_GETFIRSTVISIBLELINE)); }
};

TEST_F(LogViewer, TheReaderTakesLinesUntilTheEndOrAnOverlongLine)
{
    const std::string longLine(3000, 'x');
    const std::string exact(2047, 'y');
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* text;
    } cases[] = {
        {"empty", "", L""},
        {"three", "a\nb\nc\n", L"a\r\nb\r\nc\r\n"},
        {"crlf-no-end", "a\r\nb", L"a\r\nb\r\n"},
        {"long", "first\n" + longLine + "\nlast\n", L"first\r\n"},
        {"just-too-long", "one\n" + exact + "\ntwo\n", L"one\r\n"},
        {"fits", "one\n" + std::string(2046, 'z') + "\n", nullptr},
        {"bad-utf8", "ok\n\xff\xfe!\n", L"ok\r\n\uFFFD\uFFFD!\r\n"},
        {"utf8", "caf\xc3\xa9\n", L"caf\u00e9\r\n"},
    };
    const std::atomic<bool> keepGoing{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString text;
        EXPECT_EQ(ReadLogFile(Write(c.name, c.bytes), keepGoing, text), LogReadResult::kRead);
        if (c.text) {
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_EQ(text, CString(L"one\r\n") + CString(std::wstring(2046, L'z').c_str()) + L"\r\n");
        }
    }
    CString text;
    EXPECT_EQ(ReadLogFile(CString((TempPath() / "none.txt").wstring().c_str()), keepGoing, text),
              LogReadResult::kMissing);
    const std::atomic<bool> stop{true};
    EXPECT_EQ(ReadLogFile(Write("stopped", "a\n"), stop, text), LogReadResult::kStopped);
}

TEST_F(LogViewer, ShowsTheLogScrolledToItsEnd)
{
    EXPECT_EQ(Show(Write("three.txt", "a\nb\nc\n"),
                   [](CShowLogDlg& dlg) {
                       EXPECT_EQ(TextOf(dlg.m_text.m_hWnd), L"a\r\nb\r\nc\r\n");
                       EXPECT_EQ(FirstVisibleLine(dlg.m_text), 0); // all of it fits
                       EXPECT_FALSE(dlg.ShowsNotAvailable());
                       Click(dlg.m_ok.m_hWnd);
                   }),
              IDOK);
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "line " + std::to_string(i) + "\n";
    Show(Write("many.txt", many), [](CShowLogDlg& dlg) {
        // The last line sits at the bottom of the view: the first shown is the line count less
        // the lines that fit.
        TEXTMETRICW metrics{};
        CClientDC dc(&dlg.m_text);
        CFont* old = dc.SelectObject(dlg.m_text.GetFont());
        ::GetTextMetricsW(dc.m_hDC, &metrics);
        dc.SelectObject(old);
        CRect format;
        dlg.m_text.SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        const int fitting = format.Height() / metrics.tmHeight;
        EXPECT_EQ(dlg.m_text.GetLineCount(), 201);
        EXPECT_NEAR(FirstVisibleLine(dlg.m_text), 201 - fitting, 1);
        Press(VK_ESCAPE);
    });
}

TEST_F(LogViewer, AnEmptyLogShowsNothingFromTheTop)
{
    EXPECT_EQ(Show(Write("empty.txt", ""),
                   [](CShowLogDlg& dlg) {
                       EXPECT_EQ(TextOf(dlg.m_text.m_hWnd), L"");
                       EXPECT_EQ(FirstVisibleLine(dlg.m_text), 0);
                       Press(VK_ESCAPE);
                   }),
              IDCANCEL);
}

TEST_F(LogViewer, AMissingLogShowsTheNotAvailableTextInItalics)
{
    const std::filesystem::path language = TempPath() / "1English.ini";
    std::ofstream(language) << "[QuixaShowLog]\nIDD_TITLE=Log\nIDS_OK=Close\n";
    m_app.m_paths.languageFile = CString(language.wstring().c_str());
    Show(CString((TempPath() / "gone" / "log.txt").wstring().c_str()), [](CShowLogDlg& dlg) {
        EXPECT_EQ(TextOf(dlg.m_hWnd), L"Log");
        EXPECT_EQ(TextOf(dlg.m_ok.m_hWnd), L"Close");
        EXPECT_EQ(TextOf(dlg.m_text.m_hWnd), L"<Not Available>");
        EXPECT_TRUE(dlg.ShowsNotAvailable());
        LOGFONTW font{};
        ::GetObjectW(reinterpret_cast<HFONT>(dlg.m_text.SendMessage(WM_GETFONT)), sizeof font, &font);
        EXPECT_TRUE(font.lfItalic);
        Click(dlg.m_ok.m_hWnd);
    });
}

TEST_F(LogViewer, OkWhileTheReaderIsBlockedClosesAtOnceAndTheReaderEndsAlone)
{
    const std::filesystem::path fifo = TempPath() / "pipe.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing (and reading, so that opening it does not wait): the reader's
    // first read blocks until the test writes or closes.
    const int holder = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    uint32_t reader = 0;
    EXPECT_EQ(Show(
                  CString(fifo.wstring().c_str()),
                  [&](CShowLogDlg& dlg) {
                      reader = dlg.ReaderThread();
                      EXPECT_NE(reader, 0u);
                      Click(dlg.m_ok.m_hWnd);
                  },
                  false),
              IDOK);
    ASSERT_NE(reader, 0u);
    // The dialog is gone while the reader still waits on the pipe.
    EXPECT_TRUE(ThreadLib::FindThread(reader).has_value());
    const std::string lines = "late line\n";
    ASSERT_EQ(::write(holder, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(holder);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !ThreadLib::FindThread(reader).has_value(); }, 60000));
}

} // namespace
