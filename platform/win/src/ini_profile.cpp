// The private-profile calls over ini::Document, with locked atomic writes.
#include "win/ini_profile.h"

#include "atomic_file.h"
#include "ini_document.h"
#include "ini_read_cache.h"
#include "win/error.h"
#include "win/path.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <functional>

namespace {

using win::ini::Document;

// The document in the file; false (last error set) when it cannot be read.
bool Load(const std::filesystem::path& path, Document* doc)
{
    std::string bytes;
    if (!win::ReadWholeFile(path, &bytes)) {
        win::SetLastErrorFromErrno(errno);
        return false;
    }
    *doc = Document::Decode(bytes);
    return true;
}

// Copies one string with the value rule: cut to size-1, return the count copied.
DWORD CopyValue(std::wstring_view text, LPWSTR buffer, DWORD size)
{
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0)
        return 0;
    size_t count = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = L'\0';
    return static_cast<DWORD>(count);
}

// Copies a double-NUL-terminated list with the list rule: size-2 when cut. Section names
// count as cut unless both terminators fit after the last name (a buffer that holds the
// list and one NUL gives size-2, as on Windows). A file that could not be read gives one
// NUL, an empty list of a read file two.
DWORD CopyList(const std::vector<std::wstring>& items, LPWSTR buffer, DWORD size, bool loaded = true,
               bool sectionNames = false)
{
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0)
        return 0;
    std::wstring joined;
    for (const std::wstring& item : items) {
        joined += item;
        joined += L'\0';
    }
    const size_t room = sectionNames && !joined.empty() ? joined.size() + 2 : joined.size() + 1;
    if (room <= size) {
        std::copy(joined.begin(), joined.end(), buffer);
        buffer[joined.size()] = L'\0';
        if (joined.empty() && size > 1 && loaded)
            buffer[1] = L'\0';
        return static_cast<DWORD>(joined.size());
    }
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    std::copy_n(joined.begin(), size - 2, buffer);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

// A default loses the spaces at its end (only spaces, and only there), as on Windows.
std::wstring TrimmedDefault(LPCWSTR value)
{
    std::wstring text = value ? value : L"";
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text;
}

std::wstring Given(LPCWSTR name) { return std::wstring(win::ini::GivenName(name)); }

