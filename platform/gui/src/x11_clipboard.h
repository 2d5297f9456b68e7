// The CLIPBOARD selection for the X11 back end: text that our edits copy is offered to other
// X clients (UTF-8, and Latin-1 for old ones), and text another client owns is fetched for a
// paste. Lives on the X event thread, except Fetch's waiting, which other threads do.
// Leaves out: incremental (INCR) transfers, so a paste of more than the server's largest
// property from another client fails and pastes nothing.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace gui {

class X11Clipboard {
public:
    explicit X11Clipboard(::Display* x);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // X thread: takes the selection with this text.
    void Own(const std::string& utf8);
    // X thread: asks the owner for its text; the answer comes as a SelectionNotify.
    void Request();
    // Any thread: whether our process owns the selection now (its text is the local one).
    bool Owned() const { return m_owned; }
    // Any thread but the X thread: waits for the answer to the last Request.
    std::optional<std::string> WaitForAnswer(int timeoutMs);
    void BeginWait();

    // X thread: events of the selection; false when the event is not about it.
    bool HandleSelectionRequest(const XSelectionRequestEvent& e);
    bool HandleSelectionClear(const XSelectionClearEvent& e);
    bool HandleSelectionNotify(const XSelectionEvent& e);

private:
    void Answer(const std::optional<std::string>& text);

    ::Display* m_x;
    ::Window m_window = 0;
    Atom m_clipboard, m_targets, m_utf8, m_text, m_plain, m_incr, m_property;
    std::string m_text8; // what we offer, X thread only
    std::atomic<bool> m_owned{false};

    std::mutex m_lock;
    std::condition_variable m_answered;
    bool m_waiting = false;
    bool m_hasAnswer = false;
    std::optional<std::string> m_answer;
};

} // namespace gui
