// The process's drive table: letters on folders, optical drives real and virtual.
#include "win/drives.h"

#include "drive_table.h"
#include "file_object.h"
#include "home_folder.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/cdrom.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace win {
namespace {

// Guards the table. Table() and Find() do not lock by themselves, so their callers here hold this
// first; it is not recursive.
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

std::filesystem::path WorkDriveFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and the home folder is used.
    if (data && *data == '/')
        base = data;
    else
        base = win::HomeFolder() / ".local/share";
    return base / "orvkv" / "WorkDrive";
}

// Mount folders of block devices, from /proc/mounts.
std::filesystem::path MountFolderOf(const std::string& device)
{
    std::ifstream mounts("/proc/mounts");
    std::string source, target, rest;
    while (mounts >> source >> target && std::getline(mounts, rest)) {
        if (source == device) {
            // /proc/mounts writes blanks in names as \040.
            std::string decoded;
            for (size_t i = 0; i < target.size(); ++i) {
                if (target[i] == '\\' && i + 3 < target.size()) {
                    // "My\040Disc" becomes "My Disc": the three digits are octal, and the step of
                    // 3 plus the loop's own passes the whole escape.
                    decoded.push_back(static_cast<char>(std::strtol(target.substr(i + 1, 3).c_str(), nullptr, 8)));
                    i += 3;
                } else {
                    decoded.push_back(target[i]);
                }
            }
            return decoded;
        }
    }
    return {};
}

// Lists drive W on the work folder, then the optical drives from R on in the order of their device
// numbers. W is listed even when its folder cannot be created.
std::vector<DriveEntry> DefaultTable()
{
    std::vector<DriveEntry> table;
    DriveEntry work;
    work.letter = L'W';
    work.type = DRIVE_FIXED;
    work.folder = WorkDriveFolder();
    work.deviceNumber = 1;
    std::error_code ec;
    std::filesystem::create_directories(work.folder, ec);
    table.push_back(work);
    std::vector<int> numbers;
    for (const auto& item : std::filesystem::directory_iterator("/sys/block", ec)) {
        std::string name = item.path().filename().string();
        if (name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
            std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            numbers.push_back(std::atoi(name.c_str() + 2));
    }
    // Sorted as numbers, so sr10 comes after sr2 and the letters do not depend on the folder's
    // listing order.
    std::sort(numbers.begin(), numbers.end());
    wchar_t letter = L'R';
    for (int number : numbers) {
        // R to V gives room for five optical drives; further ones are left out, since W is taken.
        if (letter > L'V')
            break;
        DriveEntry optical;
        optical.letter = letter++;
        optical.type = DRIVE_CDROM;
        optical.deviceNumber = number;
        optical.devicePath = "/dev/sr" + std::to_string(number);
        optical.folder = MountFolderOf(optical.devicePath);
        table.push_back(optical);
    }
    return table;
}

std::vector<DriveEntry>& Table()
{
    // Built on first use, which scans the system while the caller holds the lock.
    static std::vector<DriveEntry> table = DefaultTable();
    return table;
}

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// The pointer leads into the shared table, so it is good only while the lock is held; SetDrives
// replaces the entries.
DriveEntry* Find(wchar_t letter)
{
    letter = Upper(letter);
    for (DriveEntry& e : Table())
        if (e.letter == letter)
            return &e;
    return nullptr;
}

// The device of "\\.\X:": ejects go to the drive it names.
class DriveDevice : public KernelObject {
public:
    // Keeps the letter rather than the entry, so each control call sees the drive as the table has
    // it then.
    explicit DriveDevice(wchar_t letter) : m_letter(letter) {}
    wchar_t Letter() const { return m_letter; }

private:
    wchar_t m_letter;
};

bool EjectReal(const std::string& devicePath)
{
    // O_NONBLOCK lets the open succeed with no disc in the drive.
    int fd = open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ioctl(fd, CDROMEJECT, 0) == 0;
    close(fd);
    return ok;
}

bool FreeSpace(const DriveEntry& e, uint64_t* freeBytes, uint64_t* totalBytes)
{
    // Figures set on the entry win over the disc and the folder. With only freeBytes set to 100
    // the total is 100 too; with only totalBytes set, 0 is free.
    if (e.freeBytes || e.totalBytes) {
        *freeBytes = e.freeBytes.value_or(0);
        *totalBytes = e.totalBytes.value_or(std::max<uint64_t>(*freeBytes, e.freeBytes.value_or(0)));
        return true;
    }
    // Free is either the whole total or 0, depending on blank; the folder of a virtual drive is
    // not consulted.
    if (e.isVirtual) {
        *totalBytes = e.disc.discType == 14 ? 0 : e.disc.capacity;
        *freeBytes = e.disc.blank ? *totalBytes : 0;
        return true;
    }
    if (e.folder.empty())
        return false;
    struct statvfs fs{};
    // f_bavail leaves out blocks reserved for the superuser, and both counts are in units of
    // f_frsize.
    if (statvfs(e.folder.c_str(), &fs) != 0)
        return false;
    *freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    *totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    return true;
}

} // namespace

