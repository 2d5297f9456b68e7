// The Internet API subset over libcurl's multi interface: one easy handle per request,
// driven by the calling thread; a close from another thread wakes it.
#include "net/wininet.h"

#include "hook_table.h"
#include "net/socket_target.h"
#include "win/error.h"
#include "win/text.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef ERROR_HTTP_HEADER_NOT_FOUND
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kDefaultConnectMs = 60000;
constexpr DWORD kDefaultReceiveMs = 60000;
// Body bytes held before the transfer pauses until the caller reads.
constexpr size_t kPauseAt = 256 * 1024;

enum class Kind { Session, Connection, Request };

struct Timeouts {
    DWORD connect = kDefaultConnectMs;
    DWORD send = kDefaultReceiveMs;
    DWORD receive = kDefaultReceiveMs;
    DWORD transfer = 0; // the whole request; 0: no limit
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    Timeouts timeouts;
    std::atomic<bool> closed{false};
};

struct Session final : Object {
    Session() : Object(Kind::Session) {}
    std::string agent;
    bool direct = false;
    std::string proxy; // INTERNET_OPEN_TYPE_PROXY
};

struct Connection final : Object {
    Connection() : Object(Kind::Connection) {}
    std::shared_ptr<Session> session;
    std::string host;
    int port = 0;
    std::string user, password;
};

struct Request final : Object {
    Request() : Object(Kind::Request) {}
    ~Request() override
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headerList)
            curl_slist_free_all(headerList);
        if (connectTo)
            curl_slist_free_all(connectTo);
    }
    std::shared_ptr<Connection> connection;
    std::string verb, path, version;
    std::string referrer;
    std::vector<std::string> acceptTypes;
    DWORD flags = 0;

    std::mutex callLock; // one caller at a time drives the transfer
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* connectTo = nullptr;
    std::string body;
    bool sent = false;
    bool headersDone = false;
    long status = 0;
    std::string statusLine;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::string buffer; // body bytes not yet read
    size_t bufferStart = 0;
    bool paused = false;
    Clock::time_point lastProgress;
    curl_off_t lastBytes = -1;
    std::vector<std::string> authorities;
    std::vector<std::string> addedHeaders; // HttpAddRequestHeadersW, in order
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    // A streamed body (HttpSendRequestExW): bytes handed over by InternetWriteFile.
    bool streaming = false;
    bool ended = false;
    std::string sendBuffer;
    size_t sendStart = 0;
    uint64_t bodyTotal = 0;
    uint64_t bodyTaken = 0;
    bool readPaused = false;
    bool headersOut = false; // the transfer asked for the first body bytes
};

std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

std::map<uintptr_t, std::shared_ptr<Object>>& Table()
{
    static auto* table = new std::map<uintptr_t, std::shared_ptr<Object>>();
    return *table;
}

