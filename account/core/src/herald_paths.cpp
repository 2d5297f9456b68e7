// Herald key, last run time, the agent's folders and the manifest text escaping.
#include "orvid/herald_paths.h"

#include "orvid/reg_storage.h"

#include "com/task_mem.h"
#include "win/known_folders.h"
#include "win/text.h"

#include <filesystem>
#include <system_error>

namespace orvID {

// Derives the registry key and the per-user folders of the Herald agent, and converts manifest
// text to and from an escaped form. The update folder is the data folder plus a subfolder, so it
// fails whenever the data folder cannot be resolved, and both write their out parameter only on
// success. An empty product path gives an empty key path, which a caller has to test for. The
// escaping pair covers the same six characters as decimal references, so what one writes the other
// restores.
std::wstring GetHeraldKeyPath(const std::wstring& productPath)
{
    return productPath.empty() ? std::wstring() : productPath + L"\\Herald2";
}

void WriteHeraldLastRunTime(const std::wstring& productPath, uint64_t time)
{
    if (time == 0 || productPath.empty())
        return;
    RegStorage().WriteQword(HKEY_CURRENT_USER, GetHeraldKeyPath(productPath), L"lrt", time, KEY_ALL_ACCESS);
}

bool GetHeraldDataFolder(std::wstring& out)
{
    PWSTR base = nullptr;
    // KF_FLAG_DONT_VERIFY yields the path even when the folder does not exist; existence is
    // checked only in GetHeraldUpdateFolder.
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &base);
    if (FAILED(hr) || !base) {
        // The buffer belongs to the caller on failure too, and CoTaskMemFree accepts null.
        CoTaskMemFree(base);
        return false;
    }
    std::wstring folder = base;
    CoTaskMemFree(base);
    if (folder.empty())
        return false;
    if (folder.back() != L'/' && folder.back() != L'\\')
        folder += L'/';
    out = folder + L"ORV Systems/orvIDHerald2/20";
    return true;
}

bool GetHeraldUpdateFolder(std::wstring& out)
{
    std::wstring data;
    if (!GetHeraldDataFolder(data))
        return false;
    std::wstring folder = data + L"/update";
    std::error_code error;
    // The error of the creation is not looked at: the is_directory test below decides, so an
    // existing folder succeeds and a plain file of that name fails.
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (!std::filesystem::is_directory(std::filesystem::path(folder), error))
        return false;
    out = folder;
    return true;
}

std::string CStringToUtf8(const std::wstring& text)
{
    std::wstring escaped;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': escaped += L"&#038;"; break;
        case L'<': escaped += L"&#060;"; break;
        case L'>': escaped += L"&#062;"; break;
        case L'"': escaped += L"&#034;"; break;
        case L'\'': escaped += L"&#039;"; break;
        case L' ': escaped += L"&#032;"; break;
        default: escaped += c;
        }
    }
    return win::ToUtf8(escaped);
}

void DecodeEscapedCharacters(std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == L'&' && i + 2 < text.size() && text[i + 1] == L'#') {
            size_t j = i + 2;
            long value = 0;
            // The distance limit admits at most ten digits; a longer run then meets a digit where
            // the semicolon must be and stays as plain text.
            while (j < text.size() && text[j] >= L'0' && text[j] <= L'9' && j - i < 12)
                value = value * 10 + (text[j++] - L'0');
            // Only the six codes that CStringToUtf8 writes are decoded, so "&#065;" stays as it
            // is. Output is not scanned again: "&#038;#060;" becomes the text "&#060;", not "<".
            if (j > i + 2 && j < text.size() && text[j] == L';' &&
                (value == 32 || value == 34 || value == 38 || value == 39 || value == 60 || value == 62)) {
                out += static_cast<wchar_t>(value);
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    text = out;
}

} // namespace orvID
