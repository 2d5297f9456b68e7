// The upload engine: token exchange, session, data transfer, answer, shares, outcome.
#include "upload/youtube_uploader.h"

#include "service/data_folder.h"

#include "gui/shellapi.h"
#include "gui/styles.h"
#include "win/error.h"
#include "win/folder.h"
#include "win/path.h"
#include "win/text.h"

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Carries one video upload from the sign-in code to the finished task. StartUpload copies the
// task's fields; the worker thread waits for handOver, exchanges the code for tokens, opens an
// upload session, streams the file to the session's address and reads the answer. Failures collect
// in m_state and m_failureText, which FinishUpload turns into the task's outcome and the log. The
// cancel flag is tested between steps, and m_handleLock covers opening and closing requests, since
// another thread may close one to wake a blocked call.
constexpr DWORD kBodyPiece = 10240;
// Fresh answers, TLS, a kept connection, and no dialogs, since the requests run on a worker
// thread.
constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI;
// The two flags together overwrite a header that is already set and add one that is not.
constexpr DWORD kAddReplace = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;
constexpr wchar_t kDataAgent[] = L"Mozilla/4.0 (compatible; MSIE 5.0; Windows NT 5.0)";

std::string Utf8(const CString& text) { return win::ToUtf8(std::wstring_view(text.GetString(), text.GetLength())); }
std::wstring Wide(const std::string& text) { return win::FromUtf8(text); }

// 0 stands for a status that could not be read. FailByStatus counts it as a connection failure,
// since it lies below 400.
DWORD StatusOf(HINTERNET request)
{
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return status;
}

std::string TextInfo(HINTERNET request, DWORD level)
{
    std::vector<wchar_t> buffer(2048);
    // The query counts in bytes both ways, hence the multiplication here and the division below. A
    // text that does not fit the 2048 characters comes back empty.
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, level, buffer.data(), &size, nullptr))
        return {};
    return win::ToUtf8(std::wstring(buffer.data(), size / sizeof(wchar_t)));
}

std::wstring ErrorText(const wchar_t* what, DWORD error)
{
    return std::wstring(what) + L" (error " + std::to_wstring(error) + L").";
}

} // namespace

