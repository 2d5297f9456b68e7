/*
 * Keeps a per-thread count of successful OLE initialisations over COM's own, so an uninitialise
 * with nothing to match it is ignored.
 */
#include "com/ole_init.h"

namespace {
int& OleCount()
{
    thread_local int count = 0;
    return count;
}
} // namespace

HRESULT OleInitialize(LPVOID reserved)
{
    HRESULT hr = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr))
        ++OleCount();
    return hr;
}

void OleUninitialize()
{
    if (OleCount() == 0)
        return;
    --OleCount();
    CoUninitialize();
}

int com::OleInitCount()
{
    return OleCount();
}
