// CQuixaKVDlg: the main window of the program, a modal dialog (template 102) that the
// application object runs. It owns the file list, the command buttons, the output-folder box,
// the performance panel and the four skin pictures that every other window paints behind
// itself; it starts and stops the conversion service, and is the sink through which the
// service's threads post to it. Everything runs on the GUI thread; other threads only post.
//
// The dialog's work is split over several source files (one per concern); the marked blocks
// below and in the message map are filled by the files that handle those concerns.
#pragma once

#include "main_dialog/file_list_view.h"
#include "main_dialog/queue_probe.h"
#include "main_dialog/queue_rules.h"
#include "main_dialog/item_format.h"
#include "main_dialog/options_run.h"
#include "main_messages/main_messages.h"

#include "controls/check_buttons.h"
#include "dialogs/started_guide_dlg.h"
#include "dialogs/add_files_progress_dlg.h"
#include "dialogs/my_message_box.h"
#include "controls/edits.h"
#include "controls/performance_view.h"
#include "controls/qkv_button.h"
#include "controls/skin_picture.h"
#include "controls/small_controls.h"
#include "engine/qxkv_file.h"
#include "engine/task_table.h"
#include "media_params/media_params.h"
#include "profiles/profile_manager.h"

#include "gui/shellapi.h"
#include "mfc/afxwin.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class CConvertService;
class CYoutubeUploader;
struct UploadDialogValues;
struct _xmlDoc;

inline constexpr UINT kMainDialogTemplateId = 102;
inline constexpr UINT kMainMenuId = 146;
inline constexpr UINT kMainAcceleratorId = 146;
inline constexpr UINT kAddDropDownMenuId = 168;

// Control ids of the main dialog.
namespace main_ids {
inline constexpr int kFileList = 1199;
inline constexpr int kListFrame = 1073;
inline constexpr int kClipCheck = 1207;
inline constexpr int kClipStatic1 = 1211;
inline constexpr int kClipStatic2 = 1212;
inline constexpr int kClipStatic3 = 1213;
inline constexpr int kClipText = 1270;
inline constexpr int kOutputBox = 1319;
inline constexpr int kBrowse = 1320;
inline constexpr int kOutputLabel = 1321;
inline constexpr int kAdd = 1000;
inline constexpr int kAddMenu = 1322;
inline constexpr int kRemove = 1001;
inline constexpr int kMoveUp = 1003;
inline constexpr int kMoveDown = 1004;
inline constexpr int kUpload = 1097;
inline constexpr int kStart = 1027;
inline constexpr int kPause = 1026;
inline constexpr int kStop = 1045;
inline constexpr int kPerformance = 1419;
inline constexpr int kMarqueeList = 1005;
} // namespace main_ids

// Menu commands of menus 146 and 168 and the accelerators.
namespace main_cmds {
inline constexpr UINT kAddVideo = 32788;
inline constexpr UINT kAddFolder = 32805;
inline constexpr UINT kRemoveSelected = 32775;
inline constexpr UINT kRemoveAll = 32776;
inline constexpr UINT kExit = 32777;
inline constexpr UINT kConversionLog = 32800;
inline constexpr UINT kOptions = 32778;
inline constexpr UINT kHelpTopics = 32779;
inline constexpr UINT kManageAccount = 32813;
inline constexpr UINT kCheckUpdate = 32783;
inline constexpr UINT kCheckMessages = 32782;
inline constexpr UINT kProductSupport = 32810;
inline constexpr UINT kCustomerSupport = 32811;
inline constexpr UINT kOrvProducts = 32812;
inline constexpr UINT kCommunity = 32814;
inline constexpr UINT kFacebook = 32803;
inline constexpr UINT kTwitter = 32804;
inline constexpr UINT kAbout = 32787;
inline constexpr UINT kSelectAll = 32815;
inline constexpr UINT kDeleteKey = 4003;
inline constexpr UINT kSysAbout = 16;
} // namespace main_cmds

