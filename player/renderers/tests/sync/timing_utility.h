// An in-process stand-in of the display-timing utility: a hidden window of class
// "TPShidden" that answers the get-timing message with a fixed text and records every
// timing it is sent. Made on the thread that should answer.
#pragma once

#include "sync/sync_controller.h"

#include "gui/window.h"
#include "win/atom.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace synctest {

// Use one at a time: the window procedure finds its object through the single pointer in
// Current().
class TimingUtility {
public:
    explicit TimingUtility(std::wstring timing) : m_timing(std::move(timing))
    {
        // A window class name can be registered only once per process, while tests may create
        // several of these objects in turn.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = renderers::sync::kTimingWindowClass;
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        // Set before the window is created, since CreateWindowExW already calls Proc.
        Current() = this;
        m_window = CreateWindowExW(0, renderers::sync::kTimingWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                   nullptr, nullptr);
    }
    ~TimingUtility()
    {
        if (m_window)
            DestroyWindow(m_window);
        Current() = nullptr;
    }
    TimingUtility(const TimingUtility&) = delete;
    TimingUtility& operator=(const TimingUtility&) = delete;

    HWND Window() const { return m_window; }
    // Returns a copy taken under the lock, so the caller can read it while the window's thread
    // records more.
    std::vector<std::wstring> Sent()
    {
        std::lock_guard guard(m_lock);
        return m_sent;
    }
    void SetTiming(std::wstring timing)
    {
        std::lock_guard guard(m_lock);
        m_timing = std::move(timing);
    }
    // Runs on the thread that handles the window's messages, after the timing has been recorded.
    std::function<void(const std::wstring&)> onSent;

private:
    static TimingUtility*& Current()
    {
        static TimingUtility* current = nullptr;
        return current;
    }
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        TimingUtility* self = Current();
        if (self && message == renderers::sync::kGetTimingMessage) {
            std::lock_guard guard(self->m_lock);
            // A message result is just a number, so the text travels as a global atom whose name
            // the asker looks up.
            return GlobalAddAtomW(self->m_timing.c_str());
        }
        if (self && message == renderers::sync::kSetTimingMessage) {
            // Global atom names have at most 255 characters, so 256 leaves room for the
            // terminator.
            wchar_t text[256] = {};
            const UINT n = GlobalGetAtomNameW(static_cast<ATOM>(lParam), text, 256);
            const std::wstring timing(text, n);
            {
                // The lock ends with this block, so onSent may itself call Sent or SetTiming
                // without deadlocking.
                std::lock_guard guard(self->m_lock);
                self->m_sent.push_back(timing);
            }
            if (self->onSent)
                self->onSent(timing);
            return 1;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    std::wstring m_timing;
    HWND m_window = nullptr;
    // Guards m_timing and m_sent, which the test and the window's thread may use at the same time.
    std::mutex m_lock;
    std::vector<std::wstring> m_sent;
};

} // namespace synctest
