// Helpers the timed-line readers share: the lead-byte aware search and the HTML tags.
#include "renderers/subtitles.h"

#include "gui/charset_info.h"
#include "text_helpers.h"
#include "win/code_pages.h"

#include <cstdint>

namespace {

// With TCI_SRCCHARSET the first argument is the charset number itself carried in a pointer, not an
// address. An unknown charset falls back to the system's ANSI code page.
UINT CodePageOfCharset(int charset)
{
    CHARSETINFO info{};
    if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(static_cast<uint32_t>(charset))), &info,
                              TCI_SRCCHARSET))
        return CP_ACP;
    return info.ciACP;
}

} // namespace

int FindCharInText(std::wstring_view text, wchar_t c, size_t from, bool unicode, int charset)
{
    if (unicode) {
        size_t found = from < text.size() ? text.find(c, from) : std::wstring_view::npos;
        return found == std::wstring_view::npos ? -1 : static_cast<int>(found);
    }
    // Without Unicode each element holds one byte. The walk starts at 0 even when `from` is
    // larger, because whether a position is a second byte, and which code page applies, depends on
    // everything before it.
    UINT codePage = CodePageOfCharset(charset);
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t ch = text[i];
        if (ch == L'{') {
            ++depth;
        } else if (ch == L'}') {
            if (depth > 0)
                --depth;
        } else if (depth > 0 && text.substr(i, 3) == L"\\fe") {
            size_t k = i + 3;
            int32_t value = 0;
            // At most nine digits are read, so the value stays within 32 bits. A tag without
            // digits returns to the charset the caller gave.
            while (k < text.size() && subtitles::IsDigit(text[k]) && k - i < 12)
                value = value * 10 + (text[k++] - L'0');
            codePage = CodePageOfCharset(k > i + 3 ? value : charset);
        }
        // The byte after a lead byte belongs to the same character, so it is stepped over and
        // cannot match.
        if (ch <= 0xFF && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(ch))) {
            ++i;
            continue;
        }
        if (i >= from && ch == c)
            return static_cast<int>(i);
    }
    return -1;
}

// "<i>Hi</i>" becomes "{\i1}Hi{\i}". Tags outside the table, such as font, pass through unchanged.
std::wstring ConvertHtmlTags(std::wstring text)
{
    static const std::pair<const wchar_t*, const wchar_t*> kTags[] = {
        {L"<i>", L"{\\i1}"}, {L"</i>", L"{\\i}"}, {L"<b>", L"{\\b1}"},
        {L"</b>", L"{\\b}"}, {L"<u>", L"{\\u1}"}, {L"</u>", L"{\\u}"},
    };
    for (const auto& [from, to] : kTags)
        text = subtitles::ReplaceAll(text, from, to);
    return text;
}