uintptr_t& NextHandle()
{
    static uintptr_t next = 0x1000;
    return next;
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HINTERNET Insert(std::shared_ptr<Object> object)
{
    std::lock_guard guard(TableLock());
    uintptr_t id = NextHandle();
    NextHandle() += 4;
    Table()[id] = std::move(object);
    return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<Object> Lookup(HINTERNET handle)
{
    std::lock_guard guard(TableLock());
    auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
    if (it == Table().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

template <class T>
std::shared_ptr<T> LookupAs(HINTERNET handle, Kind kind)
{
    auto object = Lookup(handle);
    if (!object)
        return nullptr;
    if (object->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// What a test build adds (nothing in a product program).
std::vector<std::string> AddedAuthorities()
{
    const net::HookTable* hooks = net::TestHooks();
    return hooks ? hooks->certificateAuthorities() : std::vector<std::string>{};
}

std::vector<std::string> MappedHosts()
{
    const net::HookTable* hooks = net::TestHooks();
    return hooks ? hooks->mappedHosts() : std::vector<std::string>{};
}

bool SwitchedOffline()
{
    const net::HookTable* hooks = net::TestHooks();
    return hooks && hooks->offline();
}

std::string Narrow(LPCWSTR text) { return text ? win::ToUtf8(text) : std::string(); }

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsLoopbackName(const std::string& host)
{
    std::string h = Lower(host);
    return h == "localhost" || h == "127.0.0.1" || h == "::1" || h == "[::1]";
}

// Splits CR LF (or LF) separated header lines, dropping empty ones.
std::vector<std::string> HeaderLines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty())
            out.push_back(line);
        start = end + 1;
    }
    return out;
}

bool HasHeader(const std::vector<std::string>& lines, const std::string& name)
{
    std::string prefix = Lower(name) + ":";
    for (const std::string& line : lines)
        if (Lower(line.substr(0, prefix.size())) == prefix)
            return true;
    return false;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        request->statusLine = line;
        request->responseHeaders.clear();
        size_t blank = line.find(' ');
        request->status = blank == std::string::npos ? 0 : std::strtol(line.c_str() + blank + 1, nullptr, 10);
    } else if (line.empty() && !(request->status >= 100 && request->status < 200)) {
        request->headersDone = true;
    } else if (size_t colon = line.find(':'); colon != std::string::npos) {
        size_t value = line.find_first_not_of(" \t", colon + 1);
        request->responseHeaders.emplace_back(line.substr(0, colon),
                                              value == std::string::npos ? std::string() : line.substr(value));
    }
    return size * count;
}

// The streamed body: hands over what InternetWriteFile queued, pauses when nothing is queued.
size_t OnRead(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    request->headersOut = true;
    if (request->closed.load())
        return CURL_READFUNC_ABORT;
    size_t held = request->sendBuffer.size() - request->sendStart;
    if (held == 0) {
        if (request->bodyTaken >= request->bodyTotal)
            return 0;
        request->readPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    size_t take = std::min(held, size * count);
    std::memcpy(data, request->sendBuffer.data() + request->sendStart, take);
    request->sendStart += take;
    request->bodyTaken += take;
    if (request->sendStart == request->sendBuffer.size()) {
        request->sendBuffer.clear();
        request->sendStart = 0;
    }
    return take;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    if (request->closed.load())
        return 0; // aborts the transfer
    if (request->buffer.size() - request->bufferStart >= kPauseAt) {
        request->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (request->bufferStart > 0 && request->bufferStart == request->buffer.size()) {
        request->buffer.clear();
        request->bufferStart = 0;
    }
    request->buffer.append(data, size * count);
    request->headersDone = true;
    return size * count;
}

CURLcode OnSslContext(CURL*, void* context, void* user)
{
    auto* request = static_cast<Request*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    for (const std::string& file : request->authorities)
        X509_STORE_load_file(store, file.c_str());
    return CURLE_OK;
}

DWORD ErrorOf(Request& request, CURLcode code)
{
    switch (code) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = 0;
        curl_easy_getinfo(request.easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        // The chain passed and the library's own name check failed (it reports 1 then).
        if (verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED || verify == X509_V_ERR_HOSTNAME_MISMATCH)
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        return ERROR_INTERNET_INVALID_CA;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// Runs the transfer until `ready` holds, it ends, it is closed or it stalls past the
// time-out. False (with the error set) when it ended in failure before `ready`.
template <class Ready>
bool Drive(Request& request, Ready ready, bool sending = false)
{
    const DWORD stallMs = sending ? request.timeouts.send : request.timeouts.receive;
    while (true) {
        if (request.closed.load()) {
            SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
            return false;
        }
        if (ready())
            return true;
        if (request.done) {
            if (request.result == CURLE_OK)
                return true;
            SetLastError(ErrorOf(request, request.result));
            return false;
        }
        if (request.paused && request.buffer.size() - request.bufferStart < kPauseAt) {
            request.paused = false;
            curl_easy_pause(request.easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(request.multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(request.multi, &left))
            if (message->msg == CURLMSG_DONE) {
                request.done = true;
                request.result = message->data.result;
            }
        if (request.done || ready())
            continue;
        curl_off_t bytes = 0, up = 0;
        curl_easy_getinfo(request.easy, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
        curl_easy_getinfo(request.easy, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_off_t connected = 0;
        curl_easy_getinfo(request.easy, CURLINFO_CONNECT_TIME_T, &connected);
        Clock::time_point now = Clock::now();
        // The connect has its own time-out; the stall clock runs once connected.
        if (bytes + up != request.lastBytes || request.paused || connected == 0) {
            request.lastBytes = bytes + up;
            request.lastProgress = now;
        } else if (now - request.lastProgress > std::chrono::milliseconds(stallMs)) {
            SetLastError(ERROR_INTERNET_TIMEOUT);
            request.done = true;
            request.result = CURLE_OPERATION_TIMEDOUT;
            return false;
        }
        if (request.paused)
            return ready(); // the caller has to read first
        curl_multi_poll(request.multi, nullptr, 0, 100, nullptr);
    }
}

bool SetUp(Request& request, const std::vector<std::string>& lines)
{
    Connection& connection = *request.connection;
    Session& session = *connection.session;
    bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;
    int port = connection.port != 0 ? connection.port : (secure ? 443 : 80);
    std::string host = connection.host;
    bool ipv6 = host.find(':') != std::string::npos;
    std::string url = std::string(secure ? "https://" : "http://") + (ipv6 ? "[" + host + "]" : host) + ":" +
                      std::to_string(port) + request.path;

    CURL* easy = request.easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    request.authorities = AddedAuthorities();
    if (!request.authorities.empty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &request);
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.transfer));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
    if (request.version == "HTTP/1.0")
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    else
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    if (!connection.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, connection.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, connection.password.c_str());
    }

    // Proxy: the environment's unless direct; never for loopback or test-mapped hosts.
    int mapped = net::LoopbackPortFor(host, port);
    std::string noProxy = "localhost,127.0.0.1,::1";
    for (const std::string& name : MappedHosts())
        noProxy += "," + name;
    if (const char* env = std::getenv("no_proxy"))
        noProxy += std::string(",") + env;
    else if (const char* env2 = std::getenv("NO_PROXY"))
        noProxy += std::string(",") + env2;
    if (session.direct || IsLoopbackName(host) || mapped != 0)
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    else if (!session.proxy.empty())
        curl_easy_setopt(easy, CURLOPT_PROXY, session.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    if (mapped != 0) {
        std::string entry = host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(mapped);
        request.connectTo = curl_slist_append(nullptr, entry.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, request.connectTo);
    }

    // Headers exactly as given; the library's own Accept, Expect and form type suppressed.
    for (const std::string& line : request.addedHeaders)
        request.headerList = curl_slist_append(request.headerList, line.c_str());
    for (const std::string& line : lines)
        request.headerList = curl_slist_append(request.headerList, line.c_str());
    if (!HasHeader(lines, "Accept")) {
        if (!request.acceptTypes.empty()) {
            std::string accept = "Accept: ";
            for (size_t i = 0; i < request.acceptTypes.size(); ++i)
                accept += (i ? ", " : "") + request.acceptTypes[i];
            request.headerList = curl_slist_append(request.headerList, accept.c_str());
        } else {
            request.headerList = curl_slist_append(request.headerList, "Accept:");
        }
    }
    if (!HasHeader(lines, "Referer") && !request.referrer.empty())
        request.headerList = curl_slist_append(request.headerList, ("Referer: " + request.referrer).c_str());
    if (!HasHeader(lines, "Expect"))
        request.headerList = curl_slist_append(request.headerList, "Expect:");
    if (!HasHeader(lines, "Content-Type"))
        request.headerList = curl_slist_append(request.headerList, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headerList);
    if (!session.agent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, session.agent.c_str());

    if (request.verb == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (request.verb != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (request.streaming) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyTotal));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, OnRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, &request);
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
    }
    curl_multi_add_handle(request.multi, easy);
    request.lastProgress = Clock::now();
    return true;
}

bool IsOpenStream(const Request& request)
{
    if (!request.streaming || request.ended) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return false;
    }
    return true;
}

// Lets the transfer ask for body bytes again.
void ResumeReading(Request& request)
{
    if (request.readPaused) {
        request.readPaused = false;
        curl_easy_pause(request.easy, CURLPAUSE_CONT);
    }
}

// A request is sent once, and not while the test switch says offline.
bool MaySend(const Request& request)
{
    if (request.sent) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (SwitchedOffline()) {
        SetLastError(ERROR_INTERNET_DISCONNECTED);
        return false;
    }
    return true;
}

// Header text of a length or of (DWORD)-1 (also 0 for the buffers of a streamed send): up to the zero.
std::wstring HeaderText(LPCWSTR headers, DWORD length, bool zeroMeansAll = false)
{
    if (!headers)
        return {};
    if (length == static_cast<DWORD>(-1) || (zeroMeansAll && length == 0))
        return headers;
    return std::wstring(headers, length);
}

// Runs the transfer until the answer's status and headers are in.
BOOL AwaitHeaders(Request& request)
{
    if (!Drive(request, [&] { return request.headersDone; }))
        return FALSE;
    if (!request.headersDone) {
        SetLastError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        return FALSE;
    }
    return TRUE;
}

// Runs a sent request until body bytes are held or the body ended; false (error set) when
// it failed with nothing held. `held` is the count of bytes held.
bool AwaitBody(Request& request, size_t& held)
{
    if (!request.sent) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return false;
    }
    bool ok = Drive(request, [&] { return request.buffer.size() > request.bufferStart; });
    held = request.buffer.size() - request.bufferStart;
    return ok || held > 0;
}

// The request of a write or read call, its arguments checked and its count of bytes done zeroed.
std::shared_ptr<Request> TransferRequest(HINTERNET handle, const void* buffer, DWORD count, LPDWORD done)
{
    if (!done || (!buffer && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *done = 0;
    return LookupAs<Request>(handle, Kind::Request);
}

// A query's text answer: the text and its terminator when the buffer holds them (the length
// then counts the characters' bytes), else the bytes needed and ERROR_INSUFFICIENT_BUFFER.
BOOL CopyTextOut(const std::wstring& text, LPVOID buffer, LPDWORD bufferLength)
{
    DWORD need = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (!buffer || *bufferLength < need) {
        *bufferLength = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), need);
    *bufferLength = need - sizeof(wchar_t);
    return TRUE;
}

} // namespace

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR, DWORD)
{
    GlobalInit();
    auto session = std::make_shared<Session>();
    session->agent = Narrow(agent);
    session->direct = accessType == INTERNET_OPEN_TYPE_DIRECT;
    if (accessType == INTERNET_OPEN_TYPE_PROXY)
        session->proxy = Narrow(proxy);
    return Insert(session);
}

HINTERNET InternetConnectW(HINTERNET sessionHandle, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD, DWORD_PTR)
{
    auto session = LookupAs<Session>(sessionHandle, Kind::Session);
    if (!session)
        return nullptr;
    if (!serverName || !*serverName) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    if (service != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return nullptr;
    }
    auto connection = std::make_shared<Connection>();
    connection->session = session;
    connection->timeouts = session->timeouts;
    connection->host = Narrow(serverName);
    connection->port = port;
    connection->user = Narrow(userName);
    connection->password = Narrow(password);
    return Insert(connection);
}

HINTERNET HttpOpenRequestW(HINTERNET connectionHandle, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR)
{
    auto connection = LookupAs<Connection>(connectionHandle, Kind::Connection);
    if (!connection)
        return nullptr;
    auto request = std::make_shared<Request>();
    request->connection = connection;
    request->timeouts = connection->timeouts;
    request->verb = verb && *verb ? Narrow(verb) : "GET";
    request->path = objectName && *objectName ? Narrow(objectName) : "/";
    if (request->path[0] != '/')
        request->path = "/" + request->path;
    request->version = version && *version ? Narrow(version) : "HTTP/1.1";
    request->referrer = Narrow(referrer);
    for (LPCWSTR* type = acceptTypes; type && *type; ++type)
        request->acceptTypes.push_back(Narrow(*type));
    request->flags = flags;
    request->easy = curl_easy_init();
    request->multi = curl_multi_init();
    if (!request->easy || !request->multi) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return Insert(request);
}

BOOL HttpSendRequestW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength)
{
    auto request = LookupAs<Request>(requestHandle, Kind::Request);
    if (!request)
        return FALSE;
    std::lock_guard call(request->callLock);
    if (!MaySend(*request))
        return FALSE;
    const std::wstring headerText = HeaderText(headers, headersLength);
    if (optional && optionalLength)
        request->body.assign(static_cast<const char*>(optional), optionalLength);
    request->sent = true;
    if (!SetUp(*request, HeaderLines(win::ToUtf8(headerText))))
        return FALSE;
    return AwaitHeaders(*request);
}

BOOL HttpAddRequestHeadersW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength, DWORD modifiers)
{
    auto request = LookupAs<Request>(requestHandle, Kind::Request);
    if (!request)
        return FALSE;
    if (!headers) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard call(request->callLock);
    for (const std::string& line : HeaderLines(win::ToUtf8(HeaderText(headers, headersLength)))) {
        if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
            std::string name = Lower(line.substr(0, line.find(':') + 1));
            std::erase_if(request->addedHeaders,
                          [&](const std::string& old) { return Lower(old.substr(0, name.size())) == name; });
        }
        request->addedHeaders.push_back(line);
    }
    return TRUE;
}

