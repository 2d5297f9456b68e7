// HTTPS downloads into memory, folder creation and the shell address rule.
#include "orvid/download.h"

#include "gui/shellapi.h"
#include "win/text.h"

#include <filesystem>
#include <system_error>

namespace orvID {

namespace {

// Fetches HTTPS addresses into a string, and also creates folders and hands web addresses to the
// shell. A download uses the process-wide session if OpenInternetHandle has made one, or else a
// session of its own for that one call; the shared handle is only read or changed under this lock.
// Downloads and the shell both go through the same address test, which wants HTTPS, a host and no
// credentials. A cancel object may be used from another thread: it sets a flag that the download
// polls and closes the request to break off a blocking call.
std::mutex& SessionLock()
{
    static std::mutex lock;
    return lock;
}

HINTERNET& Session()
{
    static HINTERNET session = nullptr;
    return session;
}

struct UrlParts {
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    std::wstring host, user, password, path, extra;
    INTERNET_PORT port = 0;
};

bool Crack(const std::wstring& url, UrlParts& parts)
{
    if (url.size() > 4096)
        return false;
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof c;
    // A null pointer with a non-zero length asks for a pointer into `url` itself instead of a
    // copy. Those parts are not zero-terminated, which is why each is copied below by its length.
    c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength = c.dwUrlPathLength = c.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &c))
        return false;
    parts.scheme = c.nScheme;
    parts.port = c.nPort;
    parts.host.assign(c.lpszHostName, c.dwHostNameLength);
    parts.user.assign(c.lpszUserName ? c.lpszUserName : L"", c.lpszUserName ? c.dwUserNameLength : 0);
    parts.password.assign(c.lpszPassword ? c.lpszPassword : L"", c.lpszPassword ? c.dwPasswordLength : 0);
    parts.path.assign(c.lpszUrlPath ? c.lpszUrlPath : L"", c.lpszUrlPath ? c.dwUrlPathLength : 0);
    parts.extra.assign(c.lpszExtraInfo ? c.lpszExtraInfo : L"", c.lpszExtraInfo ? c.dwExtraInfoLength : 0);
    return true;
}

bool IsHttpsWithoutCredentials(const std::wstring& url, UrlParts& parts)
{
    if (!Crack(url, parts) || parts.scheme != INTERNET_SCHEME_HTTPS || parts.host.empty())
        return false;
    // "user@host" with an empty password is still a credential.
    return url.find(L'@', 8) == std::wstring::npos || url.find(L'@', 8) > url.find_first_of(L"/?#", 8);
}

} // namespace

void CancelRequest::Cancel()
{
    // The flag goes up before the handle is looked at. A download that has not yet called Track
    // then finds the flag set before it sends, and one that has gets its request closed.
    m_cancelled.store(true);
    std::lock_guard guard(m_lock);
    if (m_request) {
        InternetCloseHandle(m_request);
        m_request = nullptr;
    }
}

void CancelRequest::Track(HINTERNET request)
{
    std::lock_guard guard(m_lock);
    m_request = request;
}

void CancelRequest::Untrack()
{
    std::lock_guard guard(m_lock);
    m_request = nullptr;
}

// The first caller's agent name stays in force: later calls find the session open and return true
// without using theirs.
bool OpenInternetHandle(const wchar_t* agent)
{
    std::lock_guard guard(SessionLock());
    if (!Session())
        Session() = InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    return Session() != nullptr;
}

void CloseInternetHandle()
{
    std::lock_guard guard(SessionLock());
    if (Session())
        InternetCloseHandle(Session());
    Session() = nullptr;
}