CYoutubeUploader::CYoutubeUploader(TaskTable& tasks, MainWindowSink* sink, upload::UploadSettings settings)
    : m_tasks(tasks), m_sink(sink), m_settings(std::move(settings))
{
    // Share addresses go to the shell, which opens them in the user's default browser.
    m_opener = [](const std::wstring& address) {
        ShellExecuteW(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
}

// Raises m_destroying so that no new request opens, then cancels a running upload, closes its
// request to wake it, and waits up to m_shutdownWaitMs for the thread to report its end.
CYoutubeUploader::~CYoutubeUploader()
{
    m_destroying = true;
    std::unique_lock lock(m_endLock);
    if (!m_threadActive)
        return;
    cancel = 1;
    // m_endLock is let go before m_handleLock is taken, so the two are not nested here. The thread
    // needs m_endLock to report its end.
    lock.unlock();
    {
        std::lock_guard guard(m_handleLock);
        // Closing wakes a call blocked on a request; the thread then sees the cancel flag.
        for (Handles* handles : {&m_request, &m_data})
            if (handles->request)
                InternetCloseHandle(handles->request);
    }
    lock.lock();
    m_ended.wait_for(lock, std::chrono::milliseconds(m_shutdownWaitMs), [&] { return !m_threadActive; });
}

// Brings the object back to idle for its next item. It writes the upload's members without a
// common lock, so it must not run while the thread works on an upload.
void CYoutubeUploader::Reset()
{
    m_refusalText.clear();
    m_title.clear();
    m_description.clear();
    m_categoryId.clear();
    m_keywords.clear();
    m_authCode.clear();
    m_redirectUri.clear();
    m_codeVerifier.clear();
    m_logPath.clear();
    m_sessionAddress.clear();
    m_videoPath.Empty();
    m_failureText.clear();
    m_answer.clear();
    m_fileLength = m_bytesSent = 0;
    m_private = m_shareFacebook = m_shareTwitter = 0;
    CloseHandles(m_request);
    CloseHandles(m_data);
    // Every upload exchanges its own code: nothing of an earlier sign-in is reused.
    m_tokens = upload::OAuthTokens{};
    m_state = US_IDLE;
    cancel = 0;
    running = 0;
}

// Copies what the run needs while the table lock is held and shows the task as running. Nothing is
// sent yet: the thread begins once handOver is signalled. False means that the item is not in the
// table.
bool CYoutubeUploader::StartUpload(uint32_t itemId)
{
    m_itemId = itemId;
    TaskTable::Guard guard(m_tasks.TaskLock());
    TaskEntry* entry = m_tasks.LookupTask(itemId);
    if (!entry)
        return false;
    ListFile_Process& task = entry->value;
    SetUploadFields(task.upload);
    m_codeVerifier = Utf8(task.upload.codeVerifier);
    // A new run: nothing of an earlier failure stays on the card.
    task.upload.failureKind = UF_NONE;
    task.upload.failureText.Empty();
    task.done = 0;
    task.state = TS_RUNNING;
    task.code = TC_RUNNING;
    const CString folder = ServiceLogFolder();
    // Without a folder m_logPath is not set; after Reset it is empty, and WriteLog then does
    // nothing.
    if (!folder.IsEmpty()) {
        CreateDirectoryW(folder, nullptr);
        m_logPath = win::ResolvePath((folder + L"/" + ConversionLogFileName(task.input, task.output)).View());
    }
    return true;
}

void CYoutubeUploader::SetUploadFields(const UPLOAD_PARAM& upload)
{
    m_authCode = Utf8(upload.authCode);
    // OAuth requires the exchange to repeat the redirect address of the sign-in. An empty
    // signInText selects the out-of-band one.
    m_redirectUri = upload.signInText.IsEmpty() ? upload::kOutOfBandRedirect : Utf8(upload.signInText);
    m_title = Utf8(upload.title);
    m_description = Utf8(upload.description);
    m_categoryId = Utf8(upload.categoryId);
    m_keywords = Utf8(upload.keywords);
    m_private = upload.isPrivate;
    m_videoPath = upload.videoPath;
    m_shareFacebook = upload.shareFacebook;
    m_shareTwitter = upload.shareTwitter;
}

CString CYoutubeUploader::GetTitle() const
{
    std::wstring title = Wide(m_title);
    return CString(title.c_str());
}

void CYoutubeUploader::CloseFile()
{
    // Abort closes the file without throwing, which Close may do, so this can run inside error
    // handling.
    if (m_file.m_hFile != CFile::hFileNull)
        m_file.Abort();
}

// Closes from the request outward to the session, children before parents. Each handle is set to
// null, so a second call does nothing. It takes m_handleLock itself.
void CYoutubeUploader::CloseHandles(Handles& handles)
{
    std::lock_guard guard(m_handleLock);
    for (HINTERNET* handle : {&handles.request, &handles.connection, &handles.session}) {
        if (*handle)
            InternetCloseHandle(*handle);
        *handle = nullptr;
    }
}

// Opens session, connection and request, each only when the one before it exists. After a failure
// the handles opened so far stay in the struct, and CloseHandles frees them.
bool CYoutubeUploader::OpenRequest(Handles& handles, const std::string& host, const std::wstring& path,
                                   const wchar_t* agent)
{
    std::lock_guard guard(m_handleLock);
    // Tested under the lock that the destructor takes to close requests: either the destructor
    // finds this request, or this call finds m_destroying set.
    if (m_destroying)
        return false;
    const std::wstring wideHost = Wide(host);
    handles.session = InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (handles.session) {
        // The engine's own stall limit, inherited by the connection and its request.
        DWORD limit = m_stallLimitMs;
        InternetSetOptionW(handles.session, INTERNET_OPTION_SEND_TIMEOUT, &limit, sizeof limit);
        InternetSetOptionW(handles.session, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit);
    }
    if (handles.session)
        handles.connection = InternetConnectW(handles.session, wideHost.c_str(), INTERNET_DEFAULT_HTTPS_PORT,
                                              nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (handles.connection)
        handles.request = HttpOpenRequestW(handles.connection, L"POST", path.c_str(), nullptr, nullptr, nullptr,
                                           kRequestFlags, 0);
    return handles.request != nullptr;
}

// Reads until the answer ends, kAnswerCap is reached or cancel is set. A read error ends it like
// the end of the answer, so the result is whatever arrived before.
std::string CYoutubeUploader::ReadBody(HINTERNET request)
{
    std::string body;
    char piece[4096];
    while (body.size() < kAnswerCap) {
        DWORD read = 0;
        // The last piece is cut to the room left, so the body never grows past the cap.
        DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof piece, kAnswerCap - body.size()));
        if (!InternetReadFile(request, piece, want, &read) || read == 0)
            break;
        body.append(piece, read);
        if (cancel)
            break;
    }
    return body;
}

// One POST of the token or session step: headers added, body written in pieces, status read.
int CYoutubeUploader::PostBody(const std::string& host, const wchar_t* path, const std::wstring& headers,
                               const std::string& body, const wchar_t* agent, bool)
{
    // Cleared first, so that a failure before the answer does not leave the status of an earlier
    // request behind.
    m_answerStatus = 0;
    m_answer.clear();
    if (!OpenRequest(m_request, host, path, agent) ||
        !HttpAddRequestHeadersW(m_request.request, headers.c_str(), static_cast<DWORD>(-1), kAddReplace)) {
        m_failureText = ErrorText(L"Cannot reach the service", GetLastError());
        return kOpenFailed;
    }
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    // HttpSendRequestExW sends only the headers; this total announces the body that the loop below
    // delivers.
    buffers.dwBufferTotal = static_cast<DWORD>(body.size());
    if (!HttpSendRequestExW(m_request.request, &buffers, nullptr, HSR_INITIATE, 0)) {
        m_failureText = ErrorText(L"Cannot reach the service", GetLastError());
        return kOpenFailed;
    }
    // A body of 25000 bytes goes out as 10240, 10240 and 4520.
    for (size_t at = 0; at < body.size(); at += kBodyPiece) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(kBodyPiece, body.size() - at));
        DWORD written = 0;
        if (!InternetWriteFile(m_request.request, body.data() + at, piece, &written) || written != piece) {
            m_failureText = ErrorText(L"The connection failed while sending a request", GetLastError());
            return kWriteFailed;
        }
    }
    // Ends the body and waits for the answer's headers; the status can be queried only after this.
    if (!HttpEndRequestW(m_request.request, nullptr, 0, 0)) {
        m_failureText = ErrorText(L"The service did not answer", GetLastError());
        return kOpenFailed;
    }
    m_answerStatus = StatusOf(m_request.request);
    // Any status but 200 counts as a refusal, and its text is kept for FailByStatus. The request
    // stays open, so callers can still read from it and then close it.
    if (m_answerStatus != 200) {
        m_refusalText = TextInfo(m_request.request, HTTP_QUERY_STATUS_TEXT);
        return kRefused;
    }
    return kDone;
}

