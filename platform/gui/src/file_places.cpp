/*
 * Works out where a file dialog opens and which places it lists, from the registry, the known
 * folders, HOME and the mount table. FileDialogStartFolder reads the value that
 * RememberChosenFolder writes; both use the same key and a value name taken from the program's
 * file name, so the two must change together. FilePlaces offers its candidates in display order
 * and passes the text of /proc/self/mounts to UserVolumes, which parses text and leaves the check
 * that a folder exists to its caller.
 */
#include "file_places.h"

#include "com/task_mem.h"
#include "win/known_folders.h"
#include "win/path.h"
#include "win/program_folder.h"
#include "win/registry.h"
#include "win/text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace gui {

namespace {

// "\040" and friends: how the mount table writes spaces, tabs and backslashes.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A first digit of 0 to 3 keeps the value within one byte, and a backslash with fewer than
        // three characters after it is copied as it stands. `\040` gives (0 << 6) | (4 << 3) | 0 =
        // 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring out;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK && path)
        out = path;
    // Outside the success test, so a buffer is freed whichever way the call went.
    if (path)
        CoTaskMemFree(path);
    return out;
}

// One value a program, named after its executable, as Windows keeps the last folder per program.
constexpr wchar_t kLastFolderKey[] = L"Software\\Orv\\Platform\\FileDialog\\LastFolder";

std::wstring ProgramValueName()
{
    return win::WidePath(win::ProgramFile().filename());
}

// The error_code overload keeps an unreadable or vanished path from throwing; it counts as no
// folder.
bool IsFolder(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

} // namespace

fs::path FileDialogStartFolder()
{
    std::vector<BYTE> last(16384);
    DWORD size = static_cast<DWORD>(last.size());
    // A value too long for the buffer makes the call fail, and the search goes on with Videos as
    // if nothing had been stored.
    if (RegGetValueW(HKEY_CURRENT_USER, kLastFolderKey, ProgramValueName().c_str(), RRF_RT_REG_SZ, nullptr,
                     last.data(), &size) == ERROR_SUCCESS) {
        fs::path folder = win::ResolvePath(win::RegStringFromBytes(last.data(), size));
        // The remembered folder may have been deleted or unmounted since it was stored.
        if (IsFolder(folder))
            return folder;
    }
    fs::path videos = win::ResolvePath(KnownFolder(FOLDERID_Videos));
    if (IsFolder(videos))
        return videos;
    const char* home = std::getenv("HOME");
    if (home && IsFolder(fs::path(home)))
        return fs::path(home);
    return fs::path("/");
}

void RememberChosenFolder(const fs::path& folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kLastFolderKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    std::vector<BYTE> bytes = win::RegStringBytes(win::WidePath(folder));
    RegSetValueExW(key, ProgramValueName().c_str(), 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

std::vector<fs::path> UserVolumes(const std::string& mountTable)
{
    std::vector<fs::path> out;
    std::istringstream lines(mountTable);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint;
        if (!(fields >> device >> mountPoint))
            continue;
        // Unescaped after the split, because a decoded space would end the field early:
        // `/media/My\040Disk` has to pass through `>>` as one word.
        std::string point = Unescape(mountPoint);
        // The closing slash keeps `/mediaserver` from matching, and the length test drops a bare
        // `/media/`.
        for (const char* root : {"/media/", "/mnt/", "/run/media/"})
            if (point.rfind(root, 0) == 0 && point.size() > std::string(root).size()) {
                out.emplace_back(point);
                break;
            }
    }
    return out;
}

std::vector<Place> FilePlaces()
{
    std::vector<Place> places;
    auto add = [&](const std::wstring& label, const fs::path& path) {
        std::error_code ec;
        if (path.empty() || !fs::is_directory(path, ec))
            return;
        // Compares the folders themselves and not their spelling, so a symbolic link to a listed
        // folder is dropped too. The first one added keeps its label, which makes the order of the
        // calls below matter: a Videos folder that is the home folder shows as Home.
        for (const Place& p : places)
            if (fs::equivalent(p.path, path, ec))
                return;
        places.push_back(Place{label, path});
    };
    if (const char* home = std::getenv("HOME"))
        add(L"Home", fs::path(home));
    add(L"Documents", win::ResolvePath(KnownFolder(FOLDERID_Documents)));
    add(L"Videos", win::ResolvePath(KnownFolder(FOLDERID_Videos)));
    std::ifstream mounts("/proc/self/mounts");
    std::stringstream table;
    table << mounts.rdbuf();
    for (const fs::path& volume : UserVolumes(table.str()))
        add(win::WidePath(volume.filename()), volume);
    add(L"File system", fs::path("/"));
    return places;
}

} // namespace gui
