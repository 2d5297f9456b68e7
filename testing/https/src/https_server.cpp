// The loopback server: one accepting thread, one thread per connection, one request each.
#include "testing/https_server.h"

#include "authority.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_https {

// Accepts loopback connections on one thread and serves each on a worker thread, which reads a
// request, asks the test's callbacks how to behave, records the request and sends the scripted
// answer. Callbacks, recorded requests and hold state are shared under one mutex, with one
// condition variable announcing changes. Shutdown uses two signals: a flag for threads waiting on
// the condition variable, and a byte in a pipe for threads blocked in poll. That byte is never
// read, so the pipe stays readable and wakes every poller. The TLS context lives as long as the
// server and is shared by its connections.
struct Server::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls()
    {
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One connection's byte stream, plain or TLS.
class Stream {
public:
    // Borrows both handles; Serve frees the SSL object and closes the socket.
    Stream(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    // Plain and TLS reads share one convention: a positive result is a byte count, while zero or
    // less means end, timeout or failure.
    int Read(char* buffer, int size)
    {
        return m_ssl ? SSL_read(m_ssl, buffer, size) : static_cast<int>(::recv(m_fd, buffer, size, 0));
    }
    bool Write(const std::string& bytes)
    {
        size_t sent = 0;
        // A send may take only part of the bytes, so the loop goes on from where the last one
        // stopped.
        while (sent < bytes.size()) {
            int n = m_ssl ? SSL_write(m_ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                          : static_cast<int>(::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl;
};

enum class Read { Failed, Whole, Reset, Stall, Skipped };

// Reads until the empty line that ends the head. A read can run past it, so body bytes already
// received are handed back in `rest`; dropping them would leave ReadBody waiting for bytes that
// have already come. Raw TCP clients go through here too and must also send a head.
bool ReadHead(Stream& stream, Request& request, std::string& rest)
{
    std::string data;
    char buffer[16384];
    size_t headerEnd = std::string::npos;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        int n = stream.Read(buffer, sizeof buffer);
        if (n <= 0 || data.size() > (1u << 20))
            return false;
        data.append(buffer, static_cast<size_t>(n));
    }
    std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // The first and last spaces delimit the path, so "GET /a b HTTP/1.1" gives "/a b". A line with
    // a single space is rejected because both searches find the same one.
    size_t a = first.find(' '), b = first.rfind(' ');
    if (a == std::string::npos || b == a)
        return false;
    request.method = first.substr(0, a);
    request.path = first.substr(a + 1, b - a - 1);
    request.version = first.substr(b + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(value.begin());
            request.headers.emplace_back(line.substr(0, colon), value);
        }
        pos = end + 2;
    }
    rest = data.substr(headerEnd + 4);
    return true;
}

// Collects the body up to Content-Length, applying the intake limits on the way. Without that
// header the length is 0 and the loop does not run. A client that stops sending early still yields
// Whole, with the shorter body.
Read ReadBody(Stream& stream, Request& request, std::string rest, const Intake& intake,
              const std::function<void()>& hold)
{
    if (intake.skipBody)
        return Read::Skipped;
    unsigned long long length = 0;
    std::string lengthText = request.Header("Content-Length");
    if (!lengthText.empty())
        length = std::stoull(lengthText);
    // A negative limit is off; a limit of 0 is reached before any body byte is read.
    auto cut = [&](long long limit) { return limit >= 0 && request.body.size() >= static_cast<size_t>(limit); };
    request.body = std::move(rest);
    char buffer[16384];
    bool held = false;
    while (request.body.size() < length) {
        // Holds once only: after the release `held` stays true, so the same limit neither stops
        // the loop again nor shortens later reads.
        if (!held && cut(intake.holdAfter)) {
            held = true;
            hold();
        }
        if (cut(intake.resetAfter)) {
            // Bytes that arrived together with the head may already exceed the limit; the recorded
            // body is cut to exactly that many.
            request.body.resize(static_cast<size_t>(intake.resetAfter));
            return Read::Reset;
        }
        if (cut(intake.stallAfter))
            return Read::Stall;
        size_t want = sizeof buffer;
        // Reads stop exactly at the next limit: with resetAfter 1000 and 400 bytes in hand, at
        // most 600 are asked for.
        for (long long limit : {intake.resetAfter, intake.stallAfter, held ? -1 : intake.holdAfter})
            if (limit >= 0 && static_cast<size_t>(limit) > request.body.size())
                want = std::min<size_t>(want, static_cast<size_t>(limit) - request.body.size());
        int n = stream.Read(buffer, static_cast<int>(want));
        if (n <= 0)
            break;
        request.body.append(buffer, static_cast<size_t>(n));
    }
    if (cut(intake.resetAfter) && request.body.size() < length)
        return Read::Reset;
    return Read::Whole;
}

const char* Reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

std::string Request::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (Lower(key) == Lower(name))
            return value;
    return {};
}

bool Request::HasHeader(const std::string& name) const
{
    for (const auto& header : headers)
        if (Lower(header.first) == Lower(name))
            return true;
    return false;
}

std::string FormatAnswer(const Answer& answer)
{
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                      (answer.reason.empty() ? std::string(Reason(answer.status)) : answer.reason) +
                      "\r\n";
    bool hasLength = false;
    for (const auto& [key, value] : answer.headers) {
        out += key + ": " + value + "\r\n";
        hasLength = hasLength || Lower(key) == "content-length";
    }
    // A Content-Length set by the handler is kept, so a test can announce a length that differs
    // from the body.
    if (!hasLength)
        out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // The announced length remains that of the whole body: for "abcde" the header says 5 and two
    // bytes follow.
    out += answer.halfBody ? answer.body.substr(0, answer.body.size() / 2) : answer.body;
    return out;
}

Server::Server(Mode mode, CertKind kind, std::string host) : m_mode(mode)
{
    // Process-wide: OpenSSL writes to the socket without MSG_NOSIGNAL, so a client that hangs up
    // would otherwise end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    m_handler = [](const Request&) {
        Answer answer;
        answer.status = 404;
        answer.body = "not found";
        return answer;
    };
    if (mode == Mode::Https) {
        Credentials credentials = ServerCredentials(kind, host);
        m_tls = std::make_unique<Tls>();
        m_tls->ctx = SSL_CTX_new(TLS_server_method());
        // The context takes its own references, so freeing it leaves the cached credentials usable
        // by other servers.
        if (!m_tls->ctx || SSL_CTX_use_certificate(m_tls->ctx, credentials.cert) != 1 ||
            SSL_CTX_use_PrivateKey(m_tls->ctx, credentials.key) != 1)
            throw std::runtime_error("server TLS context");
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 32) != 0)
        throw std::runtime_error("server socket");
    // The port was left at 0, so the kernel picked a free one, which is read back here.
    socklen_t size = sizeof address;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("server pipe");
    // Started last, since the thread uses the socket, pipe, handler and TLS context set up above.
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

Server::~Server()
{
    {
        // Set under the lock so that a thread in Hold cannot check the flag, miss the notification
        // and then sleep on.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_arrived.notify_all();
    char byte = 1;
    (void)!::write(m_stopPipe[1], &byte, 1);
    // The acceptor goes first: once it has ended no worker can be added, so the list can be walked
    // without the lock. Sockets and pipe are closed only after the threads using them are done.
    m_acceptor.join();
    for (std::thread& worker : m_workers)
        worker.join();
    ::close(m_listen);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

void Server::SetHandler(std::function<Answer(const Request&)> handler)
{
    std::lock_guard guard(m_lock);
    m_handler = std::move(handler);
}

void Server::SetIntake(std::function<Intake(const Request&)> intake)
{
    std::lock_guard guard(m_lock);
    m_intake = std::move(intake);
}

// Read once at the start of each connection, so a change does not affect connections already being
// served; it has no effect without TLS.
void Server::SetHandshakeStall(bool stall)
{
    std::lock_guard guard(m_lock);
    m_handshakeStall = stall;
}

void Server::ReleaseHolds()
{
    {
        std::lock_guard guard(m_lock);
        m_holdsReleased = true;
    }
    m_arrived.notify_all();
}

bool Server::WaitForHold(std::chrono::milliseconds limit) const
{
    std::unique_lock guard(m_lock);
    // The count never goes down, so this stays true after the held request has been released.
    return m_arrived.wait_for(guard, limit, [&] { return m_held > 0; });
}

// Counts and announces the hold before waiting, even when holds are already released, so
// WaitForHold sees it either way. Stopping the server also ends the wait; otherwise the
// destructor's join would hang.
void Server::Hold()
{
    std::unique_lock guard(m_lock);
    ++m_held;
    m_arrived.notify_all();
    m_arrived.wait(guard, [&] { return m_holdsReleased || m_stopping; });
}

void Server::WaitForStop() const
{
    pollfd stop{m_stopPipe[0], POLLIN, 0};
    while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
    }
}

std::vector<Request> Server::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

bool Server::WaitForRequests(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(m_lock);
    return m_arrived.wait_for(guard, limit, [&] { return m_requests.size() >= count; });
}

void Server::AcceptLoop()
{
    while (true) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before accepting, so a connection still queued at shutdown is not taken.
        if (fds[1].revents)
            return;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Finished threads stay in the list until the destructor joins them.
        std::lock_guard guard(m_lock);
        m_workers.emplace_back([this, fd] { Serve(fd); });
    }
}

void Server::Serve(int fd)
{
    // Bounds each blocking socket call to 60 seconds, so a silent client cannot keep a worker, and
    // with it the destructor, waiting forever.
    timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = nullptr;
    bool handshakeStall = false;
    {
        std::lock_guard guard(m_lock);
        handshakeStall = m_handshakeStall;
    }
    if (m_tls && handshakeStall) {
        WaitForStop();
        ::close(fd);
        return;
    }
    if (m_tls) {
        ssl = SSL_new(m_tls->ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    Stream stream(fd, ssl);
    Request request;
    request.secure = ssl != nullptr;
    std::string rest;
    if (ReadHead(stream, request, rest)) {
        std::function<Answer(const Request&)> handler;
        std::function<Intake(const Request&)> intakeOf;
        {
            // The callbacks are copied and then run without the lock, so they may call Requests()
            // or the setters without deadlocking.
            std::lock_guard guard(m_lock);
            handler = m_handler;
            intakeOf = m_intake;
        }
        const Intake intake = intakeOf ? intakeOf(request) : Intake{};
        const Read read = ReadBody(stream, request, std::move(rest), intake, [this] { Hold(); });
        auto record = [&] {
            {
                std::lock_guard guard(m_lock);
                m_requests.push_back(request);
            }
            m_arrived.notify_all();
        };
        if (read == Read::Reset || read == Read::Stall) {
            // Recorded before the stall begins, so WaitForRequests can return while the connection
            // is still hanging.
            record();
            if (read == Read::Stall)
                WaitForStop();
            // Lingering with a zero timeout makes close send a reset instead of an orderly end.
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            if (ssl)
                SSL_free(ssl);
            ::close(fd);
            return;
        }
        Answer answer = handler(request);
        // Comes after the handler, which therefore does not see its own request in Requests(), but
        // before any byte is sent, so a client holding the answer will find its request recorded.
        record();
        if (answer.delayMs > 0) {
            // Polling the stop pipe serves as a sleep that shutdown can cut short.
            pollfd stop{m_stopPipe[0], POLLIN, 0};
            ::poll(&stop, 1, answer.delayMs);
        }
        const std::string bytes = m_mode == Mode::RawTcp ? answer.raw : FormatAnswer(answer);
        if (answer.trickleMs <= 0) {
            stream.Write(bytes);
        } else {
            size_t head = bytes.find("\r\n\r\n");
            // Raw bytes without an empty line have no head, so all of them trickle.
            head = head == std::string::npos ? 0 : head + 4;
            bool open = stream.Write(bytes.substr(0, head));
            pollfd stop{m_stopPipe[0], POLLIN, 0};
            // A poll result of 0 means the pause passed without a stop. Body "abc" with trickleMs
            // 100 leaves at about 100, 200 and 300 ms; a stop or a failed write ends the loop.
            for (size_t at = head; open && at < bytes.size(); ++at)
                open = ::poll(&stop, 1, answer.trickleMs) == 0 && stream.Write(bytes.substr(at, 1));
        }
    }
    if (ssl) {
        // Sends the TLS close notice, which lets the client tell a finished answer from a cut
        // connection.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace testing_https
