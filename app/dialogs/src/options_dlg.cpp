// The options frame: four tab buttons over four child pages, Reset, OK and Cancel.
#include "dialogs/options_dlg.h"

#include "dialogs/my_message_box.h"
#include "dialogs/options_templates.h"

#include "options_page_helpers.h"

#include "app_access.h"

#include "gui/display_dc.h"
#include "gui/resources.h"
#include "mfc/app_frame.h"

namespace {

// Runs the options frame around four child pages that hold the values being edited. The
// constructor registers the dialog templates; SetBackgroundDC and SetEditable must be called
// before the dialog opens, because OnInitDialog uses what they store while it builds the pages.
// From then on tab clicks go through ShowPage, and Reset writes new values into the pages. OK
// pulls the controls into the page members and checks the seconds entry before closing. The caller
// then collects everything through Result().
constexpr const wchar_t* kTexts = L"OptionDlg";
constexpr int kResetId = 1095;
// A group box that marks where the pages go. OnInitDialog reads its rectangle and then hides it.
constexpr int kPageMark = 1189;
// Tab button ids in page order: the position in this table is the page number that ShowPage takes,
// so 1225 at position 2 opens the completion page.
constexpr int kTabIds[] = {1222, 1224, 1225, 1226};

} // namespace

using namespace dialogs_detail;
using namespace options_detail;

// The command range also takes in 1223, which is no tab of this frame; OnTab finds it nowhere in
// kTabIds and does nothing.
BEGIN_MESSAGE_MAP(COptionsDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_COMMAND_RANGE(1222, 1226, OnTab)
    ON_BN_CLICKED(kResetId, OnReset)
    ON_WM_MOVE()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

COptionsDlg::COptionsDlg(CWnd* parent) : CDialog(kOptionsDialogId, parent)
{
    // The templates are built in code, so they have to be registered before DoModal or a page's
    // Create looks up its number. Repeated calls cost nothing, as the registration runs once per
    // process.
    RegisterOptionsDialogTemplates();
}

COptionsDlg::~COptionsDlg()
{
    // GDI does not delete a bitmap that is still selected into a DC, so the original one goes back
    // before the members are destroyed. The pointer stays null when OnInitDialog returned before
    // making the page picture.
    if (m_oldPageBitmap)
        m_pageBackground.SelectObject(m_oldPageBitmap);
}

// Takes both DCs or neither: a null argument leaves an earlier pair in place and answers false.
// Only the pointers are kept, so the caller's DCs must stay alive as long as the dialog paints.
bool COptionsDlg::SetBackgroundDC(CDC* background, CDC* controls)
{
    if (!background || !controls)
        return false;
    m_background = background;
    m_controls = controls;
    return true;
}

// Must come before the dialog opens: the Conversion page looks at its flag in OnInitDialog and
// does not disable or enable anything later. The General page has no such flag.
void COptionsDlg::SetEditable(bool editable)
{
    m_editable = editable ? 1 : 0;
    m_tabConvert.SetEditable(editable);
    m_tabCompletion.SetEditable(editable);
    m_tabPerformance.SetEditable(editable);
}

void COptionsDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1222, m_generalTab);
    DDX_Control(dx, 1224, m_convertTab);
    DDX_Control(dx, 1225, m_completionTab);
    DDX_Control(dx, 1226, m_performanceTab);
    DDX_Control(dx, kResetId, m_reset);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL COptionsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HICON icon = LoadIconResource(AfxGetInstanceHandle(), 128)) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    // Has to follow CDialog::OnInitDialog, which attaches the button members, and precede the page
    // picture, which takes its size and offset from m_pageRect.
    ApplySkinLayout();
    // Without a background the frame opens with no pages at all; the handle test in ShowPage
    // covers that state.
    if (!m_background || !m_background->GetSafeHdc())
        return TRUE;

    CWindowDC screen(nullptr);
    m_pageBackground.CreateCompatibleDC(m_background);
    // Made compatible with m_background and not with the new memory DC, which starts out with a
    // monochrome 1x1 bitmap and would yield a monochrome page picture.
    m_pageBitmap.CreateCompatibleBitmap(m_background, m_pageRect.Width(), m_pageRect.Height());
    m_oldPageBitmap = m_pageBackground.SelectObject(&m_pageBitmap);
    // Cuts the part of the frame background that lies behind the pages and puts it at 0,0, so a
    // page can paint and cut from it in its own client coordinates.
    m_pageBackground.BitBlt(0, 0, m_pageRect.Width(), m_pageRect.Height(), m_background, m_pageRect.left,
                            m_pageRect.top, SRCCOPY);

    // The pages need their DCs before Create, since they skin their controls during their own
    // OnInitDialog.
    if (m_controls) {
        m_tabGeneral.SetBackgroundDC(&m_pageBackground, m_controls);
        m_tabConvert.SetBackgroundDC(&m_pageBackground, m_controls);
        m_tabCompletion.SetBackgroundDC(&m_pageBackground, m_controls);
        m_tabPerformance.SetBackgroundDC(&m_pageBackground, m_controls);
    }
    m_tabGeneral.Create(195, this);
    m_tabConvert.Create(196, this);
    m_tabCompletion.Create(197, this);
    m_tabPerformance.Create(442, this);

    CRect mark;
    // The marker was placed by ApplySkinLayout. Its screen rectangle is turned into client
    // coordinates because the pages are children of this frame.
    if (CWnd* area = GetDlgItem(kPageMark)) {
        area->GetWindowRect(&mark);
        ScreenToClient(&mark);
        area->ShowWindow(SW_HIDE);
    }
    for (CWnd* page : {static_cast<CWnd*>(&m_tabGeneral), static_cast<CWnd*>(&m_tabConvert),
                       static_cast<CWnd*>(&m_tabCompletion), static_cast<CWnd*>(&m_tabPerformance)}) {
        CRect own;
        page->GetWindowRect(&own);
        // The marker gives only the position. Width and height are the page's own, as set from its
        // control file while it was created.
        page->MoveWindow(mark.left, mark.top, own.Width(), own.Height());
        page->ShowWindow(SW_SHOW);
    }
    // Texts come after the Create calls because LoadTexts writes into controls of the pages.
    LoadTabCaptions();
    LoadTexts();
    // Puts the values the page constructors took from the stored settings into the check boxes and
    // other exchanged controls.
    m_tabGeneral.UpdateData(FALSE);
    m_tabConvert.UpdateData(FALSE);
    m_tabCompletion.UpdateData(FALSE);
    m_tabPerformance.UpdateData(FALSE);
    // All four pages were made visible above; this leaves one showing and sets the tab buttons to
    // match.
    ShowPage(m_page);
    return TRUE;
}

