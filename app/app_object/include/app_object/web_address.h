// Addresses from the language file go to the shell's "open" only when they are web
// addresses: "open" starts local programs too.
#pragma once

#include "mfc/cstring.h"

// True when the address begins with "http://" or "https://" (any letter case).
bool IsWebAddress(const CString& address);
