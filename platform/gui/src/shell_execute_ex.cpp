// ShellExecuteExW for executables: a direct start whose process handle the caller can wait on.
#include "gui/shellapi.h"

#include "win/command_line.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/process.h"
#include "win/text.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

HINSTANCE Code(int code) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code)); }

// Strips one pair of surrounding quotes; a single quote character is left alone because of the
// length check.
std::wstring Unquoted(std::wstring file)
{
    if (file.size() >= 2 && file.front() == L'"' && file.back() == L'"')
        return file.substr(1, file.size() - 2);
    return file;
}

// The slashes are converted in a local copy for the file checks; the caller's path stays as it
// was. A relative path is tested against the current directory of this process.
bool IsExecutableFile(const std::wstring& path)
{
    std::string local = win::ToUtf8(path);
    for (char& c : local)
        if (c == '\\')
            c = '/';
    struct stat st{};
    return stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(local.c_str(), X_OK) == 0;
}

} // namespace

// Starts executables only, without falling back to an opener for documents or addresses. After the
// size check, each outcome is also reported in hInstApp.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info)
{
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first so that the failure returns below leave no stale handle for the caller to wait
    // on.
    info->hProcess = nullptr;
    std::wstring verb = info->lpVerb ? info->lpVerb : L"open";
    if (verb != L"open") {
        info->hInstApp = Code(SE_ERR_NOASSOC);
        SetLastError(1155L); // ERROR_NO_ASSOCIATION
        return FALSE;
    }
    std::wstring file = Unquoted(info->lpFile ? info->lpFile : L"");
    if (file.empty() || !IsExecutableFile(file)) {
        info->hInstApp = Code(SE_ERR_FNF);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The parameters split as the program's own command line would be (after a program name).
    std::vector<std::wstring> arguments{file};
    if (info->lpParameters && *info->lpParameters) {
        // The splitter expects a program name in front, so a dummy "x" is added and then skipped
        // by begin() + 1: the parameters a "b c" give x, a, b c, of which a and b c are kept.
        std::vector<std::wstring> split = win::SplitCommandLine(std::wstring(L"x ") + info->lpParameters);
        arguments.insert(arguments.end(), split.begin() + 1, split.end());
    }
    // Joined again into one string, now with the program first. It has to be a modifiable buffer,
    // since CreateProcessW takes a non-const command line.
    std::wstring commandLine = win::JoinCommandLine(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Detached: what the shell starts gets none of our descriptors, standard ones included.
    if (!CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        info->lpDirectory, &startup, &process)) {
        info->hInstApp = Code(SE_ERR_ACCESSDENIED);
        return FALSE;
    }
    // The thread handle is not passed on, so it is closed on every success.
    CloseHandle(process.hThread);
    // With this flag the caller owns the process handle and must close it; otherwise it is closed
    // here, which does not end the process.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = process.hProcess;
    else
        CloseHandle(process.hProcess);
    info->hInstApp = Code(42);
    return TRUE;
}
