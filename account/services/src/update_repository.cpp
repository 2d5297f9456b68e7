// The update repository over "manifest.xml", and the per-product Herald values.
#include "orvid/update_repository.h"

#include "orvid/herald_paths.h"
#include "orvid/reg_storage.h"

#include "win/error.h"
#include "win/handle.h"
#include "win/path.h"
#include "win/sync.h"
#include "win/wait.h"

#include <ctime>
#include <map>

namespace orvID {

// Midnight at the start of the current local day, as seconds since the epoch. Reminders are stored
// and compared as such midnights, so the hour at which a check runs does not matter.
int64_t GetLocalDayStart()
{
    std::time_t now = std::time(nullptr);
    std::tm fields{};
    localtime_r(&now, &fields);
    fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
    // -1 lets mktime work out daylight saving for midnight itself. On a changeover day the flag
    // copied from the current time can be wrong for 00:00 and would shift the result by an hour.
    fields.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&fields));
}

// Compares midnights, so a reminder set at any hour today falls due from the first moment of
// tomorrow. A record whose status is not 2 has no due reminder, whatever the stored time.
bool UpdateRecord::IsReminderDue() const { return status == 2 && GetLocalDayStart() >= reminder; }

void UpdateRecord::SetReminderTomorrow()
{
    // 86,400 s after today's start, then back onto a midnight (a daylight-saving day is not
    // 24 hours long).
    std::time_t today = static_cast<std::time_t>(GetLocalDayStart());
    std::tm fields{};
    localtime_r(&today, &fields);
    // mktime normalises a day past the end of the month, so 32 January becomes 1 February and no
    // month lengths are needed here.
    fields.tm_mday += 1;
    fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
    fields.tm_isdst = -1;
    reminder = static_cast<int64_t>(std::mktime(&fields));
}

// Waits for the mutex for a limited time. With a null mutex or after a timeout the object exists
// but holds nothing, so callers have to ask Held() before they rely on it.
UpdateRepository::FileLock::FileLock(HANDLE mutex) : m_mutex(mutex)
{
    if (!mutex)
        return;
    DWORD rc = WaitForSingleObject(mutex, kRepositoryMutexWaitMs);
    // An abandoned mutex still passes to the waiter: its last owner ended without releasing it.
    // Counting that as held lets the destructor release it again.
    m_held = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
}

UpdateRepository::FileLock::~FileLock()
{
    if (m_held)
        ReleaseMutex(m_mutex);
}

UpdateRepository::UpdateRepository(const UpdateFolder& folder, InstalledProducts& products)
    : m_folder(folder), m_products(products), m_serializer(std::make_unique<XmlUpdateSerializer>())
{
    m_mutex = CreateMutexW(nullptr, FALSE, kRepositoryMutexName);
    // Creating asks for full access, which a mutex made under another account may refuse.
    // SYNCHRONIZE is enough to wait on it. If this fails too, m_mutex stays null and the
    // repository works without the lock between processes.
    if (!m_mutex && GetLastError() == ERROR_ACCESS_DENIED)
        m_mutex = OpenMutexW(SYNCHRONIZE, FALSE, kRepositoryMutexName);
}

UpdateRepository::~UpdateRepository()
{
    if (m_mutex)
        CloseHandle(m_mutex);
}

// The mutex stays held until the returned object leaves the caller's scope, so it has to be kept
// in a named variable.
UpdateRepository::FileLock UpdateRepository::LockFile() { return FileLock(m_mutex); }

// Hands out a copy taken under the lock, so callers can do slow registry or file work on it
// without blocking other threads.
std::vector<UpdateRecord> UpdateRepository::Records()
{
    std::lock_guard guard(m_listLock);
    return m_records;
}

// Rereads the manifest into memory, then brings statuses, content folders and registry values in
// line with it. A missing, empty or unparsable manifest leaves the list in memory as it was, and
// the result is true there too. It may write the file but does not take the file lock;
// FindByProduct() and ReplaceRecord() take it first.
bool UpdateRepository::Load()
{
    std::string bytes;
    if (!m_folder.ReadManifest(bytes) || bytes.empty())
        return true;
    std::vector<UpdateRecord> fresh;
    if (!m_serializer->Read(bytes, fresh))
        return true;
    {
        // The list is swapped only after a complete parse. The block ends the guard before
        // RefreshStatuses(), which takes the same lock itself.
        std::lock_guard guard(m_listLock);
        m_records = std::move(fresh);
    }
    if (RefreshStatuses())
        Save();
    std::vector<UpdateRecord> records = Records();
    // Groups record ids by product, so that each product is cleaned once with its full set of ids.
    // Records P/1, Q/2, P/3 give the order P, Q, and P is passed {1, 3}; cleaning record by record
    // would treat the sibling's content as stale.
    std::map<std::wstring, std::vector<std::wstring>> ids;
    std::vector<std::wstring> order;
    for (const UpdateRecord& r : records) {
        if (!ids.count(r.productId))
            order.push_back(r.productId);
        ids[r.productId].push_back(r.id);
    }
    for (const std::wstring& pid : order)
        m_folder.RemoveStaleContent(pid, ids[pid]);
    // Save() publishes as well, but runs here only after a status change; this call covers an
    // unchanged list.
    PublishPendingVersion(records);
    return true;
}

// The result tells only whether the manifest was written; the registry values are published
// beforehand and do not affect it.
bool UpdateRepository::Save()
{
    std::vector<UpdateRecord> copy = Records();
    PublishPendingVersion(copy);
    std::string bytes;
    m_serializer->Write(copy, bytes);
    return m_folder.WriteManifest(bytes);
}

