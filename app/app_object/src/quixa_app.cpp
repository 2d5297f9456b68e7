// Start-up, shutdown and the small services of the application object.
#include "app_object/quixa_app.h"
#include "app_object/web_address.h"

#include "app_object/program_objects.h"
#include "app_object/program_resources.h"

#include "file_list/image_drag_wrapper.h"
#include "splash/splash_wnd.h"

#include "controls/skin_context.h"
#include "controls/skin_picture.h"
#include "main_messages/main_messages.h"
#include "skin/ini_values.h"

#include "gui/commctrl.h"
#include "gui/display_dc.h"
#include "gui/gdiplus.h"
#include "gui/shellapi.h"
#include "mfc/app_frame.h"
#include "win/folder.h"
#include "win/known_folders.h"
#include "win/registry.h"
#include "win/sync.h"

namespace {

// Carries the program from start to end: InitInstance lets one instance through, prepares folders,
// pictures and windows, starts the account client, loads the settings and runs the main dialog,
// and ExitInstance gives these up and saves the settings. A message-only window takes two kinds of
// outside call, a second start asking for the running instance and the account client asking for a
// web page, and handles both on the thread that created it. The order of start-up matters: the
// screen density read first decides the skin folder, and the paths filled with the settings feed
// the skin layout.
constexpr const wchar_t* kProductName = L"Lumora Video Converter 5";
constexpr const wchar_t* kRegistryPath = L"Software\\ORV Systems\\ORVKV\\5.0";
constexpr const wchar_t* kInstanceSemaphore = L"ORVKV5Instance!";
constexpr const wchar_t* kMessageWindowClass = L"ORVKVApplicationMessages";

// One web page the account client may ask for. The kind is the number it passes to
// OnClientRequest, and the key is looked up in the language file, with defaultAddress as the
// fallback. Two kinds may share a key, as 11 and 12 do, and then open the same page.
struct ClientPage {
    int kind;
    const wchar_t* key;
    const wchar_t* defaultAddress;
};

// Built-in addresses lie in a reserved domain: the language file names the real pages.
constexpr ClientPage kClientPages[] = {
    {0, L"IDS_ORVKV_PRIVACY_POLICY", L"https://www.orv-systems.example/privacy"},
    {5, L"IDS_ORVKV_OUTLINE_ORVIDLOGIN", L"https://account.orv-systems.example/login"},
    {6, L"IDS_ORVKV_OUTLINE_CUSTOMERSUPPORT", L"https://www.orv-systems.example/support"},
    {11, L"IDS_ORVKV_ORVIDACCOUNT", L"https://account.orv-systems.example/"},
    {12, L"IDS_ORVKV_ORVIDACCOUNT", L"https://account.orv-systems.example/"},
};

// Null means that the client has no page for this kind. OnClientRequest and ClientPageAddress both
// turn that into a quiet refusal.
const ClientPage* FindClientPage(int kind)
{
    for (const ClientPage& page : kClientPages)
        if (page.kind == kind)
            return &page;
    return nullptr;
}

// Makes the folder if it is missing and gives an empty string on failure, which callers must test
// before they append to it.
CString KnownFolder(int id)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, id | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return CString();
    return CString(path);
}

