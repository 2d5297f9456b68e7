// Conversions between the in-memory wide strings (UTF-32 wchar_t) and UTF-8 / UTF-16.
// Invalid input never fails: bad sequences become U+FFFD, so a name read from outside
// can always be shown and compared.
#pragma once

#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace win {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// Copies text into a fixed UTF-16 field of `capacity` units, always NUL-terminated.
// Returns false (and writes nothing) when the text does not fit.
bool CopyToUtf16Field(std::wstring_view text, char16_t* field, size_t capacity);
// Reads a NUL-terminated UTF-16 field of at most `capacity` units (no terminator needed at the end).
std::wstring ReadUtf16Field(const char16_t* field, size_t capacity);

} // namespace win

#pragma GCC visibility pop
