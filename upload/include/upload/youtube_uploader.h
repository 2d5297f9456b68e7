// CYoutubeUploader: the upload engine, the conversion service's UploadJob. The main program
// registers it with the service, which resets it, starts its thread ("UpLoadfileThread"),
// hands it a task (StartUpload) and releases its hand-over signal; a stop sets the cancel flag.
//
// One upload: exchange the sign-in code for an access token, open a resumable session on
// the upload host, send the file in pieces of 10,000 bytes with progress in the task record,
// read the new video's id, open the share pages, and end completed, failed or stopped.
// Sound behaviour kept throughout:
//  - Tokens live in memory only and are cleared by Reset: every upload uses its own code.
//    The code (with its PKCE verifier) is single-use: it is cleared from the task record as
//    the exchange goes out, so a restarted item signs in again.
//  - A failure is classified by what happened (UploadFailureKind): a refused or expired
//    sign-in is an account failure (kind 2, the status text kept for the card); 5xx answers,
//    resets and time-outs are connection failures; 403 and other refusals of the service are
//    kind 3; a source that is missing, unreadable or changed while it is sent is a file
//    failure. The precise text goes into the item's log (the one Show Log opens).
//  - Values are percent-encoded in the form and escaped in JSON; the token and the video id
//    are checked before they go into a header or an address; answers are read up to a cap.
//  - The data request succeeds on 200 and 201 only. A session without an https address on
//    the upload host fails; nothing is sent.
//  - An interrupted send fails as a connection failure, never "completed". Progress counts
//    the bytes the transfer took and stays below the whole until the service has answered;
//    a stalled transfer ends at the engine's own time-out.
//  - Texts go whole (the upload dialog bounds them). Share pages are https addresses.
//  - The upload thread shows no window: a read error fails the task with the file's error
//    text; a share that cannot be made is posted to the main window (WM_UPLOAD_SHARE_FAILED).
//  - No code, token or secret is ever written to a log.
//  - Destruction: no wait when idle; a running upload is cancelled, its requests closed so
//    that blocked calls return, and its thread awaited.
//
// Threads: Reset, StartUpload and Cancel run on the service's request thread; everything
// else on the upload thread, plus a short-lived starter thread for the data request.
#pragma once

#include "engine/posted_messages.h"
#include "engine/task_table.h"
#include "mfc/file.h"
#include "net/wininet.h"
#include "service/upload_job.h"
#include "upload/upload_settings.h"
#include "upload/upload_texts.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

// A Facebook share was asked for but the answer named no video: wParam item id, lParam 0.
// The main window shows the failure text; the upload itself stays completed.
// The same definition as the main window's own, so that either header may come first.
#ifndef WM_UPLOAD_SHARE_FAILED
#define WM_UPLOAD_SHARE_FAILED (WM_USER + 160)
#endif

// Results of an upload (the engine's state).
enum UploadState : int32_t {
    US_ANSWERED_OTHER = 4, // kept for the record of states; the engine no longer ends so
    US_COMPLETED = 5,
    US_IDLE = 6,
    US_NETWORK_FAILED = 7,  // failed, kind 1
    US_REFUSED = 8,         // failed, kind 2
    US_FILE_FAILED = 9,     // failed, kind 5
    US_CANCELLED = 10,      // stopped
    US_SERVICE_REFUSED = 11, // failed, kind 3
    US_ABORTED_SENDING = 12 // failed, kind 1 (the connection went while sending)
};

class CYoutubeUploader : public UploadJob {
public:
    CYoutubeUploader(TaskTable& tasks, MainWindowSink* sink, upload::UploadSettings settings);
    ~CYoutubeUploader() override;

    void Reset() override;
    bool StartUpload(uint32_t itemId) override;
    uint32_t RunUploadThread() override;

    // Takes the upload part's texts (as UTF-8), flags and path.
    void SetUploadFields(const UPLOAD_PARAM& upload);
    void Cancel() { cancel = 1; }
    int IsBusy() const { return running.load(); }
    void SetBusy(int busy) { running = busy; }
    CString GetTitle() const;
    CString GetFilePath() const { return m_videoPath; }
    uint64_t GetFileLength() const { return m_fileLength; }
    void CloseFile();
    int32_t State() const { return m_state; }

    // Test seams: the starter thread's limit (30 s), the shell opener of share pages
    // (ShellExecuteW), and the bound of the destructor's wait for a running upload.
    void SetStartLimitMs(DWORD limit) { m_startLimitMs = limit; }
    void SetShellOpener(std::function<void(const std::wstring&)> opener) { m_opener = std::move(opener); }
    void SetShutdownWaitMs(DWORD limit) { m_shutdownWaitMs = limit; }
    // How long a request may make no progress before it fails (30 s).
    void SetStallLimitMs(DWORD limit) { m_stallLimitMs = limit; }

    // Answers are read up to this many bytes.
    static constexpr size_t kAnswerCap = 1 << 20;
    static constexpr DWORD kPieceSize = 10000;

private:
    struct Handles {
        HINTERNET session = nullptr, connection = nullptr, request = nullptr;
    };
    enum StepResult { kOpenFailed = 1, kWriteFailed = 3, kRefused = 4, kDone = 5 };
    static constexpr int kGoOn = 5, kCancelled = 10;

    int RequestOAuthToken();
    int CreateUploadSession();
    int PrepareUpload();
    void RunOneUpload();
    bool StartDataRequest();
    void SendData();
    void ReadAnswer();
    void FinishUpload();
    void ReportProgress(uint64_t bytes);
    int PostBody(const std::string& host, const wchar_t* path, const std::wstring& headers,
                 const std::string& body, const wchar_t* agent, bool keepOpen);
    bool OpenRequest(Handles& handles, const std::string& host, const std::wstring& path, const wchar_t* agent);
    void CloseHandles(Handles& handles);
    void Fail(int32_t state, const std::wstring& text);
    int32_t FailByStatus(const wchar_t* step, DWORD status, bool codeStep);
    void SpendCode();
    void WriteLog() const;
    std::string ReadBody(HINTERNET request);

    TaskTable& m_tasks;
    MainWindowSink* m_sink;
    upload::UploadSettings m_settings;

    CFile m_file;
    std::string m_sessionAddress;
    std::string m_authCode;
    std::string m_redirectUri;
    std::string m_codeVerifier;
    std::filesystem::path m_logPath; // the item's log; empty when there is no log folder
    std::string m_refusalText;
    std::string m_title, m_description, m_categoryId, m_keywords;
    CString m_videoPath;
    uint64_t m_fileLength = 0;
    uint64_t m_bytesSent = 0;
    int32_t m_private = 0, m_shareFacebook = 0, m_shareTwitter = 0;
    std::wstring m_failureText;
    std::string m_answer;
    DWORD m_answerStatus = 0;
    uint32_t m_itemId = 0;
    upload::OAuthTokens m_tokens;
    int32_t m_state = US_IDLE;

    std::mutex m_handleLock; // guards the two handle sets against a close from the destructor
    Handles m_request;       // the token and session requests
    Handles m_data;          // the data request

    DWORD m_startLimitMs = 30000;
    DWORD m_shutdownWaitMs = 20000;
    DWORD m_stallLimitMs = 30000;
    std::function<void(const std::wstring&)> m_opener;

    std::mutex m_endLock;
    std::condition_variable m_ended;
    bool m_threadActive = false;
    std::atomic<bool> m_destroying{false};
};