// CreateDirectoryW makes one level only, so a parent must be ensured before its child, as
// InitInstance does with the maker's folder and then the product's.
void EnsureFolder(const CString& folder)
{
    if (!folder.IsEmpty() && GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(folder, nullptr);
}

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is null until CreateMessageWindow has stored it and again once
    // DestroyMessageWindow clears it, so messages sent while the window is made or destroyed take
    // the default path.
    auto* app = reinterpret_cast<CQuixaKVApp*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (app && message == WM_APP_INSTANCE_REQUEST) {
        app->AnswerInstanceRequest();
        return 0;
    }
    if (app && message == WM_APP_CLIENT_PAGE) {
        app->OpenClientPage(static_cast<int>(wParam));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

CQuixaKVApp* QuixaApp()
{
    // Null when there is no application object or when it is of another class.
    return dynamic_cast<CQuixaKVApp*>(AfxGetApp());
}

CQuixaKVApp::CQuixaKVApp(MainDialogFactory mainDialogFactory)
    : CWinApp(L"ORVKV"), m_mainDialogFactory(std::move(mainDialogFactory))
{
    ResetProfileParam(m_currentProfile);
}

// Also covers an object whose ExitInstance never ran. The channel closes before the window that
// receives its requests goes.
CQuixaKVApp::~CQuixaKVApp()
{
    m_instanceChannel.Close();
    DestroyMessageWindow();
}

// Must run before the pictures are prefetched and the settings loaded, because both use m_dpiX.
// Without a documents folder the product folder members stay as they were. The Snapshot folder is
// only named here, not created.
void CQuixaKVApp::PrepareDocumentsAndDensity()
{
    const CString documents = KnownFolder(CSIDL_PERSONAL);
    if (!documents.IsEmpty()) {
        // The user sees these folders (the output box, the options): the platform's '/' form.
        m_documentsFolder = documents + L"/" + kProductName;
        EnsureFolder(m_documentsFolder);
        m_snapshotFolder = m_documentsFolder + L"/Snapshot";
        m_settings.snapshotDirectory = m_snapshotFolder;
    }
    // If no display context can be had, both densities keep their earlier values.
    if (HDC dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)) {
        m_dpiX = GetDeviceCaps(dc, LOGPIXELSX);
        m_dpiY = GetDeviceCaps(dc, LOGPIXELSY);
        DeleteDC(dc);
    }
}

void CQuixaKVApp::PrefetchMainSkinPictures()
{
    // Decoding the main window's pictures is the longest step before its first paint: it runs
    // beside the splash, the account client and the settings. The colour scheme is the same
    // at every start; the dialog's load still reads any other folder itself.
    SettingsPaths paths;
    // LoadSettings has not run yet at this point of start-up, so the paths are built in a local
    // object and m_paths is left alone.
    paths.programFolder = ProgramFolderText();
    BuildSkinPaths(paths, L"Silver", m_dpiX);
    std::vector<CString> files;
    for (const wchar_t* name : kMainSkinPictures)
        files.push_back(paths.skinImageFolder + name);
    PrefetchSkinPictures(files);
}

// Calling it again is harmless: an existing window counts as success. The window belongs to the
// calling thread, and that thread must pump messages for requests to be handled.
bool CQuixaKVApp::CreateMessageWindow()
{
    if (m_messageWindow)
        return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MessageWindowProc;
    wc.lpszClassName = kMessageWindowClass;
    RegisterClassExW(&wc); // already registered by an earlier object: fine
    m_messageWindow = CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (m_messageWindow)
        SetWindowLongPtrW(m_messageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return m_messageWindow != nullptr;
}

void CQuixaKVApp::DestroyMessageWindow()
{
    if (m_messageWindow && IsWindow(m_messageWindow)) {
        // The pointer is cleared first because DestroyWindow sends messages to the window
        // procedure, which must no longer find this object.
        SetWindowLongPtrW(m_messageWindow, GWLP_USERDATA, 0);
        DestroyWindow(m_messageWindow);
    }
    m_messageWindow = nullptr;
}

BOOL CQuixaKVApp::InitInstance()
{
    // One instance: a second start brings the first to the front and ends here.
    SetLastError(ERROR_SUCCESS);
    // Only the existence of the named semaphore counts; nothing here waits on it. If the name
    // exists but no running instance answers, this start goes on as a normal one.
    m_instanceSemaphore = CreateSemaphoreW(nullptr, 0, 1, kInstanceSemaphore);
    if (m_instanceSemaphore && GetLastError() == ERROR_ALREADY_EXISTS && FindRunningInstance())
        return FALSE;

    PrepareDocumentsAndDensity();
    PrefetchMainSkinPictures();
    // Without the window the channel stays closed: the program still runs, but cannot answer a
    // second start.
    if (CreateMessageWindow())
        m_instanceChannel.Open(m_messageWindow, WM_APP_INSTANCE_REQUEST);

    RegisterProgramResources();
    // The settings (and so the chosen language) are read only after the account client is
    // up; the splash reads its notice from the program's default language file.
    m_splash = std::make_unique<CSplashWnd>();
    // A splash that cannot be created does not stop the start. UpdateWindow paints it at once,
    // since no message loop is running yet.
    if (m_splash->Create(ProgramFolderText() + L"\\Languages\\1English.ini")) {
        m_splash->CenterWindow();
        m_splash->UpdateWindow();
    }

    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), 0xFF};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();

    m_makerDataFolder = KnownFolder(CSIDL_APPDATA);
    if (!m_makerDataFolder.IsEmpty()) {
        m_makerDataFolder += L"\\ORV Systems";
        EnsureFolder(m_makerDataFolder);
        m_productDataFolder = m_makerDataFolder + L"\\" + kProductName;
        EnsureFolder(m_productDataFolder);
    }

    m_gdiplusStarted = Gdiplus::GdiplusStartup(&m_gdiplusToken, &m_gdiplusInput, nullptr) == Gdiplus::Ok;
    m_profiles.Load();
    ResetProfileParam(m_currentProfile);
    // Must come before LoadSettings, whose profile write is refused while the registry key name is
    // empty.
    SetRegistryKey(L"ORV Systems");

    orvID::ClientOptions options;
    const auto bytes = reinterpret_cast<unsigned char*>(&options);
    // Zeroes the whole structure, so that any option not set below reaches the client as 0.
    std::fill(bytes, bytes + sizeof options, 0);
    options.m_first = true;
    options.m_useThreadLibrary = true;
    // On failure the start ends with m_clientInitialized and m_settingsLoaded still unset, so
    // ExitInstance neither uninitializes the client nor saves settings.
    if (!orvID::GetOrvIDClient()->Initialize(this, &options))
        return FALSE;
    m_clientInitialized = 1;

    // The settings come first: they fill the paths used by the skin layout and the device type
    // read by ApplyDeviceType.
    LoadSettings();
    LoadSkinLayout();
    ApplyDeviceType();

    m_dragWindowCreated = CImageDragWrapper::CreateDragWindow();

    if (!m_mainDialogFactory)
        return FALSE;
    std::unique_ptr<CDialog> mainDialog = m_mainDialogFactory();
    if (!mainDialog)
        return FALSE;
    // A plain pointer to a dialog owned by this function. It is cleared before the dialog is
    // destroyed, so that the F1 key and instance requests never meet a dead window object.
    m_pMainWnd = mainDialog.get();
    const INT_PTR result = mainDialog->DoModal();
    m_pMainWnd = nullptr;
    mainDialog.reset();
    // FALSE makes the framework skip its message loop and go on to ExitInstance.
    if (result == IDCANCEL)
        return FALSE;
    // The main window has gone: the framework's loop that follows ends at once.
    ::PostQuitMessage(0);
    return TRUE;
}

