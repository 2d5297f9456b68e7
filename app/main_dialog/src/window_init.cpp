// Construction defaults, the initialisation of the window, its skin pictures and the
// closing steps that stop what the initialisation started.
#include "main_dialog/main_dialog.h"
#include "skin/ini_values.h"

#include "dialog_support.h"
#include "service/convert_service.h"
#include "service/data_folder.h"
#include "splash/splash_wnd.h"
#include "skinkit/skin_manager.h"
#include "app_object/program_objects.h"
#include "engine/media/ffmpeg_engine.h"

#include "engine/thread_lib.h"
#include "gui/display_dc.h"
#include "gui/input.h"
#include "gui/menu.h"
#include "gui/message_loop.h"
#include "gui/resources.h"
#include "win/file_ops.h"
#include "win/find.h"

using namespace main_dialog;

namespace {

// Control ids that OnInitDialog hides as one of its last steps; an id with no control in the
// dialog is skipped there.
constexpr int kClipRangeIds[] = {1243, 1270, 1213, 1245, 1227, 1229, 1233, 1231, 1237, 1268, 1239,
                                 1187, 1207, 1251, 1211, 1143, 1208, 1212, 1209, 1210, 1206};

// Cuts the program's path at the last backslash: C:\Apps\run.exe gives C:\Apps, with no trailing
// backslash, so callers add their own. If the path cannot be read, the zeroed buffer leads to an
// empty result.
CString ModuleFolder()
{
    wchar_t path[4096] = {};
    GetModuleFileNameW(nullptr, path, 4096);
    CString text(path);
    const int slash = text.ReverseFind(L'\\');
    return slash < 0 ? CString() : text.Left(slash);
}

// A positive height asks for the cell height, which includes the internal leading; a negative one
// would mean the character height.
void MakeFont(CFont& font, int height, int weight, LPCWSTR face)
{
    font.CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

} // namespace

// Works without an application object too: it then assumes 96 dpi, the program's own folder and
// the "Silver" scheme.
void CQuixaKVDlg::ConstructDefaults()
{
    CQuixaKVApp* app = QuixaApp();
    const int dpi = app ? app->m_dpiX : 96;
    // Only this font follows the screen: 96 dpi gives height 14, 120 dpi gives 15. The other three
    // are fixed.
    MakeFont(m_textFont, dpi > 96 ? 15 : 14, FW_NORMAL, L"Arial");
    MakeFont(m_plainFont, 14, FW_NORMAL, L"Arial");
    MakeFont(m_titleFont, 22, FW_NORMAL, L"Cambria");
    MakeFont(m_boldFont, 14, FW_SEMIBOLD, L"Tahoma");
    m_exeFolder = app && !app->m_paths.programFolder.IsEmpty() ? app->m_paths.programFolder : ModuleFolder();
    // For a program folder of C:\App and no scheme set, this gives C:\App\Skin\Silver.
    m_skinFolder = m_exeFolder + L"\\Skin\\" + (app && !app->m_paths.colorScheme.IsEmpty() ? app->m_paths.colorScheme : CString(L"Silver"));
    m_lastAddedFolder = L" ";
    m_clipTextValue.Empty();

    // The skinned frame draws the window's borders, caption and menu band.
    const CString skinFile = app ? app->m_paths.skinFile : CString();
    const COLORREF text = ReadIniColor(L"CODEJOCK", L"TEXTCOLOR", L"0,0,0", skinFile);
    const COLORREF region = ReadIniColor(L"CODEJOCK", L"REGIONCOLOR", L"0,0,0", skinFile);
    const COLORREF disabled = ReadIniColor(L"CODEJOCK", L"DISTEXTCOLOR", L"0,0,0", skinFile);
    CXTPSkinManager* skins = XTPSkinManager();
    // The frame option is added to those already set; assigning it alone would switch the others
    // off.
    skins->SetApplyOptions(skins->GetApplyOptions() | xtpSkinApplyFrame);
    skins->LoadSkin(m_skinFolder + L"\\Vista.cjstyles", L"NormalBlue.ini");
    skins->SetColorFilter(text, region, disabled);
}

// Loads the four pictures in order and stops at the first that fails. If the third fails, the
// background and controls DCs are set while the child background and format DCs are not, which is
// why the users of these pointers test them one by one.
BOOL CQuixaKVDlg::LoadSkinPictures()
{
    CQuixaKVApp* app = QuixaApp();
    const CString folder = app ? app->m_paths.skinImageFolder : CString();
    const auto& kNames = CQuixaKVApp::kMainSkinPictures;
    // The order must match kMainSkinPictures, since one index serves both.
    CDC** targets[4] = {&m_backgroundDC, &m_controlsDC, &m_childBackgroundDC, &m_formatDC};
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<SkinPicture> picture = LoadSkinPicture(folder + kNames[i]);
        if (!picture)
            return FALSE; // the pictures loaded so far stay
        // m_pictures owns the picture; the DC pointer set next is only borrowed and lives as long
        // as this entry.
        m_pictures[i] = std::move(picture);
        *targets[i] = m_pictures[i]->Dc();
    }
    return TRUE;
}

