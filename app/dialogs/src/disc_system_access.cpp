// The disc dialogs' default ways to the machine: the burners and the drive table.
#include "dialogs/disc_dialog_rules.h"
#include "dialogs/dvd_burning_dlg.h"

#include "disc/burn_device.h"

#include "win/drives.h"
#include "win/file_ops.h"
#include "win/folder.h"

// Supplies the real hardware behind two query interfaces, so the dialogs and their rules ask
// through callbacks and virtual calls instead of touching devices themselves. DeviceBurnerQueries
// fills in lambdas that capture nothing and open a new CDevice from the given name for each
// question, so no CDevice object is carried from one question to the next. SystemDrives hands out
// one shared object without state that answers drive questions through Win32.
BurnerQueries DeviceBurnerQueries()
{
    BurnerQueries queries;
    queries.enumerate = [](char (*names)[260]) { CDevice::EnumerateBurners(names); };
    queries.discType = [](const CStringA& device) {
        CDevice burner(device.GetString());
        burner.ReadDiscType();
        return static_cast<int>(burner.GetDiscType());
    };
    queries.isBlank = [](const CStringA& device) {
        CDevice burner(device.GetString());
        return burner.IsDiscBlank();
    };
    return queries;
}

namespace disc_rules {

namespace {

class PlatformDrives final : public DriveQueries {
public:
    bool IsFixed(const CString& root) const override { return ::GetDriveTypeW(root) == DRIVE_FIXED; }
    bool IsOptical(const CString& root) const override { return ::GetDriveTypeW(root) == DRIVE_CDROM; }
    bool FreeBytes(const CString& root, int64_t& bytes) const override
    {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
        if (!::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
            return false;
        // The first factor is widened before multiplying, so the product is 64-bit: 8 sectors of
        // 512 bytes and 10,000,000 free clusters give 40,960,000,000, which 32 bits could not
        // hold.
        bytes = static_cast<int64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
        return true;
    }
    bool TotalBytes(const CString& root, int64_t& bytes) const override
    {
        ULARGE_INTEGER total{};
        // On failure bytes stays untouched, so callers must look at the result first.
        if (!::GetDiskFreeSpaceExW(root, nullptr, &total, nullptr))
            return false;
        bytes = static_cast<int64_t>(total.QuadPart);
        return true;
    }
    // A file made and removed again at the root: the work folder goes there.
    bool Writable(const CString& root) const override
    {
        wchar_t probe[MAX_PATH] = {};
        // Passing 0 makes Windows choose a unique name and create the file, so success shows that
        // a file can be made at this root.
        if (!::GetTempFileNameW(root + L"\\", L"kv", 0, probe))
            return false;
        ::DeleteFileW(probe);
        return true;
    }
};

} // namespace

const DriveQueries& SystemDrives()
{
    // Built on first use and kept until exit, so the returned reference can be stored.
    static const PlatformDrives drives;
    return drives;
}

} // namespace disc_rules
