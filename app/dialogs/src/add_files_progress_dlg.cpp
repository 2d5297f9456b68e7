// The "Loading" dialog of the add commands.
#include "dialogs/add_files_progress_dlg.h"

#include "dialogs/dialog_templates.h"

#include "app_access.h"

#include "app_object/quixa_app.h"
#include "skin/ini_values.h"

namespace {

// Shows the progress of adding files while another thread does the work. That thread reports
// through SetTotal and ShowProgress, which put updates into a locked list and post a message; the
// dialog's own thread then takes the list and changes the controls in ApplyUpdates. In the other
// direction, cancelling sets m_cancel and leaves the dialog open until the adding side closes it.
// m_readyEvent, when given, is signalled once the controls are laid out.
constexpr UINT WM_ADDFILES_UPDATE = WM_APP + 40;
constexpr int kProgressId = 1285;
constexpr int kFileLineId = 1195;
constexpr int kCountLineId = 1322;
constexpr int kCancelId = 1303;

} // namespace

BEGIN_MESSAGE_MAP(CDlgAddFilesProgr, CDialogEx)
    ON_BN_CLICKED(kCancelId, OnCancelButton)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDlgAddFilesProgr::CDlgAddFilesProgr(CWnd* parent) : CDialogEx(kAddFilesDialogId, parent)
{
    RegisterAppDialogTemplates();
}

// Either picture may be null, as each use tests for it. OnEraseBkgnd reads the background for as
// long as the dialog is up, so that context must outlive it.
void CDlgAddFilesProgr::SetImages(CDC* background, CDC* buttonImage)
{
    m_background = background;
    m_buttonImage = buttonImage;
}

void CDlgAddFilesProgr::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, kProgressId, m_progress);
    DDX_Control(dx, kCancelId, m_cancelButton);
    DDX_Control(dx, kFileLineId, m_fileLine);
    DDX_Control(dx, kCountLineId, m_countLine);
}

BOOL CDlgAddFilesProgr::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_cancel = 0;
    m_total = 0;
    Layout();
    if (m_progress.m_hWnd) {
        // A provisional range until the first SetTotal update brings the real number of files.
        m_progress.SetRange32(0, 20);
        m_progress.SetPos(0);
    }
    // Signalled after Layout, so whoever waits on the event finds the window, the controls and the
    // label texts ready.
    if (m_readyEvent)
        SetEvent(m_readyEvent);
    CQuixaKVApp* app = QuixaApp();
    SetWindowText(ReadIniString(L"AddFile", L"IDS_TITLE", L"Loading", app ? app->GetLanguageFile() : CString()));
    return TRUE;
}

// Without an application object the file paths are empty and the button strip is an empty
// rectangle, so the defaults apply.
void CDlgAddFilesProgr::Layout()
{
    CQuixaKVApp* app = QuixaApp();
    const CString file = app ? app->GetControlConfigPath(L"AddFileDlg") : CString();
    const CString language = app ? app->GetLanguageFile() : CString();
    const COLORREF text = ReadIniColor(L"AddFile", L"TextColor", L"0,0,0", app ? app->m_paths.skinFile : CString());

    const SkinRect dialog = ReadIniRect(L"MAINFRAME", L"IDD_DLG_PROG_ADDFILE", file);
    MoveWindow(dialog.left, dialog.top, dialog.Width(), dialog.Height());
    CenterWindow();

    const SkinRect button = ReadIniRect(L"MAINFRAME", L"IDC_BTN_CANCEL", file);
    m_cancelButton.MoveWindow(button.left, button.top, button.Width(), button.Height());
    const SkinRect strip = app ? app->GetSkinRect("Button", "BTN_98X22") : SkinRect{};
    if (m_buttonImage)
        m_cancelButton.SetSkinImage(m_buttonImage, strip.left, strip.top, strip.right, strip.bottom, 1);
    m_cancelButton.SetStateRows(true, true, true);
    if (m_background)
        m_cancelButton.SetBackgroundImage(m_background, button.left, button.top, button.Width(), button.Height());
    m_cancelButton.SetTextColor(text);

    for (auto [line, key] : {std::pair{&m_fileLine, L"IDC_STATIC_FILENAME"}, std::pair{&m_countLine, L"IDC_STATIC_ADDFILE"}}) {
        const SkinRect r = ReadIniRect(L"MAINFRAME", key, file);
        line->MoveWindow(r.left, r.top, r.Width(), r.Height());
        if (m_background)
            line->SetBackgroundImage(m_background, r.left, r.top, r.Width(), r.Height());
        // Black is both the default and the value 0, and with it the lines keep the colours their
        // control class already has.
        if (text != 0)
            line->SetTextColors(text, text);
        line->Refresh();
    }
    // The two labels are kept as members because ApplyUpdates puts them in front of each new file
    // name and count.
    m_countLabel = ReadIniString(L"AddFile", L"IDS_STATIC_ADDFILE", L"Adding", language);
    m_fileLabel = ReadIniString(L"AddFile", L"IDS_STATIC_FILENAME", L"Adding File", language);

    const SkinRect bar = ReadIniRect(L"MAINFRAME", L"IDC_PROG_ADDFILES", file);
    m_progress.MoveWindow(bar.left, bar.top, bar.Width(), bar.Height());
}