BOOL HttpSendRequestExW(HINTERNET requestHandle, LPINTERNET_BUFFERSW buffersIn, LPINTERNET_BUFFERSW, DWORD,
                        DWORD_PTR)
{
    auto request = LookupAs<Request>(requestHandle, Kind::Request);
    if (!request)
        return FALSE;
    std::lock_guard call(request->callLock);
    if (!MaySend(*request))
        return FALSE;
    const std::vector<std::string> lines =
        buffersIn ? HeaderLines(win::ToUtf8(HeaderText(buffersIn->lpcszHeader, buffersIn->dwHeadersLength, true)))
                  : std::vector<std::string>{};
    request->bodyTotal = buffersIn ? buffersIn->dwBufferTotal : 0;
    std::vector<std::string> all = request->addedHeaders;
    all.insert(all.end(), lines.begin(), lines.end());
    for (const std::string& line : all)
        if (Lower(line.substr(0, 15)) == "content-length:")
            request->bodyTotal = std::strtoull(line.c_str() + 15, nullptr, 10);
    request->streaming = true;
    request->sent = true;
    if (!SetUp(*request, lines))
        return FALSE;
    // An empty body needs no write: the request goes out whole.
    return Drive(*request, [&] { return request->headersOut || request->headersDone; }, true) ? TRUE : FALSE;
}

