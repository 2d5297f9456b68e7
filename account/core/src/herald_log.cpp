// The diagnostic log: queue, flush thread, timer window, file under the named mutex.
#include "orvid/herald_log.h"

#include "orvid/reg_storage.h"

#include "com/task_mem.h"
#include "gui/styles.h"
#include "gui/window.h"
#include "gui/message_loop.h"
#include "win/handle.h"
#include "win/known_folders.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/thread.h"
#include "win/time.h"
#include "win/wait.h"

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace orvID {

namespace {

// Collects diagnostic messages in memory and appends them to a file shared between processes.
// WriteHeraldLog queues a message if the registry switch is on; the first one creates the
// process-wide logger. A background thread, a window timer and FlushHeraldLog each call
// Log::Flush, which opens the output, writes the queue and closes it again. The file is held only
// for that time, under a named mutex, so several processes can take turns. Messages stay queued
// when the output cannot be opened.
constexpr wchar_t kSwitchKey[] = L"SOFTWARE\\ORV Systems\\orvIDHerald2\\20";
constexpr DWORD kMutexWaitMs = 5000;
constexpr DWORD kFlushPeriodMs = 3600;
constexpr UINT_PTR kTimerId = 0x5A6A7A8A;
constexpr wchar_t kWindowClass[] = L"HR2TimerWindowClass";

bool SwitchOn(HKEY root)
{
    uint32_t value = 0;
    // Only the value 1 switches the log on; a missing or unreadable value leaves it off.
    return RegStorage().ReadDword(root, kSwitchKey, L"EnableLog", value, KEY_READ) && value == 1;
}

std::wstring ExecutablePath()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink does not terminate the text, so its length is what counts. A path over 520 bytes is
    // given up and the log lines carry an empty name.
    if (n <= 0 || n > 520)
        return {};
    return win::FromUtf8(std::string(buffer, static_cast<size_t>(n)));
}

// The process-wide logger with its flush thread; flushed once more when the library unloads.
class ProcessLog {
public:
    static ProcessLog* Get(bool create)
    {
        // The lock is declared before the instance and so outlives it, as statics are destroyed in
        // reverse order.
        static std::mutex lock;
        static std::unique_ptr<ProcessLog> instance;
        std::lock_guard guard(lock);
        if (!instance && create)
            instance.reset(new ProcessLog());
        return instance.get();
    }
    ~ProcessLog()
    {
        {
            // Stop and join the thread before the last flush: the members it uses must not go away
            // under it.
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        m_log.Flush();
    }
    Log& TheLog() { return m_log; }

private:
    ProcessLog()
        : m_log(std::make_shared<FileLogOutput>(L"HR2.log", L"HR2LogMutex"),
                std::make_shared<DefaultLogLineFormatter>())
    {
        // Started in the body, when all members it touches exist.
        m_thread = std::thread([this] {
            std::unique_lock guard(m_lock);
            while (!m_stop) {
                m_wake.wait_for(guard, std::chrono::milliseconds(kFlushPeriodMs));
                if (m_stop)
                    break;
                // The flush may wait for the mutex and the disk, so it runs without `m_lock`. A
                // stop requested meanwhile has its notification missed, but the loop condition
                // sees `m_stop` once the lock is taken again.
                guard.unlock();
                m_log.Flush();
                guard.lock();
            }
        });
        StartTimerWindow();
    }

    static LRESULT CALLBACK TimerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_TIMER) {
            if (wParam == kTimerId)
                if (ProcessLog* log = Get(false))
                    log->m_log.Flush();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // On the first writer's thread: flushes while that thread dispatches messages.
    void StartTimerWindow()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = TimerProc;
        wc.lpszClassName = kWindowClass;
        static const bool registered = RegisterClassW(&wc) != 0;
        if (!registered)
            return;
        HWND window = CreateWindowExW(0, kWindowClass, L"HR2TimerWindow", 0, 1, 1, 10, 10, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
        if (window)
            SetTimer(window, kTimerId, kFlushPeriodMs, nullptr);
    }

    Log m_log;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

// Either root is enough. WriteHeraldLog asks on each message, so a changed switch takes effect
// without a restart.
bool IsHeraldLogEnabled() { return SwitchOn(HKEY_LOCAL_MACHINE) || SwitchOn(HKEY_CURRENT_USER); }

void WriteHeraldLog(const std::wstring& message)
{
    if (!IsHeraldLogEnabled())
        return;
    if (ProcessLog* log = ProcessLog::Get(true))
        log->TheLog().Enqueue(message);
}

void FlushHeraldLog()
{
    if (ProcessLog* log = ProcessLog::Get(false))
        log->TheLog().Flush();
}

// The parts are remainders of one millisecond count: 7384005 gives 2 hours, leaves 184005 for 3
// minutes, then 4005 for 4 seconds and 5 ms, so "2h-3m-4s-5ms".
std::wstring FormatElapsedTicks(uint32_t t)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%uh-%um-%us-%ums", t / 3600000u, (t % 3600000u) / 60000u, (t % 60000u) / 1000u,
                  t % 1000u);
    return text;
}

// A name with a separator is taken as a path, any other goes into the user's local data folder. If
// that folder is not found the path stays empty and each Open fails.
FileLogOutput::FileLogOutput(const std::wstring& fileName, const std::wstring& mutexName)
{
    if (fileName.find_first_of(L"/\\") != std::wstring::npos) {
        std::wstring path = fileName;
        for (wchar_t& c : path)
            if (c == L'\\')
                c = L'/';
        m_path = win::ToUtf8(path);
    } else {
        PWSTR base = nullptr;
        // Without the user's own folder there is no log (never one in a shared folder).
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &base)) && base)
            m_path = win::ToUtf8(base) + "/" + win::ToUtf8(fileName);
        CoTaskMemFree(base);
    }
    if (!mutexName.empty())
        m_mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
}

