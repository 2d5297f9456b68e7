// CAsyncSocket over loopback: connect, accept, receive in pieces, close; every notification
// arrives on the thread that created the socket, while it pumps messages.
#include "mfc/afxwin.h"
#include "mfc/async_socket.h"

#include "gui/message_loop.h"
#include "win/thread.h"
#include "win/time.h"

#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives real loopback sockets through a recording subclass and checks which notifications arrive,
// with what error and on which thread. Each test creates its sockets, starts a connection, then
// pumps messages until the recorded events meet a condition, because the callbacks run only while
// this thread dispatches. The tests cover a full exchange, a refused connection and an object
// destroyed with its connection still in progress.
const bool g_headless = [] {
    // The final 0 keeps a display already chosen in the environment.
    setenv("ORV_GUI_DISPLAY", "headless", 0);
    return true;
}();

class Recorder : public CAsyncSocket {
public:
    // Note appends to events, errors and threads together, so equal indexes describe the same
    // notification.
    std::vector<std::string> events;
    std::string received;
    std::vector<int> errors;
    std::vector<DWORD> threads;
    // Must not exceed the 4096-byte buffer in OnReceive.
    int readStep = 4096;
    CAsyncSocket* acceptInto = nullptr;

protected:
    void Note(const char* what, int error)
    {
        events.push_back(what);
        errors.push_back(error);
        threads.push_back(GetCurrentThreadId());
    }
    void OnConnect(int error) override { Note("connect", error); }
    void OnAccept(int error) override
    {
        Note("accept", error);
        // Without a target the connection is only noted, not accepted.
        if (acceptInto)
            Accept(*acceptInto);
    }
    void OnReceive(int error) override
    {
        Note("receive", error);
        char buffer[4096];
        // One read per notification: bytes beyond readStep stay in the socket and have to bring a
        // further OnReceive. A result of 0 or SOCKET_ERROR adds nothing to received.
        const int n = Receive(buffer, readStep);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
    }
    void OnSend(int error) override { Note("send", error); }
    void OnClose(int error) override { Note("close", error); }
};

int Count(const Recorder& r, const char* what)
{
    int n = 0;
    for (const auto& e : r.events)
        n += e == what;
    return n;
}

} // namespace

TEST(AsyncSocket, ConnectAcceptReceiveInPiecesAndClose)
{
    ASSERT_TRUE(AfxSocketInit());
    Recorder listener, server, client;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, CAsyncSocket::kAllEvents, L"127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    CString address;
    UINT port = 0;
    ASSERT_TRUE(listener.GetSockName(address, port));
    ASSERT_NE(port, 0u);
    listener.acceptInto = &server;
    server.readStep = 3; // several OnReceive calls for one burst of data

    ASSERT_TRUE(client.Create());
    // FALSE with WSAEWOULDBLOCK means the attempt is still under way; its outcome comes through
    // OnConnect.
    if (!client.Connect(L"localhost", port)) {
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    }
    // Waits for both ends, since the client's connect and the listener's accept may be dispatched
    // in either order.
    ASSERT_TRUE(guitest::PumpUntil([&] { return Count(client, "connect") == 1 && server.m_hSocket != INVALID_SOCKET; }));
    EXPECT_EQ(client.errors[0], 0);

    const std::string message = "a line of text\nand another\n";
    ASSERT_EQ(client.Send(message.data(), static_cast<int>(message.size())), static_cast<int>(message.size()));
    ASSERT_TRUE(guitest::PumpUntil([&] { return server.received == message; })) << server.received;
    // The message has 27 bytes and each read takes at most 3, so at least 9 notifications are
    // needed.
    EXPECT_GE(Count(server, "receive"), static_cast<int>(message.size() / 3));

    client.Close();
    ASSERT_TRUE(guitest::PumpUntil([&] { return Count(server, "close") == 1; }));
    for (const Recorder* r : {&listener, &server, &client})
        for (DWORD t : r->threads)
            EXPECT_EQ(t, GetCurrentThreadId());
    // A closed socket tells nothing more and refuses calls.
    char c;
    EXPECT_EQ(client.Receive(&c, 1), SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAENOTSOCK);
}

TEST(AsyncSocket, RefusedConnectionIsReportedThroughOnConnect)
{
    // A port that was just free: bind a socket, note its port, close it.
    UINT port = 0;
    {
        Recorder probe;
        ASSERT_TRUE(probe.Create(0, SOCK_STREAM, CAsyncSocket::kAllEvents, L"127.0.0.1"));
        CString address;
        ASSERT_TRUE(probe.GetSockName(address, port));
    }
    Recorder client;
    ASSERT_TRUE(client.Create());
    if (!client.Connect(L"127.0.0.1", port)) {
        ASSERT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    }
    ASSERT_TRUE(guitest::PumpUntil([&] { return Count(client, "connect") == 1; }));
    EXPECT_EQ(client.errors[0], WSAECONNREFUSED);
    EXPECT_EQ(Count(client, "close"), 0);
    // A name that cannot be resolved fails in the call itself, with no pumping; the .invalid
    // domain is reserved for names that do not exist.
    EXPECT_FALSE(client.Connect(L"no-such-host.invalid", 80));
}

TEST(AsyncSocket, NotificationsStopWhenTheObjectGoes)
{
    Recorder listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, CAsyncSocket::kAllEvents, L"127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    CString address;
    UINT port = 0;
    ASSERT_TRUE(listener.GetSockName(address, port));
    auto client = std::make_unique<Recorder>();
    ASSERT_TRUE(client->Create());
    client->Connect(L"127.0.0.1", port);
    // Destroyed before its connect notification is dispatched: the message finds no object.
    client.reset();
    // Pumping for a second client gives anything still queued for the destroyed one a chance to be
    // dispatched.
    Recorder other;
    ASSERT_TRUE(other.Create());
    other.Connect(L"127.0.0.1", port);
    EXPECT_TRUE(guitest::PumpUntil([&] { return Count(other, "connect") == 1; }));
}