// Exchanges the sign-in code for tokens. A kDone only means that the service answered 200;
// PrepareUpload checks whether the answer held a usable token.
int CYoutubeUploader::RequestOAuthToken()
{
    const std::string body =
        upload::BuildTokenBody(m_authCode, m_settings.clientId, m_settings.clientSecret, m_redirectUri, m_codeVerifier);
    const std::wstring headers = L"Host: " + Wide(m_settings.oauthHost) + L"\r\nContent-Length: " +
                                 std::to_wstring(body.size()) +
                                 L"\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n";
    int result = PostBody(m_settings.oauthHost, L"/o/oauth2/token", headers, body, nullptr, false);
    // The body has to be read before CloseHandles ends the request.
    if (result == kDone)
        m_tokens = upload::ParseTokenResponse(ReadBody(m_request.request));
    CloseHandles(m_request);
    return result;
}

// Announces the video: its texts as JSON, the file's length in a header. It needs m_fileLength and
// m_tokens from the earlier steps and stores the address for the data in m_sessionAddress.
int CYoutubeUploader::CreateUploadSession()
{
    const std::string body = upload::BuildSessionBody(m_title, m_description, m_keywords, m_categoryId, m_private != 0);
    const std::wstring headers =
        L"Host: " + Wide(m_settings.uploadHost) + L"\r\nAuthorization: Bearer " + Wide(m_tokens.accessToken) +
        L"\r\nContent-Length: " + std::to_wstring(body.size()) +
        L"\r\nContent-Type: application/json; charset=utf-8\r\nx-upload-content-length: " +
        std::to_wstring(m_fileLength) + L"\r\nX-Upload-Content-Type: video/*\r\n";
    int result = PostBody(m_settings.uploadHost, L"/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status,contentDetails",
                          headers, body, nullptr, false);
    if (result == kDone) {
        // A missing Location header gives an empty address, which StartDataRequest reports as a
        // failure.
        m_sessionAddress = TextInfo(m_request.request, HTTP_QUERY_LOCATION);
    }
    CloseHandles(m_request);
    return result;
}

