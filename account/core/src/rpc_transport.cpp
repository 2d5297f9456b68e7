// The POST of a JSON-RPC call: HTTPS through the Internet layer, plain HTTP on a socket.
#include "orvid/rpc_transport.h"

#include "orvid/json_rpc.h"

#include "net/socket_target.h"
#include "net/wininet.h"
#include "win/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvID {

namespace {

// Posts one JSON body and returns the answer's text, through WinINet for HTTPS or through its own
// small HTTP client on a socket. RpcConnection::Post picks the route and reduces the result codes
// to success or failure. On the socket route one Socket carries the exchange in a fixed order:
// connect, send header and body, read the head, then read as many body bytes as the head
// announced. Bytes received beyond the head wait in the Socket's buffer, so head and body must be
// read through the same object. The caller's response is replaced only on success.
constexpr DWORD kTimeoutMs = 30000;
constexpr int kLineLimit = 4096;
// An answer's head: status lines (interim ones too) and header lines together.
constexpr int kMaxHeadLines = 100;
constexpr size_t kMaxHeadBytes = 32 * 1024;

using Clock = std::chrono::steady_clock;

// Owns one WinINet handle and closes it on every way out. Copying is disabled because two owners
// would close the same handle twice.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : m_handle(handle) {}
    ~InternetHandle()
    {
        if (m_handle)
            InternetCloseHandle(m_handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    HINTERNET m_handle;
};

// One connection for one exchange. Connect sets the deadline that the later waits share, so it
// must come before any sending or reading; the destructor closes the descriptor.
class Socket {
public:
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Resolves first (an unknown name fails here, at once), then connects. The whole
    // exchange, from here to the last body byte, has 30 s: a trickling peer cannot hold it.
    bool Connect(const std::string& host, int port)
    {
        // Set before the lookup, so time spent resolving is taken from what the connect and the
        // later waits may use.
        m_deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
        int mapped = net::LoopbackPortFor(host, port);
        std::string target = mapped ? "127.0.0.1" : host;
        int targetPort = mapped ? mapped : port;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(target.c_str(), std::to_string(targetPort).c_str(), &hints, &found) != 0 || !found)
            return false;
        bool connected = false;
        // Addresses are tried in resolver order until one connects, all against the same deadline.
        for (addrinfo* a = found; a && !connected; a = a->ai_next) {
            // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below
            // can bound the wait.
            int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                continue;
            int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
            if (rc != 0 && errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int error = 0;
                socklen_t size = sizeof error;
                // Writability only says that the attempt has ended. SO_ERROR tells whether it
                // succeeded; a refused connection also wakes the poll.
                rc = ::poll(&p, 1, MillisecondsLeft()) == 1 &&
                             getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0
                         ? 0
                         : -1;
            }
            if (rc == 0) {
                // Back to blocking mode for the exchange; the 30 s socket time-outs bound a send
                // or recv that still blocks after its poll.
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                timeval limit{kTimeoutMs / 1000, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                m_fd = fd;
                connected = true;
            } else {
                ::close(fd);
            }
        }
        freeaddrinfo(found);
        return connected;
    }
    bool SendAll(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // Pieces of at most 4096 bytes make the loop check the deadline again between them.
            size_t chunk = std::min<size_t>(4096, bytes.size() - sent);
            if (!WaitFor(POLLOUT))
                return false;
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
            // SIGPIPE could end the process.
            ssize_t n = ::send(m_fd, bytes.data() + sent, chunk, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // One line without its CR LF; false on failure, time-out or a line over the limit.
    bool ReadLine(std::string& line)
    {
        line.clear();
        while (true) {
            char c = 0;
            if (!ReadByte(c))
                return false;
            line += c;
            // Only the pair CR LF ends a line; a lone LF stays part of its text.
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
                line.resize(line.size() - 2);
                return true;
            }
            // Tested after the line end, so the limit of 4096 bytes includes CR LF and leaves 4094
            // for the text.
            if (line.size() >= static_cast<size_t>(kLineLimit))
                return false;
        }
    }
    std::string ReadBody(size_t length)
    {
        std::string body;
        // Body bytes that arrived together with the head come first. If one recv brought a
        // 200-byte head and 100 more bytes, a body of 500 starts with those 100 and 400 are still
        // read from the socket.
        if (m_pending < m_buffered.size()) {
            body = m_buffered.substr(m_pending, length);
            m_pending += body.size();
        }
        char buffer[10240];
        // A close, an error or the deadline ends the loop early, so the result can be shorter than
        // length and the caller must compare sizes.
        while (body.size() < length && WaitFor(POLLIN)) {
            ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, length - body.size()), 0);
            if (n <= 0)
                break;
            body.append(buffer, static_cast<size_t>(n));
        }
        return body;
    }

private:
    bool ReadByte(char& c)
    {
        // Refills only once each buffered byte is used up, since assign discards the old content.
        // Reading in blocks spares a system call per byte.
        if (m_pending >= m_buffered.size()) {
            char buffer[4096];
            if (!WaitFor(POLLIN))
                return false;
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_buffered.assign(buffer, static_cast<size_t>(n));
            m_pending = 0;
        }
        c = m_buffered[m_pending++];
        return true;
    }

    // The lower clamp matters because poll takes a negative time-out as waiting without end.
    int MillisecondsLeft() const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, kTimeoutMs));
    }
    bool WaitFor(short events) const
    {
        pollfd p{m_fd, events, 0};
        int left = MillisecondsLeft();
        // poll also reports a hang-up or error as ready; the send or recv that follows then
        // returns the failure.
        return left > 0 && ::poll(&p, 1, left) == 1;
    }

    int m_fd = -1;
    Clock::time_point m_deadline;
    std::string m_buffered;
    size_t m_pending = 0;
};

