// The event log onto syslog.
// Keeps: RegisterEventSourceW gives a handle named after the source, which becomes the syslog
// identity of every report; ReportEventW maps EVENTLOG_ERROR_TYPE to LOG_ERR,
// EVENTLOG_WARNING_TYPE to LOG_WARNING, EVENTLOG_INFORMATION_TYPE (and success) to LOG_INFO,
// the audit types to LOG_NOTICE, and logs the event id and the strings joined with "; ".
// For tests, ORV_EVENT_LOG_FILE names a file that also receives one line per report:
// "<source> <ERROR|WARNING|INFORMATION|SUCCESS|AUDIT_SUCCESS|AUDIT_FAILURE> <event id>: <strings>"
// (line breaks in the strings become spaces), appended atomically so that several processes
// may share it.
// Leaves out: remote servers (a server name fails with ERROR_NOT_SUPPORTED), message files
// and categories (the category is ignored), raw data, SIDs, reading the log back.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

using PSID = void*;

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName);
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData);
BOOL DeregisterEventSource(HANDLE eventLog);

#pragma GCC visibility pop
