/*
 * Runs real programs through ShellExecuteExW and checks what it hands back. Info builds a request
 * that asks for the process handle and for no error windows. One test waits on that handle and
 * reads the exit code; the other expects a refusal with SE_ERR_FNF and no handle.
 */
#include "gui/shellapi.h"
#include "gui/styles.h"

#include "win/handle.h"
#include "win/process.h"
#include "win/wait.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SHELLEXECUTEINFOW Info(const wchar_t* file, const wchar_t* parameters)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_UNICODE;
    info.lpVerb = L"open";
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    return info;
}

} // namespace

TEST(ShellExecuteEx, StartsAQuotedExecutableWithItsArgumentsAndHandsBackTheProcess)
{
    // The quoted parameter is one argument: the exit code proves how it was split.
    SHELLEXECUTEINFOW info = Info(L"\"/bin/sh\"", L"-c \"exit $#\" sh a \"b c\"");
    // With sh -c, the word after the command becomes $0, so $# counts only a and "b c" and gives
    // 2. Splitting the quoted part would give 3.
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 2u);
    CloseHandle(info.hProcess);
}

TEST(ShellExecuteEx, RefusesWhatIsNoExecutable)
{
    // Existing is not enough: /etc is a directory, and the status file has no execute permission.
    for (const wchar_t* file : {L"/no/such/program", L"/etc", L"/proc/self/status", L""}) {
        SHELLEXECUTEINFOW info = Info(file, nullptr);
        EXPECT_FALSE(ShellExecuteExW(&info)) << file;
        EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_FNF) << file;
        EXPECT_EQ(info.hProcess, nullptr);
    }
}
