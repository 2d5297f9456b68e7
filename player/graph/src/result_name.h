// The names of the results a failed load can end with, for the load report.
#pragma once

#include "win/types.h"

#include <string>

// "VFW_E_UNSUPPORTED_STREAM" and the like; other codes as "0x8004xxxx".
std::wstring ResultName(HRESULT hr);