// Changes ASCII letters only, so header names compare the same under any locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The status code of a status line "HTTP/1.x NNN ...", or -1.
int StatusOf(const std::string& line)
{
    if (line.rfind("HTTP/", 0) != 0)
        return -1;
    size_t blank = line.find(' ');
    // Three digits must fit after the blank: "HTTP/1.1 200 OK" has it at 8, and 12 is within its
    // 15 characters, while "HTTP/1.1 20" has only 11 and gives -1.
    if (blank == std::string::npos || blank + 4 > line.size())
        return -1;
    std::string digits = line.substr(blank + 1, 3);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(digits.c_str());
}

// The announced body length of a 2xx answer, or -1 when there is no usable body.
long long ReadResponseHeaders(Socket& socket)
{
    int lines = 0;
    size_t bytes = 0;
    // One line of the head; false past the head's limits as on a failed read.
    auto next = [&](std::string& line) {
        // The counters run across interim answers too, so a stream of 1xx answers also reaches the
        // limits.
        if (++lines > kMaxHeadLines || !socket.ReadLine(line))
            return false;
        // ReadLine removed CR LF; the 2 puts them back into the count.
        bytes += line.size() + 2;
        return bytes <= kMaxHeadBytes;
    };
    std::string line;
    if (!next(line))
        return -1;
    int status = StatusOf(line);
    // After an interim answer (1xx) the next status line counts; its header lines and the
    // blank line after them are skipped.
    while (status >= 100 && status <= 199) {
        if (!next(line))
            return -1;
        // A malformed status line gives -1, which ends the loop and makes the answer unusable.
        if (line.rfind("HTTP/", 0) == 0)
            status = StatusOf(line);
    }
    bool usable = status >= 200 && status <= 299;
    long long length = -1;
    bool chunked = false;
    bool ended = false;
    while (next(line)) {
        if (line.empty()) {
            ended = true;
            break;
        }
        std::string lower = Lower(line);
        if (lower.rfind("content-length:", 0) == 0) {
            // The prefix "content-length:" is 15 characters long and strtoll skips the blank after
            // it, so "Content-Length: 42" gives 42. Text without a number or a negative one gives
            // -1, and a repeated header replaces the earlier value.
            std::string value = line.substr(15);
            char* end = nullptr;
            long long parsed = std::strtoll(value.c_str(), &end, 10);
            length = end != value.c_str() && parsed >= 0 ? parsed : -1;
        } else if (lower.rfind("transfer-encoding:", 0) == 0 && lower.find("chunked") != std::string::npos) {
            chunked = true;
        }
    }
    // The head must have ended with its blank line. Chunked bodies are refused because ReadBody
    // takes a plain byte count, and the upper limit bounds what is then held in memory.
    if (!ended || !usable || chunked || length <= 0 || length > static_cast<long long>(kMaxAnswerBytes))
        return -1;
    return length;
}

} // namespace

