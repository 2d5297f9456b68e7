// The Performance page of the options dialog: GPU acceleration, converting quality and the
// number of concurrent tasks.
#include "dialogs/options_dlg.h"

#include "options_page_helpers.h"

#include "app_access.h"

#include "app_object/web_address.h"

#include "gui/shellapi.h"

namespace {

// Edits the GPU, quality and task-count options on members taken from the stored settings. The GPU
// name has to arrive through SetGpuName before OnInitDialog, which decides whether the GPU box can
// be used. ShowQuality marks the radio buttons from m_qualityMode, so that number is set first.
// LoadTexts has to follow ApplySkinLayout, which leaves the GPU label blank when no name is known.
// The link opens an address read from the language file, and the logo is painted together with the
// background.
constexpr const wchar_t* kTexts = L"OptionDlg";
constexpr int kTaskList = 1216;
constexpr int kGpuBox = 1325;
constexpr int kLink = 1327;
// Built in: a page of the maker's site; the language file names the real one.
constexpr const wchar_t* kLearnMoreDefault = L"https://www.orv-systems.example/gpu-acceleration";

} // namespace

using namespace dialogs_detail;
using namespace options_detail;

BEGIN_MESSAGE_MAP(CTabPerformance, CDialogEx)
    ON_WM_ERASEBKGND()
    ON_CONTROL(CBN_SELCHANGE, kTaskList, OnTaskCount)
    ON_COMMAND_RANGE(1330, 1332, OnQuality)
    ON_STN_CLICKED(kLink, OnLearnMore)
    ON_WM_SETCURSOR()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CTabPerformance::CTabPerformance() : CDialogEx(442)
{
    const UserBaseSettings& s = StoredSettings();
    // This is a list index, not the number of tasks: 0 stands for the row "1" and 2 for "3".
    m_taskCount = option_rules::ClampTaskCountIndex(s.maxProcessNumber);
    m_checkGpu = s.checkGpu;
    m_qualityMode = s.qualityMode;
    m_disabledText = ReadIniColor(L"GLOABLE", L"DisTextColor", L"0,0,0", SkinFile());
    m_linkFont.CreateFont(14, 0, 0, 0, FW_BOLD, FALSE, TRUE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

void CTabPerformance::SetGpuName(const CString& name)
{
    // An empty name is ignored, so a name given earlier stays.
    if (!name.IsEmpty())
        m_gpuName = option_rules::GpuLabel(name, CString());
}

void CTabPerformance::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    // Only controls are bound and no values exchanged, so ticks and selections are set by code.
    DDX_Control(dx, kTaskList, m_taskList);
    DDX_Control(dx, 1223, m_tasksNote);
    DDX_Control(dx, 1215, m_maxTasksLabel);
    DDX_Control(dx, kGpuBox, m_gpuBox);
    DDX_Control(dx, 1326, m_gpuLabel);
    DDX_Control(dx, kLink, m_learnMore);
    DDX_Control(dx, 1214, m_tasksGroup);
    DDX_Control(dx, 1324, m_gpuGroup);
    DDX_Control(dx, 1328, m_qualityGroup);
    DDX_Control(dx, 1329, m_qualityNote);
    DDX_Control(dx, 1330, m_fast);
    DDX_Control(dx, 1331, m_medium);
    DDX_Control(dx, 1332, m_slow);
}

void CTabPerformance::ShowQuality()
{
    // Setting all three keeps a single mark. A mode outside 0 to 2 leaves none of them marked.
    m_fast.SetChecked(m_qualityMode == 0);
    m_medium.SetChecked(m_qualityMode == 1);
    m_slow.SetChecked(m_qualityMode == 2);
}

BOOL CTabPerformance::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    if (m_skin.controls)
        m_taskList.SetSkinImage(m_skin.controls);
    m_taskList.ShowSelectionText();
    // The order matters: m_taskCount is the row number, one less than the text of the row.
    for (const wchar_t* item : {L"1", L"2", L"3"})
        m_taskList.AddString(item);
    m_taskList.SetCurSel(m_taskCount);

    // Without a GPU name the box is greyed and the stored tick is not shown.
    if (m_gpuName.IsEmpty())
        m_gpuBox.EnableWindow(FALSE);
    else
        m_gpuBox.SetChecked(m_checkGpu != 0);
    ShowQuality();
    ApplySkinLayout();
    // Comes after the GPU test, so a locked page greys the box even when a GPU was found. The task
    // list stays usable.
    if (!m_editable)
        for (CWnd* control : {static_cast<CWnd*>(&m_fast), static_cast<CWnd*>(&m_medium),
                              static_cast<CWnd*>(&m_slow), static_cast<CWnd*>(&m_gpuBox)})
            control->EnableWindow(FALSE);
    return TRUE;
}

