// Known folders from the XDG environment.
#include "win/known_folders.h"

#include "home_folder.h"

#include "win/error.h"
#include "win/path.h"
#include "win/program_folder.h"
#include "win/text.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

std::filesystem::path Home() { return win::HomeFolder(); }

// An absolute XDG variable, or the default below the home folder.
std::filesystem::path FromEnvironment(const char* variable, const char* underHome)
{
    // A relative or empty value counts as unset, so the result does not depend on the current
    // directory.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    return Home() / underHome;
}

// The value of `variable` in the user's user-dirs.dirs: lines NAME="$HOME/sub" or
// NAME="/absolute", '\' quoting the next character, '#' starting a comment. The last line
// naming the variable counts; a value of another form is ignored, as the desktop's own
// readers ignore it.
std::optional<std::filesystem::path> FromUserDirs(const char* variable)
{
    // If the file cannot be opened, the first getline fails and the result is nullopt, which sends
    // UserFolder to its default.
    std::ifstream in(FromEnvironment("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    const std::string name = variable;
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(" \t");
        // This compares only a prefix; the test for "=" below then rejects longer names that begin
        // with the same letters.
        if (at == std::string::npos || line.compare(at, name.size(), name) != 0)
            continue;
        at = line.find_first_not_of(" \t", at + name.size());
        if (at == std::string::npos || line[at] != '=')
            continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line[at] != '"')
            continue;
        std::string value;
        bool closed = false;
        for (size_t i = at + 1; i < line.size(); ++i) {
            // The escaped character is taken here, before the quote test, so \" adds a quote to
            // the value instead of ending it.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        // A line without its closing quote is skipped and leaves an earlier match in place.
        if (!closed)
            continue;
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            // Cuts off the five characters of "$HOME". The slashes must go as well, because
            // joining a path with an absolute one drops the left side: Home() / "/Music" would be
            // just "/Music".
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/')
                rest.erase(rest.begin());
            found = rest.empty() ? Home() : Home() / rest;
        } else if (!value.empty() && value.front() == '/') {
            found = std::filesystem::path(value);
        }
    }
    return found;
}

// A user folder: the environment's absolute path, else the user's user-dirs.dirs, else the
// default below the home folder.
std::filesystem::path UserFolder(const char* variable, const char* underHome)
{
    // The order matters: the environment overrides the user's file, and the file is not even
    // opened when the variable holds an absolute path.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    if (std::optional<std::filesystem::path> listed = FromUserDirs(variable))
        return *listed;
    return Home() / underHome;
}