// kGoOn, kCancelled, or the state the upload failed with.
int CYoutubeUploader::PrepareUpload()
{
    CFileException error;
    // The file is opened before the code is spent, so an unreadable file does not cost the user
    // the sign-in. Sharing denies writing to other programs while the upload runs but still lets
    // them read.
    if (!m_file.Open(m_videoPath, CFile::modeRead | CFile::typeBinary | CFile::shareDenyWrite, &error)) {
        wchar_t text[512] = {};
        error.GetErrorMessage(text, 512);
        Fail(US_FILE_FAILED, text[0] ? text : L"The file cannot be opened.");
        return US_FILE_FAILED;
    }
    try {
        m_fileLength = m_file.GetLength();
        m_file.SeekToBegin();
    } catch (CException* exception) {
        exception->Delete();
        CloseFile();
        Fail(US_FILE_FAILED, L"The file's length cannot be read.");
        return US_FILE_FAILED;
    }
    if (cancel)
        return kCancelled;
    // The exchange works from the copies in m_authCode and m_codeVerifier, so the task's own can
    // go before the request is sent, whatever its result.
    SpendCode();
    int token = RequestOAuthToken();
    // Tested before the result: a request closed in order to cancel also looks like a network
    // failure.
    if (cancel)
        return kCancelled;
    if (token == kRefused)
        return FailByStatus(L"The sign-in code's exchange", m_answerStatus, true);
    // PostBody has already noted the cause in m_failureText; RunOneUpload takes the state from the
    // returned value.
    if (token != kDone)
        return US_NETWORK_FAILED;
    // The token goes into an Authorization header, so an empty one or one with control characters
    // ends the upload here.
    if (!upload::IsHeaderSafe(m_tokens.accessToken)) {
        m_refusalText = "No access token";
        Fail(US_REFUSED, L"The service's answer to the sign-in code held no usable access token.");
        return US_REFUSED;
    }
    int session = CreateUploadSession();
    if (session == kOpenFailed || session == kWriteFailed)
        return US_NETWORK_FAILED;
    if (session == kRefused)
        return FailByStatus(L"The upload session", m_answerStatus, false);
    return kGoOn;
}

// The code and its verifier go out once: a restart of this item has to sign in again.
void CYoutubeUploader::SpendCode()
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    // An item removed from the table in the meantime has nothing left to clear.
    if (TaskEntry* entry = m_tasks.LookupTask(m_itemId)) {
        entry->value.upload.authCode.Empty();
        entry->value.upload.codeVerifier.Empty();
    }
}

// Sets the outcome; an empty text keeps the cause noted earlier.
void CYoutubeUploader::Fail(int32_t state, const std::wstring& text)
{
    m_state = state;
    if (!text.empty())
        m_failureText = text;
}

// A refusal by status: 5xx (and anything not a 4xx) is the connection's, 401 (and a 400 to
// the code, which the service gives for a spent or expired one) the sign-in's, any other
// 4xx the service's own refusal of the upload.
int32_t CYoutubeUploader::FailByStatus(const wchar_t* step, DWORD status, bool codeStep)
{
    // A 400 to the code gives US_REFUSED, while a 400 to the session keeps US_SERVICE_REFUSED. A
    // 503, or the 0 of an unreadable status, becomes US_NETWORK_FAILED.
    int32_t state = US_SERVICE_REFUSED;
    if (status < 400 || status >= 500)
        state = US_NETWORK_FAILED;
    else if (status == 401 || (codeStep && status == 400))
        state = US_REFUSED;
    // For the step The upload, status 403 and status text Forbidden, the result is: The upload was
    // answered 403 Forbidden.
    std::wstring text = std::wstring(step) + L" was answered " + std::to_wstring(status);
    if (!m_refusalText.empty())
        text += L" " + Wide(m_refusalText);
    Fail(state, text + L".");
    return state;
}