void CTabPerformance::ApplySkinLayout()
{
    const CString file = ControlFile(L"TabPerformance");
    SizePage(this, file);
    Place(this, 1324, file, L"IDC_GROUP_GPU");
    Place(this, 1328, file, L"IDC_GROUP_QUALITY ");
    Place(this, 1214, file, L"IDS_PROCESS");
    Place(this, kTaskList, file, L"IDC_COMBO_PRO");
    // The logo has no control of its own. Its target on the page and its source in the skin
    // picture are kept for OnEraseBkgnd.
    const SkinRect logo = ReadIniRect(L"MAINFRAME", L"IDC_IMAGE_VIDEOCARD", file);
    m_logoTarget = CRect(logo.left, logo.top, logo.right, logo.bottom);
    const SkinRect source = SkinPosition("CPUPerformance", "cudalogo");
    m_logoSource = CRect(source.left, source.top, source.right, source.bottom);

    SkinGlyph(m_gpuBox, m_skin, Place(this, kGpuBox, file, L"IDC_CHECK_GPU_ACCELRATION"), "Check_Button");
    m_gpuBox.SetTextColors(m_skin.text, m_disabledText);
    const struct {
        CQXRadioButton* radio;
        int id;
        const wchar_t* key;
    } radios[] = {{&m_fast, 1330, L"IDC_RADIO_QUALITY_FAST"},
                  {&m_medium, 1331, L"IDC_RADIO_QUALITY_MEDIUM"},
                  {&m_slow, 1332, L"IDC_RADIO_QUALITY_SLOW"}};
    for (const auto& r : radios) {
        SkinGlyph(*r.radio, m_skin, Place(this, r.id, file, r.key), "Radio_Button");
        r.radio->SetTextColor(m_skin.text);
    }
    SkinStatic(m_gpuLabel, m_skin, Place(this, 1326, file, L"IDC_STATIC_VIDEOCARD_TYPE"), &m_skin.font);
    const SkinRect link = Place(this, kLink, file, L"IDC_STATIC_VIDEOCARD_LEARNMORE");
    m_linkRect = CRect(link.left, link.top, link.right, link.bottom);
    SkinStatic(m_learnMore, m_skin, link, &m_linkFont);
    SkinStatic(m_qualityNote, m_skin, Place(this, 1329, file, L"IDS_QUALITY_NOTE"), &m_skin.font);
    SkinStatic(m_tasksNote, m_skin, Place(this, 1223, file, L"IDC_TASKS_NOTE"), &m_skin.font);
    SkinStatic(m_maxTasksLabel, m_skin, Place(this, 1215, file, L"IDS_MAX_PROCESS"), &m_skin.font);
    // Blank when no GPU was named; LoadTexts puts in the text for that case.
    m_gpuLabel.SetText(m_gpuName);
}