// Sizes the frame, places its buttons from the control file and dresses them from the skin file.
// It also sets m_pageRect, on which OnInitDialog relies.
void COptionsDlg::ApplySkinLayout()
{
    const CString file = ControlFile(L"OptionsDlg");
    const SkinRect dialog = ReadIniRect(L"MAINFRAME", L"DLG", file);
    CRect window;
    GetWindowRect(&window);
    // The frame is a popup, so MoveWindow takes screen coordinates and the GetWindowRect corner
    // can be passed straight back; only the size changes.
    MoveWindow(window.left, window.top, dialog.Width(), dialog.Height());
    // The rows need not follow page order, since each one carries its own button, id and key.
    const struct {
        CQKVButton* button;
        int id;
        const wchar_t* key;
    } tabs[] = {{&m_generalTab, 1222, L"IDC_BUTTON_TABGENERAL "},
                {&m_convertTab, 1224, L"IDC_BUTTON_TABCONVERT "},
                {&m_performanceTab, 1226, L"IDC_BUTTON_TABPERFORMANCE "},
                {&m_completionTab, 1225, L"IDC_BUTTON_TABCOMPLETION "}};
    const COLORREF selected = ReadIniColor(L"GLOABLE", L"TabButtonSelected_Text", L"255,255,255", SkinFile());
    const COLORREF unselected = ReadIniColor(L"GLOABLE", L"TabButtonUnSelected_Text", L"255,255,255", SkinFile());
    const SkinRect on = SkinPosition("Button", "BTN_STD_Options");
    const SkinRect off = SkinPosition("Button", "BTN_ALT_Options");
    for (const auto& tab : tabs) {
        const SkinRect r = Place(this, tab.id, file, tab.key);
        tab.button->SetStateRows(false, true, true);
        // The button's place in the frame is also its place in the background picture, so the same
        // rectangle picks the piece that lies behind it.
        if (m_background)
            tab.button->SetBackgroundImage(m_background, r.left, r.top, r.Width(), r.Height());
        // Image set 1 is the look of the selected tab and set 2 that of the others. ShowPage
        // switches between them by these numbers.
        tab.button->SetSkinImage(m_controls, on.left, on.top, on.right, on.bottom, 1);
        tab.button->SetSkinImage(m_controls, off.left, off.top, off.right, off.bottom, 2);
        tab.button->SetTwoColourText(selected, unselected);
    }
    const SkinRect page = ReadIniRect(L"MAINFRAME", L"IDC_TAB_OPTIONS ", file);
    // The marker on the next line gets the same rectangle, so the background cut out for the pages
    // matches the spot where they are put.
    m_pageRect = CRect(page.left, page.top, page.right, page.bottom);
    Place(this, kPageMark, file, L"IDC_TAB_OPTIONS ");
    const COLORREF text = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", SkinFile());
    SkinButton(m_reset, m_background, m_controls, Place(this, kResetId, file, L"IDB_RESET_TO_DEFAULT"), "BTN_98X22", text);
    SkinButton(m_ok, m_background, m_controls, Place(this, IDOK, file, L"IDOK"), "BTN_98X22", text);
    SkinButton(m_cancel, m_background, m_controls, Place(this, IDCANCEL, file, L"IDCANCEL"), "BTN_98X22", text);
}

