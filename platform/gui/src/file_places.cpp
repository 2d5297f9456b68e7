#include "file_places.h"

#include "com/task_mem.h"
#include "win/known_folders.h"
#include "win/path.h"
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
    if (path)
        CoTaskMemFree(path);
    return out;
}

} // namespace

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
        std::string point = Unescape(mountPoint);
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