BOOL CDlgAddFilesProgr::PreTranslateMessage(MSG* msg)
{
    // Neither Esc nor Break closes the dialog.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_CANCEL))
        msg->wParam = 0;
    // The key is still passed on, but as key code 0, which the dialog handling does not take for a
    // cancel.
    return CDialogEx::PreTranslateMessage(msg);
}

// The low four bits of a system command are used by Windows itself, so they are masked off before
// the comparison: 0xF063 becomes 0xF060, which is SC_CLOSE. Returning 0 there keeps the default
// handling from sending WM_CLOSE.
LRESULT CDlgAddFilesProgr::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ADDFILES_UPDATE) {
        ApplyUpdates();
        return 0;
    }
    // The window's own close asks the add thread to stop; its WM_CLOSE ends the dialog.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        OnCancelButton();
        return 0;
    }
    return CDialogEx::WindowProc(message, wParam, lParam);
}

// Only asks for the stop. The button is disabled so that the request is made once, and the title
// shows that it was taken.
void CDlgAddFilesProgr::OnCancelButton()
{
    if (m_cancelButton.m_hWnd)
        m_cancelButton.EnableWindow(FALSE);
    SetWindowText(L"Canceling...");
    m_cancel = 1;
}

BOOL CDlgAddFilesProgr::OnEraseBkgnd(CDC* dc)
{
    if (m_background) {
        CRect client;
        GetClientRect(&client);
        dc->BitBlt(0, 0, client.Width(), client.Height(), m_background, 0, 0, SRCCOPY);
    }
    return TRUE;
}

// The cancel flag is reset at once on the caller's thread, while the total waits in the list for
// the dialog's thread.
void CDlgAddFilesProgr::SetTotal(int total)
{
    m_cancel = 0;
    Queue(Update{true, total, CString(), 0});
}

// index counts from 0. A non-zero keepPosition changes the file name but leaves the bar where it
// is.
void CDlgAddFilesProgr::ShowProgress(int index, const CString& name, int keepPosition)
{
    // The name is built anew from its characters, so the queued text does not depend on the
    // caller's string.
    Queue(Update{false, index, CString(name.GetString()), keepPosition});
}

void CDlgAddFilesProgr::Queue(Update update)
{
    {
        std::lock_guard guard(m_updatesLock);
        m_updates.push_back(std::move(update));
    }
    // Posting returns without waiting for the dialog, and the lock is already released. With no
    // window yet, the update stays in the list and is applied with the next message that arrives.
    if (HWND window = m_hWnd)
        ::PostMessageW(window, WM_ADDFILES_UPDATE, 0, 0);
}

void CDlgAddFilesProgr::ApplyUpdates()
{
    // Swapping empties the shared list in one step, so the lock is not held while controls are
    // changed. One message may take several updates; the messages left over then find an empty
    // list and do nothing.
    std::vector<Update> updates;
    {
        std::lock_guard guard(m_updatesLock);
        updates.swap(m_updates);
    }
    for (const Update& u : updates) {
        if (u.total) {
            m_total = u.value;
            if (m_progress.m_hWnd) {
                m_progress.SetRange32(0, u.value);
                m_progress.SetPos(0);
            }
            continue;
        }
        if (m_progress.m_hWnd && u.keepPosition == 0)
            m_progress.SetPos(u.value + 1);
        // The count is read back from the bar. For index 4 of 20 the bar goes to 5 and the line
        // reads "Adding 5/20"; with keepPosition set, the earlier count is shown again.
        const int position = m_progress.m_hWnd ? m_progress.GetPos() : 0;
        m_fileLine.SetText(m_fileLabel + L" " + u.name);
        CString count;
        count.Format(L"%s %d/%d", m_countLabel.GetString(), position, m_total);
        m_countLine.SetText(count);
        m_fileLine.Invalidate(TRUE);
        m_countLine.Invalidate(TRUE);
    }
}