BOOL InternetWriteFile(HINTERNET requestHandle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten)
{
    auto request = TransferRequest(requestHandle, buffer, bytesToWrite, bytesWritten);
    if (!request)
        return FALSE;
    std::lock_guard call(request->callLock);
    if (!IsOpenStream(*request))
        return FALSE;
    if (request->bodyTaken + request->sendBuffer.size() - request->sendStart + bytesToWrite > request->bodyTotal) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    request->sendBuffer.append(static_cast<const char*>(buffer), bytesToWrite);
    request->lastProgress = Clock::now();
    auto taken = [&] { return request->sendBuffer.size() == request->sendStart; };
    ResumeReading(*request);
    if (!Drive(*request, taken, true))
        return FALSE;
    if (!taken()) {
        // The transfer ended (the server answered or closed) before taking these bytes.
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return FALSE;
    }
    *bytesWritten = bytesToWrite;
    return TRUE;
}

BOOL HttpEndRequestW(HINTERNET requestHandle, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR)
{
    auto request = LookupAs<Request>(requestHandle, Kind::Request);
    if (!request)
        return FALSE;
    std::lock_guard call(request->callLock);
    if (!IsOpenStream(*request))
        return FALSE;
    request->ended = true;
    if (request->bodyTaken < request->bodyTotal) {
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return FALSE;
    }
    ResumeReading(*request);
    request->lastProgress = Clock::now();
    return AwaitHeaders(*request);
}

