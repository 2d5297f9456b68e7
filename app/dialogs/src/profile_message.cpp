// The profile dialogs' message boxes.
#include "profile_texts.h"

#include "gui/winuser.h"

namespace profile_texts {

int ShowMessage(CWnd* owner, CDC*, CDC*, int type, const CString& text)
{
    const UINT buttons = type == 8 ? MB_OKCANCEL : MB_OK;
    return ::MessageBoxW(owner ? owner->GetSafeHwnd() : nullptr, text, L"", buttons | MB_ICONWARNING);
}

} // namespace profile_texts
