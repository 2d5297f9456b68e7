// Local-time helpers and the two dashed date formats.
#include "orvid/utilities.h"

#include <cstdio>
#include <ctime>
#include <cwctype>
#include <vector>

namespace orvID {

namespace {

// Leading white space, an optional sign, then the leading digits; no digits read as 0.
long long LeadingNumber(const std::wstring& piece)
{
    // Pieces splits at each dash, so a minus sign never reaches this point from there; a plus sign
    // can.
    size_t i = 0;
    while (i < piece.size() && std::iswspace(piece[i]))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == L'+' || piece[i] == L'-'))
        negative = piece[i++] == L'-';
    long long value = 0;
    for (; i < piece.size() && piece[i] >= L'0' && piece[i] <= L'9'; ++i) {
        // The cap below keeps `value` at 1000000000 or less, so this step cannot overflow however
        // many digits follow, and the result still fits an int in MakeLocal.
        value = value * 10 + (piece[i] - L'0');
        if (value > 1000000000LL)
            value = 1000000000LL; // far beyond every accepted field
    }
    return negative ? -value : value;
}

std::vector<long long> Pieces(const std::wstring& text)
{
    std::vector<long long> out;
    size_t start = 0;
    // `start` may equal the length, after a trailing dash or for an empty text; substr then gives
    // an empty piece, which is skipped. So "2030--1-5" yields 2030, 1 and 5, the same as
    // "2030-1-5".
    while (start <= text.size()) {
        size_t dash = text.find(L'-', start);
        std::wstring piece = text.substr(start, dash == std::wstring::npos ? std::wstring::npos : dash - start);
        if (!piece.empty())
            out.push_back(LeadingNumber(piece));
        if (dash == std::wstring::npos)
            break;
        start = dash + 1;
    }
    return out;
}

// `out` is written only on success. The hour, minute and second are not checked here, so callers
// must pass them in range.
bool MakeLocal(long long year, long long month, long long day, long long hour, long long minute, long long second,
               LocalTime& out)
{
    // The day is tested only against 31; mktime carries a day beyond the month's end into the next
    // month, so 2023-2-31 becomes 3 March.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    std::tm fields{};
    fields.tm_year = static_cast<int>(year - 1900);
    fields.tm_mon = static_cast<int>(month - 1);
    fields.tm_mday = static_cast<int>(day);
    fields.tm_hour = static_cast<int>(hour);
    fields.tm_min = static_cast<int>(minute);
    fields.tm_sec = static_cast<int>(second);
    fields.tm_isdst = -1; // the system decides daylight saving
    std::time_t t = std::mktime(&fields);
    // mktime's error value is the same number as `kNoTime`, so a successful result is never
    // mistaken for no time.
    if (t == static_cast<std::time_t>(-1))
        return false;
    out = static_cast<LocalTime>(t);
    return true;
}

} // namespace

bool GetLocalMidnightToday(LocalTime& out)
{
    std::time_t now = std::time(nullptr);
    std::tm fields{};
    if (!localtime_r(&now, &fields))
        return false;
    // Built anew from the date rather than by subtracting hours, because daylight saving may have
    // changed since midnight.
    return MakeLocal(fields.tm_year + 1900LL, fields.tm_mon + 1LL, fields.tm_mday, 0, 0, 0, out);
}

bool ParseDashedDateTime(const std::wstring& text, LocalTime& out)
{
    std::vector<long long> p = Pieces(text);
    // A piece without leading digits reads as 0, so this also refuses text in the place of the
    // year, month or day. In the time pieces 0 is a proper value and such text passes as 0.
    if (p.size() != 6 || p[0] == 0 || p[1] == 0 || p[2] == 0)
        return false;
    if (p[3] < 0 || p[3] > 23 || p[4] < 0 || p[4] > 59 || p[5] < 0 || p[5] > 59)
        return false;
    return MakeLocal(p[0], p[1], p[2], p[3], p[4], p[5], out);
}

bool ParseDashedDate(const std::wstring& text, LocalTime& out)
{
    std::vector<long long> p = Pieces(text);
    // Exactly three pieces, so a date with a time is refused here and not cut down to its date.
    if (p.size() != 3 || p[0] == 0 || p[1] == 0 || p[2] == 0)
        return false;
    return MakeLocal(p[0], p[1], p[2], 0, 0, 0, out);
}

// ParseDashedDateTime reads this form back. A time that cannot be broken down gives an empty text.
std::wstring FormatDashedDateTime(LocalTime time)
{
    std::time_t t = static_cast<std::time_t>(time);
    std::tm f{};
    if (!localtime_r(&t, &f))
        return std::wstring();
    wchar_t text[64];
    std::swprintf(text, 64, L"%d-%d-%d-%d-%d-%d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min,
                  f.tm_sec);
    return text;
}

} // namespace orvID