// Notification codes the dialog answers (list view and header codes).
namespace main_notify {
inline constexpr int kListItemChanged = -101;
inline constexpr int kMarqueeBegin = -156;
inline constexpr int kHeaderBeginTrackA = -306;
inline constexpr int kHeaderBeginTrackW = -326;
} // namespace main_notify

// Timers of the main window.
namespace main_timers {
inline constexpr UINT_PTR kCountdown = 1;
inline constexpr UINT_PTR kHeraldPolling = 1396;
inline constexpr UINT_PTR kUnreadSoon = 1397;
inline constexpr UINT_PTR kUnreadStartup = 1398;
inline constexpr UINT_PTR kUnreadLater = 1399;
inline constexpr UINT_PTR kHover = 4082;
} // namespace main_timers

// Registers the dialog template, menus and accelerator table of the main window (once).
void RegisterMainDialogResources();

class CQuixaKVDlg : public CDialog, public MainWindowSink {
public:
    // The program's dialog: the application's task table and conversion service.
    CQuixaKVDlg();
    // Over another table and service (tests).
    CQuixaKVDlg(TaskTable& tasks, CConvertService& service);
    ~CQuixaKVDlg() override;

    // MainWindowSink: posts to this window (dropped while it has none).
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // Return never ends the main window: closing goes through the close road only.
    void OnOK() override {}

    // ---- construction, layout and painting
    CString GetOutputDirectory() const { return m_outputFolder; }
    BOOL LoadSkinPictures();
    void ApplyLanguageTexts();
    void BuildProfileCaption();
    void UpdateCommandStates();
    bool ProbeMediaWithLog(const CString& path, MEDIA_INFO& info);
    // The closing steps after the questions: service, threads, timer, history, logs.
    void ShutDownServices();

    // ---- control layout, command states and keyboard
    void LayoutControls();
    void UpdateMoveButtons();
    void UpdateRemoveButton();
    void UpdateEditMenu();
    static int FitTextToWidth(CWnd* window, CString& text, const RECT& rect);

    // ---- output folder history, timers, menus and links
    void SetOutputFolder(const CString& folder);
    void SelectCurrentOutputFolder();
    BOOL LoadOutputFolderHistory(std::list<CString>& history, const CString& currentFolder);
    BOOL SaveOutputFolderHistory(const std::list<CString>& history);
    BOOL ClearOutputFolderHistory();
    static void StartHeraldPolling(CWnd* window);
    void RefreshUnreadFlag();
    void OpenPage(const wchar_t* addressKey);
    CString HistoryFilePath() const;

    // ---- options, log, profiles and formats
    void ApplyProfileToTask(CONVERTING_TEM& task);
    void ApplyProfileToTasks(int itemId);
    // The output-name rule; the two-argument form finds the id of a task of the table.
    void AssignOutputPath(ListFile_Process& task, const CString& extension);
    void AssignOutputPath(uint32_t itemId, ListFile_Process& task, const CString& extension);
    // The taken-names list of the name keeper: the outputs of every task but `itemId`.
    void FillTakenOutputNames(uint32_t itemId);
    // New output names for the conversion tasks that have not run, each keeping the
    // extension its output has (the profile's when it has none).
    void RenameIdleConversionOutputs();
    // The task has not converted anything yet, or a stop left no output: it may be renamed.
    bool OutputNameIsOpen(const ListFile_Process& task);
    void ApplyGpuSettingToTasks();
    // Every choice list of the profile points inside its list (a damaged profile does not).
    static bool ProfileIsUsable(const PROFILE_PARAM& profile);
    bool CurrentProfileUsable() const;
    // No worker holds the task and none is about to (its output may be renamed).
    static bool IsTaskIdle(const ListFile_Process& task);
    // The current profile's extension in lower case.
    static CString ProfileExtension();
    // "<data folder>\Log", and the log that the worker wrote for a task.
    static CString LogFolder();
    static CString TaskLogPath(const ListFile_Process& task);
    // A completion-sound setting as a path: a relative one lies in the program folder.
    CString SoundFilePath(const CString& setting) const;
    // Shows a log file, or the log folder (the program's log viewer; tests record it).
    virtual void RunLogViewer(const CString& path);
    // The getting-started guide takes m_guideDoNotShow into its controls.
    virtual void OnGuideSettingChanged();
    // The Options command's steps after the dialog (OK: `accepted`).
    void ApplyOptionsRun(const OptionsDialogRun& run, bool accepted);
    // Runs the options dialog (the program's COptionsDlg); tests script it.
    virtual INT_PTR RunOptionsDialog(OptionsDialogRun& run);

