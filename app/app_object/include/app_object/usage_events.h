// Usage events: handed to the outside analytics library "StatPoster.dll", loaded from the
// program folder only (never by the library search order, which could run a planted copy).
// The library is loaded at the first event and kept for the process; when it cannot be loaded
// the event is dropped and a later event tries again. GUI thread only.
#pragma once

#include "mfc/cstring.h"

#include <utility>
#include <vector>

using UsageEventPairs = std::vector<std::pair<CStringA, CStringA>>;

inline constexpr int kUsageToGoogleAnalytics = 0x01;
inline constexpr int kUsageToIronSource = 0x10;

// One library binding; the program uses the process-wide one below, tests their own.
class UsageEventSender {
public:
    // `programFolder`: the folder "StatPoster.dll" is loaded from (no trailing separator).
    explicit UsageEventSender(CString programFolder) : m_folder(std::move(programFolder)) {}
    ~UsageEventSender() = default; // the module stays loaded for the process
    UsageEventSender(const UsageEventSender&) = delete;
    UsageEventSender& operator=(const UsageEventSender&) = delete;

    // False when the library cannot be loaded or there are more than 20 pairs (nothing is
    // sent then); otherwise true AND the answers of the entry points the flags chose and the
    // library has.
    bool Send(LPCWSTR name, LPCWSTR category, const UsageEventPairs& pairs, int flags);

private:
    CString m_folder;
    HMODULE m_module = nullptr;
};

// Through the process-wide binding to the program folder's library. The product identifier
// comes from the account client.
bool SendUsageEvent(LPCWSTR name, LPCWSTR category, const UsageEventPairs& pairs, int flags);