// bodyLength counts UTF-8 bytes, not characters: a body with one "é" needs 2 for it. Too small a
// number would make the server cut the JSON short.
std::string BuildPostHeader(const std::wstring& host, int port, const std::wstring& path, size_t bodyLength)
{
    std::string h = win::ToUtf8(host);
    return "POST " + win::ToUtf8(path) + " HTTP/1.1\r\n" + "Host: " + h + ":" + std::to_string(port) + "\r\n" +
           "User-Agent: ORVID\r\n" + "Accept: application/json, */*\r\n" + "Content-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(bodyLength) + "\r\n\r\n";
}

// Returns 0 on success, 1 when header or body does not fit, 2 for a bad host name or failed
// connection, 3 when sending fails and 4 when there is no usable answer.
int PostOverSocket(const std::wstring& host, int port, const std::wstring& path, const std::wstring& body,
                   std::wstring& response)
{
    std::string bytes = win::ToUtf8(body);
    // Measured on the UTF-8 bytes and before connecting, so an empty or oversized request causes
    // no traffic. Header and body are each held to kPlainBufferBytes - 1 bytes.
    if (bytes.empty() || bytes.size() + 1 > kPlainBufferBytes)
        return 1;
    std::string header = BuildPostHeader(host, port, path, bytes.size());
    if (header.size() + 1 > kPlainBufferBytes)
        return 1;
    std::string name = win::ToUtf8(host);
    if (name.empty() || name.size() >= 256)
        return 2;
    Socket socket;
    if (!socket.Connect(name, port))
        return 2;
    if (!socket.SendAll(header) || !socket.SendAll(bytes))
        return 3;
    long long length = ReadResponseHeaders(socket);
    if (length <= 0)
        return 4;
    // A body cut short (closed, reset or out of time) is no answer.
    std::string answer = socket.ReadBody(static_cast<size_t>(length));
    if (answer.size() != static_cast<size_t>(length))
        return 4;
    std::wstring text = win::FromUtf8(answer);
    if (text.empty())
        return 4;
    response = text;
    return 0;
}

// Each failure gives 1. The three handles close in reverse order of creation: request, connection,
// session.
int PostJsonSecure(const std::wstring& host, int port, const std::wstring& path, const std::wstring& body,
                   std::wstring& response)
{
    InternetHandle session(InternetOpenW(L"ORVID", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return 1;
    // Set on the session before the others are opened, because connection and request inherit its
    // options.
    DWORD limit = kTimeoutMs;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                         INTERNET_OPTION_TRANSFER_TIMEOUT})
        InternetSetOptionW(session.get(), option, &limit, sizeof limit);
    InternetHandle connection(InternetConnectW(session.get(), host.c_str(), static_cast<INTERNET_PORT>(port), nullptr,
                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection)
        return 1;
    // The flags demand TLS, bypass the cache in both directions and suppress dialogs.
    InternetHandle request(HttpOpenRequestW(connection.get(), L"POST", path.c_str(), nullptr, nullptr, nullptr,
                                            INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD |
                                                INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI,
                                            0));
    if (!request)
        return 1;
    std::string bytes = win::ToUtf8(body);
    const wchar_t* headers = L"Accept: application/json, */*\r\nContent-Type: application/json\r\n";
    // A length of -1 lets WinINet measure the zero-terminated header text itself.
    if (!HttpSendRequestW(request.get(), headers, static_cast<DWORD>(-1), bytes.data(),
                          static_cast<DWORD>(bytes.size())))
        return 1;
    DWORD status = 0, size = sizeof status;
    // The number flag delivers the status as a DWORD instead of text, which matches the buffer and
    // size passed.
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status < 200 || status > 299)
        return 1;
    std::string answer;
    char buffer[16384];
    while (true) {
        DWORD read = 0;
        if (!InternetReadFile(request.get(), buffer, sizeof buffer, &read))
            return 1;
        // A successful read of zero bytes marks the end of the answer. An empty answer counts as
        // success here, unlike on the socket route.
        if (read == 0)
            break;
        answer.append(buffer, read);
        // Checked after appending, so at most one 16384-byte buffer is held beyond the limit
        // before the call fails.
        if (answer.size() > kMaxAnswerBytes)
            return 1;
    }
    response = win::FromUtf8(answer);
    return 0;
}

bool RpcConnection::Post(bool secure, const std::wstring& host, const std::wstring& path, const std::wstring& body,
                         std::wstring& response)
{
    if (host.empty())
        return false;
    return secure ? PostJsonSecure(host, 443, path, body, response) == 0
                  : PostOverSocket(host, 80, path, body, response) == 0;
}

} // namespace orvID
