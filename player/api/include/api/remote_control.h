// Remote-control clients: a socket to a WinLIRC or uICE server whose button lines become
// WM_COMMAND messages to a window, looked up in a command list. The settings hold one of
// each with an empty list and no window, so they act only when a host sets them up.
// Received bytes are buffered and handed on line by line (a line may arrive in pieces, or
// several in one read).
#pragma once

#include "mfc/async_socket.h"
#include "mfc/sync.h"
#include "mfc/wnd.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

struct RemoteCommand {
    WORD cmd = 0;         // sent as the WM_COMMAND identifier
    std::wstring name;    // display name
    std::string button;   // the remote's button name
    int divisor = 0;      // 0: only a first press (repeat 0) matches
};

class CRemoteCtrlClient : public CAsyncSocket {
public:
    explicit CRemoteCtrlClient(const std::vector<RemoteCommand>& commands) : m_commands(commands) {}

    // Protocol handler for one line (without its line end).
    virtual void HandleRemoteLine(const std::string& line) = 0;
    // Sends the first matching command's WM_COMMAND to the window.
    void MatchRemoteButton(std::string button, int repeat);

    int Status();

    CCriticalSection m_lock;
    CWnd* m_pWnd = nullptr;
    int m_nStatus = 0; // 0 not connected, 1 connected
    std::wstring m_addr;

protected:
    void OnConnect(int errorCode) override;
    void OnClose(int errorCode) override;
    void OnReceive(int errorCode) override;

private:
    const std::vector<RemoteCommand>& m_commands;
    std::string m_pending; // bytes of an unfinished line
};

// "keycode repeat button remote", repeat in hexadecimal.
class CWinLircClient : public CRemoteCtrlClient {
public:
    using CRemoteCtrlClient::CRemoteCtrlClient;
    void HandleRemoteLine(const std::string& line) override;
};

// "button|repeat", repeat in hexadecimal.
class CUIceClient : public CRemoteCtrlClient {
public:
    using CRemoteCtrlClient::CRemoteCtrlClient;
    void HandleRemoteLine(const std::string& line) override;
};

#pragma GCC visibility pop