wchar_t DriveLetterOf(std::wstring_view path)
{
    if (path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') &&
        (path[2] == L'.' || path[2] == L'?') && (path[3] == L'\\' || path[3] == L'/'))
        path.remove_prefix(4);
    if (path.size() < 2 || path[1] != L':')
        return 0;
    wchar_t letter = Upper(path[0]);
    if (letter < L'A' || letter > L'Z')
        return 0;
    // "C:" and "C:\x" name the drive, but "C:x" gives 0: it is relative to a current folder.
    if (path.size() > 2 && path[2] != L'\\' && path[2] != L'/')
        return 0;
    return letter;
}

std::vector<DriveEntry> Drives()
{
    std::lock_guard<std::mutex> hold(TableLock());
    return Table();
}

void SetDrives(std::vector<DriveEntry> drives)
{
    std::vector<DriveEntry> table;
    for (DriveEntry& e : drives) {
        e.letter = Upper(e.letter);
        if (e.letter < L'A' || e.letter > L'Z')
            continue;
        // The first entry for a letter wins; "r" and "R" count as the same because of the
        // upper-casing above.
        if (std::none_of(table.begin(), table.end(), [&](const DriveEntry& t) { return t.letter == e.letter; }))
            table.push_back(std::move(e));
    }
    std::lock_guard<std::mutex> hold(TableLock());
    Table() = std::move(table);
}

void ResetDrives()
{
    // Made before locking, so this scan of the system holds up no other caller.
    std::vector<DriveEntry> table = DefaultTable();
    std::lock_guard<std::mutex> hold(TableLock());
    Table() = std::move(table);
}

bool FindDrive(wchar_t letter, DriveEntry* entry)
{
    std::lock_guard<std::mutex> hold(TableLock());
    DriveEntry* e = Find(letter);
    if (e && entry)
        *entry = *e;
    return e != nullptr;
}

bool FindCdRom(int32_t number, DriveEntry* entry)
{
    std::lock_guard<std::mutex> hold(TableLock());
    for (DriveEntry& e : Table()) {
        if (e.type == DRIVE_CDROM && e.deviceNumber == number) {
            if (entry)
                *entry = e;
            return true;
        }
    }
    return false;
}

bool UpdateDrive(wchar_t letter, const std::function<void(DriveEntry&)>& change)
{
    // The callback runs under the lock and must not call Drives, FindDrive or another function
    // here that locks, or it would deadlock.
    std::lock_guard<std::mutex> hold(TableLock());
    DriveEntry* e = Find(letter);
    if (e)
        change(*e);
    return e != nullptr;
}

bool DriveFolder(wchar_t letter, std::filesystem::path* folder)
{
    std::lock_guard<std::mutex> hold(TableLock());
    DriveEntry* e = Find(letter);
    if (!e || e->folder.empty())
        return false;
    *folder = e->folder;
    return true;
}

bool IsDriveDeviceName(std::wstring_view name)
{
    if (name.size() != 6 || DriveLetterOf(name) == 0)
        return false;
    // "C:\abc" also has six characters and a letter, so the start is checked as well; "\\?\C:"
    // fails on its third character.
    return (name[0] == L'\\' || name[0] == L'/') && name[2] == L'.';
}

HANDLE OpenDriveDevice(std::wstring_view name)
{
    wchar_t letter = DriveLetterOf(name);
    if (!FindDrive(letter, nullptr)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<DriveDevice>(letter));
}

} // namespace win

