// Version checks: VerifyVersionInfoW over the version GetVersionExW reports (6.1.7601,
// service pack 1, NT workstation), and VerSetConditionMask to build its condition word.
// Keeps: three bits of condition per field in the order of the VER_* type bits; major,
// minor, service-pack major and minor are compared together as one version (the condition
// of the highest of them that the type mask names decides); build number, platform and
// product type on their own; the suite mask with VER_AND (all bits) or VER_OR (any bit).
// FALSE with ERROR_OLD_WIN_VERSION when a test fails, ERROR_BAD_ARGUMENTS for an empty type
// mask, a null record, or a named field without a condition.
// Leaves out: the compatibility-mode version lies.
#pragma once

#include "win/system_info.h"

#pragma GCC visibility push(default)

#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_SUITENAME 0x0000040
#define VER_PRODUCT_TYPE 0x0000080

#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define VER_AND 6
#define VER_OR 7

#define ERROR_OLD_WIN_VERSION 1150L

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask);

#pragma GCC visibility pop
