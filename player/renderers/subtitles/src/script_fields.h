// Field reading of SSA and Xombie script lines: each helper takes one field from the front
// of the line. A field that is missing or does not read throws FieldError, which the
// reader catches and turns into failure.
#pragma once

#include <stdexcept>
#include <string>

namespace subtitles {

struct FieldError : std::runtime_error {
    FieldError() : std::runtime_error("subtitle field") {}
};

// The text before the first separator (the line then starts after it); without one the
// whole rest, which empties the line, so a list cut short throws at its next field
// instead of reading its last field again. An empty rest throws.
std::wstring TakeField(std::wstring& line, wchar_t separator = L',');
// "&h" or "0x" and hexadecimal, else decimal; 0 to 0xFFFFFFFF or the 32-bit signed range.
int64_t TakeIntField(std::wstring& line, wchar_t separator = L',');
double TakeRealField(std::wstring& line, wchar_t separator = L',');

} // namespace subtitles
