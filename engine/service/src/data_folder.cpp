// The per-user data folder and the conversion log names.
#include "service/data_folder.h"

#include "win/known_folders.h"
#include "win/text.h"

#include <string>

namespace {

// The limit counts UTF-8 bytes, not wide characters, so accented or Asian names reach it sooner.
constexpr size_t kMaxFileNameBytes = 255;

std::wstring Dashed(std::wstring_view text)
{
    std::wstring result(text);
    for (wchar_t& ch : result) {
        if (ch == L'\\' || ch == L'/' || ch == L':')
            ch = L'-';
    }
    return result;
}

// A path without a separator is returned whole; one that ends in a separator gives an empty name.
std::wstring_view FileNameOf(std::wstring_view path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

} // namespace

CString UserDataFolder()
{
    wchar_t roaming[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, roaming) != S_OK)
        return CString();
    CString folder(roaming);
    folder += L"/ORV Systems/Lumora Video Converter 5";
    SHCreateDirectoryExW(nullptr, folder, nullptr);
    return folder;
}

CString ServiceLogFolder()
{
    CString folder = UserDataFolder();
    if (folder.IsEmpty())
        return folder;
    return folder + L"/Log";
}

CString ConversionLogFileName(const CString& input, const CString& output)
{
    // For example, C:\a\b.avi converted to D:/out/b.mp4 gives C--a-b.avi--b.mp4.txt.
    std::wstring name = Dashed(input.View()) + L"--" + Dashed(FileNameOf(output.View())) + L".txt";
    // Characters go from the front one at a time, so the drive and outer folders are lost first
    // and the output name with its extension last.
    while (win::ToUtf8(name).size() > kMaxFileNameBytes)
        name.erase(0, 1);
    return CString(name.c_str());
}
