// Processes: command lines, program lookup, exit codes, termination, snapshots.
#include "kernel_test_support.h"
#include "testing/scoped_env.h"

#include <cstdio>
#include <fstream>
#include <sstream>

using kernel_test::Child;
using kernel_test::Handle;

namespace {

// Starts real child processes, mostly the kernel_child program, and checks what they received and
// how they ended. Command-line splitting and joining are tested first as plain functions, since
// launches depend on the same rules. The later tests launch a child, wait on its process handle
// and only then read the exit code, because a running process reports STILL_ACTIVE instead. A
// child can also report through a file, which this helper reads back whole, and an unreadable file
// gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process id in the name keeps test runs that share the folder from overwriting each other's
// files.
std::string TempFile(const char* tag)
{
    return kernel_test::TestFolder() + "/" + tag + "." + std::to_string(getpid()) + ".txt";
}

} // namespace

TEST(Process, CommandLinesSplitWithWindowsRules)
{
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    };
    // Backslashes are special only before a quote. There, each pair becomes one and an odd one
    // left over makes the quote literal: a\"b gives a"b, while a\\"b c" gives a\b c. Elsewhere
    // they stay as they are. A doubled quote inside quotes gives one quote, and an unclosed quote
    // runs to the end of the line.
    const Case cases[] = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"  prog\t a  ", {L"prog", L"a"}},
        {L"\"C:\\Program Files\\kv.exe\" -x", {L"C:\\Program Files\\kv.exe", L"-x"}},
        {L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
        {L"prog a\\\\b", {L"prog", L"a\\\\b"}},
        {L"prog a\\\"b", {L"prog", L"a\"b"}},
        {L"prog a\\\\\"b c\"", {L"prog", L"a\\b c"}},
        {L"prog \"a\"\"b\"", {L"prog", L"a\"b"}},
        {L"prog \"\"", {L"prog", L""}},
        {L"prog \"unterminated arg", {L"prog", L"unterminated arg"}},
        {L"C:\\dir\\prog.exe x", {L"C:\\dir\\prog.exe", L"x"}},
        {L"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::SplitCommandLine(c.line), c.arguments) << kernel_test::Narrow(c.line);
}

TEST(Process, JoinedCommandLinesSplitBackUnchanged)
{
    // Joining has to escape what splitting would change. Two backslashes before a literal quote,
    // copied as they are, would come back as one backslash and an opening quote, and an empty
    // argument would vanish without quotes.
    const std::vector<std::wstring> arguments = {L"/bin/prog", L"plain", L"with space", L"quote\"inside",
                                                 L"trailing\\",  L"",      L"back\\\\\"slash", L"tab\there"};
    EXPECT_EQ(win::SplitCommandLine(win::JoinCommandLine(arguments)), arguments);
}

TEST(Process, ArgumentsAndEnvironmentReachTheChildUnchanged)
{
    std::string out = TempFile("args");
    // No shell may touch this line, so $HOME and ;rm have to arrive as plain text. The program
    // path is quoted in case its folder contains a space.
    std::wstring line = L"\"" + kernel_test::ChildProgram() + L"\" args " + win::FromUtf8(out) +
                        L" \"two words\" a\\\\\"b c\" $HOME ;rm";
    // Each entry ends with a null and one more null ends the block. The nulls are added one at a
    // time because a single literal with nulls inside would be cut at the first one. The é must
    // come out as the UTF-8 bytes C3 A9.
    std::wstring environment = std::wstring(L"ORV_CHILD_VALUE=v\u00e9") + L'\0' + L"PATH=/nowhere" + L'\0' + L'\0';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                               &info));
    EXPECT_NE(info.dwProcessId, 0u);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    // The process has already ended, so its thread handle must be signalled without further
    // waiting.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    // Starting from 1 makes the check fail if the call leaves the variable untouched.
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 0u);
    code = 1;
    EXPECT_TRUE(GetExitCodeThread(info.hThread, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(ReadFile(out), "two words\na\\b c\n$HOME\n;rm\nv\xc3\xa9\n");
    std::remove(out.c_str());
}

TEST(Process, ExitCodeIsStillActiveUntilTheProcessEnds)
{
    Child sleeper({L"sleep"});
    ASSERT_TRUE(sleeper.Started());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(sleeper.Process(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(sleeper.Process(), 20), WAIT_TIMEOUT);
    Child exiting({L"exit", L"42"});
    EXPECT_EQ(exiting.Join(), 42u);
}

TEST(Process, TerminateProcessExitCodeIsTheOneReported)
{
    // 300 and 0xC0000001 do not fit in the eight bits of a POSIX exit status, so the code passed
    // to TerminateProcess has to be remembered apart from it.
    for (UINT wanted : {0u, 1u, 77u, 300u, 0xC0000001u}) {
        Child sleeper({L"sleep"});
        ASSERT_TRUE(sleeper.Started());
        EXPECT_TRUE(TerminateProcess(sleeper.Process(), wanted));
        EXPECT_EQ(sleeper.Join(), wanted);
        EXPECT_FALSE(TerminateProcess(sleeper.Process(), 5)); // already ended
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // The refused second call passed 5, which must not replace the first code.
        EXPECT_EQ(sleeper.Join(), wanted);
    }
}

TEST(Process, ACrashReportsAnAccessViolation)
{
    // The child restores the default SIGSEGV action and raises the signal, and that death must
    // read as the Windows access violation code.
    Child crasher({L"segv"});
    EXPECT_EQ(crasher.Join(), 0xC0000005u);
}

TEST(Process, BareProgramNamesResolveInTheProgramFolderOnly)
{
    std::string testDir = kernel_test::TestFolder();
    testing_env::ScopedProgramFolder folder(testDir);
    // Letter case and the .exe ending are both ignored: all three names must start the file
    // kernel_child, which then returns 7.
    for (const wchar_t* name : {L"KERNEL_CHILD.exe", L"kernel_child", L"Kernel_Child.EXE"}) {
        std::wstring line = std::wstring(name) + L" exit 7";
        STARTUPINFOW startup{};
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &info))
            << kernel_test::Narrow(name);
        WaitForSingleObject(info.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        EXPECT_EQ(code, 7u);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    // Never through PATH: "sh" exists there but not in the program folder.
    std::wstring line = L"sh -c true";
    STARTUPINFOW startup{};
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(win::ResolveProgramName(L"kernel_child.exe"), win::FromUtf8(std::string(testDir) + "/kernel_child"));
}

// DETACHED_PROCESS: no console of ours, so standard input, output and error are /dev/null and
// a stray inheritable descriptor of ours does not reach the child; without it both do.
TEST(Process, ADetachedChildGetsNoneOfOurDescriptors)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The "sh" after the script becomes $0 and the descriptor number becomes $1. The links are
    // read through $$, the shell's own id, because readlink itself runs with its output captured
    // in a pipe. The script returns 0 only if input and output are /dev/null and the descriptor is
    // absent, otherwise 1.
    const std::wstring check =
        L"/bin/sh -c \"[ \\\"$(readlink /proc/$$/fd/1)\\\" = /dev/null ] && [ \\\"$(readlink /proc/$$/fd/0)\\\" = "
        L"/dev/null ] && [ ! -e /proc/$$/fd/$1 ]\" sh " + std::to_wstring(ends[1]);
    for (auto [flags, expected] : {std::pair{DETACHED_PROCESS, 0u}, std::pair{0u, 1u}}) {
        // CreateProcessW takes a writable command line, so each round works on its own copy.
        std::wstring line = check;
        STARTUPINFOW startup{};
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                                   &info));
        ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(info.hProcess, &code);
        EXPECT_EQ(code, expected) << "flags " << flags;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    // The pipe stays open until both children have ended; closed earlier, the descriptor would be
    // absent in either case and the check would prove nothing.
    close(ends[0]);
    close(ends[1]);
}

