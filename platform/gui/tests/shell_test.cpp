// The shell: what ShellExecuteW starts (through a recording opener), and dropped files.
#include "testing/gui_test_support.h"

#include "gui/shellapi.h"
#include "win/handle.h"
#include "win/wait.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace guitest;
namespace fs = std::filesystem;

namespace {

// A folder of its own with a recording program: it writes its arguments, one a line, to `out`.
class ShellFolder {
public:
    ShellFolder()
    {
        // The process id and a counter give each fixture its own folder, both between test
        // processes running together and between tests in one process.
        m_dir = fs::temp_directory_path() / ("orv-shell-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        fs::create_directories(m_dir);
        // The folder has to exist before the script is written, and the script before it is named
        // as the opener.
        m_recorder = Script("recorder", "opened");
        gui::SetShellOpener(m_recorder.string());
    }
    ~ShellFolder()
    {
        // The opener is replaced before the folder is removed, so it does not go on naming a
        // deleted script.
        gui::SetShellOpener("");
        // With an error code remove_all reports a failure instead of throwing, and an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // A script that writes its arguments to <dir>/<outName>, then renames it complete.
    fs::path Script(const std::string& name, const std::string& outName)
    {
        fs::path p = m_dir / name;
        // The quoted "$@" keeps an argument with spaces whole, and each one gets its own line.
        // Output goes to a .part file that mv renames within the same folder, so once the final
        // name exists its content is complete. The stream is a temporary: it is flushed and closed
        // at the end of this statement, before anything can run the script.
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (m_dir / outName).string()
                         << ".part\"\nmv \"" << (m_dir / outName).string() << ".part\" \"" << (m_dir / outName).string() << "\"\n";
        // A newly written file has no execute permission, and the script is started directly.
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    fs::path dir() const { return m_dir; }
    // The recorded lines of `outName`, once the program has written them (generous wait).
    std::vector<std::string> WaitFor(const std::string& outName)
    {
        fs::path out = m_dir / outName;
        // Waits up to 2000 times 10 ms, about 20 seconds. If the file does not turn up, the result
        // is an empty list, so the caller's comparison fails instead of hanging.
        for (int i = 0; i < 2000 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Tests wait for the same name several times. If the file stayed, the next wait would
        // return at once with the old lines.
        fs::remove(out);
        return lines;
    }

private:
    static inline int s_count = 0;
    fs::path m_dir;
    fs::path m_recorder;
};

INT_PTR Code(HINSTANCE h)
{
    return reinterpret_cast<INT_PTR>(h);
}

std::wstring Wide(const std::string& s)
{
    // Each byte becomes one wide character with no decoding, so this suits plain ASCII paths only.
    return std::wstring(s.begin(), s.end());
}

} // namespace

TEST(GuiShell, AddressesAndFilesGoToTheOpenerAsOneArgumentEach)
{
    ShellFolder folder;
    // ShellExecuteW reports success as a value above 32. The & and $( ) in the address mean
    // something to a shell, so getting them back unchanged shows that none interpreted them.
    EXPECT_GT(Code(ShellExecuteW(nullptr, L"open", L"https://example.com/a?b=1&c=$(id)", nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_EQ(folder.WaitFor("opened"), (std::vector<std::string>{"https://example.com/a?b=1&c=$(id)"}));

    // A file name that a shell would take apart: passed whole, with the separators made '/'.
    fs::create_directories(folder.dir() / "sub dir");
    fs::path file = folder.dir() / "sub dir" / "a; touch pwned $(x).mkv";
    std::ofstream(file) << "x";
    // Only the tail has backslashes. The expected argument below is the same path written with
    // '/'.
    std::wstring windowsStyle = Wide(folder.dir().string()) + L"\\sub dir\\a; touch pwned $(x).mkv";
    EXPECT_GT(Code(ShellExecuteW(nullptr, L"open", windowsStyle.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
    EXPECT_EQ(folder.WaitFor("opened"), (std::vector<std::string>{file.string()}));
    // A shell would end the command at the semicolon and run touch, leaving a file of this name.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

    // explore, and explorer /select, open the folder.
    EXPECT_GT(Code(ShellExecuteW(nullptr, L"explore", Wide((folder.dir() / "sub dir").string()).c_str(), nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_EQ(folder.WaitFor("opened"), (std::vector<std::string>{(folder.dir() / "sub dir").string()}));
    // The selected path names the file, yet the opener must receive the folder that holds it.
    std::wstring select = L"/select,\"" + Wide(file.string()) + L"\"";
    EXPECT_GT(Code(ShellExecuteW(nullptr, L"open", L"explorer", select.c_str(), nullptr, SW_SHOW)), 32);
    EXPECT_EQ(folder.WaitFor("opened"), (std::vector<std::string>{(folder.dir() / "sub dir").string()}));
}

TEST(GuiShell, MissingFilesAndUnknownVerbsFailWithoutStartingAnything)
{
    ShellFolder folder;
    std::wstring missing = Wide((folder.dir() / "none.mkv").string());
    EXPECT_EQ(Code(ShellExecuteW(nullptr, L"open", missing.c_str(), nullptr, nullptr, SW_SHOW)), SE_ERR_FNF);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, L"print", L"https://example.com", nullptr, nullptr, SW_SHOW)), SE_ERR_NOASSOC);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, L"open", L"", nullptr, nullptr, SW_SHOW)), SE_ERR_FNF);
    // Nothing signals that a program was not started, so this gives a wrongly started recorder
    // time to write its file before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(folder.dir() / "opened"));
}

TEST(GuiShell, OpeningAProgramStartsItWithItsParametersSplitLikeACommandLine)
{
    ShellFolder folder;
    // This script reports to "ran" while the opener reports to "opened", so lines in "ran" prove
    // that the program itself was started.
    fs::path program = folder.Script("program", "ran");
    std::wstring relative = L"program";
    // The bare name is found through the directory argument. Quotes group "two words", the two
    // spaces count as one separator, and $(x) stays literal, which makes three arguments.
    EXPECT_GT(Code(ShellExecuteW(nullptr, L"open", relative.c_str(), L"\"two words\" plain  $(x)", Wide(folder.dir().string()).c_str(), SW_SHOW)), 32);
    EXPECT_EQ(folder.WaitFor("ran"), (std::vector<std::string>{"two words", "plain", "$(x)"}));
}

// What a started program holds: its standard descriptors, and whether a pipe of ours that is
// not close-on-exec reached it. Written to <dir>/<outName> once complete.
fs::path DescriptorReport(ShellFolder& folder, const std::string& name, const std::string& outName)
{
    fs::path p = folder.dir() / name;
    fs::path out = folder.dir() / outName;
    // $$ remains the script's own process id inside $( ), so readlink looks at the script's
    // descriptors and not at its own, whose output is the substitution's pipe. The script's first
    // argument is the descriptor number to probe. As with the recorder, the report is renamed into
    // place once complete.
    std::ofstream(p) << "#!/bin/sh\n"
                        "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2)\n"
                        "if [ -e /proc/$$/fd/$1 ]; then d=open; else d=closed; fi\n"
                        "printf '%s\\n' \"$a\" \"$b\" \"$c\" \"$d\" > \""
                     << out.string() << ".part\"\nmv \"" << out.string() << ".part\" \"" << out.string() << "\"\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// A script that reads what we started must see its end when we are done, not when the program
// we started (an agent, a browser) ends: nothing of ours is handed on.
TEST(GuiShell, StartedProgramsGetNoDescriptorOfTheCaller)
{
    ShellFolder folder;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0); // inheritable, as a caller's stray descriptor would be
    // One line for each of the three standard descriptors, then the state of the probed one.
    const std::vector<std::string> detached{"/dev/null", "/dev/null", "/dev/null", "closed"};

    fs::path program = DescriptorReport(folder, "report", "plain");
    // A descriptor keeps its number in a started program, so the script can look for the pipe's
    // write end under the same number.
    std::wstring fd = std::to_wstring(pipeEnds[1]);
    EXPECT_GT(Code(ShellExecuteW(nullptr, L"open", Wide(program.string()).c_str(), fd.c_str(), nullptr, SW_SHOW)), 32);
    EXPECT_EQ(folder.WaitFor("plain"), detached);

    fs::path exProgram = DescriptorReport(folder, "report-ex", "ex");
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    // The structure stores only pointers, so the widened path needs a named string. A temporary
    // would be gone before the call.
    std::wstring exFile = Wide(exProgram.string());
    info.lpFile = exFile.c_str();
    info.lpParameters = fd.c_str();
    ASSERT_TRUE(ShellExecuteExW(&info));
    // The process has ended by the time this returns, so its report is already in place when it is
    // read below.
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    EXPECT_EQ(folder.WaitFor("ex"), detached);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(GuiShell, DroppedFilesReachTheWindowThatAcceptsThem)
{
    UseHeadless();
    HDROP received = nullptr;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, nullptr, [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_DROPFILES) {
            // Only the handle is kept. The files behind it stay readable until the test calls
            // DragFinish.
            received = reinterpret_cast<HDROP>(w);
            return 0;
        }
        return kDefault;
    });
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 30, 100, 50, top, nullptr);
    // Neither the child nor its parent accepts files yet, so the drop is refused.
    EXPECT_FALSE(gui::PostDroppedFiles(child, {L"/tmp/a.mkv"}, POINT{1, 2}));
    DragAcceptFiles(top, TRUE);
    // The child still does not accept files, so the drop goes to its parent, which now does.
    ASSERT_TRUE(gui::PostDroppedFiles(child, {L"/tmp/first file.mkv", L"/tmp/second.avi"}, POINT{1, 2}));
    ASSERT_TRUE(PumpUntil([&] { return received != nullptr; }));
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileW(received, 0xFFFFFFFF, nullptr, 0), 2u);
    // Without a buffer the call gives the length needed, terminator left out: "/tmp/first
    // file.mkv" has 19 characters.
    EXPECT_EQ(DragQueryFileW(received, 0, nullptr, 0), 19u);
    wchar_t name[64];
    EXPECT_EQ(DragQueryFileW(received, 1, name, 64), 15u);
    EXPECT_STREQ(name, L"/tmp/second.avi");
    EXPECT_EQ(DragQueryFileW(received, 1, name, 5), 4u); // cut to the buffer
    EXPECT_STREQ(name, L"/tmp");
    // Valid indexes are 0 and 1; one past the last gives 0.
    EXPECT_EQ(DragQueryFileW(received, 2, name, 64), 0u);
    POINT at{};
    EXPECT_TRUE(DragQueryPoint(received, &at));
    // The drop was posted at (1, 2) in the child, which sits at (20, 30) in the top window. The
    // receiver gets its own coordinates: 1 + 20 = 21 and 2 + 30 = 32.
    EXPECT_EQ(at.x, 21);
    EXPECT_EQ(at.y, 32);
    // Releases the dropped list, so the handle must not be used after this.
    DragFinish(received);
    DestroyWindow(top);
}
