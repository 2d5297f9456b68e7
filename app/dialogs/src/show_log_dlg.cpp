// The conversion log viewer and its reader thread.
#include "dialogs/show_log_dlg.h"

#include "dialogs/log_file_reader.h"
#include "dialogs/small_window_templates.h"

#include "small_window_support.h"

#include "engine/thread_lib.h"

#include <atomic>
#include <mutex>

namespace {

constexpr const wchar_t* kSection = L"QuixaShowLog";
constexpr const wchar_t* kThreadName = L"LoadLogFile in ShowLogDialog";

} // namespace

using namespace dialogs_detail;

// The dialog clears `window` (under the lock) when it closes; the reader posts only while a
// window is set, and leaves its text here for the dialog to take.
struct CShowLogDlg::Handoff {
    std::mutex lock;
    HWND window = nullptr;
    std::atomic<bool> stop{false};
    CString path;
    CString notAvailableText;
    CString text;
    bool missing = false;
};

namespace {

uint32_t ReadLog(void* argument)
{
    // The argument is the reader's own reference to the hand-off.
    std::unique_ptr<std::shared_ptr<CShowLogDlg::Handoff>> own(
        static_cast<std::shared_ptr<CShowLogDlg::Handoff>*>(argument));
    CShowLogDlg::Handoff& handoff = **own;
    CString text;
    const LogReadResult result = ReadLogFile(handoff.path, handoff.stop, text);
    if (result == LogReadResult::kStopped)
        return 0;
    std::lock_guard<std::mutex> guard(handoff.lock);
    if (!handoff.window || handoff.stop.load())
        return 0;
    handoff.missing = result == LogReadResult::kMissing;
    handoff.text = handoff.missing ? handoff.notAvailableText : text;
    ::PostMessageW(handoff.window, WM_LOG_TEXT_READY, 0, 0);
    return 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CShowLogDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_LOG_TEXT_READY, OnTextReady)
END_MESSAGE_MAP()

CShowLogDlg::CShowLogDlg() : CDialog(kShowLogDialogId, nullptr)
{
    RegisterSmallWindowTemplates();
    m_notAvailableFont.CreateFont(15, 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

CShowLogDlg::~CShowLogDlg()
{
    StopReader();
}

bool CShowLogDlg::SetBackgroundDC(CDC* background, CDC* controls)
{
    if (!background || !controls)
        return false;
    m_background = background;
    m_controls = controls;
    return true;
}

void CShowLogDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kShowLogTextId, m_text);
    DDX_Control(dx, IDOK, m_ok);
}

BOOL CShowLogDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetProgramIcon(this);
    Layout();
    if (m_controls)
        WrapWithSkinScrollBars(m_text.m_hWnd, m_controls, RGB(255, 255, 255), true);
    const CString language = LanguageFile();
    SetWindowText(ReadIniString(kSection, L"IDD_TITLE", L"Conversion Log", language));
    m_ok.SetWindowText(ReadIniString(kSection, L"IDS_OK", L"OK", language));
    return StartReader() ? TRUE : FALSE;
}

void CShowLogDlg::Layout()
{
    const CString skin = SkinFile();
    m_borderColour = ReadIniColor(L"Log", L"EditCtrlBorder", L"0,0,0", skin);
    const COLORREF buttonText = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", skin);
    const CString file = ControlFile(L"ShowLogDlg");
    SizeDialogTo(this, ReadIniRect(L"MAINFRAME", L"DLG", file));
    MoveToRect(&m_text, ReadIniRect(L"MAINFRAME", L"IDC_SHOW_LOG", file));
    const SkinRect ok = ReadIniRect(L"MAINFRAME", L"IDOK ", file);
    MoveToRect(&m_ok, ok);
    SkinDialogButton(m_ok, m_controls, m_background, ok, buttonText);
    const COLORREF text = ReadIniColor(L"EDIT", L"ClipEditCtrlText", L"0,0,0", skin);
    const COLORREF back = ReadIniColor(L"EDIT", L"ClipEditCtrl", L"255,255,255", skin);
    m_text.SetColors(text, text, back, back, m_borderColour, m_borderColour);
}

bool CShowLogDlg::StartReader()
{
    m_handoff = std::make_shared<Handoff>();
    m_handoff->window = m_hWnd;
    m_handoff->path = m_logPath;
    m_handoff->notAvailableText = ReadIniString(kSection, L"IDS_SHOW_LOG", L"<Not Available>", LanguageFile());
    auto* readerReference = new std::shared_ptr<Handoff>(m_handoff);
    const uint32_t id = ThreadLib::CreateThread(ReadLog, readerReference);
    if (!id) {
        delete readerReference;
        return false;
    }
    ThreadLib::SetThreadName(id, kThreadName);
    if (!ThreadLib::ResumeThread(id)) {
        // Whether a thread that would not start ran its routine is unknown: its reference is
        // left to it rather than freed twice.
        ThreadLib::KillThread(id);
        return false;
    }
    m_reader = id;
    m_lastReader = id;
    return true;
}

void CShowLogDlg::StopReader()
{
    // The reader is never killed: it may be inside a read holding the C library's stream lock.
    // It sees the flag after its current line and ends without touching any window.
    if (m_handoff) {
        std::lock_guard<std::mutex> guard(m_handoff->lock);
        m_handoff->stop = true;
        m_handoff->window = nullptr;
    }
    m_handoff.reset();
    m_reader = 0;
}

LRESULT CShowLogDlg::OnTextReady(WPARAM, LPARAM)
{
    CString text;
    bool missing = false;
    if (!m_handoff)
        return 0;
    {
        std::lock_guard<std::mutex> guard(m_handoff->lock);
        text = m_handoff->text;
        missing = m_handoff->missing;
    }
    m_reader = 0;
    if (missing) {
        m_text.SetFont(&m_notAvailableFont);
        m_notAvailableShown = true;
    }
    m_text.SetWindowText(text);
    // The end of the log in view: the last line at the bottom, not scrolled out at the top.
    const int end = m_text.GetWindowTextLength();
    m_text.SetSel(end, end);
    m_text.SendMessage(EM_SCROLLCARET);
    return 0;
}

void CShowLogDlg::OnOK()
{
    StopReader();
    EndDialog(IDOK);
}

void CShowLogDlg::OnCancel()
{
    StopReader();
    EndDialog(IDCANCEL);
}

BOOL CShowLogDlg::OnEraseBkgnd(CDC* dc)
{
    FillFromBackground(this, dc, m_background, 0, 0);
    return TRUE;
}
