// One running instance across processes.
//
// The first instance owns a channel of named kernel objects: a small mapping holding its
// process id, a request event and a reply event. Its listener thread only posts the request to
// a window of the GUI thread, which brings the main window to the front and signals the reply
// when the window shows the product title. A later instance trusts the owner only when the
// owner's process runs the same program, asks, and waits a while for the reply.
#pragma once

#include "gui/types.h"
#include "win/types.h"

#include <atomic>
#include <thread>

class InstanceChannel {
public:
    InstanceChannel() = default;
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Owner side: publishes this process and posts `message` (wParam 0, lParam 0) to `window`
    // for each request. False when the objects cannot be made.
    bool Open(HWND window, UINT message);
    // Signals the reply of the request being answered.
    void Reply();
    void Close();
    bool IsOpen() const { return m_mapping != nullptr; }

    enum class Answer {
        Answered,       // the owner brought its window to the front
        NoOwner,        // nobody owns the channel (the first instance has ended)
        NotOurProgram,  // the owner runs another program, or its process is gone
        NoAnswer,       // the owner did not answer in time (still starting)
        NoSnapshot,     // the process list cannot be read
    };
    // Asker side, one pass: asks the owner and waits up to `waitMs` for its reply.
    static Answer Ask(LPCWSTR programFileName, DWORD waitMs);

private:
    void Listen();

    HANDLE m_mapping = nullptr;
    HANDLE m_request = nullptr;
    HANDLE m_reply = nullptr;
    HANDLE m_stop = nullptr;
    HWND m_window = nullptr;
    UINT m_message = 0;
    std::thread m_listener;
};