void COptionsDlg::LoadTabCaptions()
{
    const CString language = LanguageFile();
    m_generalCaption = ReadIniString(kTexts, L"IDD_TABGENERAL", L"General", language);
    m_convertCaption = ReadIniString(kTexts, L"IDD_TABCONVERT", L"Conversion", language);
    m_completionCaption = ReadIniString(kTexts, L"IDD_TABCOMPLETION", L"Completion", language);
    m_performanceCaption = ReadIniString(kTexts, L"IDD_TAB_PERFORMANCE", L"Performance", language);
    m_generalTab.SetWindowText(m_generalCaption);
    m_convertTab.SetWindowText(m_convertCaption);
    m_completionTab.SetWindowText(m_completionCaption);
    m_performanceTab.SetWindowText(m_performanceCaption);
}

// Reloads the frame texts and hands the same language file to each page. The second argument of
// each read names the entry, the third is the English text used when the entry is absent.
void COptionsDlg::LoadTexts()
{
    const CString language = LanguageFile();
    SetWindowText(ReadIniString(kTexts, L"IDD_OPTIONS_TITLE", L"Options", language));
    m_reset.SetWindowText(ReadIniString(kTexts, L"IDB_RESET_TO_DEFAULT", L"Reset Defaults", language));
    m_ok.SetWindowText(ReadIniString(kTexts, L"IDOK", L" OK", language));
    m_cancel.SetWindowText(ReadIniString(kTexts, L"IDCANCEL", L"Cancel", language));
    m_tabGeneral.LoadTexts(language);
    m_tabConvert.LoadTexts(language);
    m_tabCompletion.LoadTexts(language);
    m_tabPerformance.LoadTexts(language);
    for (CWnd* page : {static_cast<CWnd*>(&m_tabGeneral), static_cast<CWnd*>(&m_tabConvert),
                       static_cast<CWnd*>(&m_tabCompletion), static_cast<CWnd*>(&m_tabPerformance)})
        page->RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// A number outside kGeneral to kCompletion shows the performance page, while m_page keeps the
// number as passed. The two arrays must stay in the same order as kTabIds.
void COptionsDlg::ShowPage(int page)
{
    m_page = page;
    const int shown = page >= kGeneral && page <= kCompletion ? page : kPerformance;
    CWnd* pages[] = {&m_tabGeneral, &m_tabConvert, &m_tabCompletion, &m_tabPerformance};
    CQKVButton* tabs[] = {&m_generalTab, &m_convertTab, &m_completionTab, &m_performanceTab};
    for (int i = 0; i < 4; ++i) {
        if (pages[i]->GetSafeHwnd())
            pages[i]->ShowWindow(i == shown ? SW_SHOW : SW_HIDE);
        tabs[i]->SelectImageSet(i == shown ? 1 : 2);
        // The shown page's tab is disabled, so clicking it again sends no command.
        tabs[i]->EnableWindow(i != shown);
    }
}

void COptionsDlg::OnTab(UINT id)
{
    for (int i = 0; i < 4; ++i)
        if (static_cast<int>(id) == kTabIds[i])
            ShowPage(i);
}

// Changes the page members first and then copies them to the controls; without the second step the
// next UpdateData(TRUE) would read the old ticks back. The Conversion page also refreshes its
// radio buttons inside its own Reset.
void COptionsDlg::OnReset()
{
    m_tabGeneral.Reset();
    m_tabConvert.Reset();
    m_tabCompletion.Reset();
    m_tabPerformance.Reset();
    m_tabGeneral.UpdateData(FALSE);
    m_tabConvert.UpdateData(FALSE);
    m_tabCompletion.UpdateData(FALSE);
    m_tabPerformance.UpdateData(FALSE);
}

void COptionsDlg::OnOK()
{
    // All pages are read, hidden ones too, so the seconds check below and Result() see what the
    // user last entered.
    m_tabGeneral.UpdateData(TRUE);
    m_tabConvert.UpdateData(TRUE);
    m_tabCompletion.UpdateData(TRUE);
    m_tabPerformance.UpdateData(TRUE);
    if (option_rules::SecondsPassOk(m_tabCompletion.SecondsText(), m_tabCompletion.OptionTime())) {
        EndDialog(IDOK);
        return;
    }
    // A refused entry is counted and the dialog stays open after the message, with the user's
    // input untouched.
    ++m_refusals;
    ShowSecondsMessage(
        ReadIniString(kTexts, L"IDS_CONTENT_QUIXA", L"please input a number between 0 and 60.", LanguageFile()));
}

void COptionsDlg::ShowSecondsMessage(const CString& text)
{
    MyMessageBox box(this);
    box.SetBackgroundDC(m_background, m_controls);
    box.SetMessage(text, kMsgBoxNote);
    box.DoModal();
}

// Reads the page objects, which are members of the frame and outlive their windows, so it can be
// called after DoModal returns. OnOK has by then copied the controls into them.
OptionsResult COptionsDlg::Result() const
{
    OptionsResult r;
    r.checkUpdate = m_tabGeneral.CheckUpdate();
    r.promptConverting = m_tabGeneral.PromptConverting();
    r.showStartedGuide = m_tabGeneral.ShowStartedGuide();
    r.confirmRemoveItems = m_tabGeneral.ConfirmRemove();
    r.unsupportedFormatWarning = m_tabGeneral.UnsupportedWarning();
    r.showNotification = m_tabCompletion.ShowNotification();
    r.playSound = m_tabCompletion.PlaySound();
    r.closeAfterAll = m_tabCompletion.CloseAfterAll();
    r.defaultDirectory = m_tabCompletion.GetOutputFolder();
    r.optionTime = m_tabCompletion.OptionTime();
    r.aspectRatio = m_tabConvert.m_aspectRatio;
    r.cpuState = m_tabConvert.m_cpuState;
    r.qualityMode = m_tabPerformance.QualityMode();
    r.maxProcessNumber = m_tabPerformance.TaskCountIndex();
    r.checkGpu = m_tabPerformance.GpuChecked();
    // The cast lets this const method call GetSoundFile, which is reached through a non-const
    // page.
    r.soundPath = const_cast<CTabCompletion&>(m_tabCompletion).GetSoundFile();
    return r;
}

BOOL COptionsDlg::OnEraseBkgnd(CDC* dc)
{
    CRect window;
    GetWindowRect(&window);
    if (m_background)
        dc->BitBlt(0, 0, window.Width(), window.Height(), m_background, 0, 0, SRCCOPY);
    const SkinRect r = ReadIniRect(L"MAINFRAME", L"IDC_TAB_OPTIONS", ControlFile(L"OptionsDlg"));
    if (m_controls) {
        // Four strips drawn just around the page area. With r at left 10, top 30, right 210,
        // bottom 130, the left strip covers x 8 to 10, the right one x 212 to 214, and the top one
        // runs from x 8 for 206 pixels to 214, so the strips meet at the corners.
        const struct {
            const char* name;
            int x, y, w, h;
        } frame[] = {{"LINE_LEFT", r.left - 2, r.top - 1, 2, r.Height() + 2},
                     {"LINE_RIGHT", r.right + 2, r.top - 1, 2, r.Height() + 2},
                     {"LINE_TOP", r.left - 2, r.top - 2, r.Width() + 6, 2},
                     {"LINE_BOTTOM", r.left - 2, r.bottom, r.Width() + 6, 2}};
        for (const auto& side : frame) {
            const SkinRect source = SkinPosition("Line", side.name);
            skinned::Blend(dc, side.x, side.y, side.w, side.h, m_controls, source.left, source.top, source.Width(),
                           source.Height());
        }
    }
    // TRUE tells Windows the background is done, which keeps the default brush from painting over
    // the picture.
    return TRUE;
}

// The completion page receives the frame's client origin in screen coordinates, and its folder
// list is closed so that it does not stay open during a move.
void COptionsDlg::OnMove(int, int)
{
    CPoint origin(0, 0);
    ClientToScreen(&origin);
    m_tabCompletion.FollowFrame(origin);
    m_tabCompletion.CloseFolderList();
}

// A click on the bare frame reaches no page, so the open folder list has to be closed from here.
void COptionsDlg::OnLButtonDown(UINT, CPoint)
{
    m_tabCompletion.CloseFolderList();
}
