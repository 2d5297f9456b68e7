// GetTimeZoneInformation over the C library's view of TZ.
#include "win/time_zone.h"

#include "win/error.h"
#include "win/text.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// Fills a time zone record from the C library's zone data. It breaks the current instant into
// local time, then probes January and July of the same year to learn whether the zone has daylight
// time and what the two offsets are. Zone names are cut to 31 characters so that the terminator
// fits.
void CopyName(WCHAR (&to)[32], const char* name)
{
    std::wstring wide = name ? win::FromUtf8(name) : std::wstring();
    size_t n = std::min<size_t>(wide.size(), 31);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), to);
    to[n] = L'\0';
}

} // namespace

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    std::memset(info, 0, sizeof *info);
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    // Standard time's offset: a day of this year without daylight time (January or July).
    long standard = local.tm_gmtoff;
    long daylight = local.tm_gmtoff;
    bool hasDaylight = local.tm_isdst > 0;
    for (int month : {0, 6}) {
        std::tm probe{};
        probe.tm_year = local.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 1;
        probe.tm_hour = 12;
        // A negative flag makes mktime work out by itself whether daylight time applies on that
        // date.
        probe.tm_isdst = -1;
        std::time_t at = std::mktime(&probe);
        std::tm seen{};
        if (at == static_cast<std::time_t>(-1) || !localtime_r(&at, &seen))
            continue;
        if (seen.tm_isdst > 0) {
            if (!hasDaylight)
                daylight = seen.tm_gmtoff;
            hasDaylight = true;
        } else if (local.tm_isdst > 0) {
            // Daylight time is in force now, so the starting value was the daylight offset; the
            // probe without it supplies the standard one.
            standard = seen.tm_gmtoff;
        }
    }
    // Bias is UTC minus local time in minutes, the opposite sign of tm_gmtoff. Offsets of 3600 and
    // 7200 seconds give Bias -60 and DaylightBias -60.
    info->Bias = static_cast<LONG>(-standard / 60);
    info->StandardBias = 0;
    info->DaylightBias = hasDaylight ? static_cast<LONG>(-(daylight - standard) / 60) : 0;
    CopyName(info->StandardName, tzname[0]);
    CopyName(info->DaylightName, tzname[1]);
    if (!hasDaylight)
        return TIME_ZONE_ID_UNKNOWN;
    return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
