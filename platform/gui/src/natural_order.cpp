#include "natural_order.h"

#include "win/path.h"

namespace gui {

namespace {

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

} // namespace

int CompareNaturally(const std::wstring& a, const std::wstring& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Leading zeros do not make a number bigger; the longer run of significant digits does.
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == L'0')
                ++si;
            while (sj < b.size() && b[sj] == L'0')
                ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            int digits = a.compare(si, ei - si, b, sj, ej - sj);
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        wchar_t x = win::UpperCase(a[i]), y = win::UpperCase(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal but for case or leading zeros: a fixed order all the same.
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace gui
