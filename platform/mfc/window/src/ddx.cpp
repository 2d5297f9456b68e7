// Dialog data exchange for the controls the dialogs bind.
#include "mfc/wnd.h"

#include <cwchar>

// Moves values between a dialog's controls and its variables, in the direction given by
// m_bSaveAndValidate: true reads the control, false writes it. Each exchange function first gets
// its control from PrepareCtrl, which reports a missing one through Fail, and still returns early
// on a null handle.
HWND CDataExchange::PrepareCtrl(int id)
{
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!control)
        Fail();
    return control;
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (!control)
        return;
    if (dx->m_bSaveAndValidate)
        CWnd::FromHandle(control)->GetWindowText(value);
    else
        ::SetWindowTextW(control, value.GetString());
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (!control)
        return;
    if (dx->m_bSaveAndValidate) {
        // GetDlgItemInt returns 0 on failure as well, so ok tells a typed 0 from bad text. On
        // failure value keeps its old content.
        BOOL ok = FALSE;
        int v = static_cast<int>(::GetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, &ok, TRUE));
        if (ok)
            value = v;
        else
            dx->Fail();
    } else {
        ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, static_cast<UINT>(value), TRUE);
    }
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (!control)
        return;
    if (dx->m_bSaveAndValidate) {
        BOOL ok = FALSE;
        // FALSE reads the text as unsigned, so a minus sign is not accepted.
        UINT v = ::GetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, &ok, FALSE);
        if (ok)
            value = v;
        else
            dx->Fail();
    } else {
        ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, value, FALSE);
    }
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (!control)
        return;
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    // `id` is the first button of a group; value is the index of the checked one, or -1.
    HWND first = dx->PrepareCtrl(id);
    if (!first)
        return;
    int index = 0;
    // Stays -1 if no button in the group is checked.
    if (dx->m_bSaveAndValidate)
        value = -1;
    for (HWND c = first; c; c = ::GetWindow(c, GW_HWNDNEXT), ++index) {
        // WS_GROUP on a later control starts the next group and ends this one; the first button
        // normally carries the style itself.
        if (c != first && (::GetWindowLongPtrW(c, GWL_STYLE) & WS_GROUP))
            break;
        if (!(::SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
            continue;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessageW(c, BM_GETCHECK, 0, 0))
                value = index;
        } else {
            ::SendMessageW(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // The exchange runs on every UpdateData, so a control already attached is left alone.
    if (control.m_hWnd)
        return;
    HWND hwnd = dx->PrepareCtrl(id);
    if (hwnd && !control.SubclassWindow(hwnd))
        dx->Fail();
}
