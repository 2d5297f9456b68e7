// Small helpers the main dialog's source files share: the application object, the language
// texts of the dialog's sections and number readings.
#pragma once

#include "app_object/quixa_app.h"
#include "skin/ini_values.h"

#include "mfc/cstring.h"

namespace main_dialog {

inline CQuixaKVApp& App() { return *QuixaApp(); }

// The language text of `section`/`key`, or the English default.
inline CString Text(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText)
{
    CQuixaKVApp* app = QuixaApp();
    return ReadIniString(section, key, defaultText, app ? app->GetLanguageFile() : CString());
}
inline CString DialogText(LPCWSTR key, LPCWSTR defaultText) { return Text(L"QuixaKVDialog", key, defaultText); }
inline CString MenuText(LPCWSTR key, LPCWSTR defaultText) { return Text(L"QXKVMenuBar", key, defaultText); }

// The text up to (not including) the last '.', and the part after it ("" without a dot).
CString BeforeLastDot(const CString& text);
CString AfterLastDot(const CString& text);

// The leading sign and digits (and, for the real reading, one decimal point and digits)
// of a text; a text that does not start with a number reads as 0.
int32_t LeadingInt(const CString& text);
double LeadingReal(const CString& text);

} // namespace main_dialog