// The order matters: the base call attaches the controls, the list exists before it gets its
// pictures and colours, the service runs before its engine is asked for encoders, and the layout
// precedes the toolbar skin.
BOOL CQuixaKVDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CQuixaKVApp& app = App();

    // System menu: Restore, Size and Maximize go grey; the About item joins it.
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) {
        // Positions 1 and 3, Move and Minimize, stay usable.
        for (UINT position : {0u, 2u, 4u})
            ::EnableMenuItem(system, position, MF_BYPOSITION | MF_GRAYED | MF_DISABLED);
        ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(system, MF_STRING, main_cmds::kSysAbout,
                      DialogText(L"IDS_ABOUT_QXKV", L"About Lumora Video Converter..."));
    }
    m_accelerators = ::LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kMainAcceleratorId));
    m_icon = ::LoadIconResource(AfxGetInstanceHandle(), 128);
    if (m_icon) {
        SetIcon(m_icon, TRUE);
        SetIcon(m_icon, FALSE);
    }

    m_list = CreateFileList();
    // A partial load returns FALSE, yet the list can still use the background, so that picture
    // alone is enough to go on.
    if (LoadSkinPictures() || m_backgroundDC) {
        FileListView& list = List();
        // A chain: the format picture is handed over only if the background and controls pictures
        // were accepted before it.
        if (list.SetBackgroundDC(m_backgroundDC, m_childBackgroundDC) && m_controlsDC && list.SetControlsDC(m_controlsDC) &&
            m_formatDC)
            list.SetFormatDC(m_formatDC);
    }
    // An auto-reset event, initially unset: each signal lets one waiter through and then clears
    // itself. The destructor closes the handle.
    m_addFilesEvent = ::CreateEventW(nullptr, FALSE, FALSE, L"ADDFILES");
    RegisterMainWindowForPosts(m_hWnd);
    if (_xmlDoc* document = app.m_skinLayout.Document())
        List().SetLayoutDocument(document);
    // The list's colours before any card is painted (the toolbar skin step reads them again):
    // without them the cards' texts and the selected first card's top line would be black, and
    // a shown scroll bar, which takes its pictures here too, a black strip.
    List().LoadSkinColors();

    if (HDC display = ::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)) {
        m_dpiX = ::GetDeviceCaps(display, LOGPIXELSX);
        m_dpiY = ::GetDeviceCaps(display, LOGPIXELSY);
        ::DeleteDC(display);
    }
    SetWindowText(DialogText(L"IDS_QUIXAKV_DIALOG", L"Lumora Video Converter 5"));
    // Posted, not sent, so the startup tasks run from the message loop and not in the middle of
    // this initialisation.
    PostMessage(WM_STARTUP_TASKS, 0, 0);

    m_blackBrush = ::CreateSolidBrush(RGB(0, 0, 0));
    ::SetPropW(m_hWnd, AppPropertyName(), reinterpret_cast<HANDLE>(1));

    // The flag is remembered because ShutDownServices may end the thread library only if it was
    // really started.
    m_threadLibStarted = ThreadLib::Startup(1999) != 0;
    ConvertServiceSettings serviceSettings;
    serviceSettings.maxProcesses = app.m_settings.maxProcessNum;
    // The smaller of the user's limit and the queue's fixed capacity, so the setting cannot
    // promise more room than the queue has.
    serviceSettings.maxItems = std::min(app.m_settings.addedMaxFiles, QueueOrder::kCapacity);
    Service().Initialize(serviceSettings);
    Service().StartThreads();
    // The setting counts from zero: a stored 0 allows one active item, a stored 3 allows four.
    Service().SetMaxActive(app.m_settings.maxProcessNumber + 1);
    m_serviceStarted = true;

    // Asked only while the name is still unknown, and only after Initialize, since the engine
    // comes from the service.
    if (m_gpuEncoderName.IsEmpty() && Service().Engine()) {
        CString name;
        Service().Engine()->QueryGpuEncoders(name);
        m_gpuEncoderName = name;
    }

    LayoutControls();
    // The skin step needs the buttons and the places the layout gave them.
    if (m_controlsDC)
        ApplyToolbarSkin();
    m_outputColour = ReadIniColor(L"QXKVDLG", L"Output", L"255,255,255", app.m_paths.skinFile);
    LoadOutputFolderHistory(app.m_outputFolderHistory, CString());
    FillPreviewHeader();
    SetOutputFolder(app.m_documentsFolder);

    if (m_tooltip.Create(this)) {
        m_tooltip.Activate(TRUE);
        m_tooltip.SetTipTextColor(RGB(255, 255, 255));
    }
    BuildProfileCaption();
    UpdateEditMenu();
    UpdateCommandStates();
    UpdateRemoveButton();
    UpdateMoveButtons();
    ApplyLanguageTexts();
    SetTimer(main_timers::kHover, 250);
    if (m_profileTooltip.Create(this)) {
        m_profileTooltip.Activate(TRUE);
        m_profileTooltip.SetTipTextColor(RGB(255, 255, 255));
    }

    for (int id : kClipRangeIds)
        if (HWND control = ::GetDlgItem(m_hWnd, id))
            ::ShowWindow(control, SW_HIDE);
    // The splash window stays up until the controls have been laid out and filled.
    if (app.m_splash && app.m_splash->m_hWnd)
        app.m_splash->DestroyWindow();
    // The application now points at a member of this dialog; the destructor takes the pointer
    // back.
    app.m_mainTextFont = &m_textFont;
    return TRUE;
}

