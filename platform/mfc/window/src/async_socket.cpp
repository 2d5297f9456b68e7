// CAsyncSocket over POSIX sockets: a watcher thread per socket polls the descriptor and
// posts each event to a message-only window of the creating thread, whose procedure calls
// the socket's handler.
#include "mfc/async_socket.h"

#include "gui/message_loop.h"
#include "gui/window.h"
#include "win/error.h"
#include "win/text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

// Turns the readiness of a non-blocking descriptor into FD_ events that are each reported once and
// then held back until rearmed. Attach starts a Watcher, whose Run polls for what is armed, Handle
// picks the events, and Post disarms and queues them. DispatchSocketNotification then finds the
// socket by id and calls its handler on the thread that attached it, so that thread must pump
// messages. Receive, Accept and a Send that would block rearm their event. The watcher's phase,
// event masks and stop flag are shared by both threads under its lock.
void DispatchSocketNotification(uint64_t id, long event, int error);

namespace {

constexpr UINT kSocketNotify = WM_USER + 1;
constexpr wchar_t kWindowClass[] = L"OrvSocketNotifyWindow";

// Decides what the watcher polls for: Idle wants nothing, Connecting waits for the outcome of
// connect, and the other two follow the armed events.
enum class Phase { Idle, Connecting, Connected, Listening };

// Callers compare against Winsock codes, so errno values are translated here. EINPROGRESS joins
// EAGAIN because Winsock reports a pending connect as WSAEWOULDBLOCK. Values not listed become
// WSAEINVAL.
int ToWsaError(int err)
{
    switch (err) {
    case 0:
        return 0;
    case EAGAIN:
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EMFILE:
        return WSAEMFILE;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

// Stores the code as the thread's last error, where GetLastError finds it, and returns FALSE so
// that a failing path fits in one return statement.
BOOL FailWith(int wsaError)
{
    SetLastError(static_cast<DWORD>(wsaError));
    return FALSE;
}

// Has to come right after the failed call, before anything else can change errno.
BOOL FailErrno()
{
    return FailWith(ToWsaError(errno));
}

// An IPv4 address for a host name or dotted text; null or empty means any address.
bool Resolve(LPCWSTR host, UINT port, sockaddr_in& out, int& wsaError)
{
    std::memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    // Only the low 16 bits of the port are kept, so 65616 would become 80; htons then puts them in
    // network byte order.
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (!host || !*host) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    const std::string name = win::ToUtf8(host);
    // Dotted text is tried first, which spares it a name lookup. The lookup below blocks the
    // calling thread until the resolver answers.
    if (inet_pton(AF_INET, name.c_str(), &out.sin_addr) == 1)
        return true;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) {
        wsaError = WSAHOST_NOT_FOUND;
        return false;
    }
    // The hints ask for AF_INET only, which makes this cast valid. The first address found is
    // used.
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// The sockets of this thread by notification id; a notification for an id that is gone is dropped.
thread_local std::unordered_map<uint64_t, CAsyncSocket*> t_sockets;
// One window serves the sockets of a thread. It is per thread because a window's messages are
// delivered to the thread that created it.
thread_local HWND t_window = nullptr;
// Ids count up and are not reused the way descriptor numbers are, so a message still queued for a
// closed socket cannot reach a newer one.
std::atomic<uint64_t> g_nextId {1};

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

HWND ThreadWindow()
{
    // The window class belongs to the process while the windows belong to threads, so registration
    // runs once however many threads arrive here.
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSW wc {};
        wc.lpfnWndProc = NotifyProc;
        wc.lpszClassName = kWindowClass;
        RegisterClassW(&wc);
    });
    // A window that has been destroyed in the meantime is replaced by a new one.
    if (!t_window || !IsWindow(t_window))
        t_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    return t_window;
}

} // namespace

