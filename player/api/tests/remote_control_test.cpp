// Remote-control clients against a loopback TCP server that sends its lines split across
// writes and merged into one write; the commands arrive at a window of the test thread.
#include "api/remote_control.h"

#include "gui/message_loop.h"
#include "gui/window.h"
#include "win/time.h"

#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Runs during static initialisation, ahead of the test bodies that create windows. The overwrite
// flag 0 keeps a display the environment has already chosen.
const bool g_headless = [] {
    setenv("ORV_GUI_DISPLAY", "headless", 0);
    return true;
}();

// The window procedure finds its vector through GWLP_USERDATA. That slot is still null while
// CreateWindowExW runs, so a command arriving then is swallowed and not recorded. The cast keeps
// the low 16 bits of wParam, where WM_COMMAND carries the identifier.
LRESULT CALLBACK RecordCommands(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        auto* seen = reinterpret_cast<std::vector<WORD>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (seen)
            seen->push_back(static_cast<WORD>(wParam));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A message-only window that records the WM_COMMAND identifiers it receives.
class CommandWindow {
public:
    // The window stores the address of commands, so the object has to stay where it was built for
    // as long as the window lives.
    CommandWindow()
    {
        WNDCLASSW wc {};
        wc.lpfnWndProc = RecordCommands;
        wc.lpszClassName = L"RemoteTestCommands";
        RegisterClassW(&wc);
        m_hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&commands));
        m_wnd.Attach(m_hwnd);
    }
    ~CommandWindow()
    {
        // Detached first, so m_wnd has given up the handle before the class that created the
        // window destroys it.
        m_wnd.Detach();
        DestroyWindow(m_hwnd);
    }
    CWnd* Wnd() { return &m_wnd; }
    std::vector<WORD> commands;

private:
    HWND m_hwnd = nullptr;
    CWnd m_wnd;
};

// Accepts one client, writes the chunks with short pauses, and closes when told.
class LineServer {
public:
    // Binding with port 0 lets the system pick a free port, which getsockname then reads back. The
    // socket is listening before the thread starts, so a client may connect as soon as the
    // constructor returns.
    explicit LineServer(std::vector<std::string> chunks) : m_chunks(std::move(chunks))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&where), sizeof(where));
        socklen_t size = sizeof(where);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&where), &size);
        port = ntohs(where.sin_port);
        listen(m_listener, 1);
        m_thread = std::thread([this] {
            const int peer = accept(m_listener, nullptr, nullptr);
            for (const auto& chunk : m_chunks) {
                // MSG_NOSIGNAL turns a write to a departed client into an error return instead of
                // a SIGPIPE that would end the test process.
                [[maybe_unused]] auto n = send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                usleep(20000);
            }
            // Holds the connection open after the last chunk, so the client stays connected until
            // the test asks for the close.
            while (!closeNow)
                usleep(2000);
            close(peer);
        });
    }
    ~LineServer()
    {
        // Has to come before the join, because the thread leaves its waiting loop only on this
        // flag.
        closeNow = true;
        m_thread.join();
        close(m_listener);
    }
    UINT port = 0;
    std::atomic<bool> closeNow {false};

private:
    std::vector<std::string> m_chunks;
    int m_listener = -1;
    std::thread m_thread;
};

// The last number of an entry is the repeat divisor: 0 accepts the first press only, while 2
// accepts repeats 0, 2, 4 and so on.
std::vector<RemoteCommand> Commands()
{
    return {
        {100, L"Play", "PLAY", 0},
        {101, L"Volume Up", "", 2},
        {102, L"Stop", "STOP", 0},
        {103, L"Done", "", 0},
    };
}

template <class Client>
void RunAgainstServer(const std::vector<std::string>& chunks, const std::vector<WORD>& expected)
{
    // Window and command list are declared ahead of the client, so they are destroyed after it.
    CommandWindow window;
    const auto commands = Commands();
    Client client(commands);
    client.m_pWnd = window.Wnd();
    LineServer server(chunks);
    ASSERT_TRUE(client.Create());
    client.Connect(L"127.0.0.1", server.port);
    ASSERT_TRUE(guitest::PumpUntil([&] { return client.Status() == 1; }));
    // The last line of every script is the "Done" command (103).
    ASSERT_TRUE(guitest::PumpUntil([&] { return !window.commands.empty() && window.commands.back() == 103; }));
    // Compares the whole sequence once 103 is in, so a lost, extra or reordered command shows up
    // here.
    EXPECT_EQ(window.commands, expected);
    server.closeNow = true;
    EXPECT_TRUE(guitest::PumpUntil([&] { return client.Status() == 0; }));
}

} // namespace

TEST(PlayerRemote, WinLircLinesSplitAndMerged)
{
    // Joined up, the chunks give play at repeat 0 (sends 100), play at 1 (nothing), Volume_Up at 0
    // (101), volume_up at 3 (nothing, 3 is odd), VOLUME_UP at 4 with a CR LF ending (101), the
    // number 102 and finally done.
    RunAgainstServer<CWinLircClient>(
        {"000000037ff07bee 00 pl",
         "ay myremote\n000000037ff07bee 01 play myremote\n0000 00 Volume_Up r\n0000 03 vol",
         "ume_up r\n0000 04 VOLUME_UP r\r\n0000 00 102 r\n", "0000 00 done r\n"},
        {100, 101, 101, 102, 103});
}

TEST(PlayerRemote, UIceLines)
{
    // Play sends 100, the line with a blank name sends nothing, Stop at repeat 1 is dropped by its
    // divisor 0, and stop at repeat 0 sends 102.
    RunAgainstServer<CUIceClient>({"Play|00\n   |00\nSto", "p|01\nstop|00\n", "Done|00\n"}, {100, 102, 103});
}

TEST(PlayerRemote, MatchingRules)
{
    CommandWindow window;
    const auto commands = Commands();
    CWinLircClient client(commands);
    client.m_pWnd = window.Wnd();
    struct Case {
        const char* button;
        int repeat;
        std::vector<WORD> sent;
    };
    const Case cases[] = {
        {"play", 0, {100}},        // button name, any case
        {"play", 1, {}},           // divisor 0: first press only
        {"  Volume Up ", 0, {101}}, // trimmed, inner spaces as underscores
        {"volume_up", 6, {101}},   // divisor 2 divides 6
        {"volume_up", 5, {}},
        {"101", 2, {101}},         // the command identifier in decimal
        {"0101", 2, {101}},
        {"   ", 0, {}},            // spaces only
        {"", 0, {}},
        {"unknown", 0, {}},
    };
    for (const auto& c : cases) {
        window.commands.clear();
        // Called directly, with no server or connection. The result is checked without pumping
        // messages, so a command has to reach the window before the call returns.
        client.MatchRemoteButton(c.button, c.repeat);
        EXPECT_EQ(window.commands, c.sent) << "'" << c.button << "' " << c.repeat;
    }
    // Without a window nothing is sent.
    client.m_pWnd = nullptr;
    window.commands.clear();
    // The same button and repeat sent 100 in the table above, so the missing window is the only
    // difference.
    client.MatchRemoteButton("play", 0);
    EXPECT_TRUE(window.commands.empty());
}