UINT GetDriveTypeW(LPCWSTR rootPathName)
{
    if (!rootPathName)
        return DRIVE_NO_ROOT_DIR;
    std::wstring_view root(rootPathName);
    wchar_t letter = win::DriveLetterOf(root);
    // Accepts "W:" and "W:\"; a longer path is not a root even on a listed drive.
    if (letter == 0 || root.size() > 3)
        return DRIVE_NO_ROOT_DIR;
    win::DriveEntry e;
    return win::FindDrive(letter, &e) ? e.type : DRIVE_NO_ROOT_DIR;
}

DWORD GetLogicalDrives()
{
    DWORD bits = 0;
    // Bit 0 is A, so W sets bit 22 (0x400000).
    for (const win::DriveEntry& e : win::Drives())
        bits |= 1u << (e.letter - L'A');
    return bits;
}

bool win::DriveFreeSpace(LPCWSTR path, ULONGLONG* freeBytes, ULONGLONG* totalBytes, bool* listed)
{
    *listed = false;
    wchar_t letter = path ? win::DriveLetterOf(path) : 0;
    win::DriveEntry e;
    // Here listed stays false, which tells the caller that the path is not the table's to answer;
    // once it is true, failure means a known drive whose space cannot be read.
    if (letter == 0 || !win::FindDrive(letter, &e))
        return false;
    *listed = true;
    uint64_t f = 0, t = 0;
    if (!win::FreeSpace(e, &f, &t)) {
        SetLastError(ERROR_NOT_READY);
        return false;
    }
    *freeBytes = f;
    *totalBytes = t;
    return true;
}

BOOL GetDiskFreeSpaceW(LPCWSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD numberOfFreeClusters, LPDWORD totalNumberOfClusters)
{
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(rootPathName, &available, &total, &free))
        return FALSE;
    // Must equal the 8 sectors of 512 bytes reported below. Partial clusters are dropped (10000
    // bytes give 2), and counts stop at 0xFFFFFFFF, reached at about 16 TiB.
    constexpr ULONGLONG kCluster = 4096;
    auto clusters = [](ULONGLONG bytes) {
        return static_cast<DWORD>(std::min<ULONGLONG>(bytes / kCluster, 0xFFFFFFFFull));
    };
    if (sectorsPerCluster)
        *sectorsPerCluster = 8;
    if (bytesPerSector)
        *bytesPerSector = 512;
    if (numberOfFreeClusters)
        *numberOfFreeClusters = clusters(available.QuadPart);
    if (totalNumberOfClusters)
        *totalNumberOfClusters = clusters(total.QuadPart);
    return TRUE;
}

DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD maxChars)
{
    win::DriveEntry e;
    std::wstring name = deviceName ? win::FromUtf8(deviceName) : std::wstring();
    // Only the bare form "R:" is taken; a trailing slash makes it fail.
    wchar_t letter = name.size() == 2 ? win::DriveLetterOf(name) : 0;
    if (letter == 0 || !win::FindDrive(letter, &e)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string target = (e.type == DRIVE_CDROM ? "\\Device\\CdRom" : "\\Device\\HarddiskVolume") +
                         std::to_string(e.deviceNumber);
    // The result is a list ended by a second null, hence 2 more: "\Device\CdRom0" has 14
    // characters, needs room for 16 and returns 16.
    if (!targetPath || maxChars < target.size() + 2) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(targetPath, target.c_str(), target.size() + 1);
    targetPath[target.size() + 1] = '\0';
    return static_cast<DWORD>(target.size() + 2);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID, DWORD, LPVOID, DWORD, LPDWORD bytesReturned,
                     OVERLAPPED*)
{
    if (bytesReturned)
        *bytesReturned = 0;
    auto object = win::LookupHandleAs<win::DriveDevice>(device);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (ioControlCode != IOCTL_STORAGE_EJECT_MEDIA) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    win::DriveEntry e;
    // Looked up again, as the table may have changed since the handle was opened.
    if (!win::FindDrive(object->Letter(), &e) || e.type != DRIVE_CDROM) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // A virtual drive has no device to open, so its eject is only counted.
    if (!e.isVirtual && !win::EjectReal(e.devicePath)) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    // The local entry is a copy, so the count has to be raised in the table itself.
    win::UpdateDrive(e.letter, [](win::DriveEntry& entry) { ++entry.ejects; });
    return TRUE;
}
