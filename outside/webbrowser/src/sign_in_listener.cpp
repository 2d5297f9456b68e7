// The loopback listener of a sign-in.
#include "sign_in_listener.h"

#include "win/text.h"

#include <arpa/inet.h>
#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace webbrowser {

namespace {

// Waits on a loopback port for the browser to return from an authorization page and turns that
// request into a sign-in result. Start opens the socket and draws the random state, RewriteAddress
// puts port and state into the address to open, and the thread in Serve hands connections one at a
// time to Answer. Start must succeed before Origin or RewriteAddress is used. The result is shared
// under m_lock; the callback runs on the listener's thread after a result or the time limit, but
// not when the destructor ends the wait.
constexpr size_t kMaxHead = 16384;
constexpr size_t kMaxValue = 4096;

std::string Decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // An escape needs two hex digits after the percent sign: "%2F" becomes "/", while "%2"
            // at the end or "%zz" is kept as it stands.
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The first pair with the name wins, and a missing parameter looks the same as an empty one.
// Comparing from the start of the pair with the "=" included keeps "code" from matching "xcode=1"
// or "code2=1".
std::string Parameter(const std::string& query, const std::string& name)
{
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (pair.compare(0, name.size() + 1, name + "=") == 0)
            return Decode(pair.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

// Applied after decoding, so a line break sent as %0A is refused too. Bytes from 0x80 up pass,
// which lets UTF-8 text through.
bool Printable(const std::string& value)
{
    if (value.empty() || value.size() > kMaxValue)
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

void Send(int connection, int status, const char* reason, const std::string& page)
{
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" +
                               page;
    size_t sent = 0;
    while (sent < answer.size()) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the browser into an error return instead of a SIGPIPE that would end the
        // process.
        ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

std::string Page(const char* title, const char* text)
{
    return std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title +
           "</title></head><body><p>" + text + "</p></body></html>";
}

// Gives 32 hex digits, which can go into an address without percent-encoding.
std::string RandomState()
{
    std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string state;
    for (int i = 0; i < 32; ++i)
        state += digits[device() % 16];
    return state;
}

} // namespace

bool IsAuthorizationAddress(const std::wstring& address)
{
    return address.rfind(L"https://", 0) == 0 && address.find(L"response_type=code") != std::wstring::npos &&
           address.find(L"redirect_uri=") != std::wstring::npos;
}

std::wstring HostOf(const std::wstring& address)
{
    const std::wstring scheme = L"https://";
    if (address.rfind(scheme, 0) != 0)
        return {};
    const size_t end = address.find_first_of(L":/?#", scheme.size());
    return address.substr(scheme.size(), end == std::wstring::npos ? std::wstring::npos : end - scheme.size());
}

bool IsReservedHost(const std::wstring& host)
{
    std::wstring name;
    for (wchar_t c : host)
        name += static_cast<wchar_t>(std::towlower(c));
    for (const wchar_t* reserved : {L"example", L"invalid", L"test", L"localhost", L"example.com", L"example.net",
                                    L"example.org"}) {
        // The leading dot limits the match to whole labels: "login.example.com" is reserved,
        // "myexample.com" is not.
        const std::wstring tail = std::wstring(L".") + reserved;
        if (name == reserved || (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0))
            return true;
    }
    return false;
}

SignInListener::SignInListener(std::function<void()> onResult, std::chrono::milliseconds limit)
    : m_onResult(std::move(onResult)), m_limit(limit)
{
}

SignInListener::~SignInListener()
{
    if (m_thread.joinable()) {
        // The byte makes the stop pipe readable and so wakes the poll in Serve. The join must come
        // before the descriptors are closed, because the thread still uses them. For the same
        // reason the callback must not destroy the listener: a thread can't join itself.
        char byte = 1;
        (void)!::write(m_stop[1], &byte, 1);
        m_thread.join();
    }
    // Also cleans up after a Start that failed halfway, when no thread was started but some
    // descriptors are open.
    for (int fd : {m_listen, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
}

bool SignInListener::Start()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is still zero, so bind lets the system pick a free one and
    // getsockname reads it back.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 8) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || pipe2(m_stop, O_CLOEXEC) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_state = RandomState();
    // Started last, so the port and the state are set before the thread can read them; they need
    // no lock.
    m_thread = std::thread([this] { Serve(); });
    return true;
}

std::wstring SignInListener::Origin() const { return L"http://127.0.0.1:" + std::to_wstring(m_port) + L"/"; }

std::wstring SignInListener::RewriteAddress(const std::wstring& address) const
{
    const std::wstring key = L"redirect_uri=";
    std::wstring out = address;
    size_t at = out.find(key);
    if (at != std::wstring::npos) {
        size_t end = out.find(L'&', at);
        if (end == std::wstring::npos)
            end = out.size();
        out.replace(at + key.size(), end - at - key.size(),
                    L"http%3A%2F%2F127.0.0.1%3A" + std::to_wstring(m_port) + L"%2F");
    }
    return out + L"&state=" + win::FromUtf8(m_state);
}

SignInResult SignInListener::Result() const
{
    std::lock_guard guard(m_lock);
    return m_result;
}

void SignInListener::Serve()
{
    // One deadline covers the whole wait, so refused requests don't extend it. The steady clock
    // keeps changes of the system time out of it.
    const auto end = std::chrono::steady_clock::now() + m_limit;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            {
                // The lock is released before the callback runs, so the callback can call Result
                // without blocking itself.
                std::lock_guard guard(m_lock);
                m_result.timedOut = true;
            }
            if (m_onResult)
                m_onResult();
            return;
        }
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // Each wait is capped at a minute, which keeps the value within int; when it runs out, the
        // loop works out the remaining time again.
        if (::poll(fds, 2, static_cast<int>(std::min<long long>(left, 60000))) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the listening socket, so a stop wins over a connection that arrives at
        // the same moment.
        if (fds[1].revents)
            return;
        if (!fds[0].revents)
            continue;
        int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Limits each blocking receive or send to ten seconds, since a silent client would
        // otherwise hold up the thread, and with it the destructor's join.
        timeval limit{10, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const bool taken = Answer(connection);
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
        // A refused request leaves the loop running, so a stray one, such as a browser asking for
        // an icon, doesn't end the sign-in.
        if (taken) {
            if (m_onResult)
                m_onResult();
            return;
        }
    }
}

// Reads one request; true when it carried the result with our state.
bool SignInListener::Answer(int connection)
{
    std::string head;
    char buffer[2048];
    // The size is tested before each read, so the head can pass kMaxHead by less than one buffer.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        head.append(buffer, static_cast<size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    const size_t a = line.find(' '), b = line.rfind(' ');
    // The target lies between the first and last space: "GET /?code=x HTTP/1.1" gives "/?code=x".
    // With fewer than two spaces it stays empty and the request is refused below.
    const std::string target = a == std::string::npos || b <= a ? std::string() : line.substr(a + 1, b - a - 1);
    const size_t question = target.find('?');
    const std::string path = target.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
    if (line.compare(0, 4, "GET ") != 0 || path != "/" || Parameter(query, "state") != m_state) {
        Send(connection, 400, "Bad Request", Page("Refused", "This request is not part of a sign-in."));
        return false;
    }
    const std::string code = Parameter(query, "code");
    const std::string error = Parameter(query, "error");
    SignInResult result;
    // A usable code takes precedence over an error; an error still counts as a result, with
    // granted left unset.
    if (Printable(code)) {
        result.granted = true;
        result.value = win::FromUtf8(code);
    } else if (Printable(error)) {
        result.value = win::FromUtf8(error);
    } else {
        Send(connection, 400, "Bad Request", Page("Refused", "The sign-in answer carries no result."));
        return false;
    }
    result.taken = true;
    Send(connection, 200, "OK",
         Page(result.granted ? "Signed in" : "Sign-in cancelled",
              result.granted ? "You are signed in. You may close this tab and return to the program."
                             : "The access was not granted. You may close this tab."));
    // Taken only after the page is sent, so a slow browser doesn't block callers of Result.
    std::lock_guard guard(m_lock);
    m_result = result;
    return true;
}

} // namespace webbrowser
