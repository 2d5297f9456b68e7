// The upload engine: token exchange, session, data transfer, answer, shares, outcome.
#include "upload/youtube_uploader.h"

#include "gui/shellapi.h"
#include "gui/styles.h"
#include "win/error.h"
#include "win/text.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kBodyPiece = 10240;
constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI;
constexpr DWORD kAddReplace = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;
constexpr wchar_t kDataAgent[] = L"Mozilla/4.0 (compatible; MSIE 5.0; Windows NT 5.0)";

std::string Utf8(const CString& text) { return win::ToUtf8(std::wstring_view(text.GetString(), text.GetLength())); }
std::wstring Wide(const std::string& text) { return win::FromUtf8(text); }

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
    m_opener = [](const std::wstring& address) {
        ShellExecuteW(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
}

CYoutubeUploader::~CYoutubeUploader()
{
    m_destroying = true;
    std::unique_lock lock(m_endLock);
    if (!m_threadActive)
        return;
    cancel = 1;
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

void CYoutubeUploader::Reset()
{
    m_refusalText.clear();
    m_title.clear();
    m_description.clear();
    m_categoryId.clear();
    m_keywords.clear();
    m_authCode.clear();
    m_redirectUri.clear();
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

bool CYoutubeUploader::StartUpload(uint32_t itemId)
{
    m_itemId = itemId;
    TaskTable::Guard guard(m_tasks.TaskLock());
    TaskEntry* entry = m_tasks.LookupTask(itemId);
    if (!entry)
        return false;
    SetUploadFields(entry->value.upload);
    entry->value.done = 0;
    entry->value.state = TS_RUNNING;
    entry->value.code = TC_RUNNING;
    return true;
}

void CYoutubeUploader::SetUploadFields(const UPLOAD_PARAM& upload)
{
    m_authCode = Utf8(upload.authCode);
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
    if (m_file.m_hFile != CFile::hFileNull)
        m_file.Abort();
}

void CYoutubeUploader::CloseHandles(Handles& handles)
{
    std::lock_guard guard(m_handleLock);
    for (HINTERNET* handle : {&handles.request, &handles.connection, &handles.session}) {
        if (*handle)
            InternetCloseHandle(*handle);
        *handle = nullptr;
    }
}

bool CYoutubeUploader::OpenRequest(Handles& handles, const std::string& host, const std::wstring& path,
                                   const wchar_t* agent)
{
    std::lock_guard guard(m_handleLock);
    if (m_destroying)
        return false;
    const std::wstring wideHost = Wide(host);
    handles.session = InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (handles.session)
        handles.connection = InternetConnectW(handles.session, wideHost.c_str(), INTERNET_DEFAULT_HTTPS_PORT,
                                              nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (handles.connection)
        handles.request = HttpOpenRequestW(handles.connection, L"POST", path.c_str(), nullptr, nullptr, nullptr,
                                           kRequestFlags, 0);
    return handles.request != nullptr;
}

std::string CYoutubeUploader::ReadBody(HINTERNET request)
{
    std::string body;
    char piece[4096];
    while (body.size() < kAnswerCap) {
        DWORD read = 0;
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
    m_answerStatus = 0;
    m_answer.clear();
    if (!OpenRequest(m_request, host, path, agent) ||
        !HttpAddRequestHeadersW(m_request.request, headers.c_str(), static_cast<DWORD>(-1), kAddReplace)) {
        m_failureText = ErrorText(L"Cannot reach the service", GetLastError());
        return kOpenFailed;
    }
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    buffers.dwBufferTotal = static_cast<DWORD>(body.size());
    if (!HttpSendRequestExW(m_request.request, &buffers, nullptr, HSR_INITIATE, 0)) {
        m_failureText = ErrorText(L"Cannot reach the service", GetLastError());
        return kOpenFailed;
    }
    for (size_t at = 0; at < body.size(); at += kBodyPiece) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(kBodyPiece, body.size() - at));
        DWORD written = 0;
        if (!InternetWriteFile(m_request.request, body.data() + at, piece, &written) || written != piece) {
            m_failureText = ErrorText(L"The connection failed while sending a request", GetLastError());
            return kWriteFailed;
        }
    }
    if (!HttpEndRequestW(m_request.request, nullptr, 0, 0)) {
        m_failureText = ErrorText(L"The service did not answer", GetLastError());
        return kOpenFailed;
    }
    m_answerStatus = StatusOf(m_request.request);
    if (m_answerStatus != 200) {
        m_refusalText = TextInfo(m_request.request, HTTP_QUERY_STATUS_TEXT);
        return kRefused;
    }
    return kDone;
}

int CYoutubeUploader::RequestOAuthToken()
{
    const std::string body =
        upload::BuildTokenBody(m_authCode, m_settings.clientId, m_settings.clientSecret, m_redirectUri);
    const std::wstring headers = L"Host: " + Wide(m_settings.oauthHost) + L"\r\nContent-Length: " +
                                 std::to_wstring(body.size()) +
                                 L"\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n";
    int result = PostBody(m_settings.oauthHost, L"/o/oauth2/token", headers, body, nullptr, false);
    if (result == kDone)
        m_tokens = upload::ParseTokenResponse(ReadBody(m_request.request));
    CloseHandles(m_request);
    return result;
}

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
        m_sessionAddress = TextInfo(m_request.request, HTTP_QUERY_LOCATION);
    }
    CloseHandles(m_request);
    return result;
}

// 1 network, 5 go on, 8 refused, 9 file error, 10 cancelled.
int CYoutubeUploader::PrepareUpload()
{
    CFileException error;
    if (!m_file.Open(m_videoPath, CFile::modeRead | CFile::typeBinary | CFile::shareDenyWrite, &error)) {
        wchar_t text[512] = {};
        error.GetErrorMessage(text, 512);
        m_failureText = text[0] ? text : L"The file cannot be opened.";
        return 9;
    }
    try {
        m_fileLength = m_file.GetLength();
        m_file.SeekToBegin();
    } catch (CException* exception) {
        exception->Delete();
        CloseFile();
        m_failureText = L"The file's length cannot be read.";
        return 9;
    }
    if (cancel)
        return 10;
    int token = RequestOAuthToken();
    if (cancel)
        return 10;
    if (token == kRefused) {
        m_failureText.clear();
        return 8;
    }
    if (token != kDone)
        return 1;
    if (!upload::IsHeaderSafe(m_tokens.accessToken)) {
        m_refusalText = "No access token";
        return 8;
    }
    int session = CreateUploadSession();
    if (session == kOpenFailed || session == kWriteFailed)
        return 1;
    if (session == kRefused)
        return 8;
    return 5;
}

void CYoutubeUploader::Fail(int32_t state, const std::wstring& text)
{
    m_state = state;
    if (!text.empty())
        m_failureText = text;
}

uint32_t CYoutubeUploader::RunUploadThread()
{
    {
        std::lock_guard guard(m_endLock);
        if (m_destroying)
            return 0;
        m_threadActive = true;
    }
    while (!ThreadLib::StopRequested() && !m_destroying) {
        if (handOver.WaitFor(100) == 1) {
            RunOneUpload();
            break;
        }
    }
    std::lock_guard guard(m_endLock);
    m_threadActive = false;
    m_ended.notify_all();
    return 0;
}

void CYoutubeUploader::RunOneUpload()
{
    m_state = US_IDLE;
    const int prepared = PrepareUpload();
    if (cancel || prepared == 10)
        m_state = US_CANCELLED;
    else if (prepared == 1 || prepared == 9)
        m_state = US_NETWORK_FAILED;
    else if (prepared == 8)
        m_state = US_REFUSED;
    else if (StartDataRequest())
        SendData();
    FinishUpload();
}

// Steps up to the started data request; false when the upload ended there.
bool CYoutubeUploader::StartDataRequest()
{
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
        inTime = started.wait_for(guard, std::chrono::milliseconds(m_startLimitMs), [&] { return done; });
    }
    if (!inTime)
        CloseHandles(m_data);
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

void CYoutubeUploader::SendData()
{
    m_bytesSent = 0;
    std::vector<char> piece;
    while (true) {
        piece.assign(kPieceSize, 0);
        UINT read = 0;
        try {
            m_file.Seek(static_cast<LONGLONG>(m_bytesSent), CFile::begin);
            read = m_file.Read(piece.data(), kPieceSize);
        } catch (CFileException* error) {
            wchar_t text[512] = {};
            error->GetErrorMessage(text, 512);
            error->Delete();
            CloseFile();
            Fail(US_NETWORK_FAILED, text[0] ? text : L"The file cannot be read.");
            return;
        }
        DWORD written = 0;
        if (read > 0 && (!InternetWriteFile(m_data.request, piece.data(), read, &written) || written != read)) {
            const DWORD error = GetLastError();
            if (cancel) {
                m_state = US_CANCELLED;
            } else if (error == ERROR_INTERNET_CONNECTION_ABORTED) {
                Fail(US_ABORTED_SENDING, ErrorText(L"The connection was aborted while sending the file", error));
            } else {
                Fail(US_NETWORK_FAILED, ErrorText(L"The connection failed while sending the file", error));
            }
            return;
        }
        ReportProgress(m_bytesSent);
        if (read == kPieceSize) {
            m_bytesSent += kPieceSize;
            if (cancel) {
                m_state = US_CANCELLED;
                return;
            }
            continue;
        }
        ReportProgress(m_bytesSent + read);
        m_bytesSent += read;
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
        return;
    }
}

void CYoutubeUploader::ReadAnswer()
{
    m_answer = ReadBody(m_data.request);
    if (cancel) {
        m_state = US_CANCELLED;
        return;
    }
    const DWORD status = StatusOf(m_data.request);
    if (status == 401 || status == 403) {
        m_refusalText = TextInfo(m_data.request, HTTP_QUERY_STATUS_TEXT);
        m_state = US_REFUSED;
        return;
    }
    if (status != 200 && status != 201) {
        Fail(US_NETWORK_FAILED, L"The service refused the upload with status " + std::to_wstring(status) + L" " +
                                    Wide(TextInfo(m_data.request, HTTP_QUERY_STATUS_TEXT)) + L".");
        return;
    }
    const std::string id = upload::FindVideoId(m_answer);
    if (m_shareFacebook) {
        if (id.empty()) {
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
    entry->value.done = static_cast<int64_t>(bytes);
    entry->value.total = static_cast<int64_t>(m_fileLength);
    if (bytes <= m_fileLength) {
        entry->value.code = TC_RUNNING;
        entry->value.state = TS_RUNNING;
    }
}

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
            switch (m_state) {
            case US_CANCELLED:
                task.code = TC_STOPPED;
                task.state = TS_STOPPED;
                break;
            case US_NETWORK_FAILED:
            case US_REFUSED:
            case US_ABORTED_SENDING:
                task.state = TS_FAILED;
                task.code = TC_FAILED;
                task.upload.failureKind = m_state == US_NETWORK_FAILED ? 1 : m_state == US_REFUSED ? 2 : 4;
                if (m_state == US_REFUSED) {
                    const std::wstring text = Wide(m_refusalText);
                    task.upload.failureText = text.c_str();
                } else {
                    task.upload.failureText = m_failureText.c_str();
                }
                break;
            case US_COMPLETED:
                task.code = TC_COMPLETED;
                task.state = TS_COMPLETED;
                completed = true;
                break;
            default:
                task.state = TS_FAILED;
                task.code = TC_FAILED;
                task.upload.failureKind = 1;
                break;
            }
        }
    }
    if (completed && m_sink)
        m_sink->Post(WM_TASK_COMPLETED, m_itemId, 2);
    running = 0;
}