    // ---- services shared by every concern
    // The skinned message box: 1 for OK or Yes, 2 for Cancel or No. Tests answer it.
    virtual int ShowMessageBox(const CString& text, int type);
    // The file list (a view that does nothing until the list exists).
    FileListView& List();
    TaskTable& Tasks() { return *m_tasks; }
    CConvertService& Service() { return *m_service; }

    // ---- helpers of the window half
    void ConstructDefaults();
    static LPCWSTR AppPropertyName();
    void FillPreviewHeader();
    void RearmUnreadTimers();
    void SelectionRows(std::vector<int>& rows, int& first, int& last);
    void MoveSelectedRows(int direction);
    static DWORD HeraldPollingPeriod();
    void CountdownTick();
    void TrackHover();
    void ApplyMenuTexts();
    static CString PageAddress(LPCWSTR addressKey);
    // Seams for the windows built elsewhere and for tests.
    virtual void ShowAboutBox();
    virtual void ExitProgram(int code);
    virtual void LayoutGuide();
    virtual void OnGuideTextsChanged();
    virtual void OnDeleteKey();

    // ---- members
    std::unique_ptr<SkinPicture> m_pictures[4];
    HANDLE m_addFilesEvent = nullptr;
    bool m_threadLibStarted = false;
    bool m_serviceStarted = false;
    CString m_profileCaption;   // the current profile's caption ("No Device" without one)
    CString m_videoCodecText;   // the current profile's video codec choice
    int m_hdProfile = 0;        // the current profile is an HD one
    int m_anchorRow = -1;       // first selected row at the last selection refresh
    // The shut-down countdown: its text, who shows it, and the windows it closes at 0 (only
    // windows the program remembered itself).
    CString m_countdownText;
    std::function<void(const CString&)> m_countdownShow;
    HWND m_countdownBoxWindow = nullptr;
    HWND m_disabledOptionsWindow = nullptr;
    HWND m_disabledTitleWindow = nullptr;
    HWND m_logViewerWindow = nullptr;
    CString m_exeFolder;
    CString m_skinFolder;
    _xmlDoc* m_layoutDoc = nullptr;
    CDC* m_backgroundDC = nullptr;
    CDC* m_controlsDC = nullptr;
    CDC* m_childBackgroundDC = nullptr;
    CDC* m_formatDC = nullptr;
    int m_firstPaintDone = 0;
    RECT m_messageIconRect{};
    RECT m_messageNormalSource{};
    RECT m_messageUnreadSource{};
    int m_unread = 0;
    int m_startDisabled = 0;
    int m_pauseDisabled = 1;
    int m_stopDisabled = 1;
    int m_completedCount = 0;
    CString m_outputFolder;
    int m_historyIndex = 0;
    CString m_lastAddedFolder = L" ";
    CQXKVFile m_nameKeeper;
    int m_countdownSeconds = 0;
    int m_guideShown = 0;
    int m_guideDoNotShow = 0;
    CQXPerformanceView m_performance;
    CString m_gpuEncoderName;
    RECT m_previewRect{};
    uint8_t m_previewFileHeader[14]{};
    uint8_t m_previewInfoHeader[40]{};
    int m_dpiX = 96;
    int m_dpiY = 96;
    CString m_profileParts[7];
    CFont m_textFont;    // published to the other windows
    CFont m_plainFont;
    CFont m_titleFont;
    CFont m_boldFont;
    HBRUSH m_blackBrush = nullptr;
    COLORREF m_outputColour = RGB(255, 255, 255); // skin.cfg "QXKVDLG" "Output"
    HACCEL m_accelerators = nullptr;
    HICON m_icon = nullptr;
    CMenu m_menuBar;
    CMenu m_addMenu;
    CToolTipCtrl m_tooltip;
    CToolTipCtrl m_profileTooltip;
    CString m_profileTooltipText;
    int m_openOnPerformancePage = 0;
    int m_marquee = 0;
    MSG m_lastMessage{};

