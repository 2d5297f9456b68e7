// The player library error box.
#include "dialogs/player_library_error.h"

#include "app_access.h"

#include "skin/ini_values.h"

using namespace dialogs_detail;

void PreparePlayerLibraryErrorBox(MyMessageBox& box, CDC* background, CDC* controls)
{
    const CString language = LanguageFile();
    box.SetBackgroundDC(background, controls);
    box.SetLink(ReadIniString(L"QuixaKVDialog", L"IDS_ORVMP_LINKED_NAME", L"", language),
                ReadIniString(L"QuixaKVDialog", L"IDS_ORVMP_LINKED_ADDRESS_STD", L"", language));
    box.SetMessage(ReadIniString(L"QuixaKVDialog", L"IDS_ORVMP_ERROR", L"", language), kMsgBoxLink);
}

INT_PTR ShowPlayerLibraryErrorBox(CWnd* owner, CDC* background, CDC* controls)
{
    MyMessageBox box(owner);
    PreparePlayerLibraryErrorBox(box, background, controls);
    return box.DoModal();
}