LPCWSTR CQuixaKVDlg::AppPropertyName()
{
    CWinApp* app = AfxGetApp();
    return app && app->m_pszAppName ? app->m_pszAppName : L"ORVKV";
}

// Writes the two headers of a 240 by 160 bitmap with 32 bits per pixel, byte by byte in
// little-endian order. That way neither structure padding nor alignment matters: the file header
// has a 32-bit field at offset 2.
void CQuixaKVDlg::FillPreviewHeader()
{
    auto put16 = [](uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); };
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Clearing first also sets the fields not written below, among them compression, where 0 means
    // plain RGB.
    std::fill(std::begin(m_previewInfoHeader), std::end(m_previewInfoHeader), 0);
    std::fill(std::begin(m_previewFileHeader), std::end(m_previewFileHeader), 0);
    put32(m_previewInfoHeader + 0, 40);
    put32(m_previewInfoHeader + 4, 240);
    // A negative height marks rows stored from the top down. As bytes, -160 becomes 60 FF FF FF.
    put32(m_previewInfoHeader + 8, static_cast<uint32_t>(-160));
    put16(m_previewInfoHeader + 12, 1);
    put16(m_previewInfoHeader + 14, 32);
    // 240 * 160 * 4 bytes of pixels.
    put32(m_previewInfoHeader + 20, 153600);
    put16(m_previewFileHeader + 0, 0x4D42);
    // The whole file: 153600 bytes of pixels plus 14 for the file header and 40 for the info
    // header. The pixels start at offset 54.
    put32(m_previewFileHeader + 2, 153654);
    put32(m_previewFileHeader + 10, 54);
}

// First runs inside CDialog::OnInitDialog, which is why the control members can be used right
// after that call. The clip text is both attached as a control and exchanged as a value.
void CQuixaKVDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, main_ids::kClipCheck, m_clipCheck);
    DDX_Control(dx, main_ids::kClipStatic1, m_clipStatic1);
    DDX_Control(dx, main_ids::kClipStatic2, m_clipStatic2);
    DDX_Control(dx, main_ids::kClipText, m_clipText);
    DDX_Control(dx, main_ids::kClipStatic3, m_clipStatic3);
    DDX_Control(dx, main_ids::kOutputBox, m_outputBox);
    DDX_Control(dx, main_ids::kOutputLabel, m_outputLabel);
    DDX_Control(dx, main_ids::kBrowse, m_browseButton);
    DDX_Text(dx, main_ids::kClipText, m_clipTextValue);
}

// Stops things in the reverse order of their dependence: the service first, as it may be using the
// upload engine, then the engine, then the thread library. The flags are cleared on the way, so a
// second call does not stop the service or the library again.
void CQuixaKVDlg::ShutDownServices()
{
    if (m_serviceStarted) {
        Service().Shutdown();
        m_serviceStarted = false;
    }
    DestroyUploader();
    // The window may already be gone when the destructor gets here.
    if (m_hWnd)
        KillTimer(main_timers::kHover);
    if (m_threadLibStarted) {
        ThreadLib::Shutdown();
        m_threadLibStarted = false;
    }
    if (CQuixaKVApp* app = QuixaApp())
        SaveOutputFolderHistory(app->m_outputFolderHistory);
    // The per-user log folder's files.
    const CString logs = LogFolder();
    WIN32_FIND_DATAW found{};
    // Clears the files directly in the folder. Subfolders stay, because DeleteFile does not remove
    // directories. A missing folder yields an invalid handle and nothing happens.
    HANDLE find = ::FindFirstFileW(logs + L"\\*.*", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const CString name(found.cFileName);
            if (name != L"." && name != L"..")
                ::DeleteFileW(logs + L"\\" + name);
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
    }
}

CQuixaKVDlg::~CQuixaKVDlg()
{
    // Cleared only if it still points at this dialog's font, so a font set by someone else is left
    // alone.
    if (CQuixaKVApp* app = QuixaApp(); app && app->m_mainTextFont == &m_textFont)
        app->m_mainTextFont = nullptr;
    // Covers a window that goes away without its closing steps having run.
    if (m_serviceStarted || m_threadLibStarted)
        ShutDownServices();
    // Does nothing after ShutDownServices; it matters when an engine was made although neither the
    // service nor the library was started.
    DestroyUploader();
    RegisterMainWindowForPosts(nullptr);
    if (m_blackBrush)
        ::DeleteObject(m_blackBrush);
    if (m_addFilesEvent)
        ::CloseHandle(m_addFilesEvent);
}