// The worker thread's body: waits for one hand-over, runs one upload and ends. m_threadActive
// changes only under m_endLock, so the destructor either keeps the thread from starting work or
// knows that it has to wait.
uint32_t CYoutubeUploader::RunUploadThread()
{
    {
        std::lock_guard guard(m_endLock);
        if (m_destroying)
            return 0;
        m_threadActive = true;
    }
    while (!ThreadLib::StopRequested() && !m_destroying) {
        // Waiting in slices of 100 ms lets the loop notice a stop request even when no upload is
        // handed over.
        if (handOver.WaitFor(100) == 1) {
            RunOneUpload();
            break;
        }
    }
    std::lock_guard guard(m_endLock);
    m_threadActive = false;
    // Notifying with the lock held keeps the waiting destructor from going on while notify_all
    // still uses m_ended.
    m_ended.notify_all();
    return 0;
}

// Runs the steps in order and stops at the first that fails. FinishUpload follows on each path, so
// the file and handles are closed and the task gets an outcome however far the upload came.
void CYoutubeUploader::RunOneUpload()
{
    m_state = US_IDLE;
    const int prepared = PrepareUpload();
    // A cancel outranks a failure, as stopping a request can itself make the step fail.
    if (cancel || prepared == kCancelled)
        m_state = US_CANCELLED;
    else if (prepared != kGoOn)
        m_state = prepared;
    else if (StartDataRequest())
        SendData();
    FinishUpload();
}

// Steps up to the started data request; false when the upload ended there.
bool CYoutubeUploader::StartDataRequest()
{
    // Only an address on the configured upload host yields a path, so the request with the bearer
    // token goes to that host alone.
    const std::string path = upload::SessionObjectPath(m_sessionAddress, m_settings.uploadHost);
    if (path.empty()) {
        Fail(US_NETWORK_FAILED, L"The service gave no upload address.");
        return false;
    }
    const std::wstring widePath = Wide(path);
    bool opened = OpenRequest(m_data, m_settings.uploadHost, widePath, kDataAgent);
    if (cancel) {
        m_state = US_CANCELLED;
        return false;
    }
    if (!opened) {
        Fail(US_NETWORK_FAILED, ErrorText(L"Cannot reach the service", GetLastError()));
        return false;
    }
    const std::wstring headers = L"Host: " + Wide(m_settings.uploadHost) + L"\r\nAuthorization: Bearer " +
                                 Wide(m_tokens.accessToken) + L"\r\nConnection: keep-alive\r\nContent-Length: " +
                                 std::to_wstring(m_fileLength) + L"\r\nContent-Type: video/*\r\n";
    // The starter thread: the start may hang on a silent server; past the limit the request
    // is closed, which makes the blocked call return, and the thread is joined.
    std::mutex lock;
    std::condition_variable started;
    bool done = false;
    // A copy for the starter thread, because CloseHandles may set the member to null while the
    // thread runs.
    HINTERNET request = m_data.request;
    std::thread starter([&] {
        INTERNET_BUFFERSW buffers{};
        buffers.dwStructSize = sizeof buffers;
        buffers.lpcszHeader = headers.c_str();
        buffers.dwHeadersLength = static_cast<DWORD>(headers.size());
        buffers.dwBufferTotal = static_cast<DWORD>(m_fileLength); // the header carries all 64 bits
        HttpSendRequestExW(request, &buffers, nullptr, HSR_INITIATE, 0);
        std::lock_guard guard(lock);
        done = true;
        started.notify_all();
    });
    bool inTime = false;
    {
        std::unique_lock guard(lock);
        // The condition covers a start that finished before the wait began, as well as wake-ups
        // without a notification.
        inTime = started.wait_for(guard, std::chrono::milliseconds(m_startLimitMs), [&] { return done; });
    }
    if (!inTime)
        CloseHandles(m_data);
    // The close has to come before this join, as it is what frees a blocked start. The join is
    // needed on each path: the thread uses local variables by reference, and destroying a joinable
    // std::thread ends the program.
    starter.join();
    if (!inTime) {
        Fail(US_NETWORK_FAILED, L"The service did not take the upload in time.");
        return false;
    }
    if (cancel) {
        m_state = US_CANCELLED;
        return false;
    }
    return true;
}

