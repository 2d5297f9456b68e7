// The diagnostic log "HR2.log" (UTF-8) in the local application data. Off unless "EnableLog"
// is 1 under HKLM or HKCU "SOFTWARE\ORV Systems\orvIDHerald2\20". Writers only queue lines;
// a library thread writes them every 3,600 ms and once more when the library unloads, and a
// message-only timer window on the first writer's thread flushes too while that thread
// pumps messages. The file is shared between processes under the mutex "HR2LogMutex",
// waited for at most 5 s; lines that could not be written stay for the next flush.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvID {

bool IsHeraldLogEnabled();
void WriteHeraldLog(const std::wstring& message);
// Writes what the process-wide logger holds now (tests; the unload does it too).
void FlushHeraldLog();

// The text with its control characters written out (CR as \r, LF as \n, tab as \t, any
// other as \xNN), so that a value from outside cannot start a line of its own.
std::wstring EscapeLogText(const std::wstring& text);

// "%dh-%dm-%ds-%dms" of milliseconds since the system started.
std::wstring FormatElapsedTicks(uint32_t tick);

class LogOutput {
public:
    virtual ~LogOutput() = default;
    virtual bool Open() = 0;
    virtual void Write(const std::wstring& line) = 0;
    virtual void Close() = 0;
};

class FileLogOutput final : public LogOutput {
public:
    // A name without a folder goes to the local application data folder.
    FileLogOutput(const std::wstring& fileName, const std::wstring& mutexName);
    ~FileLogOutput() override;
    bool Open() override;
    void Write(const std::wstring& line) override;
    void Close() override;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    HANDLE m_mutex = nullptr;
    bool m_owned = false;
    int m_fd = -1;
};

class LogLineFormatter {
public:
    virtual ~LogLineFormatter() = default;
    virtual std::wstring Format(const std::wstring& time, const std::wstring& exe, uint32_t pid, uint32_t tid,
                                const std::wstring& message) = 0;
};

class DefaultLogLineFormatter final : public LogLineFormatter {
public:
    std::wstring Format(const std::wstring& time, const std::wstring& exe, uint32_t pid, uint32_t tid,
                        const std::wstring& message) override;
};

class Log {
public:
    Log(std::shared_ptr<LogOutput> output, std::shared_ptr<LogLineFormatter> formatter);
    void Enqueue(const std::wstring& message);
    // True when the queue is empty afterwards (written, or nothing to write).
    bool Flush();

private:
    struct Entry {
        uint32_t tick;
        uint32_t tid;
        std::wstring message;
    };
    std::shared_ptr<LogOutput> m_output;
    std::shared_ptr<LogLineFormatter> m_formatter;
    uint32_t m_pid;
    std::wstring m_exe;
    std::mutex m_lock;
    std::vector<Entry> m_queue;
};

} // namespace orvID