    // Controls of the template and of the layout.
    CQXCheckBox m_clipCheck;
    CQXKVStatic m_clipStatic1;
    CQXKVStatic m_clipStatic2;
    CQXKVStatic m_clipStatic3;
    CQXKVStatic m_clipText;
    CString m_clipTextValue;
    CQXEditCtrl m_outputBox;
    CQXKVStatic m_outputLabel;
    CQKVButton m_browseButton;
    CQKVButton m_addButton;
    CQKVButton m_addMenuButton;
    CQKVButton m_uploadButton;
    CQKVButton m_removeButton;
    CQKVButton m_upButton;
    CQKVButton m_downButton;
    CQKVButton m_startButton;
    CQKVButton m_pauseButton;
    CQKVButton m_stopButton;

    // Rectangles of the layout step (client coordinates).
    RECT m_clientRect{};
    RECT m_logoRect{};
    RECT m_logoSource{};
    RECT m_listRect{};
    RECT m_performanceRect{};
    RECT m_splitLine1{};
    RECT m_splitLine2{};
    RECT m_splitSource{};
    RECT m_outputLabelRect{};
    RECT m_outputBoxRect{};
    RECT m_browseRect{};
    RECT m_buttonRects[9]{};

    // Every block below starts and ends public: a block that changes the access restores
    // `public:` at its end.
    // -- queue: task/list messages, add/remove, drops, start/pause/stop/close (i20b)
    // The queue (queue_*.cpp): adding and removing files, drops, Start, Pause all, Stop all and
    // the list's requests, completion, the worker-ended countdown, the start-up tasks, closing.
    afx_msg void OnAddVideoFiles();
    afx_msg void OnAddFolder();
    afx_msg void OnRemoveSelected();
    afx_msg void OnRemoveAll();
    afx_msg void OnStart();
    afx_msg void OnPauseAll();
    afx_msg void OnStopAll();
    afx_msg void OnClose();
    afx_msg LRESULT OnTaskCompleted(WPARAM itemId, LPARAM result);
    afx_msg LRESULT OnListAction(WPARAM action, LPARAM row);
    afx_msg LRESULT OnMoveSelection(WPARAM selectRow, LPARAM deselectRow);
    afx_msg LRESULT OnOpenItemFile(WPARAM wParam, LPARAM row);
    afx_msg LRESULT OnFilesDropped(WPARAM wParam, LPARAM drop);
    afx_msg LRESULT OnWorkerEnded(WPARAM wParam, LPARAM code);
    afx_msg LRESULT OnStartupTasks(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCardsReady(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);

    // Requests for the list's rows (-1: the selected rows). Start answers FALSE when a check
    // refused (nothing queued); pause and stop answer 1.
    BOOL QueueStartRequest(int row);
    int QueuePauseRequest(int row);
    int QueueStopRequest(int row);
    // Pushes the requests the full request queue refused, in order (at every queue tick).
    void RetryRefusedRequests();
    // Elapsed, remaining and percent of every row (at every queue tick).
    void RefreshTaskProgress();
    // The 30-second close question once the last worker ended (when the user asked for it).
    int StartShutdownCountdown();
    CString CountdownText(int seconds) const;

    // Adding files. These run on the GUI thread and on the add jobs' thread.
    uint32_t NextItemId();
    int32_t TaskLimit() const;
    bool IsAcceptedExtension(const CString& extension) const;
    BOOL IsDuplicateSource(const CString& path);
    // Probes the file into a new conversion task with the current profile: TRUE when queued.
    BOOL AddFileAsTask(const CString& path);
    LRESULT AddDroppedFiles(HDROP drop);
    // The add jobs' thread bodies; the "Loading" dialog runs on the GUI thread meanwhile.
    void AddSelectedFiles(const std::vector<CString>& paths);
    void AddFolderFiles(const CString& folder);
    // The open dialog's filter: the all-formats entry and one entry a format.
    CString AddFilesFilter() const;
    // The closing steps once closing is decided (no questions): popups, sampler, window
    // property, services. Runs once.
    void CarryOutClose();

    // What the user chooses: files (IDOK, IDCANCEL, or kChoiceTooLong when the names did not
    // fit the dialog's buffer), a folder, and the countdown box's answer. Tests script them.
    static constexpr INT_PTR kChoiceTooLong = -2;
    virtual INT_PTR ChooseVideoFiles(std::vector<CString>& paths);
    virtual INT_PTR ChooseFolder(const CString& title, CString& folder);
    virtual int RunCountdownBox(const CString& text);

    // Result flags of one add command: written by its job, read after the job ended.
    std::atomic<int32_t> m_addAllSupported{1};
    std::atomic<int32_t> m_addSomeQueued{0};
    std::atomic<int32_t> m_addLimitReached{0};
    std::atomic<int32_t> m_addNoneAccepted{1};
    std::atomic<int32_t> m_addSomeFailed{0};
    std::atomic<int32_t> m_addAbandoned{0}; // the "Loading" dialog never opened: the job leaves
    CDlgAddFilesProgr m_addProgress;
    std::vector<CString> m_acceptedExtensions = main_queue::ParseAcceptedExtensions(main_queue::kAcceptedFilterText);
    int32_t m_lastItemId = 9000; // under the task lock
    int32_t m_conversionsStarted = 1;
    int32_t m_estimatedTotal = 0;
    main_queue::RequestSender m_requestSender;
    // The completion popups that may still be open (closed ones are no windows any more).
    const std::vector<HWND>& CompletionPopups() const { return m_completionPopups; }

private:
    std::vector<int> RowsOf(int row);
    std::vector<uint32_t> IdsOfRows(const std::vector<int>& rows);
    std::vector<uint32_t> AllIds();
    bool StartChecksPass(bool someCompleted, const wchar_t* completedSection, const wchar_t* completedKey);
    bool PrepareStart(const std::vector<uint32_t>& ids);
    void SendRequest(std::vector<uint32_t> ids, int32_t code);
    void RunAddJob(std::function<void()> body);
    bool WaitForAddDialog();
    void EndAddDialog();
    bool RemoveIdleRow(int row);
    void ReportAdded(bool someQueued, bool someUnsupported);
    void ApplyProfileToNewCards();
    void ShowLimitMessage();
    void ShowListHideGuide();
    void TakePendingCards();
    HWND OwnedWindowToDisable() const;
    void ForgetClosedPopups();
    void DestroyCompletionPopups();

    DWORD m_guiThreadId = GetCurrentThreadId();
    std::mutex m_pendingCardsLock;
    std::vector<main_queue::NewCard> m_pendingCards; // under m_pendingCardsLock
    std::vector<HWND> m_completionPopups;            // they delete themselves; kept by window
    bool m_closing = false;

public:

    // -- small windows' commands: OnQueueTick, RefreshCommandStates, links, add jobs ... (i17)
    // WM_QUEUE_TICK: the cards' refresh, then RefreshCommandStates.
    afx_msg LRESULT OnQueueTick(WPARAM wParam, LPARAM lParam);
    // The menu items, the completed count, the remove button and the move buttons.
    void RefreshCommandStates();
    afx_msg void OnCommunity();
    afx_msg void OnFacebook();
    afx_msg void OnTwitter();
    afx_msg void OnBrowseOutputFolder();
    // The browse-for-folder dialog, starting at `folder`: IDOK with `folder` the choice.
    // Tests answer it.
    virtual INT_PTR ChooseOutputFolder(const CString& title, CString& folder);
    // Hides the preview picture, its times, bars and buttons and the clip range controls.
    void HidePreviewPanel();
    // The output path of every queued item but `itemId`, in queue order (the list is emptied).
    void CollectOtherOutputPaths(std::vector<CString>& paths, int itemId);
    // After the message centre was opened: looks at the unread count again in 1 s and 10 s.
    void ScheduleUnreadRefresh();
    // The skin of the command buttons, the output-folder row and the two panels (once, from
    // the skin step of the initialisation, after the buttons were laid out).
    void ApplyToolbarSkin();
    void SkinToolbarButton(CQKVButton& button, const char* position, const RECT& place, int rowGap);
    // The getting-started guide, a child of this window standing where the list is.
    CStartedGuideDlg m_startedGuide;

    // -- item format editors: OnSetItemFormat, OnProfileSelected (i19)
    afx_msg LRESULT OnSetItemFormat(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnProfileSelected(WPARAM wParam, LPARAM lParam);
    // The output profile chooser for one item (the program's COutputProfileDlg; tests script it).
    virtual ProfileChooserResult RunOutputProfileChooser(const ProfileChooserRequest& request);
    // The application's current profile as a card shows it.
    virtual CurrentProfileFacts CurrentProfileForCards();
    // The dialogs the file list's menu opens: CQXListCtrl::SetDialogs(MakeFileListDialogs(
    // [this](const FilePropertiesRequest& r) { OpenFileProperties(r); })).
    // The item's properties dialog (the program's CFilePropertyDlg is connected here).
    virtual void OpenFileProperties(const FilePropertiesRequest& request);

    // -- upload (i29)
    // The upload button (1097): sign-in, upload dialog, then a new upload item. The item
    // editor of an upload card (kind 1 of the format button). A share that could not be made.
    afx_msg void OnUpload();
    afx_msg LRESULT OnUploadShareFailed(WPARAM itemId, LPARAM lParam);
    void EditUploadItem(uint32_t itemId, int position);
    // Before a start: an upload item whose single-use code went with an earlier run signs in
    // again; one whose sign-in is cancelled leaves `ids` and keeps its card as it was.
    void SignInAgainForSpentUploads(std::vector<uint32_t>& ids);
    // The two dialogs (the program's CYoutubeLoginDlg and CUpLoadYTB); tests script them.
    // The sign-in gives the code, the redirect it was issued for and its PKCE verifier.
    virtual INT_PTR RunSignInDialog(CString& code, CString& redirect, CString& verifier);
    virtual INT_PTR RunUploadDialog(UploadDialogValues& values);
    std::function<INT_PTR(CString& code, CString& redirect, CString& verifier)> m_signInRunner; // set: used instead
    std::function<INT_PTR(UploadDialogValues& values)> m_uploadRunner;       // set: used instead
    // The upload engine, made and registered with the service by the first upload; after
    // the service has shut down it is taken back and destroyed (a running upload is
    // cancelled and awaited), before the thread library ends.
    struct UploaderDeleter {
        void operator()(CYoutubeUploader* uploader) const;
    };
    std::unique_ptr<CYoutubeUploader, UploaderDeleter> m_uploader;
    CYoutubeUploader& EnsureUploader();
    void DestroyUploader();

    // -- options dialog hook-up (i22)
    // The performance panel's options button: the Performance page first, with the panel's
    // GPU state (lParam) as "Check GPU".
    afx_msg LRESULT OnGpuOptionChanged(WPARAM wParam, LPARAM lParam);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The program's list control behind the view (null while the program has none).
    virtual std::unique_ptr<FileListView> CreateFileList();

    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT type);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg LRESULT OnShowHelp(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnComboCloseUp(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCaptionLayout(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCaptionPaint(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCaptionClick(WPARAM wParam, LPARAM lParam);
    afx_msg void OnExit();
    afx_msg void OnHelpTopics();
    afx_msg void OnManageAccount();
    afx_msg void OnCheckUpdates();
    afx_msg void OnCheckMessages();
    afx_msg void OnProductSupport();
    afx_msg void OnCustomerSupport();
    afx_msg void OnOrvProducts();
    afx_msg void OnOptions();
    afx_msg void OnConversionLog();
    afx_msg void OnAbout();
    afx_msg void OnSelectAll();
    afx_msg void OnMoveUp();
    afx_msg void OnMoveDown();
    afx_msg void OnListItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnMarqueeBegin(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    TaskTable* m_tasks;
    CConvertService* m_service;
    std::unique_ptr<FileListView> m_list;
};
