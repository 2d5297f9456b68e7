// OleInitialize / OleUninitialize: an apartment initialisation that also counts OLE users.
// Keeps: OleInitialize initialises the thread's apartment (single-threaded) and returns
// what CoInitializeEx gives (S_OK first, S_FALSE later, RPC_E_CHANGED_MODE in a
// multithreaded apartment); OleUninitialize balances one successful call.
// Leaves out: the clipboard, drag and drop and in-place activation that OLE also sets up.
#pragma once

#include "com/apartment.h"

#pragma GCC visibility push(default)

HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

namespace com {
int OleInitCount();
}

#pragma GCC visibility pop