// Works on a copy so that the product lookups run without the list lock, then copies the statuses
// back. Returns whether a status differed, which tells Load() to save.
bool UpdateRepository::RefreshStatuses()
{
    std::vector<UpdateRecord> copy = Records();
    bool changed = false;
    for (UpdateRecord& r : copy) {
        bool newer = m_products.IsUpdateNewer(r.productId, r.version);
        // A version that is not newer than the installed one resets the status to 0. A newer one
        // lifts 0 to 1 and leaves other values alone, so a 2 stays 2 until the update is
        // installed.
        int32_t status = newer ? (r.status == 0 ? 1 : r.status) : 0;
        changed = changed || status != r.status;
        r.status = status;
    }
    std::lock_guard guard(m_listLock);
    // The list may have been replaced while the lock was free; the size test keeps the index
    // inside both lists.
    if (m_records.size() == copy.size())
        for (size_t i = 0; i < copy.size(); ++i)
            m_records[i].status = copy[i].status;
    return changed;
}

void UpdateRepository::PublishPendingVersion(const std::vector<UpdateRecord>& records)
{
    ProductRegistry registry;
    if (!registry.Load())
        return;
    for (const ProductEntry& product : registry.Entries()) {
        if (!product.complete || product.regPath.empty())
            continue;
        // The strings stay empty when no record names the product, and writing them clears values
        // left from an earlier update. With several records the first in the list wins.
        std::wstring version, url;
        for (const UpdateRecord& r : records)
            if (r.productId == product.id) {
                version = r.version;
                url = r.downloadUrl;
                break;
            }
        WritePendingUpdate(product.regPath, version, url);
    }
}

bool UpdateRepository::FindByProduct(const std::wstring& productId, UpdateRecord& out)
{
    FileLock lock = LockFile();
    // Lets the caller tell a busy file from a product without a record, since both return false.
    // Without a mutex the search goes on unlocked.
    m_lockTimedOut = m_mutex && !lock.Held();
    if (m_lockTimedOut)
        return false;
    Load();
    // Load() returns before its own refresh when the manifest cannot be read, so the list kept in
    // memory is refreshed here.
    RefreshStatuses();
    std::lock_guard guard(m_listLock);
    for (const UpdateRecord& r : m_records)
        if (win::EqualsNoCase(r.productId, productId)) {
            out = r;
            return true;
        }
    return false;
}

bool UpdateRepository::ReplaceById(const UpdateRecord& record)
{
    std::lock_guard guard(m_listLock);
    for (UpdateRecord& r : m_records)
        if (win::EqualsNoCase(r.id, record.id)) {
            r = record;
            return true;
        }
    return false;
}

// Rereading, replacing and saving happen under one file lock, so changes another process has saved
// meanwhile are kept rather than overwritten from an old list. A record whose id is no longer in
// the manifest is not added again.
void UpdateRepository::ReplaceRecord(const UpdateRecord& record)
{
    FileLock lock = LockFile();
    if (m_mutex && !lock.Held())
        return;
    Load();
    if (ReplaceById(record))
        Save();
}

bool ReadBannerManifest(const std::wstring& productPath, std::wstring* manifest)
{
    return manifest && !productPath.empty() &&
           RegStorage().ReadString(HKEY_CURRENT_USER, GetHeraldKeyPath(productPath), L"BannerManifest2", *manifest,
                                   KEY_READ);
}

bool WritePendingUpdate(const std::wstring& productPath, const std::wstring& version, const std::wstring& url)
{
    if (productPath.empty())
        return false;
    RegStorage storage;
    std::wstring key = GetHeraldKeyPath(productPath);
    // Both writes are tried even if the first fails; the result is true only when both succeeded.
    bool a = storage.WriteString(HKEY_CURRENT_USER, key, L"uv", version, KEY_ALL_ACCESS);
    bool b = storage.WriteString(HKEY_CURRENT_USER, key, L"udu", url, KEY_ALL_ACCESS);
    return a && b;
}

// A null pointer means that the value is not wanted and cannot make the call fail. The read stands
// before "&& ok", so the second value is read even when the first is absent.
bool ReadPendingUpdate(const std::wstring& productPath, std::wstring* version, std::wstring* url)
{
    if (productPath.empty())
        return false;
    RegStorage storage;
    std::wstring key = GetHeraldKeyPath(productPath);
    bool ok = true;
    if (version)
        ok = storage.ReadString(HKEY_CURRENT_USER, key, L"uv", *version, KEY_READ) && ok;
    if (url)
        ok = storage.ReadString(HKEY_CURRENT_USER, key, L"udu", *url, KEY_READ) && ok;
    return ok;
}

// The count and the time are valid only as a pair. They are read into locals first, so the
// caller's variables keep their contents when either is missing.
bool ReadMessageState(const std::wstring& productPath, uint32_t* count, std::wstring* time)
{
    if (productPath.empty())
        return false;
    RegStorage storage;
    std::wstring key = GetHeraldKeyPath(productPath);
    uint32_t c = 0;
    std::wstring t;
    if (!storage.ReadDword(HKEY_CURRENT_USER, key, L"UnreadMessageCount", c, KEY_READ) ||
        !storage.ReadString(HKEY_CURRENT_USER, key, L"LastMessageModificationTime", t, KEY_READ))
        return false;
    if (count)
        *count = c;
    if (time)
        *time = t;
    return true;
}

bool WriteNotificationAllowed(const std::wstring& productPath, bool allowed)
{
    return !productPath.empty() && RegStorage().WriteDword(HKEY_CURRENT_USER, GetHeraldKeyPath(productPath),
                                                           L"CanDisplayMessageNotification", allowed ? 1 : 0,
                                                           KEY_ALL_ACCESS);
}

} // namespace orvID
