// Drives answered by a table of the test's own, for the disc rules and dialogs.
#pragma once

#include "dialogs/disc_dialog_rules.h"

#include <map>

namespace disctest {

// Tests fill this by position, so the field order matters: {true, false, 100 * kGiB} is a fixed
// drive with total 0 that is still writable.
struct FakeDrive {
    bool fixed = false;
    bool optical = false;
    int64_t free = 0;
    int64_t total = 0;
    bool writable = true;
};

class FakeDrives : public disc_rules::DriveQueries {
public:
    std::map<wchar_t, FakeDrive> drives;
    const FakeDrive* Find(const CString& root) const
    {
        // Only a two-character root such as "E:" is looked up, and letter case counts.
        auto it = root.GetLength() == 2 ? drives.find(root[0]) : drives.end();
        return it != drives.end() ? &it->second : nullptr;
    }
    bool IsFixed(const CString& r) const override { return Find(r) && Find(r)->fixed; }
    bool IsOptical(const CString& r) const override { return Find(r) && Find(r)->optical; }
    // The comma operator stores the value and yields true; an unknown drive leaves b untouched.
    bool FreeBytes(const CString& r, int64_t& b) const override { return Find(r) && (b = Find(r)->free, true); }
    bool TotalBytes(const CString& r, int64_t& b) const override { return Find(r) && (b = Find(r)->total, true); }
    bool Writable(const CString& r) const override { return Find(r) && Find(r)->writable; }
};

} // namespace disctest
