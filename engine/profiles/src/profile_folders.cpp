// The profile library's folders.
#include "profile_folders.h"

#include "win/file.h"
#include "win/file_ops.h"
#include "win/known_folders.h"
#include "win/folder.h"
#include "win/path.h"
#include "win/program_folder.h"


namespace profiles_detail {

CString RoamingAppDataFolder()
{
    // Created by the shell when missing.
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return CString();
    return CString(path);
}

// Each level brings its own leading backslash. The folders are made from the outside in, because
// CreateDirectoryW creates one level at a time. A failed creation is not reported; the path is
// returned regardless.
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
    // The colon is refused as well as both slashes: "UserDefined.xml" passes, "C:x.xml" does not.
    return name.FindOneOf(L"\\/:") < 0;
}

} // namespace profiles_detail
