// CQuixaKVApp: the main program's application object. One static instance (in main) decides
// whether the process may run (one instance across processes), starts the services in order,
// runs the main dialog modally and tears everything down again. It is the host the account
// client calls back through AppContext, and the one holder of the user settings, the paths,
// the skin layout and the screen density that every window reads. GUI thread only, except
// the AppContext slots (see OnClientRequest).
#pragma once

#include "app_object/instance_channel.h"

#include "settings/settings.h"

#include "orvid/orvid_client.h"
#include "profiles/profile_manager.h"
#include "engine/qxkv_file.h"

#include "gui/gdiplus.h"
#include "mfc/afxwin.h"

#include <functional>
#include <list>
#include <memory>

class CSplashWnd;

// Private messages of the application's own message window.
inline constexpr UINT WM_APP_INSTANCE_REQUEST = WM_APP + 1;
inline constexpr UINT WM_APP_CLIENT_PAGE = WM_APP + 2;

class CQuixaKVApp : public CWinApp, public orvID::AppContext {
public:
    // Makes the main dialog; main hands the application the main-dialog target's factory,
    // tests their own. Without one, start-up ends before a window would be shown.
    using MainDialogFactory = std::function<std::unique_ptr<CDialog>()>;

    explicit CQuixaKVApp(MainDialogFactory mainDialogFactory = {});
    ~CQuixaKVApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // AppContext.
    const wchar_t* GetProductName() override;
    const wchar_t* GetProductTitle() override;
    const wchar_t* GetProductRegistryPath() override;
    void GetColors(orvID::UIColors* colors) override;
    // May run on the client's threads: only posts the kind to the GUI thread, which opens the
    // page (OpenClientPage). Answers 1 when a page kind was passed on, else 0.
    int OnClientRequest(int kind) override;

    // The page address of a client page kind, from the language file ("" for kinds with none).
    CString ClientPageAddress(int kind) const;
    // GUI thread: opens the page; an address that is not http(s), or a shell failure, shows
    // "Cannot open Browser!". An empty address opens nothing.
    void OpenClientPage(int kind);

    // TRUE when a running first instance was found and brought to the front.
    BOOL FindRunningInstance();
    // Passes of FindRunningInstance (1000 by default, one a second).
    void SetInstanceSearchPasses(int passes) { m_instanceSearchPasses = passes; }
    // TRUE on the first run of the program for this user; see the source for the rules.
    BOOL IsFirstRun();
    // The GUI thread's answer to a second instance's request.
    void AnswerInstanceRequest();

    // The main window's skin pictures, under the skin image folder (painted by every window).
    static constexpr const wchar_t* kMainSkinPictures[4] = {L"/images/Background.png", L"/images/Controls.png",
                                                            L"/images/ChildBackground.png", L"/images/Format.png"};

    // Settings and skin layout (app/settings does the work).
    void LoadSettings();
    BOOL SaveGeneralSettings();
    BOOL SaveOptionSettings();
    void ResetOptionBaselines();
    CString GetLanguageFile() const { return m_paths.languageFile; }
    CString GetControlConfigPath(const CString& name) const;
    void LoadSkinLayout();
    SkinRect GetSkinRect(const char* control, const char* position) const;

    // Made by InitInstance, before the settings (main chooses the display and test folders
    // before it runs, so the static constructor does not touch them).
    void PrepareDocumentsAndDensity();
    void PrefetchMainSkinPictures();
    // The application's message window (instance requests, client pages); null before.
    HWND MessageWindow() const { return m_messageWindow; }
    bool CreateMessageWindow();
    // Sets the audio-only flag when "Device Type" names the general-audio category.
    void ApplyDeviceType();
    // A value of the framework profile (HKCU "Software\ORV Systems\ORVKV\<section>" once the
    // registry key is set); FALSE before that or when the write fails.
    BOOL WriteFrameworkProfileString(LPCWSTR section, LPCWSTR entry, const CString& value);
    // Whether InitInstance loaded the settings in this run (ExitInstance then saves them).
    bool SettingsLoaded() const { return m_settingsLoaded; }

    // Fields other windows read.
    Gdiplus::GdiplusStartupInput m_gdiplusInput;
    ULONG_PTR m_gdiplusToken = 0;
    CString m_instanceSearchTitle;
    CString m_instanceSearchPrefix;
    CString m_programFileName;
    PROFILE_PARAM m_currentProfile{};
    // Beside the current profile, without a settings key: its one-line description, its video
    // codec text, and whether the detailed settings just saved a new user profile (the chooser
    // sets it to 0 before it opens them).
    CString m_currentProfileDescription;
    CString m_currentVideoCodec;
    int32_t m_newUserProfileSaved = 0;
    CProfileManager m_profiles;
    UserBaseSettings m_settings;
    SettingsPaths m_paths;
    CString m_documentsFolder;
    CString m_snapshotFolder;
    std::list<CString> m_outputFolderHistory; // newest first
    int32_t m_audioOnly = 0;
    CString m_makerDataFolder;
    CString m_productDataFolder;
    SkinLayout m_skinLayout;
    int32_t m_clientInitialized = 0;
    HANDLE m_instanceSemaphore = nullptr;
    int32_t m_dpiX = 96;
    int32_t m_dpiY = 96;
    CQXKVFile m_file;
    CString m_lastRipFolder;
    CString m_lastIsoFolder;
    CString m_lastBurnFolder;
    // The folder part of "Sound Path", written by the options dialog's Completion page.
    CString m_soundFolder;
    std::unique_ptr<CSplashWnd> m_splash;
    // The main window's text font, published by the main dialog for the popups (null before).
    CFont* m_mainTextFont = nullptr;
    int32_t m_firstRunState = 2; // 2 not asked, 1 not the first run, 0 the first run

private:
    void FillSkinContext();
    void DestroyMessageWindow();

    MainDialogFactory m_mainDialogFactory;
    InstanceChannel m_instanceChannel;
    HWND m_messageWindow = nullptr;
    bool m_settingsLoaded = false;
    bool m_gdiplusStarted = false;
    bool m_dragWindowCreated = false;
    int m_instanceSearchPasses = 1000;
};

// The one application object (null before it is built).
CQuixaKVApp* QuixaApp();