// State shared by a socket and its polling thread. id, fd, window and wake are set before the
// thread starts and stay unchanged while it runs, so they are read without the lock; selected,
// armed, phase and stop need it.
struct CAsyncSocket::Watcher {
    uint64_t id = 0;
    int fd = -1;
    HWND window = nullptr;
    std::mutex lock;
    // The events the program asked for. armed holds those of them that may be reported now;
    // posting an event takes it out of armed until Rearm puts it back.
    long selected = 0;
    long armed = 0;
    Phase phase = Phase::Idle;
    bool stop = false;
    // A pipe, read end first, that gets the thread out of a poll without a timeout.
    int wake[2] = {-1, -1};
    std::thread thread;

    // The result of the write can be ignored: if the pipe is full, a wake-up is already waiting in
    // it.
    void Wake()
    {
        const char c = 0;
        [[maybe_unused]] auto n = write(wake[1], &c, 1);
    }

    // Call with the lock held. The event is disarmed first, so a descriptor that stays ready does
    // not flood the queue. The event goes into the low 16 bits of lParam and the error into the
    // next 16: FD_CLOSE (0x20) with WSAECONNRESET (0x2746) gives 0x27460020.
    void Post(long event, int error)
    {
        armed &= ~event;
        PostMessageW(window, kSocketNotify, static_cast<WPARAM>(id),
                     static_cast<LPARAM>((event & 0xFFFF) | (static_cast<LPARAM>(error & 0xFFFF) << 16)));
    }

    void Run()
    {
        while (true) {
            short wanted = 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (stop)
                    return;
                switch (phase) {
                case Phase::Idle:
                    break;
                case Phase::Connecting:
                    wanted = POLLOUT;
                    break;
                case Phase::Listening:
                    if (armed & FD_ACCEPT)
                        wanted |= POLLIN;
                    break;
                case Phase::Connected:
                    // With FD_READ selected, a close is found by reading to the end of the data,
                    // so POLLRDHUP is not requested even while FD_READ is disarmed. Otherwise
                    // OnClose could overtake data the program has not read yet.
                    if (armed & FD_READ)
                        wanted |= POLLIN;
                    else if ((armed & FD_CLOSE) && !(selected & FD_READ))
                        wanted |= POLLRDHUP;
                    if (armed & FD_WRITE)
                        wanted |= POLLOUT;
                    if (armed & FD_OOB)
                        wanted |= POLLPRI;
                    break;
                }
            }
            pollfd fds[2] = {{fd, wanted, 0}, {wake[0], POLLIN, 0}};
            // With nothing wanted only the wake pipe counts (an idle socket reports hang-ups).
            const int n = poll(wanted ? fds : fds + 1, wanted ? 2 : 1, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents) {
                char buffer[64];
                // The pipe is non-blocking, so the loop ends once it is empty. Several wake-ups
                // collapse into one new pass.
                while (read(wake[0], buffer, sizeof(buffer)) > 0) {
                }
            }
            const short got = wanted ? fds[0].revents : 0;
            if (!got)
                continue;
            if (got & POLLNVAL)
                return;
            // The lock was free during poll, so the state may have changed since then; stop is
            // tested again and Handle checks the current phase and armed events.
            std::lock_guard<std::mutex> guard(lock);
            if (stop)
                return;
            Handle(got);
        }
    }

    void Handle(short got)
    {
        if (phase == Phase::Connecting) {
            int error = 0;
            socklen_t size = sizeof(error);
            // A finished connect makes the socket writable whether it worked or not; SO_ERROR
            // tells which. The phase moves on even when FD_CONNECT is not armed.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            phase = error ? Phase::Idle : Phase::Connected;
            if (armed & FD_CONNECT)
                Post(FD_CONNECT, ToWsaError(error));
            return;
        }
        if (phase == Phase::Listening) {
            if ((got & POLLIN) && (armed & FD_ACCEPT))
                Post(FD_ACCEPT, 0);
            return;
        }
        if ((got & POLLPRI) && (armed & FD_OOB))
            Post(FD_OOB, 0);
        if (got & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
            char c;
            // Peeking leaves the data for Receive. A positive count means data, 0 that the peer
            // has finished sending, and EAGAIN or EINTR that there is nothing to report yet.
            const ssize_t peeked = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked > 0) {
                if (armed & FD_READ)
                    Post(FD_READ, 0);
            } else if (peeked == 0 || (errno != EAGAIN && errno != EINTR)) {
                const int error = peeked == 0 ? 0 : ToWsaError(errno);
                // The other events are dropped so that FD_CLOSE is the last one posted. The Idle
                // phase set below keeps a later Rearm from starting them again.
                armed &= ~(FD_READ | FD_WRITE | FD_OOB);
                if (armed & FD_CLOSE)
                    Post(FD_CLOSE, error);
                phase = Phase::Idle; // nothing more to tell
            }
        }
        if ((got & POLLOUT) && (armed & FD_WRITE) && phase == Phase::Connected)
            Post(FD_WRITE, 0);
    }
};

