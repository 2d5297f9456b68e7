// Small shared routines of the account client: folders, text, version, dashed dates and a
// named event holder.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <string>

namespace orvID {

// Seconds since 1970-01-01 UTC; -1 stands for no time.
using LocalTime = int64_t;
constexpr LocalTime kNoTime = -1;

// The folder of the host program (the program folder, honouring ORV_PROGRAM_DIR), without a
// trailing separator; empty on failure.
std::wstring GetHostProgramFolder();
// The text before the last "/" or "\"; empty when there is none.
std::wstring FolderOfPath(const std::wstring& path);

// Converts from the locale's multibyte text; the result lives in a buffer of the calling
// thread (1024 characters) and is empty when the text does not fit or does not convert.
const wchar_t* NarrowToWide(const char* text);

// "<system>:<major>:<minor>:<bits>:0" from the platform's version information.
bool GetOsVersionString(std::wstring& out);

// Today, 00:00:00 local time.
bool GetLocalMidnightToday(LocalTime& out);
// "Y-M-D" (three pieces) and "Y-M-D-h-m-s" (six pieces), local time; empty pieces are skipped.
bool ParseDashedDate(const std::wstring& text, LocalTime& out);
bool ParseDashedDateTime(const std::wstring& text, LocalTime& out);
// "Y-M-D-h-m-s" of a time, local, without leading zeros.
std::wstring FormatDashedDateTime(LocalTime time);

// A manual-reset named event that starts signalled.
class NamedEvent {
public:
    enum State { kCreated = 0, kExisted = 1, kFailed = 2 };
    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    State Create(const std::wstring& name);
    bool Set();
    bool Reset();
    // 0 signalled, 1 time-out (10 s), 2 failure or no event.
    int Wait();
    void Close();
    State CreationState() const { return m_state; }

private:
    HANDLE m_handle = nullptr;
    State m_state = kFailed;
};

} // namespace orvID
