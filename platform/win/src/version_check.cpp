// Version checks against the reported system version.
#include "win/version_check.h"

#include "win/error.h"

namespace {

// Checks the reported system version against a wanted one, with a condition for each field. The
// conditions share one 64-bit mask, three bits per field, placed at three times the index of the
// field's type bit; one function packs them and the check unpacks them. Version and service pack
// numbers are compared together as one ordered value. Build, platform, product type and suite are
// then judged separately, until one fails.
int TypeIndex(DWORD type)
{
    for (int i = 0; i < 8; ++i)
        if (type & (1u << i))
            return i;
    return -1;
}

// The type must have one of its low eight bits set, or the shift would be negative. Type bit 2 has
// index 1 and so uses mask bits 3 to 5.
BYTE ConditionOf(ULONGLONG mask, DWORD type)
{
    return static_cast<BYTE>((mask >> (TypeIndex(type) * 3)) & 7);
}

// -1, 0, 1 for a below, equal, above b.
template <typename T>
int Compare(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool Holds(int order, BYTE condition)
{
    switch (condition) {
    case VER_EQUAL:
        return order == 0;
    case VER_GREATER:
        return order > 0;
    case VER_GREATER_EQUAL:
        return order >= 0;
    case VER_LESS:
        return order < 0;
    case VER_LESS_EQUAL:
        return order <= 0;
    default:
        return false;
    }
}

} // namespace

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition)
{
    const int index = TypeIndex(typeMask);
    if (index < 0 || condition == 0)
        return conditionMask;
    const ULONGLONG shift = static_cast<ULONGLONG>(index) * 3;
    // The old three bits are cleared first, so a second call for a field replaces its condition
    // instead of mixing the two.
    return (conditionMask & ~(7ull << shift)) | (static_cast<ULONGLONG>(condition & 7) << shift);
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask)
{
    if (!info || typeMask == 0) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return FALSE;
    }
    // Each requested field needs a condition; a missing one is reported as a bad argument, not as
    // a version mismatch.
    for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1)
        if ((typeMask & bit) && ConditionOf(conditionMask, bit) == 0) {
            SetLastError(ERROR_BAD_ARGUMENTS);
            return FALSE;
        }
    OSVERSIONINFOEXW system {};
    system.dwOSVersionInfoSize = sizeof(system);
    GetVersionExW(&system);

    bool ok = true;
    // The version fields, most significant first: the first named one gives the condition.
    const DWORD versionFields[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
    const DWORD systemValues[] = {system.dwMajorVersion, system.dwMinorVersion, system.wServicePackMajor,
                                  system.wServicePackMinor};
    const DWORD wantedValues[] = {info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor,
                                  info->wServicePackMinor};
    BYTE versionCondition = 0;
    int order = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(typeMask & versionFields[i]))
            continue;
        if (versionCondition == 0)
            versionCondition = ConditionOf(conditionMask, versionFields[i]);
        // The first difference settles the order. System 10.0 against wanted 6.1 gives 1 at the
        // major number, and the lower minor number no longer counts.
        if (order == 0)
            order = Compare(systemValues[i], wantedValues[i]);
    }
    if (versionCondition)
        ok = Holds(order, versionCondition);
    if (ok && (typeMask & VER_BUILDNUMBER))
        ok = Holds(Compare(system.dwBuildNumber, info->dwBuildNumber), ConditionOf(conditionMask, VER_BUILDNUMBER));
    if (ok && (typeMask & VER_PLATFORMID))
        ok = Holds(Compare(system.dwPlatformId, info->dwPlatformId), ConditionOf(conditionMask, VER_PLATFORMID));
    if (ok && (typeMask & VER_PRODUCT_TYPE))
        ok = Holds(Compare(system.wProductType, info->wProductType), ConditionOf(conditionMask, VER_PRODUCT_TYPE));
    if (ok && (typeMask & VER_SUITENAME)) {
        const BYTE c = ConditionOf(conditionMask, VER_SUITENAME);
        const WORD common = system.wSuiteMask & info->wSuiteMask;
        // VER_AND needs all wanted suite bits, VER_OR at least one; other conditions fail.
        ok = c == VER_OR ? common != 0 : (c == VER_AND ? common == info->wSuiteMask : false);
    }
    if (!ok)
        SetLastError(ERROR_OLD_WIN_VERSION);
    return ok ? TRUE : FALSE;
}
