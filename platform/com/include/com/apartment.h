// COM apartments as the product's threads use them: a per-thread initialisation count.
// Keeps: the first CoInitialize(Ex) on a thread returns S_OK, later ones S_FALSE while the
// count stays above zero; asking for the other threading model returns RPC_E_CHANGED_MODE
// and does not count; CoUninitialize balances one successful call and is ignored on a
// thread that holds none.
// Leaves out: marshalling between apartments. Every object lives in-process and is called
// directly from any thread, so the model only decides the return codes.
#pragma once

#include "win/hresult.h"
#include "win/types.h"

#pragma GCC visibility push(default)

#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106u))

enum tagCOINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

namespace com {
// How many successful initialisations the calling thread holds (tests and diagnostics).
int ApartmentInitCount();
} // namespace com

#pragma GCC visibility pop
