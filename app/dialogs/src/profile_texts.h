// Texts and questions of the two profile dialogs: lookups in the language file and the
// skinned message box with the owner's two DCs.
#pragma once

#include "app_access.h"

#include "skin/ini_values.h"

#include "mfc/afxwin.h"

namespace profile_texts {

inline constexpr const wchar_t* kChooserSection = L"QuixaOutPutProfile";
inline constexpr const wchar_t* kDetailSection = L"QuixaDetailSetting";
inline constexpr const wchar_t* kMainSection = L"QuixaKVDialog";

inline CString Text(LPCWSTR section, LPCWSTR key, LPCWSTR english)
{
    return ReadIniString(section, key, english, dialogs_detail::LanguageFile());
}

// The display text of a library key: the key itself when the language file lacks it.
inline CString DisplayText(LPCWSTR section, const CString& key)
{
    return ReadIniString(section, key, key, dialogs_detail::LanguageFile());
}

// The localized "N/A".
inline CString NotAvailable()
{
    return Text(kMainSection, L"IDS_NA", L"N/A");
}

// A modal message box of `type` (7 a note with OK, 8 a question with OK and Cancel) over
// `owner`, with the owner's DCs when both are set. 1 for OK.
int ShowMessage(CWnd* owner, CDC* background, CDC* image, int type, const CString& text);

} // namespace profile_texts
