// String helpers shared by the subtitle readers: trimming, case, replacement, and a small
// scanner with the wide-scanf semantics the formats are described in (field count, -1 when
// the text ends before the first field), whose numbers saturate instead of overflowing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace subtitles {

inline constexpr std::wstring_view kWhiteSpace = L" \t\r\n\v\f";

std::wstring Trim(std::wstring_view text, std::wstring_view chars = kWhiteSpace);
std::wstring TrimLeft(std::wstring_view text, std::wstring_view chars = kWhiteSpace);
std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to);
std::wstring Lower(std::wstring_view text);
std::wstring Upper(std::wstring_view text);
bool StartsWith(std::wstring_view text, std::wstring_view prefix);
bool EndsWith(std::wstring_view text, std::wstring_view suffix);
bool IsSpace(wchar_t c);
bool IsDigit(wchar_t c);
// Replaces every occurrence of the lower-case `pattern`, found regardless of case, from
// left to right; the search goes on after each replacement.
void ReplaceNoCase(std::wstring& text, std::wstring_view pattern, std::wstring_view replacement);

// The leading decimal integer (white space and sign allowed), 0 when there is none;
// saturates at the 32-bit range.
int32_t DecimalValue(std::wstring_view text);
int32_t Saturate32(int64_t value);

// One converted field of Scan: %d and %x fill `number`, %lf `real`, %c `character`.
struct ScanField {
    int64_t number = 0;
    double real = 0.0;
    wchar_t character = 0;
};
// Directives: %d (32-bit, saturating), %x (32-bit unsigned hexadecimal, optional 0x),
// %lf, %c (any one character), white space (any run, also none), anything else literal.
// Returns the number of fields filled, or -1 when the text ends before the first field.
int Scan(std::wstring_view text, std::wstring_view format, std::vector<ScanField>& fields);

// "{\c&Hbbggrr&}" for a colour 0xRRGGBB.
std::wstring ColourOverride(uint32_t rgb);
// A colour name of the colour table, else hexadecimal after any '#'; 0 when neither reads.
uint32_t ColourByNameOrHex(const std::wstring& value);

// The whole file; false when it cannot be read or holds more than `maxBytes`.
bool ReadWholeFile(const std::wstring& path, size_t maxBytes, std::string& bytes);

// The text from `position` on; empty when the position is at or past the end.
inline std::wstring_view After(std::wstring_view text, size_t position)
{
    return position < text.size() ? text.substr(position) : std::wstring_view();
}

} // namespace subtitles
