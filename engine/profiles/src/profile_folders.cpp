// The profile library's folders.
#include "profile_folders.h"

#include "win/file.h"
#include "win/file_ops.h"
#include "win/folder.h"
#include "win/path.h"
#include "win/program_folder.h"

#include <cstdlib>
#include <filesystem>

namespace profiles_detail {

CString RoamingAppDataFolder()
{
    // Roaming application data is $XDG_CONFIG_HOME (default ~/.config) on this system.
    std::filesystem::path folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::filesystem::path(home) / ".config";
    else
        folder = "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return CString(win::WidePath(folder).c_str());
}

CString EnsureSubFolders(const CString& base, std::initializer_list<const wchar_t*> levels)
{
    CString folder = base;
    for (const wchar_t* level : levels) {
        folder += level;
        if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryW(folder, nullptr);
    }
    folder += L"\\";
    return folder;
}

CString BuildProgramProfileFolder()
{
    CString folder(win::WidePath(win::ProgramFolder()).c_str());
    folder += L"\\Profiles\\";
    return folder;
}

bool IsPlainFileName(const CString& name)
{
    if (name.IsEmpty() || name == L"." || name == L"..")
        return false;
    return name.FindOneOf(L"\\/:") < 0;
}

} // namespace profiles_detail