// Sends the file piece by piece from offset m_bytesSent, then ends the request and leaves the
// verdict to ReadAnswer. Each way out has set m_state, which FinishUpload relies on.
void CYoutubeUploader::SendData()
{
    m_bytesSent = 0;
    std::vector<char> piece;
    while (m_bytesSent < m_fileLength) {
        // The minimum is taken in 64 bits and is at most kPieceSize, so files over 4 GB lose
        // nothing in the cast.
        const UINT want = static_cast<UINT>(std::min<uint64_t>(kPieceSize, m_fileLength - m_bytesSent));
        piece.assign(kPieceSize, 0);
        UINT read = 0;
        try {
            m_file.Seek(static_cast<LONGLONG>(m_bytesSent), CFile::begin);
            read = m_file.Read(piece.data(), want);
        } catch (CFileException* error) {
            wchar_t text[512] = {};
            error->GetErrorMessage(text, 512);
            // MFC throws its exceptions by pointer, so the handler has to delete them, after the
            // text has been fetched.
            error->Delete();
            CloseFile();
            Fail(US_FILE_FAILED, text[0] ? text : L"The file cannot be read.");
            return;
        }
        // The Content-Length header promised m_fileLength bytes, so a shorter file cannot complete
        // the request; the short piece is not sent.
        if (read < want) {
            CloseFile();
            Fail(US_FILE_FAILED, L"The file became shorter while it was sent: it ended after " +
                                     std::to_wstring(m_bytesSent + read) + L" of " + std::to_wstring(m_fileLength) +
                                     L" bytes.");
            return;
        }
        DWORD written = 0;
        if (!InternetWriteFile(m_data.request, piece.data(), read, &written) || written != read) {
            // Read at once, before another call can replace the thread's last error.
            const DWORD error = GetLastError();
            if (cancel)
                m_state = US_CANCELLED;
            else if (error == ERROR_INTERNET_CONNECTION_ABORTED)
                Fail(US_ABORTED_SENDING, ErrorText(L"The connection was aborted while sending the file", error));
            else if (error == ERROR_INTERNET_TIMEOUT)
                Fail(US_NETWORK_FAILED, ErrorText(L"The service stopped taking the file", error));
            else
                Fail(US_NETWORK_FAILED, ErrorText(L"The connection failed while sending the file", error));
            return;
        }
        m_bytesSent += read;
        ReportProgress(m_bytesSent);
        if (cancel) {
            m_state = US_CANCELLED;
            return;
        }
    }
    // A file that grew while it was sent went out cut: it is not the file the user chose.
    bool same = false;
    try {
        same = m_file.GetLength() == m_fileLength;
    } catch (CException* exception) {
        exception->Delete();
    }
    if (!same) {
        Fail(US_FILE_FAILED, L"The file changed while it was sent.");
        return;
    }
    // Ends the body and waits for the answer. If cancel is set, a failure counts as stopped,
    // because the request may have been closed to wake this call.
    if (!HttpEndRequestW(m_data.request, nullptr, 0, 0)) {
        const DWORD error = GetLastError();
        if (cancel)
            m_state = US_CANCELLED;
        else
            Fail(US_NETWORK_FAILED, ErrorText(L"The service did not answer the upload", error));
        return;
    }
    if (cancel) {
        m_state = US_CANCELLED;
        return;
    }
    ReadAnswer();
}

// Decides the outcome: 200 and 201 complete the upload, any other status goes to FailByStatus.
// Sharing comes after that decision and does not alter it, so an upload whose id cannot be found
// is still completed.
void CYoutubeUploader::ReadAnswer()
{
    m_answer = ReadBody(m_data.request);
    if (cancel) {
        m_state = US_CANCELLED;
        return;
    }
    const DWORD status = StatusOf(m_data.request);
    if (status != 200 && status != 201) {
        m_refusalText = TextInfo(m_data.request, HTTP_QUERY_STATUS_TEXT);
        FailByStatus(L"The upload", status, false);
        return;
    }
    const std::string id = upload::FindVideoId(m_answer);
    if (m_shareFacebook) {
        if (id.empty()) {
            // Without an id there is no address to share, so the window is told instead.
            if (m_sink)
                m_sink->Post(WM_UPLOAD_SHARE_FAILED, m_itemId, 0);
        } else {
            m_opener(Wide(upload::FacebookShareAddress(m_settings.facebookHost, m_settings.videoHost, id, m_title)));
        }
    }
    if (m_shareTwitter && !id.empty())
        m_opener(Wide(upload::TwitterShareAddress(m_settings.twitterHost, m_settings.videoHost, id)));
    m_state = US_COMPLETED;
}

