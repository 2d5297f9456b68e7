// Splitting a path into its four parts.
#include "win/split_path.h"

#include <algorithm>
#include <cwchar>

namespace {

// Cuts a path into drive, directory, name and extension by finding boundary pointers and copying
// the ranges between them. Each output may be null to skip it, and each is truncated to its fixed
// room, terminator included.
void CopyPart(wchar_t* out, size_t room, const wchar_t* begin, const wchar_t* end)
{
    if (!out)
        return;
    const size_t n = std::min(static_cast<size_t>(end - begin), room - 1);
    std::wmemcpy(out, begin, n);
    out[n] = L'\0';
}

} // namespace

void _wsplitpath(const wchar_t* path, wchar_t* drive, wchar_t* dir, wchar_t* fname, wchar_t* ext)
{
    if (!path)
        path = L"";
    const wchar_t* end = path + std::wcslen(path);
    const wchar_t* p = path;
    // "c:\dir\a.txt" splits into "c:", "\dir\", "a" and ".txt".
    if (p[0] != L'\0' && p[1] == L':') {
        CopyPart(drive, _MAX_DRIVE, p, p + 2);
        p += 2;
    } else {
        CopyPart(drive, _MAX_DRIVE, p, p);
    }
    const wchar_t* nameStart = p;
    for (const wchar_t* q = p; q < end; ++q)
        if (*q == L'\\' || *q == L'/')
            nameStart = q + 1;
    CopyPart(dir, _MAX_DIR, p, nameStart);
    // Without a dot in the name, `dot` stays at the end and the extension comes out empty. The
    // search runs backwards, so "a.tar.gz" yields ".gz", while ".profile" is all extension.
    const wchar_t* dot = end;
    for (const wchar_t* q = end; q > nameStart; --q)
        if (q[-1] == L'.') {
            dot = q - 1;
            break;
        }
    CopyPart(fname, _MAX_FNAME, nameStart, dot);
    CopyPart(ext, _MAX_EXT, dot, end);
}
