// Drive letters. There are no drives here, so the process keeps a table of the ones it shows:
// fixed drives that live on folders, optical drives (real ones with their mount folder, and
// virtual burners whose "disc" is an image file), each with its letter.
// Keeps: "X:\rest" of a listed letter with a folder resolves below that folder (every file
// call goes through ResolvePath); an unlisted letter keeps the old meaning ("C:\data" is
// "/data") and GetDriveTypeW reports it as DRIVE_NO_ROOT_DIR. QueryDosDeviceA("X:") names an
// optical drive "\Device\CdRomN". CreateFileW("\\.\X:") opens a listed drive's device, on
// which DeviceIoControl(IOCTL_STORAGE_EJECT_MEDIA) ejects (a virtual drive counts it).
// The default table: one fixed drive W: on the per-user work folder
// "$XDG_DATA_HOME/orvkv/WorkDrive" (created when first used; never the file system root),
// then the machine's optical drives (/sys/block/srN) from letter R: on, with their mount
// folder when one is mounted. Tests replace the table and may set a drive's free space.
// Leaves out: network and removable drives, GetVolumeInformationW, other device controls.
#pragma once

#include "win/file.h"
#include "win/folder.h"
#include "win/types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

#define IOCTL_STORAGE_EJECT_MEDIA 0x2D4808u

// rootPathName: "X:", "X:\" or "X:/" (null: the current folder's drive, which is none).
UINT GetDriveTypeW(LPCWSTR rootPathName);
// A bit per listed letter (bit 0 = A:).
DWORD GetLogicalDrives();
// Reported with 512-byte sectors and 4096-byte clusters; counts over 2^32-1 clusters are cut.
BOOL GetDiskFreeSpaceW(LPCWSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD numberOfFreeClusters, LPDWORD totalNumberOfClusters);
// deviceName "X:" of a listed letter: fixed "\Device\HarddiskVolumeN", optical
// "\Device\CdRomN"; the target is written with two terminators. 0 and ERROR_FILE_NOT_FOUND
// for an unlisted name, ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD maxChars);
// Only IOCTL_STORAGE_EJECT_MEDIA on a handle of "\\.\X:"; others fail with
// ERROR_INVALID_FUNCTION, other handles with ERROR_INVALID_HANDLE.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     OVERLAPPED* overlapped);

namespace win {

// The medium in a virtual burner, as the disc SDK stand-in sees and changes it.
struct VirtualDisc {
    std::filesystem::path image;     // the file a burn writes (the disc's sectors)
    int32_t discType = 14;           // the SDK's disc-type code (14: no disc)
    bool blank = true;
    uint64_t capacity = 4700372992;  // bytes a burn may write
    std::string product = "DVD-RW Virtual";  // product identification the SDK reports
    std::string failStep;            // a burn step that fails: open, ready, probe, bup,
                                     // write, close-session ("" none)
    bool unreadable = false;         // opening the drive fails
    bool sessionClosed = false;      // set by a burn that closed its session
};

struct DriveEntry {
    wchar_t letter = L'\0';          // 'A'..'Z'
    UINT type = DRIVE_FIXED;         // DRIVE_FIXED or DRIVE_CDROM
    std::filesystem::path folder;    // where "X:\" lives (an optical drive: its mount folder,
                                     // empty when nothing is mounted)
    int32_t deviceNumber = 0;        // the N of "\Device\CdRomN" / "\Device\HarddiskVolumeN"
    std::string devicePath;          // a real optical drive's device ("/dev/sr0"); empty else
    bool isVirtual = false;          // an optical drive whose disc is `disc`
    VirtualDisc disc;
    std::optional<uint64_t> freeBytes;   // tests: reported instead of the folder's file system
    std::optional<uint64_t> totalBytes;
    uint32_t ejects = 0;             // ejects sent to the drive
};

// The table as it is now (the default one until a test sets another).
std::vector<DriveEntry> Drives();
// Replaces the table (tests); letters are upper-cased, later duplicates dropped.
void SetDrives(std::vector<DriveEntry> drives);
// Back to the default table.
void ResetDrives();
// The entry of a letter (either case); false when unlisted.
bool FindDrive(wchar_t letter, DriveEntry* entry);
// The optical drive "\Device\CdRom<number>"; false when there is none.
bool FindCdRom(int32_t number, DriveEntry* entry);
// Changes a listed entry under the table's lock; false when unlisted.
bool UpdateDrive(wchar_t letter, const std::function<void(DriveEntry&)>& change);
// The letter of "X:", "X:\..." or "\\.\X:" (upper case), or 0.
wchar_t DriveLetterOf(std::wstring_view path);

} // namespace win

#pragma GCC visibility pop