// The framework calls this after a refused start too, so steps that depend on how far InitInstance
// got test a flag or a pointer first.
int CQuixaKVApp::ExitInstance()
{
    DiscardPrefetchedSkinPictures(); // pictures read ahead for a main window that never came
    m_instanceChannel.Close();
    if (m_instanceSemaphore) {
        CloseHandle(m_instanceSemaphore);
        m_instanceSemaphore = nullptr;
    }
    if (m_clientInitialized == 1) {
        orvID::GetOrvIDClient()->Uninitialize();
        m_clientInitialized = 0;
    }
    if (m_dragWindowCreated) {
        CImageDragWrapper::DestroyDragWindow();
        m_dragWindowCreated = false;
    }
    if (m_splash && m_splash->m_hWnd)
        m_splash->DestroyWindow();
    m_splash.reset();
    // GDI+ objects must be gone before GdiplusShutdown, so the splash is released above.
    if (m_gdiplusStarted) {
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
        m_gdiplusStarted = false;
    }
    // A start that ended early, such as a second instance, never loaded the settings; saving then
    // would write values that were not read from the user's store.
    if (m_settingsLoaded) {
        SaveGeneralSettings();
        SaveOptionSettings();
    }
    // The preview player library is never loaded by this program, so there is nothing to close.
    m_skinLayout.Free();
    DestroyMessageWindow();
    return CWinApp::ExitInstance();
}

BOOL CQuixaKVApp::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
        // Posted rather than sent, so the key's own dispatch does not wait for the help to open.
        if (CWnd* main = m_pMainWnd; main && main->m_hWnd)
            ::PostMessageW(main->m_hWnd, WM_SHOW_HELP, 0, 0);
        return FALSE; // the key still reaches its window
    }
    return CWinApp::PreTranslateMessage(msg);
}

const wchar_t* CQuixaKVApp::GetProductName()
{
    return kProductName;
}

const wchar_t* CQuixaKVApp::GetProductTitle()
{
    return kProductName;
}