BOOL HttpQueryInfoW(HINTERNET requestHandle, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD)
{
    auto request = LookupAs<Request>(requestHandle, Kind::Request);
    if (!request)
        return FALSE;
    if (!bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard call(request->callLock);
    const DWORD level = infoLevel & 0xFFFF;
    if (!request->headersDone ||
        (level != HTTP_QUERY_STATUS_CODE && level != HTTP_QUERY_STATUS_TEXT && level != HTTP_QUERY_LOCATION)) {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    if (level != HTTP_QUERY_STATUS_CODE) {
        std::string value;
        bool found = false;
        if (level == HTTP_QUERY_STATUS_TEXT) {
            size_t first = request->statusLine.find(' ');
            size_t second = first == std::string::npos ? first : request->statusLine.find(' ', first + 1);
            value = second == std::string::npos ? std::string() : request->statusLine.substr(second + 1);
            found = true;
        } else {
            for (const auto& [name, text] : request->responseHeaders)
                if (Lower(name) == "location") {
                    value = text;
                    found = true;
                    break;
                }
        }
        if (!found) {
            SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
            return FALSE;
        }
        return CopyTextOut(win::FromUtf8(value), buffer, bufferLength);
    }
    if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
        if (!buffer || *bufferLength < sizeof(DWORD)) {
            *bufferLength = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        *static_cast<DWORD*>(buffer) = static_cast<DWORD>(request->status);
        *bufferLength = sizeof(DWORD);
        return TRUE;
    }
    return CopyTextOut(std::to_wstring(request->status), buffer, bufferLength);
}

BOOL InternetQueryDataAvailable(HINTERNET requestHandle, LPDWORD bytesAvailable, DWORD, DWORD_PTR)
{
    auto request = LookupAs<Request>(requestHandle, Kind::Request);
    if (!request)
        return FALSE;
    std::lock_guard call(request->callLock);
    size_t held = 0;
    if (!AwaitBody(*request, held))
        return FALSE;
    if (bytesAvailable)
        *bytesAvailable = static_cast<DWORD>(std::min<size_t>(held, 0x7FFFFFFF));
    return TRUE;
}

BOOL InternetReadFile(HINTERNET requestHandle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead)
{
    auto request = TransferRequest(requestHandle, buffer, bytesToRead, bytesRead);
    if (!request)
        return FALSE;
    std::lock_guard call(request->callLock);
    size_t held = 0;
    if (!AwaitBody(*request, held))
        return FALSE;
    size_t take = std::min<size_t>(held, bytesToRead);
    std::memcpy(buffer, request->buffer.data() + request->bufferStart, take);
    request->bufferStart += take;
    *bytesRead = static_cast<DWORD>(take);
    return TRUE;
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length)
{
    auto object = Lookup(handle);
    if (!object)
        return FALSE;
    if (!buffer || length < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD value = *static_cast<DWORD*>(buffer);
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: object->timeouts.connect = value; return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT: object->timeouts.send = value; return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT: object->timeouts.receive = value; return TRUE;
    case INTERNET_OPTION_TRANSFER_TIMEOUT: object->timeouts.transfer = value; return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    std::shared_ptr<Object> object;
    {
        std::lock_guard guard(TableLock());
        auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
        if (it == Table().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        Table().erase(it);
    }
    object->closed.store(true);
    if (object->kind == Kind::Request) {
        auto* request = static_cast<Request*>(object.get());
        if (request->multi)
            curl_multi_wakeup(request->multi);
    }
    return TRUE; // a caller blocked on it holds its own reference and returns 12017
}

BOOL InternetGetConnectedState(LPDWORD flags, DWORD)
{
    if (SwitchedOffline()) {
        if (flags)
            *flags = INTERNET_CONNECTION_OFFLINE;
        return FALSE;
    }
    if (flags)
        *flags = INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED;
    return TRUE;
}
