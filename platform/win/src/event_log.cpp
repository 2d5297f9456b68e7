// Event sources writing to syslog (and to a test file when asked).
#include "win/event_log.h"

#include "win/error.h"
#include "win/handle.h"
#include "win/text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace {

// Lets callers register a named event source and report events under that name to syslog. A handle
// keeps the UTF-8 source name, and each report looks it up, joins the caller's strings into one
// message and sends it with a priority derived from the event type. The same event is also
// appended as a single line to a file when an environment variable names one. A process-wide lock
// covers the syslog part, while the file write happens after it is released.
class EventSource : public win::KernelObject {
public:
    explicit EventSource(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// openlog's identity is process-wide: one report at a time.
std::mutex g_syslogLock;

// Audit successes and failures both map to LOG_NOTICE, so the type name in the message text is
// what tells them apart. Unlisted types fall back to LOG_INFO.
int Priority(WORD type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    case EVENTLOG_AUDIT_SUCCESS:
    case EVENTLOG_AUDIT_FAILURE: return LOG_NOTICE;
    default: return LOG_INFO;
    }
}

const char* TypeName(WORD type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return "ERROR";
    case EVENTLOG_WARNING_TYPE: return "WARNING";
    case EVENTLOG_INFORMATION_TYPE: return "INFORMATION";
    case EVENTLOG_AUDIT_SUCCESS: return "AUDIT_SUCCESS";
    case EVENTLOG_AUDIT_FAILURE: return "AUDIT_FAILURE";
    default: return "SUCCESS";
    }
}

// Does nothing when the variable is unset or empty, and failures are dropped without touching the
// report's result. The variable is read on each call, so no setup is needed.
void AppendToTestFile(const std::string& line)
{
    const char* path = std::getenv("ORV_EVENT_LOG_FILE");
    if (!path || !*path)
        return;
    // O_APPEND moves to the end of the file as part of each write, so writers do not overwrite
    // each other's lines.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line.data(), line.size()); // one write: whole lines, even across processes
    (void)ignored;
    close(fd);
}

} // namespace

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName)
{
    // Only the local log is supported; a null or empty server name means this machine.
    if (serverName && *serverName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!sourceName || !*sourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win::InsertHandle(std::make_shared<EventSource>(win::ToUtf8(sourceName)));
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD /*category*/, DWORD eventId, PSID /*userSid*/, WORD numStrings,
                  DWORD /*dataSize*/, LPCWSTR* strings, LPVOID /*rawData*/)
{
    auto source = win::LookupHandleAs<EventSource>(eventLog);
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null array is accepted only when the count is zero, since the loop below indexes it.
    if (numStrings && !strings) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string message;
    for (WORD i = 0; i < numStrings; ++i) {
        if (i)
            message += "; ";
        // A null entry counts as empty but keeps its separator: "a", null, "b" gives "a; ; b".
        message += strings[i] ? win::ToUtf8(strings[i]) : std::string();
    }
    {
        std::lock_guard guard(g_syslogLock);
        // openlog may keep the pointer instead of copying the name. The local shared pointer keeps
        // the string alive until closelog.
        openlog(source->Name().c_str(), LOG_PID, LOG_USER);
        // The message is passed as an argument to "%s", so percent signs in it are not read as
        // format directives.
        syslog(Priority(type), "%s %u: %s", TypeName(type), static_cast<unsigned>(eventId), message.c_str());
        closelog();
    }
    // Line breaks become spaces in the file copy only, so one event stays one line; syslog has
    // already received the original text.
    std::string flat = message;
    for (char& c : flat) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    AppendToTestFile(source->Name() + " " + TypeName(type) + " " + std::to_string(eventId) + ": " + flat + "\n");
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE eventLog)
{
    // The type is checked first, so a handle to some other kind of object is rejected without
    // being removed.
    if (!win::LookupHandleAs<EventSource>(eventLog) || !win::RemoveHandle(eventLog)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