namespace {

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kSocketNotify)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // Undoes the packing done in Watcher::Post.
    DispatchSocketNotification(static_cast<uint64_t>(wParam), static_cast<long>(lParam & 0xFFFF),
                               static_cast<int>((lParam >> 16) & 0xFFFF));
    return 0;
}

} // namespace

void DispatchSocketNotification(uint64_t id, long event, int error)
{
    auto found = t_sockets.find(id);
    if (found == t_sockets.end())
        return;
    // Nothing touches the socket after its handler returns, so a handler may close or delete it.
    CAsyncSocket* socket = found->second;
    switch (event) {
    case FD_READ:
        socket->OnReceive(error);
        break;
    case FD_WRITE:
        socket->OnSend(error);
        break;
    case FD_OOB:
        socket->OnOutOfBandData(error);
        break;
    case FD_ACCEPT:
        socket->OnAccept(error);
        break;
    case FD_CONNECT:
        socket->OnConnect(error);
        break;
    case FD_CLOSE:
        socket->OnClose(error);
        break;
    default:
        break;
    }
}

// POSIX sockets need no start-up, so this only fills in the caller's structure, reporting version
// 2.2, and succeeds for null as well.
BOOL AfxSocketInit(WSADATA* data)
{
    if (data) {
        std::memset(data, 0, sizeof(*data));
        data->wVersion = data->wHighVersion = 0x0202;
        std::strcpy(data->szDescription, "POSIX sockets");
        std::strcpy(data->szSystemStatus, "Running");
    }
    return TRUE;
}

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket()
{
    Close();
}

int CAsyncSocket::GetLastError()
{
    return static_cast<int>(::GetLastError());
}