// Appends the body to `out` only when the transfer is complete with a 2xx status. `cancel` may be
// null, and `never` then stands in for it.
bool HttpGetToStream(ICancelRequest* cancel, const std::wstring& url, std::string& out)
{
    NoCancel never;
    if (!cancel)
        cancel = &never;
    UrlParts parts;
    if (!IsHttpsWithoutCredentials(url, parts))
        return false;
    HINTERNET session = nullptr;
    bool ownSession = false;
    {
        std::lock_guard guard(SessionLock());
        session = Session();
    }
    if (!session) {
        session = InternetOpenW(L"orvID Client", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        ownSession = true;
    }
    if (!session)
        return false;
    bool ok = false;
    HINTERNET connection =
        InternetConnectW(session, parts.host.c_str(), parts.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (connection) {
        DWORD limit = kDownloadLimitMs;
        // Set on the connection before the request is opened, so the request inherits the limit.
        InternetSetOptionW(connection, INTERNET_OPTION_TRANSFER_TIMEOUT, &limit, sizeof limit);
        std::wstring object = parts.path + parts.extra;
        LPCWSTR accept[] = {L"application/xml", L"*/*", nullptr};
        HINTERNET request = HttpOpenRequestW(connection, L"GET", object.c_str(), L"HTTP/1.1", nullptr, accept,
                                             INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                                                 INTERNET_FLAG_SECURE,
                                             0);
        if (request) {
            // Track first and test the flag after: in the other order a cancel between the two
            // would be missed by both.
            cancel->Track(request);
            DWORD status = 0, size = sizeof status;
            // The length -1 lets the library measure the header text. The flag is tested again
            // after sending, as that call can block for long.
            if (!cancel->IsCancelled() &&
                HttpSendRequestW(request, L"Content-Type: application/json\r\n", static_cast<DWORD>(-1), nullptr, 0) &&
                !cancel->IsCancelled() &&
                HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) &&
                status >= 200 && status <= 299) {
                std::string body;
                // Only the transfer's clean end completes the body: a failed read (a body
                // cut short of its length, a reset, a time-out) loses it.
                bool whole = false;
                char buffer[16384];
                while (!cancel->IsCancelled()) {
                    DWORD available = 0;
                    if (!InternetQueryDataAvailable(request, &available, 0, 0))
                        break;
                    DWORD read = 0;
                    if (available > 0 &&
                        !InternetReadFile(request, buffer, std::min<DWORD>(available, sizeof buffer), &read))
                        break;
                    // No bytes available, or a read that returns none, marks the regular end of
                    // the body.
                    if (read == 0) {
                        whole = true;
                        break;
                    }
                    body.append(buffer, read);
                    // Leaving here keeps `whole` false, so a body over the limit is thrown away
                    // and not delivered in part.
                    if (body.size() > kMaxDownloadBytes)
                        break;
                }
                if (whole && !cancel->IsCancelled()) {
                    out += body;
                    ok = true;
                }
            }
            // Forget the handle before closing it, so that a cancel from here on finds nothing to
            // close.
            cancel->Untrack();
            InternetCloseHandle(request);
        }
        InternetCloseHandle(connection);
    }
    if (ownSession)
        InternetCloseHandle(session);
    return ok && !cancel->IsCancelled();
}

bool CreateDirectoryPath(const std::wstring& path)
{
    if (path.empty() || path.size() >= 260)
        return false;
    std::wstring local = path;
    for (wchar_t& c : local)
        if (c == L'\\')
            c = L'/';
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(local), error);
    // Tests the folder itself, since create_directories also returns false when it already exists.
    // A plain file of that name gives false here.
    return std::filesystem::is_directory(std::filesystem::path(local), error);
}

bool IsOpenableWebAddress(const std::wstring& url)
{
    UrlParts parts;
    if (url.rfind(L"https://", 0) != 0 && url.rfind(L"HTTPS://", 0) != 0)
        return false;
    for (wchar_t c : url)
        if (c <= 32 || c == 127)
            return false;
    return IsHttpsWithoutCredentials(url, parts) && parts.user.empty() && parts.password.empty();
}

bool OpenWebAddress(const std::wstring& url, int show)
{
    if (!IsOpenableWebAddress(url))
        return false;
    HINSTANCE rc = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, show);
    // ShellExecute returns a number in the guise of a handle; values up to 32 are errors.
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

std::wstring Utf8ToCString(const char* utf8) { return utf8 ? win::FromUtf8(utf8) : std::wstring(); }

std::string WideToUtf8String(const std::wstring& text) { return win::ToUtf8(text); }

} // namespace orvID
