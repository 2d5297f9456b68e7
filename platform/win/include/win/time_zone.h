// The process's time zone (TZ) as Windows describes it.
// Keeps: UTC = local time + Bias (+ DaylightBias while daylight time is in force, + StandardBias
// otherwise), all in minutes; the names are the zone's abbreviations. The transition dates are
// left zero (wMonth 0), as Windows reports a zone without them.
// Leaves out: SetTimeZoneInformation, dynamic time zones.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu
#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u

struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

// TIME_ZONE_ID_UNKNOWN for a zone without daylight time, else STANDARD or DAYLIGHT by what is
// in force now; TIME_ZONE_ID_INVALID for a null pointer.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info);

#pragma GCC visibility pop
