// The disc dialogs' default ways to the machine: the burners and the drive table.
#include "dialogs/disc_dialog_rules.h"
#include "dialogs/dvd_burning_dlg.h"

BurnerQueries DeviceBurnerQueries()
{
    BurnerQueries queries;
    queries.enumerate = [](char (*)[260]) {};
    queries.discType = [](const CStringA&) { return 0; };
    queries.isBlank = [](const CStringA&) { return false; };
    return queries;
}

namespace disc_rules {

namespace {

class PlatformDrives final : public DriveQueries {
public:
    bool IsFixed(const CString&) const override { return false; }
    bool IsOptical(const CString&) const override { return false; }
    bool FreeBytes(const CString&, int64_t&) const override { return false; }
    bool TotalBytes(const CString&, int64_t&) const override { return false; }
    bool Writable(const CString&) const override { return false; }
};

} // namespace

const DriveQueries& SystemDrives()
{
    static const PlatformDrives drives;
    return drives;
}

} // namespace disc_rules