// Runs `edit` on the current file under the folder lock and writes the result back.
BOOL Edit(LPCWSTR fileName, const std::function<bool(Document&)>& edit)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!*fileName) {
        SetLastError(ERROR_ACCESS_DENIED); // as Windows: no file to open for writing
        return FALSE;
    }
    std::filesystem::path path = win::ResolvePath(fileName);
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        // Replace the file the link points at, not the link itself.
        std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            path = target;
    }
    std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    if (!std::filesystem::is_directory(folder, ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    win::FileLock lock(folder);
    if (!lock.Ok()) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    win::RemoveStaleTemporaries(path);
    Document doc = Document::Empty();
    bool existed = std::filesystem::exists(path, ec);
    if (existed && !Load(path, &doc))
        return FALSE;
    // Nothing to change; a delete in a file that did not exist still leaves it, empty.
    if (!edit(doc) && existed)
        return TRUE;
    if (!win::ReplaceFileAtomically(path, doc.Encode())) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

std::vector<std::wstring> SplitDoubleNul(LPCWSTR list)
{
    std::vector<std::wstring> items;
    for (const wchar_t* p = list; p && *p; p += std::wcslen(p) + 1)
        items.emplace_back(p);
    return items;
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPWSTR returnedString,
                               DWORD size, LPCWSTR fileName)
{
    if (!fileName)
        SetLastError(ERROR_FILE_NOT_FOUND);
    const std::shared_ptr<const Document> file =
        fileName && *fileName ? win::ini::ReadDocument(win::ResolvePath(fileName)) : nullptr;
    const bool loaded = file != nullptr;
    static const Document kEmpty = Document::Empty();
    const Document& doc = loaded ? *file : kEmpty;
    if (!appName) {
        if (loaded)
            SetLastError(ERROR_SUCCESS);
        return CopyList(loaded ? doc.SectionNames() : std::vector<std::wstring>{}, returnedString, size, loaded,
                        true);
    }
    auto range = loaded ? doc.FindSection(Given(appName)) : std::nullopt;
    if (!keyName) {
        std::vector<std::wstring> keys;
        if (range) {
            for (const win::ini::Line& line : doc.Entries(*range))
                keys.push_back(line.name);
        }
        if (loaded)
            SetLastError(ERROR_SUCCESS);
        return CopyList(keys, returnedString, size, loaded);
    }
    const std::wstring key = Given(keyName);
    if (range) {
        for (const win::ini::Line& line : doc.Entries(*range)) {
            if (win::EqualsNoCase(line.name, key)) {
                SetLastError(ERROR_SUCCESS);
                return CopyValue(line.value, returnedString, size);
            }
        }
    }
    if (loaded)
        SetLastError(ERROR_FILE_NOT_FOUND); // as Windows: the key was not found
    return CopyValue(TrimmedDefault(defaultValue), returnedString, size);
}

UINT GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName)
{
    if (!appName || !keyName)
        return static_cast<UINT>(defaultValue);
    // An empty or missing value gives the default, as on Windows.
    WCHAR value[64];
    if (GetPrivateProfileStringW(appName, keyName, L"", value, 64, fileName) == 0)
        return static_cast<UINT>(defaultValue);
    const wchar_t* p = value;
    bool negative = false;
    if (*p == L'-' || *p == L'+')
        negative = *p++ == L'-';
    uint32_t number = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p)
        number = number * 10 + static_cast<uint32_t>(*p - L'0');
    return negative ? 0u - number : number;
}

DWORD GetPrivateProfileSectionW(LPCWSTR appName, LPWSTR returnedString, DWORD size, LPCWSTR fileName)
{
    std::vector<std::wstring> lines;
    if (!appName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return CopyList(lines, returnedString, size);
    }
    if (!fileName) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return CopyList(lines, returnedString, size, false);
    }
    const std::shared_ptr<const Document> doc = *fileName ? win::ini::ReadDocument(win::ResolvePath(fileName)) : nullptr;
    if (doc) {
        SetLastError(ERROR_SUCCESS);
        if (auto range = doc->FindSection(Given(appName))) {
            // A line without "=" comes back as it stands.
            for (const win::ini::Line& line : doc->Entries(*range, true))
                lines.push_back(line.kind == win::ini::LineKind::Text ? line.name : line.name + L"=" + line.value);
        }
    }
    return CopyList(lines, returnedString, size, doc != nullptr);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR returnBuffer, DWORD size, LPCWSTR fileName)
{
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, returnBuffer, size, fileName);
}

BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR string, LPCWSTR fileName)
{
    if (!appName) {
        if (!keyName && !string)
            return TRUE; // "flush the cache": reads always see the file as it is
        SetLastError(ERROR_FILE_NOT_FOUND); // as Windows
        return FALSE;
    }
    const std::wstring section = Given(appName);
    const std::wstring key = keyName ? Given(keyName) : std::wstring();
    const BOOL written = Edit(fileName, [&](Document& doc) {
        if (!keyName)
            return doc.DeleteSection(section);
        if (!string)
            return doc.DeleteKey(section, key);
        doc.SetValue(section, key, string);
        return true;
    });
    if (written)
        SetLastError(ERROR_SUCCESS);
    return written;
}

BOOL WritePrivateProfileSectionW(LPCWSTR appName, LPCWSTR string, LPCWSTR fileName)
{
    if (!appName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring section = Given(appName);
    const BOOL written = Edit(fileName, [&](Document& doc) {
        if (!string)
            return doc.DeleteSection(section);
        doc.ReplaceSection(section, SplitDoubleNul(string));
        return true;
    });
    if (written)
        SetLastError(ERROR_SUCCESS);
    return written;
}
