// PathCanonicalizeW: folds "." and ".." as text, with no file system access.
#include "win/shell_path.h"

#include "win/path.h"

#include <string>
#include <vector>

BOOL PathCanonicalizeW(LPWSTR dest, LPCWSTR path)
{
    if (!dest || !path)
        return FALSE;
    std::wstring text(path);
    auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // The part no ".." may climb over: "X:" and the separators that follow, or a leading run.
    size_t fixed = 0;
    if (text.size() >= 2 && text[1] == L':')
        fixed = 2;
    while (fixed < text.size() && isSeparator(text[fixed]))
        ++fixed;
    std::wstring head = text.substr(0, fixed);
    struct Part {
        std::wstring name;
        wchar_t separator;  // the one after it, or 0 at the end
    };
    std::vector<Part> parts;
    size_t at = fixed;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        Part part{text.substr(at, end - at), end < text.size() ? text[end] : L'\0'};
        at = end < text.size() ? end + 1 : end;
        if (part.name.empty() || part.name == L".") {
            if (part.name == L"." && part.separator == L'\0' && !parts.empty())
                parts.back().separator = L'\0';
            continue;
        }
        if (part.name == L"..") {
            if (!parts.empty())
                parts.pop_back();
            if (part.separator == L'\0' && !parts.empty())
                parts.back().separator = L'\0';
            continue;
        }
        parts.push_back(part);
    }
    std::wstring out = head;
    for (const Part& part : parts) {
        out += part.name;
        if (part.separator)
            out += part.separator;
    }
    if (out.empty())
        out = L"\\";
    return win::CopyToBuffer(out, dest, MAX_PATH) == out.size() ? TRUE : FALSE;
}