void CTabPerformance::LoadTexts(const CString& language)
{
    m_gpuGroup.SetTitle(ReadIniString(kTexts, L"IDS_GPU", L"GPU", language), TRUE);
    m_gpuBox.SetWindowText(ReadIniString(kTexts, L"IDS_CHECK_GPU_ACCELERATION", L"Enable GPU Acceleration", language));
    m_gpuLabel.SetText(m_gpuName.IsEmpty()
                           ? ReadIniString(kTexts, L"IDS_CUDATYPE_NO", L"No Compatible GPU detected", language)
                           : m_gpuName);
    m_learnMore.SetText(ReadIniString(kTexts, L"IDS_GPU_LEARNMORE", L"Learn more...", language));
    // The quality texts have an empty fallback, so they show nothing if the language file lacks
    // the entry.
    m_qualityGroup.SetTitle(ReadIniString(kTexts, L"IDC_GROUP_CONVERTQUALITY", L"", language), TRUE);
    m_qualityNote.SetText(ReadIniString(kTexts, L"IDC_STATIC_QUALITYNOTE", L"", language));
    m_fast.SetWindowText(ReadIniString(kTexts, L"IDC_RADIO_QUALITYFAST", L"", language));
    m_medium.SetWindowText(ReadIniString(kTexts, L"IDC_RADIO_QUALITYMEDIUM", L"", language));
    m_slow.SetWindowText(ReadIniString(kTexts, L"IDC_RADIO_QUALITYSLOW", L"", language));
    // This text and m_maxTasksLabel share the key IDS_MAX_PROCESS with different fallbacks, so an
    // entry in the language file gives both the same words.
    SetDlgItemText(1214, ReadIniString(kTexts, L"IDS_MAX_PROCESS", L"Number of Tasks", language));
    m_tasksGroup.SetTitle(ReadIniString(kTexts, L"IDS_PROCESS", L"Number of tasks", language), TRUE);
    m_tasksNote.SetText(ReadIniString(
        kTexts, L"IDC_TASKS_NOTE",
        L"Higher number of concurrent tasks can increase conversion speed significantly, while at the same time, it "
        L"may affect speed of other tasks you are performing. You can tweak the best configuration for your computer "
        L"below.",
        language));
    m_maxTasksLabel.SetText(ReadIniString(kTexts, L"IDS_MAX_PROCESS", L"Max number of concurrent tasks:", language));
    for (CWnd* control : {static_cast<CWnd*>(&m_fast), static_cast<CWnd*>(&m_medium), static_cast<CWnd*>(&m_slow),
                          static_cast<CWnd*>(&m_gpuBox)})
        control->Invalidate(TRUE);
}

void CTabPerformance::Reset()
{
    const option_rules::ResetValues& r = option_rules::kResetValues;
    m_taskCount = r.maxProcessNumber;
    m_taskList.SetCurSel(m_taskCount);
    m_qualityMode = r.qualityMode;
    ShowQuality();
    m_gpuBox.SetChecked(r.checkGpu);
    m_checkGpu = r.checkGpu;
    // Written straight to the application's settings, while the task count and quality change only
    // in this page's members.
    if (QuixaApp())
        QuixaApp()->m_settings.checkGpu = r.checkGpu;
}

void CTabPerformance::OnTaskCount()
{
    m_taskList.Invalidate(FALSE);
    const int selected = m_taskList.GetCurSel();
    // A negative index means no selection; the earlier count is then kept.
    if (selected >= 0)
        m_taskCount = selected;
}

void CTabPerformance::OnQuality(UINT id)
{
    UpdateData(TRUE);
    // The button numbers must stay in a row as fast, medium, slow: 1331 - 1330 gives 1, which is
    // medium.
    m_qualityMode = static_cast<int>(id) - 1330;
    ShowQuality();
    UpdateData(FALSE);
}

CString CTabPerformance::LearnMoreAddress() const
{
    // The address comes from a text file and goes to ShellExecuteW, which can also start programs,
    // so a text that is not a web address becomes an empty string and the click does nothing.
    const CString address = ReadIniString(kTexts, L"IDS_GPU_LEARNMORE_LINK", kLearnMoreDefault, LanguageFile());
    return IsWebAddress(address) ? address : CString();
}

void CTabPerformance::OnLearnMore()
{
    const CString address = LearnMoreAddress();
    if (!address.IsEmpty())
        ::ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

BOOL CTabPerformance::OnSetCursor(CWnd* window, UINT, UINT)
{
    // Returning TRUE keeps the hand; the default handling would go on to set its own cursor.
    if (window && window->GetDlgCtrlID() == kLink) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return static_cast<BOOL>(Default());
}

void CTabPerformance::OnMouseMove(UINT, CPoint)
{
    // A move seen by the page means the pointer is outside the list, so a remaining hover mark is
    // cleared.
    if (m_taskList.IsHovered()) {
        m_taskList.SendMessage(WM_MOUSELEAVE);
        m_taskList.Invalidate(FALSE);
    }
}

BOOL CTabPerformance::OnEraseBkgnd(CDC* dc)
{
    m_skin.Erase(this, dc);
    // Copied after the background, which would otherwise cover it. BitBlt does not scale, so the
    // target's size is also the size taken from the skin picture.
    if (m_skin.controls)
        dc->BitBlt(m_logoTarget.left, m_logoTarget.top, m_logoTarget.Width(), m_logoTarget.Height(), m_skin.controls,
                   m_logoSource.left, m_logoSource.top, SRCCOPY);
    return TRUE;
}
