// Creating objects by class identifier.
// Keeps: CoCreateInstance / CoGetClassObject look first in the process's class table
// (classes registered with CoRegisterClassObject, newest first, then the platform's stock
// classes), then in the registry: HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32's default
// value names a library, loaded with LoadLibraryW and asked through its DllGetClassObject.
// An unknown class is REGDB_E_CLASSNOTREG. Aggregation follows COM's rule: with an outer
// object only IID_IUnknown may be asked for (CLASS_E_NOAGGREGATION otherwise, before the
// factory is asked). The table is one per process.
// Leaves out: out-of-process and remote servers (CLSCTX_LOCAL_SERVER alone is
// REGDB_E_CLASSNOTREG), apartments' effect on which thread runs an object, CoFreeUnusedLibraries
// (libraries stay loaded), and the "not initialised" failure: creation works on any thread,
// as a caller that forgets CoInitialize never relies on failing.
#pragma once

#include "com/unknwn.h"

#include <functional>

#pragma GCC visibility push(default)

enum tagCLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
};
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

enum tagREGCLS : DWORD {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
    REGCLS_SURROGATE = 8,
};

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** ppv);
// Registers a factory for this process; the cookie revokes it. A class registered here
// hides a stock or registry class of the same identifier until it is revoked.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// Signature of a library's class-object entry point.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, void**);

namespace com {

// Creates an object of a stock class: (outer, riid, ppv) as IClassFactory::CreateInstance
// gets them, after the aggregation rule has been checked.
using StockCreator = std::function<HRESULT(IUnknown* outer, REFIID riid, void** ppv)>;

// The platform areas register their system classes here (the filter graph, the clock, ...).
// A second registration of the same identifier replaces the first.
void RegisterStockClass(REFCLSID clsid, StockCreator creator);
bool IsStockClass(REFCLSID clsid);

} // namespace com

#pragma GCC visibility pop