// Takes ownership of the descriptor and closes it on the failure paths below. The calling thread
// becomes the one that gets the notifications.
BOOL CAsyncSocket::Attach(int descriptor, long events, bool listening)
{
    const HWND window = ThreadWindow();
    if (!window) {
        ::close(descriptor);
        return FailWith(WSAENETDOWN);
    }
    // Adds O_NONBLOCK to the existing flags; Connect relies on it to get EINPROGRESS instead of
    // waiting.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    auto watcher = std::make_shared<Watcher>();
    if (pipe2(watcher->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(descriptor);
        return FailErrno();
    }
    watcher->id = g_nextId++;
    watcher->fd = descriptor;
    watcher->window = window;
    watcher->selected = watcher->armed = events;
    watcher->phase = listening ? Phase::Listening : Phase::Idle;
    m_watcher = watcher;
    m_hSocket = static_cast<SOCKET>(descriptor);
    t_sockets[watcher->id] = this;
    // Started last, when the fields it reads are in place. The raw pointer stays valid because
    // Close joins the thread before it lets go of the watcher.
    watcher->thread = std::thread([raw = watcher.get()] { raw->Run(); });
    return TRUE;
}

BOOL CAsyncSocket::Create(UINT port, int type, long events, LPCWSTR address)
{
    if (m_hSocket != INVALID_SOCKET)
        return FailWith(WSAEINVAL);
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FailErrno();
    if (!Attach(fd, events, false))
        return FALSE;
    // A datagram socket has no connection to wait for, so it counts as connected at once. A stream
    // socket stays Idle until Connect or Listen.
    if (type == SOCK_DGRAM) {
        std::lock_guard<std::mutex> guard(m_watcher->lock);
        m_watcher->phase = Phase::Connected;
    }
    if (port != 0 || (address && *address)) {
        if (!Bind(port, address)) {
            // The error is saved because Close makes calls that can overwrite it.
            const int error = GetLastError();
            Close();
            return FailWith(error);
        }
    }
    return TRUE;
}

BOOL CAsyncSocket::Bind(UINT port, LPCWSTR address)
{
    if (!m_watcher)
        return FailWith(WSAENOTSOCK);
    sockaddr_in where;
    int error = 0;
    if (!Resolve(address, port, where, error))
        return FailWith(error);
    const int yes = 1;
    // Allows binding to a port whose earlier connections are still in TIME_WAIT.
    setsockopt(m_watcher->fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    if (::bind(m_watcher->fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0)
        return FailErrno();
    return TRUE;
}

BOOL CAsyncSocket::Connect(LPCWSTR host, UINT port)
{
    if (!m_watcher)
        return FailWith(WSAENOTSOCK);
    sockaddr_in where;
    int error = 0;
    if (!Resolve(host, port, where, error))
        return FailWith(error);
    // An empty host resolves to the any address, which is fine for Bind but names no peer to
    // connect to.
    if (where.sin_addr.s_addr == htonl(INADDR_ANY))
        return FailWith(WSAEADDRNOTAVAIL);
    const int result = ::connect(m_watcher->fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
    const int connectError = result == 0 ? 0 : errno;
    if (result != 0 && connectError != EINPROGRESS)
        return FailWith(ToWsaError(connectError));
    {
        std::lock_guard<std::mutex> guard(m_watcher->lock);
        // Either way the watcher reports the outcome through OnConnect.
        m_watcher->phase = Phase::Connecting;
    }
    m_watcher->Wake();
    if (result == 0)
        return TRUE;
    // FALSE with WSAEWOULDBLOCK is the normal answer for a connect in progress; the real outcome
    // comes through OnConnect.
    return FailWith(WSAEWOULDBLOCK);
}

BOOL CAsyncSocket::Listen(int backlog)
{
    if (!m_watcher)
        return FailWith(WSAENOTSOCK);
    if (::listen(m_watcher->fd, backlog) != 0)
        return FailErrno();
    {
        std::lock_guard<std::mutex> guard(m_watcher->lock);
        m_watcher->phase = Phase::Listening;
    }
    m_watcher->Wake();
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected)
{
    if (!m_watcher)
        return FailWith(WSAENOTSOCK);
    // The target has to be an object without a socket of its own, since Attach would replace its
    // handle and watcher.
    if (connected.m_hSocket != INVALID_SOCKET)
        return FailWith(WSAEINVAL);
    const int fd = ::accept4(m_watcher->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Done before the result is looked at, so a failed accept does not silence later ones. If more
    // connections are waiting, the watcher reports the next one right away.
    Rearm(FD_ACCEPT);
    if (fd < 0)
        return FailErrno();
    long events;
    {
        std::lock_guard<std::mutex> guard(m_watcher->lock);
        // The new socket starts with the events selected on the listening one.
        events = m_watcher->selected;
    }
    if (!connected.Attach(fd, events, false))
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(connected.m_watcher->lock);
        connected.m_watcher->phase = Phase::Connected;
    }
    connected.m_watcher->Wake();
    return TRUE;
}

int CAsyncSocket::Receive(void* buffer, int length, int flags)
{
    if (!m_watcher) {
        FailWith(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    const ssize_t n = ::recv(m_watcher->fd, buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT);
    const int error = n < 0 ? errno : 0;
    // Rearming also happens after an error or a partial read. With 250 bytes waiting and a
    // 100-byte buffer, one Receive per OnReceive gets 100, 100 and 50 bytes in three
    // notifications.
    Rearm((flags & MSG_OOB) ? FD_OOB : FD_READ);
    if (n < 0) {
        FailWith(ToWsaError(error));
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int CAsyncSocket::Send(const void* buffer, int length, int flags)
{
    if (!m_watcher) {
        FailWith(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE instead of a SIGPIPE that would
    // end the process. Fewer bytes than asked may be sent, and the caller sends the rest.
    const ssize_t n = ::send(m_watcher->fd, buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
        const int error = errno;
        // Only a send that would block rearms FD_WRITE, so a program that waits for OnSend must
        // first have sent until it got WSAEWOULDBLOCK.
        if (error == EAGAIN)
            Rearm(FD_WRITE);
        FailWith(ToWsaError(error));
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

BOOL CAsyncSocket::AsyncSelect(long events)
{
    if (!m_watcher)
        return FailWith(WSAENOTSOCK);
    {
        std::lock_guard<std::mutex> guard(m_watcher->lock);
        // Replaces the earlier selection and arms all of it at once, including events already
        // reported. Messages posted before this call are still delivered.
        m_watcher->selected = m_watcher->armed = events;
    }
    m_watcher->Wake();
    return TRUE;
}

BOOL CAsyncSocket::ShutDown(int how)
{
    if (!m_watcher)
        return FailWith(WSAENOTSOCK);
    // A value other than receives or sends shuts down both directions. The descriptor stays open
    // until Close.
    const int mode = how == receives ? SHUT_RD : (how == sends ? SHUT_WR : SHUT_RDWR);
    if (::shutdown(m_watcher->fd, mode) != 0)
        return FailErrno();
    return TRUE;
}

BOOL CAsyncSocket::GetSockName(CString& address, UINT& port)
{
    if (!m_watcher)
        return FailWith(WSAENOTSOCK);
    sockaddr_in where {};
    socklen_t size = sizeof(where);
    if (::getsockname(m_watcher->fd, reinterpret_cast<sockaddr*>(&where), &size) != 0)
        return FailErrno();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &where.sin_addr, text, sizeof(text));
    address = CString(win::FromUtf8(text).c_str());
    port = ntohs(where.sin_port);
    return TRUE;
}

void CAsyncSocket::Rearm(long events)
{
    if (!m_watcher)
        return;
    {
        std::lock_guard<std::mutex> guard(m_watcher->lock);
        // Masking with selected keeps an event the program did not ask for from being armed: with
        // only FD_READ selected, Rearm(FD_WRITE) changes nothing.
        m_watcher->armed |= events & m_watcher->selected;
    }
    m_watcher->Wake();
}

void CAsyncSocket::Close()
{
    if (!m_watcher)
        return;
    // Moving the pointer out empties m_watcher, so a second Close returns at once. Call this on
    // the thread that attached the socket, because t_sockets is per thread.
    std::shared_ptr<Watcher> watcher = std::move(m_watcher);
    {
        std::lock_guard<std::mutex> guard(watcher->lock);
        watcher->stop = true;
    }
    watcher->Wake();
    // The lock is released by now, as the thread needs it to see stop. The descriptors are closed
    // only after the join; otherwise poll could be watching a number that has already been reused.
    if (watcher->thread.joinable())
        watcher->thread.join();
    ::close(watcher->fd);
    ::close(watcher->wake[0]);
    ::close(watcher->wake[1]);
    // From here on, notifications still in the queue find no entry and are dropped.
    t_sockets.erase(watcher->id);
    m_hSocket = INVALID_SOCKET;
}
