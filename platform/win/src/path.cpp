// Windows path spelling onto POSIX paths, with case-insensitive resolution.
#include "win/path.h"

#include "win/char_case.h"

#include "drive_table.h"
#include "win/text.h"

#include <algorithm>
#include <cwctype>
#include <locale.h>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace win {
namespace {

// Turns Windows paths into POSIX ones and finds the files they mean although the file system is
// case-sensitive. NormalizeSeparators handles slashes, device prefixes and drive letters on the
// text alone; ResolvePath then walks the result through the folders, matching names with
// EqualsNoCase where the exact spelling is missing. Case mapping uses a fixed UTF-8 locale, so it
// does not change with the program's own locale; if that locale cannot be created, characters
// beyond ASCII keep their case.
locale_t Utf8Locale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

bool Exists(const std::filesystem::path& path)
{
    // lstat does not follow links, so a dangling link still counts as existing.
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::wstring> SplitComponents(std::wstring_view path)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'/', start);
        if (end == std::wstring_view::npos)
            end = path.size();
        // Empty pieces are skipped, so "/a//b/" gives "a" and "b"; the caller has to remember the
        // leading slash.
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The entry of `folder` whose name equals `name` ignoring case, first in name order.
bool FindNoCase(const std::filesystem::path& folder, const std::wstring& name, std::filesystem::path* found)
{
    // With an error code, a folder that is missing or unreadable ends the loop instead of
    // throwing.
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec), end;
    bool any = false;
    std::string best;
    for (; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (!EqualsNoCase(FromUtf8(candidate), name))
            continue;
        // Directory order is not defined, so the smallest name in byte order wins: "README" is
        // chosen over "readme" on every run.
        if (!any || candidate < best)
            best = candidate;
        any = true;
    }
    if (any)
        *found = folder / best;
    return any;
}

} // namespace

wchar_t UpperCase(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
    locale_t locale = Utf8Locale();
    return locale ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale)) : c;
}

wchar_t LowerCase(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    locale_t locale = Utf8Locale();
    return locale ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

int CompareNoCase(std::wstring_view a, std::wstring_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Folding to upper case also decides the order: '_' (0x5F) sorts after 'B' (0x42), whereas
        // against 'b' (0x62) it would come before.
        wchar_t x = UpperCase(a[i]), y = UpperCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

std::wstring NormalizeSeparators(std::wstring_view path)
{
    std::wstring out(path);
    std::replace(out.begin(), out.end(), L'\\', L'/');
    if (out.rfind(L"//?/", 0) == 0 || out.rfind(L"//./", 0) == 0)
        out.erase(0, 4);
    if (out.size() >= 2 && out[1] == L':' && std::iswalpha(static_cast<wint_t>(out[0]))) {
        // A listed drive lives on its folder; any other letter is dropped.
        std::filesystem::path folder;
        // With a drive folder of /mnt/d, "D:\a" becomes "/mnt/d/a" and "D:" becomes "/mnt/d/".
        // "D:a" is relative to the drive, so it just loses the letter and becomes "a".
        bool rootOnly = out.size() == 2 || out[2] == L'/';
        if (rootOnly && DriveFolder(out[0], &folder))
            out.replace(0, 2, FromUtf8(folder.string()) + (out.size() == 2 ? L"/" : L""));
        else
            out.erase(0, 2);
    }
    return out;
}

std::filesystem::path ResolvePath(std::wstring_view path)
{
    std::wstring normal = NormalizeSeparators(path);
    if (normal.empty())
        return {};
    // An exact match wins over any other spelling and saves reading the folders.
    std::filesystem::path exact(ToUtf8(normal));
    if (Exists(exact))
        return exact;
    std::filesystem::path current = normal[0] == L'/' ? std::filesystem::path("/") : std::filesystem::path();
    bool searching = true;
    for (const std::wstring& part : SplitComponents(normal)) {
        std::filesystem::path next = current / ToUtf8(part);
        // Once a part is not found, the search stops and the rest is appended as given. If only
        // /data exists, "/Data/New/x.txt" gives "/data/New/x.txt", a path that can still be used
        // to create the file.
        if (searching && part != L"." && part != L".." && !Exists(next)) {
            std::filesystem::path found;
            if (FindNoCase(current, part, &found))
                next = found;
            else
                searching = false; // the rest does not exist: keep the caller's spelling
        }
        current = next;
    }
    return current;
}


std::wstring WidePath(const std::filesystem::path& path) { return FromUtf8(path.string()); }

DWORD CopyToBuffer(std::wstring_view text, LPWSTR buffer, DWORD capacity)
{
    // The two results count differently: "abc" with a capacity of 3 returns 4, the size needed
    // with the terminator, and nothing is written; with a capacity of 4 it is copied and 3 is
    // returned.
    if (!buffer || capacity < text.size() + 1)
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

} // namespace win

DWORD CharLowerBuffW(LPWSTR text, DWORD length)
{
    if (!text)
        return 0;
    // The length alone sets the end, so the text needs no terminator and a null character inside
    // it does not stop the loop.
    for (DWORD i = 0; i < length; ++i)
        text[i] = win::LowerCase(text[i]);
    return length;
}
