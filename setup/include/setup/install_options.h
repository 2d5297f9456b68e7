// The setup tool's command line: one command word and its options, all exact and case-sensitive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvID {

struct InstallOptions {
    std::wstring productName;  // "/app"
    std::wstring registryPath; // "/reg", relative to HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER alike
    std::wstring productId;    // "/pid"
    std::wstring language;     // "/lng"
    uint32_t buildNumber = 0;  // "/bld"
    bool buildNumberGiven = false;
    std::wstring distribution; // "/dist"
    std::wstring folder;       // "/dir"
    std::wstring agentPath;    // "/hr2"
    bool consoleOnly = false;          // "/conly"
    bool controlsNotifications = false; // "/notif"
    bool controlsUpdates = false;       // "/upd_yes"
};

// Exit codes of the tool.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitBadCommandLine = 1;
inline constexpr int kExitRegistryFailed = 2;
inline constexpr int kExitNoCommand = 5;
inline constexpr int kExitAgentNotStarted = 6;
inline constexpr int kExitNoSourceKey = 7;

// `arguments` are the process's own, the program name first; they are never re-joined.
// Fills `options` and `command`; 0, 1 (bad argument or value) or 5 (no command word).
int ParseCommandLine(const std::vector<std::wstring>& arguments, InstallOptions& options, std::wstring& command);
// One option at arguments[index]; a value option moves `index` onto its value.
bool ParseOption(const std::vector<std::wstring>& arguments, size_t& index, InstallOptions& options);

// A registry path relative to a root: non-empty, no empty component.
bool IsValidRegistryPath(const std::wstring& path);

} // namespace orvID
