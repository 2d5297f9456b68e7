// The client's view of "manifest.xml": reloaded on every use, statuses refreshed against the
// installed builds, written back when they change, and "uv"/"udu" published per product.
#pragma once

#include "orvid/installed_products.h"
#include "orvid/update_manifest.h"

#include "win/types.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvID {

inline constexpr wchar_t kRepositoryMutexName[] = L"hr2_update_repos_file_access";
// The longest wait for the file mutex; on time-out nothing is read or written.
inline constexpr DWORD kRepositoryMutexWaitMs = 10000;

class UpdateRepository {
public:
    class FileLock {
    public:
        explicit FileLock(HANDLE mutex);
        ~FileLock();
        FileLock(FileLock&& other) noexcept : m_mutex(other.m_mutex), m_held(other.m_held) { other.m_held = false; }
        bool Held() const { return m_held; }

    private:
        HANDLE m_mutex;
        bool m_held = false;
    };

    UpdateRepository(const UpdateFolder& folder, InstalledProducts& products);
    virtual ~UpdateRepository();
    UpdateRepository(const UpdateRepository&) = delete;
    UpdateRepository& operator=(const UpdateRepository&) = delete;

    // False also when the file lock could not be had (then LockTimedOut()).
    bool FindByProduct(const std::wstring& productId, UpdateRecord& out);
    bool LockTimedOut() const { return m_lockTimedOut; }
    void ReplaceRecord(const UpdateRecord& record);
    FileLock LockFile();
    // Only under a held FileLock.
    bool Load();
    bool ReplaceById(const UpdateRecord& record);
    bool Save();
    bool RefreshStatuses();
    void PublishPendingVersion(const std::vector<UpdateRecord>& records);
    std::vector<UpdateRecord> Records();

private:
    std::mutex m_listLock;
    std::vector<UpdateRecord> m_records;
    const UpdateFolder& m_folder;
    InstalledProducts& m_products;
    std::unique_ptr<IUpdateSerializer> m_serializer;
    HANDLE m_mutex = nullptr;
    bool m_lockTimedOut = false;
};

// Per-product Herald values (HKCU "<product path>\Herald2").
bool ReadBannerManifest(const std::wstring& productPath, std::wstring* manifest);
bool WritePendingUpdate(const std::wstring& productPath, const std::wstring& version, const std::wstring& url);
bool ReadPendingUpdate(const std::wstring& productPath, std::wstring* version, std::wstring* url);
bool ReadMessageState(const std::wstring& productPath, uint32_t* count, std::wstring* time);
bool WriteNotificationAllowed(const std::wstring& productPath, bool allowed);

} // namespace orvID
