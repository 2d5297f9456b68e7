// The product's registration with the Herald agent and the agent's maintenance runs.
#pragma once

#include "orvid/reg_storage.h"

#include <string>

namespace orvID {

inline constexpr wchar_t kHeraldInstancesKey[] = L"Software\\ORV Systems\\orvIDHerald2\\20\\Instances";
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring ProductsKeyOf(const std::wstring& productId);
std::wstring InstancesKeyOf(const std::wstring& productId);

struct RegistrationRecord {
    std::wstring registryPath;
    std::wstring agentPath;
    std::wstring productName;
    std::wstring productId;
    bool consoleOnly = false;
    bool controlsNotifications = false;
    bool controlsUpdates = false;
};

// Keys that one run creates, so that a failed run can take them away again.
class CreatedKeys {
public:
    // Call before the key is first written: remembers it when it does not exist yet.
    void Note(HKEY root, const std::wstring& path);
    // Deletes the remembered keys, last first.
    void Undo();

private:
    struct Entry {
        HKEY root;
        std::wstring path;
    };
    std::vector<Entry> m_created;
};

// 0, 1 (an input is empty, or the agent path is no absolute executable) or 2 (a write
// failed: the keys this run created are removed).
int RegisterProduct(const RegistrationRecord& record);
int RegisterProduct(const RegistrationRecord& record, Storage& storage, CreatedKeys& created);
// Rewrites the two controls flags and "exe"; 0, 1 (as above) or 2.
int RefreshProductRegistration(const RegistrationRecord& record);
void UnregisterProduct(const std::wstring& productId);

// The path in double quotes, unless it already stands in them.
std::wstring QuotePath(const std::wstring& path);
// True for an absolute path (in double quotes or not) to an executable file.
bool IsExecutablePath(const std::wstring& path);
// Runs the agent hidden with the parameters and waits for it at most 5 s: 0 (also when it
// still runs), 1 for an empty path, 6 when it is no absolute executable or did not start.
int RunHeraldAgent(const std::wstring& agentPath, const std::wstring& parameters);

} // namespace orvID
