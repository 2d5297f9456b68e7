// Per-thread locale identifiers (LCIDs).
// Keeps: every thread has its own locale; a new thread starts with the user default, which
// comes from the environment's language (LC_ALL, LC_MESSAGES, LANG: "de" 1031, "fr" 1036,
// "en_GB" 2057, anything else 1033); SetThreadLocale changes only the calling thread and
// refuses 0 and values above 0xFFFF with ERROR_INVALID_PARAMETER.
// Leaves out: locale data behind the identifiers (formats, code pages, sorting).
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u

BOOL SetThreadLocale(LCID locale);
LCID GetThreadLocale();
LCID GetUserDefaultLCID();

#pragma GCC visibility pop
