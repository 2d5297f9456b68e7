/*
 * Splits texts at their last dot and reads leading numbers from them, for the main dialog's
 * sources.
 */
#include "dialog_support.h"

#include <cwctype>
#include <string>

namespace main_dialog {

CString BeforeLastDot(const CString& text)
{
    const int dot = text.ReverseFind(L'.');
    return dot < 0 ? text : text.Left(dot);
}

CString AfterLastDot(const CString& text)
{
    const int dot = text.ReverseFind(L'.');
    return dot < 0 ? CString() : text.Mid(dot + 1);
}

int32_t LeadingInt(const CString& text)
{
    return ParseLeadingInt(static_cast<LPCWSTR>(text));
}

double LeadingReal(const CString& text)
{
    const wchar_t* p = static_cast<LPCWSTR>(text);
    while (*p && std::iswspace(*p))
        ++p;
    // Only the sign, digits and one point are gathered, so wcstod never sees an exponent: "1e3"
    // reads as 1, "-.5x" as -0.5, and "." alone, having no digit, as 0.
    std::wstring number;
    if (*p == L'+' || *p == L'-')
        number += *p++;
    bool digits = false;
    while (*p >= L'0' && *p <= L'9') {
        number += *p++;
        digits = true;
    }
    if (*p == L'.') {
        number += *p++;
        while (*p >= L'0' && *p <= L'9') {
            number += *p++;
            digits = true;
        }
    }
    return digits ? std::wcstod(number.c_str(), nullptr) : 0.0;
}

} // namespace main_dialog