const wchar_t* CQuixaKVApp::GetProductRegistryPath()
{
    return kRegistryPath;
}

void CQuixaKVApp::GetColors(orvID::UIColors*)
{
}

// Only posts, so it may be called from any thread while ShellExecuteW and the message box run on
// the message window's thread. 1 means that the request was queued, not that the page opened; a
// kind outside the table, such as 1, gives 0.
int CQuixaKVApp::OnClientRequest(int kind)
{
    if (!FindClientPage(kind) || !m_messageWindow)
        return 0;
    return ::PostMessageW(m_messageWindow, WM_APP_CLIENT_PAGE, static_cast<WPARAM>(kind), 0) ? 1 : 0;
}

CString CQuixaKVApp::ClientPageAddress(int kind) const
{
    const ClientPage* page = FindClientPage(kind);
    if (!page)
        return CString();
    return ReadIniString(L"QXKVMenuBar", page->key, page->defaultAddress, m_paths.languageFile);
}

void CQuixaKVApp::OpenClientPage(int kind)
{
    const CString address = ClientPageAddress(kind);
    if (address.IsEmpty())
        return;
    // The address comes from an editable language file, so one that is not http or https never
    // reaches the shell and ends in the message below. ShellExecuteW reports success by a value
    // above 32.
    const bool opened = IsWebAddress(address)
        && reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
    if (!opened)
        AfxMessageBox(L"Cannot open Browser!", MB_ICONSTOP);
}

// TRUE only when the running instance has answered; every other outcome lets this start continue.
BOOL CQuixaKVApp::FindRunningInstance()
{
    m_instanceSearchTitle = kProductName;
    m_instanceSearchPrefix = CString(kProductName) + L" -";
    m_programFileName = L"ORVKV.exe";
    bool ownerSeen = false;
    for (int pass = 0; pass < m_instanceSearchPasses; ++pass) {
        const DWORD start = GetTickCount();
        switch (InstanceChannel::Ask(m_programFileName, 1000)) {
        case InstanceChannel::Answer::Answered:
            return TRUE;
        case InstanceChannel::Answer::NoSnapshot:
            return FALSE;
        case InstanceChannel::Answer::NoOwner:
            // The first instance has ended (its channel went with it), or it made the
            // semaphore a moment ago and is about to open the channel: look once more.
            if (ownerSeen || pass > 0)
                return FALSE;
            Sleep(500);
            // Goes straight to the next pass, past the pacing below; the break of the later cases
            // leaves only the switch.
            continue;
        case InstanceChannel::Answer::NotOurProgram:
        case InstanceChannel::Answer::NoAnswer:
            ownerSeen = true;
            break;
        }
        // Spaces the passes about a second apart: an answer after 300 ms leaves 700 ms to sleep,
        // and the last pass does not sleep. The test for less than 1000 also keeps the unsigned
        // subtraction from wrapping.
        const DWORD spent = GetTickCount() - start;
        if (pass + 1 < m_instanceSearchPasses && spent < 1000)
            Sleep(1000 - spent);
    }
    return FALSE;
}

void CQuixaKVApp::AnswerInstanceRequest()
{
    CWnd* main = m_pMainWnd;
    // Before the main dialog is up, or after it has gone, no reply is sent, so the asking process
    // does not take this one as having answered.
    if (!main || !main->m_hWnd || !::IsWindow(main->m_hWnd))
        return;
    wchar_t title[513] = {};
    ::GetWindowTextW(main->m_hWnd, title, 512);
    const CString text(title);
    // The prefix is set by FindRunningInstance, which a first instance normally never calls, hence
    // the fallback. "Lumora Video Converter 5" and "Lumora Video Converter 5 - Options" match,
    // while "Lumora Video Converter 50" does not. Only the whole-title comparison ignores case.
    const bool matches = text.CompareNoCase(kProductName) == 0 || text.Find(m_instanceSearchPrefix.IsEmpty()
        ? CString(kProductName) + L" -" : m_instanceSearchPrefix) == 0;
    if (!matches)
        return;
    ::ShowWindow(main->m_hWnd, SW_RESTORE);
    ::SetForegroundWindow(main->m_hWnd);
    ::SetForegroundWindow(::GetLastActivePopup(main->m_hWnd));
    m_instanceChannel.Reply();
}

