// CAsyncSocket: a non-blocking socket whose events arrive as notifications (OnReceive,
// OnSend, OnConnect, OnAccept, OnClose, OnOutOfBandData) on the thread that created it.
// Keeps: Winsock's forms over POSIX sockets (SOCKET is the descriptor, errors are WSAE*
// codes from GetLastError); notifications are posted to a hidden message-only window of
// the creating thread, so they arrive only while that thread pumps messages; FD_READ comes
// again once Receive was called while data remains (FD_ACCEPT after Accept), FD_WRITE once when the socket becomes
// writable and again after a Send that would block, FD_CONNECT, FD_CLOSE once; a connect
// that would block answers FALSE with WSAEWOULDBLOCK and OnConnect tells the outcome.
// Names resolve through getaddrinfo (IPv4). A watcher thread per socket waits for events;
// Close stops it before the descriptor is closed, and no notification reaches a closed or
// destroyed object.
// Leaves out: datagram peers beyond Create with SOCK_DGRAM, IOCtl, socket options other
// than through the descriptor, CSocket's blocking layer, IPv6.
#pragma once

#include "mfc/cstring.h"
#include "win/types.h"

#include <sys/socket.h>

#include <cstdint>
#include <memory>

#pragma GCC visibility push(default)

using SOCKET = UINT_PTR;
#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSAHOST_NOT_FOUND 11001

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};

// Nothing to start here; fills the record (version 2.2) when given.
BOOL AfxSocketInit(WSADATA* data = nullptr);

class CAsyncSocket {
public:
    enum { receives = 0, sends = 1, both = 2 };
    static constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // A socket bound to the port (0: any) and address (null: any), selecting `events`.
    BOOL Create(UINT port = 0, int type = SOCK_STREAM, long events = kAllEvents, LPCWSTR address = nullptr);
    BOOL Bind(UINT port, LPCWSTR address = nullptr);
    BOOL Connect(LPCWSTR host, UINT port);
    BOOL Listen(int backlog = 5);
    virtual BOOL Accept(CAsyncSocket& connected);
    // Bytes received, 0 when the peer closed, SOCKET_ERROR (WSAEWOULDBLOCK when nothing waits).
    virtual int Receive(void* buffer, int length, int flags = 0);
    virtual int Send(const void* buffer, int length, int flags = 0);
    BOOL AsyncSelect(long events = kAllEvents);
    BOOL ShutDown(int how = sends);
    virtual void Close();
    // The port this socket is bound to (host order); FALSE when it has none.
    BOOL GetSockName(CString& address, UINT& port);

    static int GetLastError();

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    virtual void OnReceive(int /*errorCode*/) {}
    virtual void OnSend(int /*errorCode*/) {}
    virtual void OnOutOfBandData(int /*errorCode*/) {}
    virtual void OnAccept(int /*errorCode*/) {}
    virtual void OnConnect(int /*errorCode*/) {}
    virtual void OnClose(int /*errorCode*/) {}

private:
    struct Watcher;
    friend struct Watcher;
    friend void DispatchSocketNotification(uint64_t id, long event, int error);

    BOOL Attach(int descriptor, long events, bool listening);
    void Rearm(long events);

    std::shared_ptr<Watcher> m_watcher;
};

#pragma GCC visibility pop
