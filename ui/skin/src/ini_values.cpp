// Text, colour and rectangle values from the INI files of languages and skins.
#include "skin/ini_values.h"

#include "win/ini_profile.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <vector>

namespace {

// Both string readers fetch a value into a fixed stack buffer. Rectangles and colours are then
// split at commas, and each piece goes through ParseLeadingInt, so a malformed piece becomes 0
// instead of an error. ReadIniColor chains ReadIniString, ParseRgbText and ToColorRef, while
// ReadIniRect does its own read with an empty default.
constexpr DWORD kTextBuffer = 600;
constexpr DWORD kRectBuffer = 256;

} // namespace

COLORREF RgbTriple::ToColorRef() const
{
    // Without the masks a negative red would set the green and blue bits too.
    return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}

int32_t ParseLeadingInt(const wchar_t* text)
{
    if (!text)
        return 0;
    while (std::iswspace(static_cast<wint_t>(*text)))
        ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-')
        negative = *text++ == L'-';
    int64_t value = 0;
    // Capping at 2147483648 on every digit keeps the 64-bit value from overflowing however long
    // the text is, yet still lets "-2147483648" reach INT_MIN.
    for (; *text >= L'0' && *text <= L'9'; ++text)
        value = std::min<int64_t>(value * 10 + (*text - L'0'), int64_t(INT_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

CString ReadIniString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPCWSTR file)
{
    wchar_t buffer[kTextBuffer] = {};
    GetPrivateProfileStringW(section, key, defaultText, buffer, kTextBuffer, file);
    buffer[kTextBuffer - 1] = L'\0';
    return CString(buffer);
}

SkinRect ReadIniRect(LPCWSTR section, LPCWSTR key, LPCWSTR file)
{
    wchar_t buffer[kRectBuffer] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, kRectBuffer, file);
    buffer[kRectBuffer - 1] = L'\0';
    CString rest(buffer);

    std::vector<int32_t> leading;
    // Each pass cuts off the text up to the first comma, so `rest` ends as the last piece: "10,20"
    // leaves 10 in `leading` and "20" for bottom.
    for (int comma = rest.Find(L','); comma >= 0; comma = rest.Find(L',')) {
        leading.push_back(ParseLeadingInt(rest.Left(comma)));
        rest = rest.Mid(comma + 1);
    }
    auto entry = [&](size_t i) { return i < leading.size() ? int32_t(uint16_t(leading[i])) : 0; };
    SkinRect rect;
    rect.left = entry(0);
    rect.top = entry(1);
    rect.right = entry(2);
    rect.bottom = ParseLeadingInt(rest);
    return rect;
}

RgbTriple ParseRgbText(const CString& text)
{
    const int first = text.Find(L',');
    const int second = first >= 0 ? text.Find(L',', first + 1) : -1;
    RgbTriple rgb;
    rgb.red = first >= 0 ? ParseLeadingInt(text.Left(first)) : 0;
    rgb.green = second >= 0 ? ParseLeadingInt(text.Mid(first + 1, second - first - 1)) : 0;
    // Parsing stops at a non-digit, so "1,2" gives blue 1 and a fourth entry is ignored.
    rgb.blue = second >= 0 ? ParseLeadingInt(text.Mid(second + 1)) : ParseLeadingInt(text);
    return rgb;
}

COLORREF ReadIniColor(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPCWSTR file)
{
    return ParseRgbText(ReadIniString(section, key, defaultText, file)).ToColorRef();
}