std::optional<std::filesystem::path> FolderFor(int csidl)
{
    // The flag bits, such as CSIDL_FLAG_CREATE, share the int with the folder number and would
    // make the cases miss. Locate's caller reads the create flag separately.
    switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_APPDATA: return FromEnvironment("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA: return FromEnvironment("XDG_DATA_HOME", ".local/share");
    // The shared data folder lies inside the user's own data folder, so it is per user here.
    case CSIDL_COMMON_APPDATA: return FromEnvironment("XDG_DATA_HOME", ".local/share") / "ProgramData";
    case CSIDL_PERSONAL: return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYVIDEO: return UserFolder("XDG_VIDEOS_DIR", "Videos");
    case CSIDL_MYMUSIC: return UserFolder("XDG_MUSIC_DIR", "Music");
    case CSIDL_MYPICTURES: return UserFolder("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserFolder("XDG_DESKTOP_DIR", "Desktop");
    // The folder that contains the program's own folder.
    case CSIDL_PROGRAM_FILES: return win::ProgramFolder().parent_path();
    default: return std::nullopt;
    }
}

// Translates an id to the CSIDL that FolderFor understands, so both APIs give the same paths. An
// id outside the table gives nullopt.
std::optional<int> CsidlFor(const KNOWNFOLDERID& id)
{
    struct Pair {
        const KNOWNFOLDERID* id;
        int csidl;
    };
    static const Pair kPairs[] = {
        {&FOLDERID_RoamingAppData, CSIDL_APPDATA}, {&FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
        {&FOLDERID_Documents, CSIDL_PERSONAL},     {&FOLDERID_Videos, CSIDL_MYVIDEO},
        {&FOLDERID_Music, CSIDL_MYMUSIC},          {&FOLDERID_Pictures, CSIDL_MYPICTURES},
        {&FOLDERID_Desktop, CSIDL_DESKTOPDIRECTORY}, {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA},
        {&FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES},
    };
    for (const Pair& pair : kPairs) {
        // The table holds addresses, but the ids are compared by value, so a caller's own copy of
        // an id matches too.
        if (*pair.id == id)
            return pair.csidl;
    }
    return std::nullopt;
}

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// does not.
bool IsFolder(const std::filesystem::path& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder's path, created when asked; S_OK or the failure.
HRESULT Locate(int csidl, bool create, std::wstring* path)
{
    std::optional<std::filesystem::path> folder = FolderFor(csidl);
    if (!folder)
        return E_INVALIDARG;
    if (!IsFolder(*folder)) {
        if (!create)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::error_code ec;
        // Creates missing parents too, so a fresh home without .local still gets .local/share.
        std::filesystem::create_directories(*folder, ec);
        if (ec)
            return HRESULT_FROM_WIN32(win::ErrorFromErrno(ec.value()));
    }
    *path = win::WidePath(folder->lexically_normal());
    // lexically_normal keeps a slash at the end, so "/data/" would come back as such; this makes
    // it "/data". The size test leaves the root "/" alone.
    while (path->size() > 1 && path->back() == L'/')
        path->pop_back();
    return S_OK;
}

} // namespace

HRESULT SHGetFolderPathW(HWND /*owner*/, int folder, HANDLE /*token*/, DWORD /*flags*/, LPWSTR path)
{
    if (!path)
        return E_INVALIDARG;
    // Set before any lookup, so a failure leaves the caller with an empty string rather than old
    // buffer contents.
    path[0] = L'\0';
    std::wstring found;
    HRESULT result = Locate(folder, (folder & CSIDL_FLAG_CREATE) != 0, &found);
    if (FAILED(result))
        return result;
    // The terminating NUL needs a place as well: with MAX_PATH at 260, the longest path that fits
    // has 259 characters.
    if (found.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    win::CopyToBuffer(found, path, MAX_PATH);
    return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create)
{
    // create is turned into the flag that SHGetFolderPathW tests, and a flag already present in
    // folder still counts. The specific error is reduced to FALSE.
    return SUCCEEDED(SHGetFolderPathW(owner, folder | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path));
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE /*token*/, PWSTR* path)
{
    if (!path)
        return E_INVALIDARG;
    *path = nullptr;
    // *path is already null here, so it stays null on each failure below; on success the caller
    // owns the block.
    std::optional<int> csidl = CsidlFor(id);
    if (!csidl)
        return E_INVALIDARG;
    std::wstring found;
    HRESULT result = Locate(*csidl, (flags & KF_FLAG_CREATE) != 0, &found);
    if (FAILED(result))
        return result;
    // The COM area's task allocator is the C heap: CoTaskMemFree frees this.
    auto* copy = static_cast<PWSTR>(std::malloc((found.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    // The size passed here counts characters with the NUL, while malloc above needed bytes.
    win::CopyToBuffer(found, copy, static_cast<DWORD>(found.size() + 1));
    *path = copy;
    return S_OK;
}

// The result is itself a Win32 error code, with ERROR_SUCCESS for a folder made by this call;
// missing parents are created along the way.
int SHCreateDirectoryExW(HWND /*owner*/, LPCWSTR path, const SECURITY_ATTRIBUTES* /*security*/)
{
    if (!path || !*path)
        return ERROR_BAD_PATHNAME;
    std::filesystem::path folder = win::ResolvePath(path);
    struct stat st{};
    // An existing path is reported here because create_directories does not treat an existing
    // folder as an error.
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // ENOTDIR arises when a parent in the path is a file; it and ENOENT are reported as a path
    // that was not found, other errors through the general mapping.
    if (ec)
        return ec.value() == ENOTDIR || ec.value() == ENOENT ? ERROR_PATH_NOT_FOUND
                                                             : static_cast<int>(win::ErrorFromErrno(ec.value()));
    return ERROR_SUCCESS;
}