TEST(Process, OpenProcessSharesTheChildAndSeesItEnd)
{
    Child sleeper({L"sleep"});
    ASSERT_TRUE(sleeper.Started());
    DWORD pid = GetProcessId(sleeper.Process());
    // The three rights cover the wait, the termination and the exit code query made through this
    // handle.
    Handle opened(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, pid));
    ASSERT_TRUE(opened);
    EXPECT_EQ(GetProcessId(opened.get()), pid);
    EXPECT_TRUE(TerminateProcess(opened.get(), 31));
    EXPECT_EQ(WaitForSingleObject(opened.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(opened.get(), &code);
    EXPECT_EQ(code, 31u);
    // The process was ended through the other handle, yet the original one must report the same
    // code.
    EXPECT_EQ(sleeper.Join(), 31u);
}

TEST(Process, CurrentProcessPseudoHandleAndId)
{
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
    // The pseudo handle owns nothing, so closing it succeeds and has no effect.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
}

TEST(Process, SnapshotFindsARunningProgramByName)
{
    Child sleeper({L"sleep"});
    ASSERT_TRUE(sleeper.Started());
    DWORD pid = GetProcessId(sleeper.Process());
    // The snapshot is a fixed list, so it has to be taken after the child has started.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // The size must be set before the first call; the value 8 further down shows that a wrong one
    // is refused.
    entry.dwSize = sizeof entry;
    bool found = false;
    bool sawSelf = false;
    // The loop does not stop at the child, because the end-of-list error checked afterwards
    // appears only once the entries run out.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            found = win::IsSameProgramName(entry.szExeFile, L"KERNEL_CHILD.exe");
            EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
            EXPECT_EQ(std::wstring(entry.szExeFile), L"kernel_child");
        }
        sawSelf = sawSelf || entry.th32ProcessID == GetCurrentProcessId();
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(found);
    EXPECT_TRUE(sawSelf);
    entry.dwSize = 8;
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    CloseHandle(snapshot);
    EXPECT_FALSE(win::IsSameProgramName(L"kernel_child2", L"kernel_child.exe"));
}

