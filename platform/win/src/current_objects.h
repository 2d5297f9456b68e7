// The objects behind the pseudo-handles GetCurrentProcess() and GetCurrentThread() (internal).
#pragma once

#include "win/handle.h"

namespace win::detail {

inline const HANDLE kCurrentProcessPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

KernelObjectPtr CurrentProcessObject();
KernelObjectPtr CurrentThreadObject();

} // namespace win::detail
