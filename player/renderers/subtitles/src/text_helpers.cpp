/*
 * Supplies the text primitives for reading subtitle formats, with results handed back by value or
 * through the caller's reference and no state kept between calls. Scan walks a format and a text
 * in step, sends numbers through the sign, digit and real readers, and collects the fields in the
 * caller's vector. DecimalValue uses the same sign and digit readers, which accumulate in 64 bits
 * up to a cap before the result is narrowed. ColourByNameOrHex tries the name table first and
 * falls back to a hexadecimal Scan.
 */
#include "text_helpers.h"

#include "api/mpeg_strip.h"
#include "win/path.h"
#include "win/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <limits>

namespace subtitles {

bool IsSpace(wchar_t c)
{
    return kWhiteSpace.find(c) != std::wstring_view::npos;
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

std::wstring Trim(std::wstring_view text, std::wstring_view chars)
{
    size_t a = text.find_first_not_of(chars);
    // Text made up wholly of trimmed characters leaves here, so the search from the right below
    // must find a character at or after `a`.
    if (a == std::wstring_view::npos)
        return {};
    size_t b = text.find_last_not_of(chars);
    return std::wstring(text.substr(a, b - a + 1));
}

std::wstring TrimLeft(std::wstring_view text, std::wstring_view chars)
{
    size_t a = text.find_first_not_of(chars);
    return a == std::wstring_view::npos ? std::wstring() : std::wstring(text.substr(a));
}

std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to)
{
    std::wstring out;
    size_t pos = 0;
    while (true) {
        // An empty `from` would match at every position without moving on, so it counts as not
        // found and the text comes back unchanged. Inserted text is not searched again: "aaa" with
        // "aa" replaced by "b" gives "ba".
        size_t found = from.empty() ? std::wstring_view::npos : text.find(from, pos);
        if (found == std::wstring_view::npos)
            break;
        out.append(text.substr(pos, found - pos));
        out.append(to);
        pos = found + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::wstring Lower(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = win::LowerCase(c);
    return out;
}

std::wstring Upper(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = win::UpperCase(c);
    return out;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix)
{
    // substr clamps, so text shorter than the prefix compares unequal rather than throwing.
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::wstring_view text, std::wstring_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void ReplaceNoCase(std::wstring& text, std::wstring_view pattern, std::wstring_view replacement)
{
    if (pattern.empty())
        return;
    // Only the text is lowered, so an upper-case letter in the pattern would not match. The loop
    // condition below guarantees that pos + k stays inside the text.
    auto matches = [&](size_t pos) {
        for (size_t k = 0; k < pattern.size(); ++k)
            if (win::LowerCase(text[pos + k]) != pattern[k])
                return false;
        return true;
    };
    size_t pos = 0;
    while (pos + pattern.size() <= text.size()) {
        if (matches(pos)) {
            text.replace(pos, pattern.size(), replacement);
            // Stepping over the replacement keeps one that contains the pattern from being matched
            // again without end.
            pos += replacement.size();
        } else {
            ++pos;
        }
    }
}

int32_t Saturate32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

namespace {

constexpr int64_t kNumberCap = int64_t(1) << 40; // far above any 32-bit value, far below overflow

// Reads digits of `base` at `i`; false when there is none.
bool ReadDigits(std::wstring_view text, size_t& i, int base, int64_t& value)
{
    size_t begin = i;
    value = 0;
    while (i < text.size()) {
        wchar_t c = text[i];
        int digit = IsDigit(c) ? c - L'0'
                    : (base == 16 && c >= L'a' && c <= L'f') ? c - L'a' + 10
                    : (base == 16 && c >= L'A' && c <= L'F') ? c - L'A' + 10
                                                             : -1;
        if (digit < 0)
            break;
        // Once the cap is reached the value stays there, while the remaining digits are still
        // consumed so that `i` ends behind the whole number. Even the cap times 16 plus 15 fits in
        // 64 bits, and the cap is still large enough to saturate later.
        value = std::min(value * base + digit, kNumberCap);
        ++i;
    }
    return i > begin;
}

// True only for a minus. The sign is consumed even when no digits follow, so Scan puts the
// position back itself.
bool ReadSign(std::wstring_view text, size_t& i)
{
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        return text[i++] == L'-';
    return false;
}

bool ReadReal(std::wstring_view text, size_t& i, double& value)
{
    std::string narrow;
    size_t j = i;
    bool negative = false;
    if (j < text.size() && (text[j] == L'+' || text[j] == L'-'))
        negative = text[j++] == L'-';
    // from_chars needs narrow characters, so one run of ASCII without white space is copied, at
    // most 512 characters from behind the sign.
    for (size_t k = j; k < text.size() && k - j < 512 && text[k] < 0x80 && !IsSpace(text[k]); ++k)
        narrow.push_back(static_cast<char>(text[k]));
    // from_chars accepts a minus of its own, so without this test "+-5" would read as a number
    // with two signs.
    if (!narrow.empty() && (narrow[0] == '-' || narrow[0] == '+'))
        return false;
    double parsed = 0;
    auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), parsed);
    if (end == narrow.data())
        return false;
    // For a number such as 1e999, from_chars reports the range error and leaves `parsed` at 0, so
    // infinity is put in its place.
    if (error == std::errc::result_out_of_range)
        parsed = std::numeric_limits<double>::infinity();
    // One narrow character was copied for each wide one, so the distance parsed applies directly
    // to the wide text. `i` moves only on success.
    i = j + static_cast<size_t>(end - narrow.data());
    value = negative ? -parsed : parsed;
    return true;
}

} // namespace

int32_t DecimalValue(std::wstring_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    // Text behind the digits is ignored: "-12abc" gives -12. A sign alone gives 0, and 9999999999
    // gives 2147483647.
    bool negative = ReadSign(text, i);
    int64_t value = 0;
    if (!ReadDigits(text, i, 10, value))
        return 0;
    return Saturate32(negative ? -value : value);
}

int Scan(std::wstring_view text, std::wstring_view format, std::vector<ScanField>& fields)
{
    fields.clear();
    size_t i = 0;
    // Running out of text and meeting the wrong text differ while no field is filled. For "%d:%d",
    // an empty text gives -1, "x" gives 0 and "5" gives 1.
    auto ended = [&] { return fields.empty() ? -1 : static_cast<int>(fields.size()); };
    for (size_t f = 0; f < format.size(); ++f) {
        wchar_t d = format[f];
        if (IsSpace(d)) {
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            continue;
        }
        // "%%" matches a single percent sign, and a lone percent at the end of the format is taken
        // literally too.
        if (d != L'%' || f + 1 >= format.size() || format[f + 1] == L'%') {
            if (d == L'%')
                ++f;
            if (i >= text.size())
                return ended();
            if (text[i] != d)
                return static_cast<int>(fields.size());
            ++i;
            continue;
        }
        wchar_t conversion = format[++f];
        // After an `l` only `f` is known; any other letter becomes `?`, which ends the scan at the
        // conversion chain below.
        if (conversion == L'l' && f + 1 < format.size())
            conversion = format[++f] == L'f' ? L'f' : L'?';
        ScanField field;
        // Handled before white space is skipped, so %c can return a blank.
        if (conversion == L'c') {
            if (i >= text.size())
                return ended();
            field.character = text[i++];
            fields.push_back(field);
            continue;
        }
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        if (i >= text.size())
            return ended();
        if (conversion == L'd' || conversion == L'x') {
            size_t start = i;
            bool negative = ReadSign(text, i);
            int base = conversion == L'x' ? 16 : 10;
            // The prefix is dropped only when a hexadecimal digit follows. For "0xZ" the field is
            // therefore 0 and "xZ" is left, instead of the field failing.
            if (base == 16 && i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
                i + 2 < text.size() && std::iswxdigit(static_cast<wint_t>(text[i + 2])))
                i += 2;
            int64_t value = 0;
            if (!ReadDigits(text, i, base, value)) {
                i = start;
                return static_cast<int>(fields.size());
            }
            // The magnitude is capped at 0xFFFFFFFF and a minus wraps within 32 bits: "-1" gives
            // 4294967295 and "1FFFFFFFF" gives the same. The stored 64-bit number is thus not
            // negative for %x.
            if (base == 16)
                field.number = static_cast<uint32_t>(negative ? -std::min<int64_t>(value, 0xFFFFFFFF)
                                                              : std::min<int64_t>(value, 0xFFFFFFFF));
            else
                field.number = Saturate32(negative ? -value : value);
        } else if (conversion == L'f') {
            if (!ReadReal(text, i, field.real))
                return static_cast<int>(fields.size());
        } else {
            return static_cast<int>(fields.size());
        }
        fields.push_back(field);
    }
    return static_cast<int>(fields.size());
}

bool ReadWholeFile(const std::wstring& path, size_t maxBytes, std::string& bytes)
{
    std::ifstream in(win::ToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // The limit is checked before the buffer is sized, so an oversized file costs no memory and
    // leaves `bytes` as it was.
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes)
        return false;
    in.seekg(0);
    bytes.assign(static_cast<size_t>(size), '\0');
    // An empty file succeeds without a read. A short read returns false, but `bytes` has been
    // overwritten by then.
    return size == 0 || static_cast<bool>(in.read(bytes.data(), size));
}

std::wstring ColourOverride(uint32_t rgb)
{
    wchar_t buffer[32];
    // The bytes are written lowest first, which turns RGB into blue, green, red: 0x112233 gives
    // {\c&H332211&}.
    std::swprintf(buffer, 32, L"{\\c&H%02x%02x%02x&}", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    return buffer;
}

uint32_t ColourByNameOrHex(const std::wstring& value)
{
    const auto& names = ColourNameMap();
    auto found = names.find(value);
    if (found != names.end())
        return found->second;
    std::vector<ScanField> f;
    // A value of nothing but '#' makes the search return npos, After returns empty text and Scan
    // gives -1, hence 0. Only the leading digits count: "#12zz" gives 0x12.
    return Scan(After(value, value.find_first_not_of(L'#')), L"%x", f) == 1 ? static_cast<uint32_t>(f[0].number) : 0;
}

} // namespace subtitles
