/*
 * Cuts fields from the front of a script line, shortening the caller's string each time, so fields
 * have to be taken in the order they stand, and a number that does not read throws just as a
 * missing field does.
 */
#include "script_fields.h"

#include "text_helpers.h"

#include <vector>

namespace subtitles {

std::wstring TakeField(std::wstring& line, wchar_t separator)
{
    line = TrimLeft(line);
    if (line.empty())
        throw FieldError();
    const size_t at = line.find(separator);
    if (at == std::wstring::npos) {
        std::wstring field;
        field.swap(line);
        return field;
    }
    // Spaces before the separator stay in the field. An empty field between two separators is
    // returned as empty and does not throw.
    std::wstring field = line.substr(0, at);
    line.erase(0, at + 1);
    return field;
}

int64_t TakeIntField(std::wstring& line, wchar_t separator)
{
    const std::wstring field = Lower(TakeField(line, separator));
    std::vector<ScanField> f;
    // The field is already in lower case, so "&HFF" matches as well. At least one character must
    // follow the prefix for it to count as hexadecimal.
    const bool hex = field.size() >= 3 && (StartsWith(field, L"&h") || StartsWith(field, L"0x"));
    if ((hex ? Scan(std::wstring_view(field).substr(2), L"%x", f) : Scan(field, L"%d", f)) != 1)
        throw FieldError();
    return f[0].number;
}

double TakeRealField(std::wstring& line, wchar_t separator)
{
    std::vector<ScanField> f;
    if (Scan(Lower(TakeField(line, separator)), L"%lf", f) != 1)
        throw FieldError();
    return f[0].real;
}

} // namespace subtitles