TEST(Process, NoZombieIsLeftAfterTheHandlesClose)
{
    DWORD pid = 0;
    {
        // Two ways to end are compared: this child is waited for before its handles close, while
        // the next one has its handles closed without a wait.
        Child quick({L"exit", L"0"});
        ASSERT_TRUE(quick.Started());
        pid = GetProcessId(quick.Process());
        EXPECT_EQ(quick.Join(), 0u);
    }
    STARTUPINFOW startup{};
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + kernel_test::ChildProgram() + L"\" exit 0";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    DWORD unwatched = info.dwProcessId;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess); // closed while it may still run: reaped in the background
    for (DWORD id : {pid, unwatched}) {
        bool zombie = true;
        // Up to 6000 tries with 10 ms pauses give the background reaping about a minute.
        for (int i = 0; i < 6000 && zombie; ++i) {
            std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
            std::string text;
            std::getline(stat, text);
            // The state letter follows the name in parentheses, as in "123 (kernel_child) Z".
            // Searching for the last ")" copes with names that contain one, and adding 2 skips it
            // and the space. An empty text means the process is gone, and testing that first keeps
            // substr from running on it.
            zombie = !text.empty() && text.substr(text.rfind(')') + 2, 1) == "Z";
            if (zombie)
                Sleep(10);
        }
        EXPECT_FALSE(zombie) << id;
    }
}

TEST(Process, MissingProgramsAndBadFoldersFail)
{
    STARTUPINFOW startup{};
    PROCESS_INFORMATION info{};
    std::wstring missing = L"/no/such/program.exe";
    EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The program is valid this time, so the error must come from the working folder and be told
    // apart from a missing file.
    std::wstring line = L"\"" + kernel_test::ChildProgram() + L"\" exit 0";
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, L"/no/such/folder", &startup,
                                &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}
