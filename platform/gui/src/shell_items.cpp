// Item lists of paths, and the file manager's "show items" call with the folder as fallback.
#include "gui/shell_items.h"

#include "item_list.h"

#include "gui/shellapi.h"
#include "gui/winuser.h"
#include "win/error.h"
#include "win/hresult.h"
#include "win/path.h"
#include "win/text.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Turns names of existing paths into item lists, and asks the desktop's file manager over D-Bus to
// show given items. SHOpenFolderAndSelectItems reads the paths back out of the lists, encodes them
// as file URIs and passes them to a command-line program through RunAndWait. If no items were
// given or that program fails, the folder itself is opened through ShellExecuteW. The program's
// name is shared state, read and changed under CallerLock.
extern char** environ;

namespace gui {

namespace {

std::mutex& CallerLock()
{
    static std::mutex lock;
    return lock;
}

std::string& Caller()
{
    static std::string caller = "dbus-send";
    return caller;
}

// Percent-encodes the UTF-8 bytes outside letters, digits and "/-_.~": a space becomes %20, and
// U+00E9 (bytes C3 A9) becomes %C3%A9. A comma becomes %2C, which matters because the caller joins
// several URIs with commas.
std::string FileUri(const std::wstring& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : win::ToUtf8(path)) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Runs the program and waits up to 10 s: true when it ended with 0, or still runs then
// (a slow file manager is left to finish).
bool RunAndWait(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must stay unchanged until the spawn has
    // returned.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        // WNOHANG gives 0 while the child still runs, so the loop polls about every 10 ms.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Without an exit status to read, the call counts as failed and the caller falls back to
        // opening the folder.
        if (done < 0 && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child still has to be waited for once it ends, or it would stay behind as a zombie; the
    // detached thread does that without holding up the caller.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

void SetFileManagerCaller(const std::string& program)
{
    std::lock_guard guard(CallerLock());
    Caller() = program.empty() ? "dbus-send" : program;
}

} // namespace gui

HRESULT SHParseDisplayName(LPCWSTR name, IBindCtx*, PIDLIST_ABSOLUTE* list, SFGAOF, SFGAOF* attributes)
{
    if (attributes)
        *attributes = 0;
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    if (!name || !*name)
        return E_INVALIDARG;
    std::error_code error;
    const std::filesystem::path path = win::ResolvePath(name);
    // The overload with an error code does not throw; a path that cannot be examined is reported
    // as not found.
    if (!std::filesystem::exists(path, error))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *list = gui::MakeItemList(path.wstring());
    return *list ? S_OK : E_OUTOFMEMORY;
}

void ILFree(LPITEMIDLIST list) { CoTaskMemFree(list); }

HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY items, DWORD)
{
    std::wstring folderPath;
    if (!gui::ItemListPath(folder, folderPath))
        return E_INVALIDARG;
    std::vector<std::wstring> paths;
    // A null array counts as no items and leads to the folder fallback, but one unreadable item
    // fails the whole call.
    for (UINT i = 0; i < count && items; ++i) {
        std::wstring path;
        if (!gui::ItemListPath(items[i], path))
            return E_INVALIDARG;
        paths.push_back(path);
    }
    if (!paths.empty()) {
        std::string caller;
        {
            // The name is copied so that the lock is not held during the wait, which can take 10
            // s.
            std::lock_guard guard(gui::CallerLock());
            caller = gui::Caller();
        }
        std::string uris = "array:string:";
        for (size_t i = 0; i < paths.size(); ++i)
            uris += (i ? "," : "") + gui::FileUri(paths[i]);
        if (gui::RunAndWait({caller, "--session", "--print-reply", "--reply-timeout=5000",
                             "--dest=org.freedesktop.FileManager1", "--type=method_call",
                             "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems", uris,
                             "string:"}))
            return S_OK;
    }
    // The returned handle is really a status code: values above 32 mean success.
    HINSTANCE result = ShellExecuteW(nullptr, L"open", folderPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32 ? S_OK : E_FAIL;
}
