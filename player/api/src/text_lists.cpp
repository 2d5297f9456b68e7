/*
 * Splits a text into a list of trimmed pieces and joins such a list again, without restoring the
 * whitespace that the split dropped.
 */
#include "api/text_lists.h"

std::wstring SplitAndTrim(const std::wstring& text, std::list<std::wstring>& pieces, wchar_t separator, int limit)
{
    auto trim = [](const std::wstring& s) {
        size_t a = s.find_first_not_of(L" \t\r\n\v\f");
        if (a == std::wstring::npos)
            return std::wstring();
        size_t b = s.find_last_not_of(L" \t\r\n\v\f");
        return s.substr(a, b - a + 1);
    };
    pieces.clear();
    size_t pos = 0;
    while (pos <= text.size()) {
        // The last allowed piece takes the rest, separators included: limit 2 turns "a;b;c" into
        // "a" and "b;c". Zero or less means no limit.
        if (limit > 0 && static_cast<int>(pieces.size()) >= limit - 1)
            break;
        size_t found = text.find(separator, pos);
        if (found == std::wstring::npos)
            break;
        pieces.push_back(trim(text.substr(pos, found - pos)));
        pos = found + 1;
    }
    // One piece is pushed even for empty text, so front() is valid.
    pieces.push_back(pos <= text.size() ? trim(text.substr(pos)) : std::wstring());
    return pieces.front();
}

std::wstring JoinWithSeparator(const std::list<std::wstring>& pieces, wchar_t separator)
{
    std::wstring out;
    for (auto it = pieces.begin(); it != pieces.end(); ++it) {
        if (it != pieces.begin())
            out.push_back(separator);
        out += *it;
    }
    return out;
}
