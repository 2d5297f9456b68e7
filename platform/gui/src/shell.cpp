// ShellExecuteW through the desktop's opener, started with an argument vector.
#include "gui/shellapi.h"
#include "win/text.h"

#include "gui/window.h"
#include "win/error.h"

#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Opens files, folders and addresses by starting another program. ShellExecuteW first reduces
// explorer-style requests to a plain target, then sends addresses to the opener, runs executable
// files directly and hands other existing paths to the opener. Each route ends in Start, which
// spawns the program with an argument vector, so no shell interprets the text. The opener's name
// is shared between threads and is read and written under one lock.
extern char** environ;

namespace gui {

namespace {

std::mutex& OpenerLock()
{
    static std::mutex lock;
    return lock;
}

// The caller must hold OpenerLock while using the reference.
std::string& Opener()
{
    static std::string opener = "xdg-open";
    return opener;
}

std::string Utf8(const std::wstring& text)
{
    return win::ToUtf8(text);
}

// "mailto:x" has its colon at 6 and passes; "C:\x" has it at 1 and is a path. A slash before the
// colon also rules an address out, so "/tmp/a:b" is a path.
bool IsAddress(const std::wstring& target)
{
    // "scheme:" with a scheme of two or more letters (one letter would be a drive).
    size_t colon = target.find(L':');
    if (colon == std::wstring::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i)
        if (!iswalnum(target[i]) && target[i] != L'+' && target[i] != L'-' && target[i] != L'.')
            return false;
    return true;
}

// Backslashes become slashes, and a relative path is joined to the directory if one is given:
// "docs\a.txt" in "/data" gives "/data/docs/a.txt". An absolute path ignores the directory.
std::string LocalPath(std::wstring path, LPCWSTR directory)
{
    for (auto& c : path)
        if (c == L'\\')
            c = L'/';
    if (!path.empty() && path[0] != L'/' && directory && *directory) {
        std::wstring dir = directory;
        for (auto& c : dir)
            if (c == L'\\')
                c = L'/';
        if (dir.back() != L'/')
            dir += L'/';
        path = dir + path;
    }
    return Utf8(path);
}

// Splits parameters the way a Windows command line does: blanks separate, double quotes group.
std::vector<std::string> SplitParameters(LPCWSTR parameters)
{
    std::vector<std::string> out;
    if (!parameters)
        return out;
    std::wstring current;
    // any records that a quote was seen, so that "" yields an empty argument instead of vanishing.
    // For example, a "b c" "" gives three arguments: a, b c and an empty one.
    bool quoted = false, any = false;
    for (const wchar_t* p = parameters; *p; ++p) {
        if (*p == L'"') {
            quoted = !quoted;
            any = true;
        } else if ((*p == L' ' || *p == L'\t') && !quoted) {
            if (any || !current.empty())
                out.push_back(Utf8(current));
            current.clear();
            any = false;
        } else {
            current += *p;
        }
    }
    // The last argument has no blank after it to end it. An unclosed quote simply runs to the end
    // of the text.
    if (any || !current.empty())
        out.push_back(Utf8(current));
    return out;
}

// Starts the program without waiting; a thread of its own reaps it. It gets no descriptor of
// ours: standard input, output and error are /dev/null (a pipe we were started with must not
// stay open for as long as a browser or agent runs), everything else is closed.
bool Start(const std::vector<std::string>& args, const std::string& directory)
{
    // argv points into the strings of args, which therefore must stay unchanged until the spawn
    // call has returned.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added, so this comes after the three opens and
    // closes what lies above them.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    // The p variant searches PATH for a name without a slash, which is how a bare opener name is
    // found. Errors come back as the return value.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // Without a wait the finished child would remain a zombie. The thread is detached and holds
    // its own copy of pid, so it can outlive this call; the loop retries when a signal interrupts
    // the wait.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// The Windows convention returns a number in the handle type: values above 32 mean success, the
// SE_ERR codes lie below.
HINSTANCE Result(int code)
{
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code));
}

} // namespace

// An empty name restores the default. The change affects later calls, as ShellExecuteW takes a
// copy of the name.
void SetShellOpener(const std::string& program)
{
    std::lock_guard guard(OpenerLock());
    Opener() = program.empty() ? "xdg-open" : program;
}

} // namespace gui

using namespace gui;

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int)
{
    std::wstring v = verb ? verb : L"open";
    if (v != L"open" && v != L"explore") {
        SetLastError(1155L); // ERROR_NO_ASSOCIATION
        return Result(SE_ERR_NOASSOC);
    }
    std::wstring target = file ? file : L"";
    std::wstring params = parameters ? parameters : L"";
    // explorer /select,<path>: the folder that holds <path>.
    bool explorer = target == L"explorer" || target == L"explorer.exe";
    if ((explorer || v == L"explore") && params.rfind(L"/select,", 0) == 0) {
        // Skips the eight characters of "/select,". With "C:\data\a.txt" after it, the quotes are
        // stripped and the target becomes C:\data; a bare file name gives the current folder.
        target = params.substr(8);
        if (target.size() >= 2 && target.front() == L'"' && target.back() == L'"')
            target = target.substr(1, target.size() - 2);
        size_t slash = target.find_last_of(L"/\\");
        target = slash == std::wstring::npos ? L"." : target.substr(0, slash);
        params.clear();
    } else if (explorer && !params.empty()) {
        target = params;
        params.clear();
    }
    if (target.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return Result(SE_ERR_FNF);
    }
    std::string opener;
    {
        // The name is copied so that the lock is released before a process is started.
        std::lock_guard guard(OpenerLock());
        opener = Opener();
    }
    std::string dir = directory && *directory ? LocalPath(directory, nullptr) : std::string();
    // Addresses must be sorted out before the path check, where stat would report them as missing
    // files.
    if (IsAddress(target))
        return Start({opener, Utf8(target)}, dir) ? Result(42) : Result(SE_ERR_NOASSOC);
    std::string path = LocalPath(target, directory);
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return Result(SE_ERR_FNF);
    }
    // The regular-file test is needed because access with X_OK also succeeds for folders that may
    // be entered. With the verb explore, even a program goes to the opener.
    if (v == L"open" && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
        std::vector<std::string> args{path};
        for (std::string& a : SplitParameters(params.c_str()))
            args.push_back(std::move(a));
        return Start(args, dir) ? Result(42) : Result(SE_ERR_ACCESSDENIED);
    }
    return Start({opener, path}, dir) ? Result(42) : Result(SE_ERR_NOASSOC);
}