// m_firstRunState is 2 while undecided, 0 for a first run and 1 for a later one. A key that cannot
// be opened gives FALSE but leaves 2, so the next call asks the registry again.
BOOL CQuixaKVApp::IsFirstRun()
{
    // The first answer holds for the life of the process.
    if (m_firstRunState != 2)
        return m_firstRunState == 0;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return FALSE;
    DWORD type = 0;
    DWORD size = 0;
    bool seen = false;
    // The first query gets only type and size, the second the bytes. Anything but the text "1"
    // counts as a first run.
    if (RegQueryValueExW(key, L"UserRun", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(key, L"UserRun", nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
            seen = win::RegStringFromBytes(data.data(), size) == L"1";
    }
    if (seen) {
        m_firstRunState = 1;
        RegCloseKey(key);
        return FALSE;
    }
    // Set before the write, whose result is not checked: if the mark cannot be stored, this
    // process keeps its answer and the next one is a first run again.
    m_firstRunState = 0;
    const std::vector<BYTE> one = win::RegStringBytes(L"1");
    RegSetValueExW(key, L"UserRun", 0, REG_SZ, one.data(), static_cast<DWORD>(one.size()));
    RegCloseKey(key);
    return TRUE;
}

// The search is case-sensitive and matches anywhere in the text. It only ever sets the flag, so an
// object already marked audio-only stays so.
void CQuixaKVApp::ApplyDeviceType()
{
    if (!m_settings.deviceType.IsEmpty() && m_settings.deviceType.Find(L"IDS_GENERAL_AUDIO") >= 0)
        m_audioOnly = 1;
}

void CQuixaKVApp::LoadSettings()
{
    // Written at every load for whoever reads the framework profile; nothing here reads it.
    WriteFrameworkProfileString(L"5.0\\orvConvertor", L"Roaming Path", RoamingAppDataFolder());
    LoadUserSettings(m_settings, m_paths, m_currentProfile, m_profiles, m_dpiX);
    // From here on ExitInstance saves the settings.
    m_settingsLoaded = true;
}

BOOL CQuixaKVApp::WriteFrameworkProfileString(LPCWSTR section, LPCWSTR entry, const CString& value)
{
    // The framework profile: HKCU "Software\<registry key>\<application name>\<section>".
    if (m_registryKey.IsEmpty())
        return FALSE;
    // With the key set at start-up and the section from LoadSettings this gives "Software\ORV
    // Systems\ORVKV\5.0\orvConvertor"; RegCreateKeyExW makes the missing levels.
    const CString path = L"Software\\" + m_registryKey + L"\\" + m_pszAppName + L"\\" + section;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const std::vector<BYTE> bytes = win::RegStringBytes(value.GetString());
    const LONG result = RegSetValueExW(key, entry, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

BOOL CQuixaKVApp::SaveGeneralSettings()
{
    // The leading :: selects the free function; without it the name would find this member, which
    // takes no arguments.
    return ::SaveGeneralSettings(m_settings, m_currentProfile, m_paths);
}

BOOL CQuixaKVApp::SaveOptionSettings()
{
    return ::SaveOptionSettings(m_settings, m_paths);
}

void CQuixaKVApp::ResetOptionBaselines()
{
    ::ResetOptionBaselines(m_settings);
}

CString CQuixaKVApp::GetControlConfigPath(const CString& name) const
{
    return ::GetControlConfigPath(name, m_dpiX);
}

// Needs the paths filled by LoadSettings.
void CQuixaKVApp::LoadSkinLayout()
{
    m_skinLayout.Load(m_paths.programFolder, m_dpiX);
    FillSkinContext();
}

SkinRect CQuixaKVApp::GetSkinRect(const char* control, const char* position) const
{
    return m_skinLayout.GetSkinRect(control, position);
}

// The colour file and density are taken as they stand now, so it must run again after either
// changes. The two callbacks hold this object's address and must not be called once it is gone.
void CQuixaKVApp::FillSkinContext()
{
    SkinContext context;
    context.getSkinRect = [this](const char* control, const char* position) { return GetSkinRect(control, position); };
    context.colourFile = m_paths.skinFile;
    context.dpi = m_dpiX;
    context.storeCheckGpu = [this](bool on) { m_settings.checkGpu = on ? 1 : 0; };
    SetSkinContext(std::move(context));
}
