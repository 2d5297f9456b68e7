// Path string helpers on MAX_PATH buffers.
#include "win/shell_path.h"

#include "win/error.h"
#include "win/file_ops.h"

#include <cwchar>
#include <string>

namespace {

// Edits and inspects null-terminated path strings, accepting both slash kinds as separators. The
// two query functions go by file attributes; the others work on the text alone and don't touch the
// disk. Functions that join build the whole result in a separate string first, check it against
// MAX_PATH with room for the terminator, and only then write it to the caller's buffer. Callers
// must supply buffers of MAX_PATH characters for those, since no size is passed.
bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Trailing separators stay with the last name, because a new start needs a non-separator after it:
// "a/b/" gives "b/", and "/" gives "/".
const wchar_t* LastComponent(const wchar_t* path)
{
    const wchar_t* start = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (IsSeparator(*p) && p[1] && !IsSeparator(p[1]))
            start = p + 1;
    }
    return start;
}

std::wstring Join(std::wstring_view dir, std::wstring_view file)
{
    if (!file.empty() && IsSeparator(file.front()))
        return std::wstring(file);
    std::wstring out(dir);
    while (!file.empty() && IsSeparator(file.front()))
        file.remove_prefix(1);
    if (!out.empty() && !IsSeparator(out.back()) && !file.empty())
        out += L'/';
    out += file;
    return out;
}

} // namespace

BOOL PathFileExistsW(LPCWSTR path)
{
    return path && *path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

BOOL PathIsDirectoryW(LPCWSTR path)
{
    if (!path || !*path)
        return FALSE;
    DWORD attributes = GetFileAttributesW(path);
    // Success is the attribute bit itself, not TRUE, so callers must test for nonzero.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY
                                                                                         : FALSE;
}

BOOL PathRemoveFileSpecW(LPWSTR path)
{
    if (!path || !*path)
        return FALSE;
    size_t length = std::wcslen(path);
    size_t cut = length;
    while (cut > 0 && !IsSeparator(path[cut - 1]))
        --cut;
    if (cut == 0) { // a bare name: nothing is left
        path[0] = L'\0';
        return TRUE;
    }
    // "/usr/lib" has cut 5 and keep 4, leaving "/usr"; "/lib" has cut 1 and is raised to keep "/".
    size_t keep = cut - 1; // drop the separator too, but keep a root "/"
    if (keep == 0)
        keep = 1;
    // Only a lone root gets here with nothing to remove.
    if (keep == length)
        return FALSE;
    path[keep] = L'\0';
    return TRUE;
}

LPWSTR PathFindFileNameW(LPCWSTR path)
{
    return const_cast<LPWSTR>(path ? LastComponent(path) : path);
}

LPWSTR PathFindExtensionW(LPCWSTR path)
{
    if (!path)
        return nullptr;
    const wchar_t* dot = nullptr;
    const wchar_t* p = path;
    for (; *p; ++p) {
        // A separator or space cancels an earlier dot, so "a.b/c" has no extension and the result
        // points at the terminator, not null.
        if (IsSeparator(*p) || *p == L' ')
            dot = nullptr;
        else if (*p == L'.')
            dot = p;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

void PathStripPathW(LPWSTR path)
{
    if (!path)
        return;
    const wchar_t* name = LastComponent(path);
    // A copy, because trailing separators are trimmed before the text moves to the front of the
    // same buffer.
    std::wstring kept(name);
    while (!kept.empty() && IsSeparator(kept.back()) && kept.size() > 1)
        kept.pop_back();
    std::wmemmove(path, kept.c_str(), kept.size() + 1);
}

BOOL PathAppendW(LPWSTR path, LPCWSTR more)
{
    if (!path || !more)
        return FALSE;
    // A rooted `more` is appended below `path`, not substituted, as the shell does.
    while (IsSeparator(*more))
        ++more;
    std::wstring joined = Join(path, more);
    // On failure `path` keeps its old contents.
    if (joined.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::wmemcpy(path, joined.c_str(), joined.size() + 1);
    return TRUE;
}

LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file)
{
    if (!dest)
        return nullptr;
    // A rooted `file` replaces `dir` entirely here. Joining before writing also lets `dest` be the
    // same buffer as `dir` or `file`.
    std::wstring joined = Join(dir ? dir : L"", file ? file : L"");
    if (joined.size() >= MAX_PATH) {
        dest[0] = L'\0';
        return nullptr;
    }
    std::wmemcpy(dest, joined.c_str(), joined.size() + 1);
    return dest;
}
