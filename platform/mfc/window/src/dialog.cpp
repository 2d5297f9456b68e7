// CDialog: modal loop with pre-translation, modeless creation, OK/Cancel, CDialogEx background.
#include "mfc/dialog.h"

#include "mfc/app_frame.h"

#include "mfc/winapp.h"

namespace {

// Runs dialogs modally or modelessly from a template and connects each new window to its CDialog
// object. CreateFromTemplate installs AttachDialog as a creation hook, so the object is in the
// permanent map by the time WM_INITDIALOG arrives and this procedure looks it up. DoModal then
// runs its own message loop until EndDialog clears m_continueModal. OK and Cancel reach EndDialog
// through OnCommand.
INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
        if (auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd)))
            return dialog->OnInitDialog();
    return FALSE;
}

void AttachDialog(HWND hwnd, void* context)
{
    auto* dialog = static_cast<CDialog*>(context);
    dialog->Attach(hwnd);
    dialog->m_pfnSuper =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
}

} // namespace

const gui::DialogTemplate* CDialog::Template() const
{
    if (m_lpDialogTemplate)
        return m_lpDialogTemplate;
    return gui::FindDialogResource(static_cast<int>(m_nIDTemplate));
}

HWND CDialog::CreateFromTemplate(const gui::DialogTemplate* t, HWND owner)
{
    // The hook is in place only during the create call, so windows made later are not attached to
    // this object.
    gui::SetThreadCreationHook(AttachDialog, this);
    HWND hwnd = ::CreateDialogIndirectParamW(nullptr, t, owner, AfxDlgProc, reinterpret_cast<LPARAM>(this));
    gui::SetThreadCreationHook(nullptr, nullptr);
    return hwnd;
}

INT_PTR CDialog::DoModal()
{
    const gui::DialogTemplate* source = Template();
    if (!source)
        return -1;
    // Works on a copy, since the template may be shared. Without WS_VISIBLE the dialog stays
    // hidden until OnInitDialog has filled it.
    gui::DialogTemplate t = *source;
    t.style &= ~WS_VISIBLE;
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
    // The top-level window has to be disabled, as disabling a child would leave the rest of its
    // frame usable.
    if (owner)
        owner = ::GetAncestor(owner, GA_ROOT);
    // An owner that was already disabled is not recorded, so it stays disabled afterwards.
    m_disabledOwner = owner && ::IsWindowEnabled(owner) ? owner : nullptr;
    if (m_disabledOwner)
        ::EnableWindow(owner, FALSE);
    m_modal = true;
    m_continueModal = true;
    m_nModalResult = -1;
    HWND hwnd = CreateFromTemplate(&t, owner);
    // OnInitDialog may already have called EndDialog, in which case the dialog is never shown.
    if (hwnd && m_continueModal) {
        ::ShowWindow(hwnd, SW_SHOW);
        ::UpdateWindow(hwnd);
    }
    MSG msg;
    while (hwnd && m_continueModal && ::IsWindow(hwnd)) {
        // WM_QUIT is posted again so that the outer message loop ends too.
        if (!::GetMessageW(&msg, nullptr, 0, 0)) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!AfxPreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // Covers exits that bypass EndDialog; after EndDialog the stored owner is null and this does
    // nothing.
    GiveBackOwner();
    if (hwnd && ::IsWindow(hwnd)) {
        if (owner && ::GetActiveWindow() == hwnd)
            ::SetActiveWindow(owner);
        ::DestroyWindow(hwnd);
    }
    m_modal = false;
    return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    return CreateIndirect(Template(), parent);
}

BOOL CDialog::CreateIndirect(const gui::DialogTemplate* dialogTemplate, CWnd* parent)
{
    if (!dialogTemplate)
        return FALSE;
    m_lpDialogTemplate = dialogTemplate;
    m_pParentWnd = parent;
    return CreateFromTemplate(dialogTemplate, parent ? parent->m_hWnd : nullptr) != nullptr;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // If the exchange fails, the dialog stays open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

// The owner is enabled before the dialog is hidden, so that hiding it activates the owner.
void CDialog::GiveBackOwner()
{
    HWND owner = m_disabledOwner;
    m_disabledOwner = nullptr;
    if (owner && ::IsWindow(owner))
        ::EnableWindow(owner, TRUE);
}

void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    // A modal dialog is only hidden here; DoModal destroys the window once its loop has ended.
    if (m_modal) {
        m_continueModal = false;
        GiveBackOwner();
        ::ShowWindow(m_hWnd, SW_HIDE);
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0); // wakes the modal loop
    } else {
        ::EndDialog(m_hWnd, result);
    }
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    // Only keyboard messages are offered to IsDialogMessageW, which handles Tab, arrows, Enter and
    // Escape.
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST)
        return ::IsDialogMessageW(m_hWnd, msg);
    return FALSE;
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Message handlers go first, so one for IDOK or IDCANCEL replaces the default action.
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

CDialogEx::~CDialogEx()
{
    if (m_background)
        ::DeleteObject(m_background);
}

void CDialogEx::SetBackgroundColor(COLORREF color, BOOL repaint)
{
    if (m_background)
        ::DeleteObject(m_background);
    m_background = ::CreateSolidBrush(color);
    if (repaint && m_hWnd)
        Invalidate();
}

LRESULT CDialogEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CTLCOLORDLG && m_background) {
        // A handler that returns its own brush takes precedence over the stored colour.
        LRESULT result = 0;
        if (OnWndMsg(message, wParam, lParam, &result) && result)
            return result;
        return reinterpret_cast<LRESULT>(m_background);
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