void CYoutubeUploader::ReportProgress(uint64_t bytes)
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    TaskEntry* entry = m_tasks.LookupTask(m_itemId);
    if (!entry)
        return;
    // The whole is reached only with the service's answer (FinishUpload): bytes the transfer
    // took may still sit in buffers on the way.
    const uint64_t shown = m_fileLength == 0 ? 0 : std::min(bytes, m_fileLength - 1);
    entry->value.done = static_cast<int64_t>(shown);
    entry->value.total = static_cast<int64_t>(m_fileLength);
    if (bytes <= m_fileLength) {
        entry->value.code = TC_RUNNING;
        entry->value.state = TS_RUNNING;
    }
}

// Lets go of file, handles and tokens first, then writes the outcome into the task under the table
// lock, and after that the log and the message. running returns to 0 last, once the run has
// finished with the object's fields.
void CYoutubeUploader::FinishUpload()
{
    CloseFile();
    CloseHandles(m_data);
    CloseHandles(m_request);
    m_tokens = upload::OAuthTokens{};
    bool completed = false;
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        if (TaskEntry* entry = m_tasks.LookupTask(m_itemId)) {
            ListFile_Process& task = entry->value;
            task.upload.failureKind = UF_NONE;
            task.upload.failureText.Empty();
            switch (m_state) {
            case US_CANCELLED:
                task.code = TC_STOPPED;
                task.state = TS_STOPPED;
                break;
            case US_COMPLETED:
                task.code = TC_COMPLETED;
                task.state = TS_COMPLETED;
                // ReportProgress stops one byte short of the whole, so the full length is set
                // here.
                task.done = task.total = static_cast<int64_t>(m_fileLength);
                completed = true;
                break;
            default: {
                task.state = TS_FAILED;
                task.code = TC_FAILED;
                // Stays for US_NETWORK_FAILED, US_ABORTED_SENDING and any state without a branch
                // below.
                int32_t kind = UF_CONNECTION;
                if (m_state == US_REFUSED)
                    kind = UF_ACCOUNT;
                else if (m_state == US_SERVICE_REFUSED)
                    kind = UF_REFUSED;
                else if (m_state == US_FILE_FAILED)
                    kind = UF_FILE;
                task.upload.failureKind = kind;
                // An account failure keeps the service's status text: the card tells a
                // rejected token ("Token invalid") from an account without a channel by it.
                const std::wstring text = kind == UF_ACCOUNT && !m_refusalText.empty() ? Wide(m_refusalText)
                                          : !m_failureText.empty()                     ? m_failureText
                                                                                       : L"The upload failed.";
                task.upload.failureText = text.c_str();
                break;
            }
            }
        }
    }
    WriteLog();
    // Sent after the table lock is released, so the receiver can look the task up without waiting
    // for this thread.
    if (completed && m_sink)
        m_sink->Post(WM_TASK_COMPLETED, m_itemId, 2);
    running = 0;
}

// The item's log: what was sent where and how it ended, with the precise cause of a failure.
// No code, token or secret goes in.
void CYoutubeUploader::WriteLog() const
{
    if (m_logPath.empty())
        return;
    // Truncating replaces the log of an earlier run at the same path; binary mode keeps the
    // written line ends as they are.
    std::ofstream log(m_logPath, std::ios::binary | std::ios::trunc);
    if (!log)
        return;
    log << "Upload of " << Utf8(m_videoPath) << " (" << m_fileLength << " bytes) to " << m_settings.uploadHost
        << "\r\n";
    log << "Sent: " << m_bytesSent << " bytes\r\n";
    switch (m_state) {
    case US_COMPLETED: log << "Completed.\r\n"; break;
    case US_CANCELLED: log << "Stopped.\r\n"; break;
    default:
        // The log uses m_failureText for an account failure too, where the card shows the
        // service's status text, so the step and the status number can be found here.
        log << "Failed: " << win::ToUtf8(m_failureText.empty() ? std::wstring(L"The upload failed.") : m_failureText)
            << "\r\n";
        break;
    }
}