FileLogOutput::~FileLogOutput()
{
    Close();
    if (m_mutex)
        CloseHandle(m_mutex);
}

bool FileLogOutput::Open()
{
    if (m_mutex) {
        DWORD rc = WaitForSingleObject(m_mutex, kMutexWaitMs);
        // An abandoned mutex, whose owner ended without releasing it, is ours as well and must be
        // released like any other.
        if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED)
            return false;
        m_owned = true;
    }
    // A link planted where the log goes would have us append to its target.
    m_fd = m_path.empty() ? -1 : ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0) {
        // Close gives the mutex back; without this, a file that cannot be opened would shut out
        // the other processes.
        Close();
        return false;
    }
    return true;
}

void FileLogOutput::Write(const std::wstring& line)
{
    if (m_fd < 0)
        return;
    std::string bytes = win::ToUtf8(line) + "\r\n";
    size_t done = 0;
    // write may take only part of the bytes, so the rest is offered again until all are out or it
    // fails.
    while (done < bytes.size()) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

void FileLogOutput::Close()
{
    // The file is closed before the mutex is released, so the next owner starts only when we are
    // done. A mutex belongs to a thread, so Open and Close must be called on the same one, as
    // Flush does.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_owned)
        ReleaseMutex(m_mutex);
    m_owned = false;
}

std::wstring DefaultLogLineFormatter::Format(const std::wstring& time, const std::wstring& exe, uint32_t pid,
                                             uint32_t tid, const std::wstring& message)
{
    return L"[systime:" + time + L" - exe:" + exe + L" - pid:" + std::to_wstring(pid) + L" - tid:" +
           std::to_wstring(tid) + L"]: " + message;
}

Log::Log(std::shared_ptr<LogOutput> output, std::shared_ptr<LogLineFormatter> formatter)
    : m_output(std::move(output)), m_formatter(std::move(formatter)), m_pid(static_cast<uint32_t>(getpid())),
      m_exe(ExecutablePath())
{
}

std::wstring EscapeLogText(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'\r': out += L"\\r"; break;
        case L'\n': out += L"\\n"; break;
        case L'\t': out += L"\\t"; break;
        default:
            // Covers the other control characters and the two Unicode line separators, which some
            // viewers also break lines at. Code 27 becomes "\x1b", and 0x2028 becomes "\x2028".
            if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
                wchar_t escape[16];
                std::swprintf(escape, 16, L"\\x%02x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out;
}

void Log::Enqueue(const std::wstring& message)
{
    // The tick count and thread id are taken here, as the flush may run much later and on another
    // thread.
    std::lock_guard guard(m_lock);
    // Messages carry values from manifests and answers: each stays on its one line.
    m_queue.push_back({GetTickCount(), GetCurrentThreadId(), EscapeLogText(message)});
}

// True when nothing is left waiting. The lock is held throughout, so no message can slip in
// between the writing and the clearing and be lost; writers wait in the meantime.
bool Log::Flush()
{
    std::lock_guard guard(m_lock);
    if (!m_output)
        return m_queue.empty();
    if (!m_output->Open())
        return m_queue.empty(); // kept for the next flush
    for (const Entry& entry : m_queue)
        m_output->Write(m_formatter->Format(FormatElapsedTicks(entry.tick), m_exe, m_pid, entry.tid, entry.message));
    m_output->Close();
    m_queue.clear();
    return true;
}

} // namespace orvID
