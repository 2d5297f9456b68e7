// The system classes of this area in the process's class table: CLSID_FilterGraph
// (aggregatable), CLSID_SystemClock, CLSID_NullRenderer, CLSID_AsyncReader and
// CLSID_MemoryAllocator. Including the front door registers them before main runs.
#pragma once

#include "com/guid.h"

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_NullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID CLSID_AsyncReader = {0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace dshow {
// Idempotent; true.
bool RegisterStockClasses();
inline const bool kStockClassesRegistered = RegisterStockClasses();
} // namespace dshow

#pragma GCC visibility pop
