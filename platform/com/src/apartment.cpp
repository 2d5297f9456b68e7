/*
 * Counts COM initialisations per thread and remembers the threading mode, so that each thread
 * balances its own calls and no lock is needed.
 */
#include "com/apartment.h"

namespace {

struct ApartmentState {
    int count = 0;
    bool multithreaded = false;
};

ApartmentState& ThisThread()
{
    thread_local ApartmentState state;
    return state;
}

} // namespace

HRESULT CoInitialize(void* reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void* /*reserved*/, DWORD coInit)
{
    ApartmentState& state = ThisThread();
    const bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
    // The mode is fixed while the count is above zero. A refused call is not counted and must not
    // be paired with CoUninitialize.
    if (state.count > 0 && state.multithreaded != multithreaded)
        return RPC_E_CHANGED_MODE;
    state.multithreaded = multithreaded;
    // S_FALSE is a success that was counted, so it needs its own CoUninitialize.
    return state.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    ApartmentState& state = ThisThread();
    if (state.count > 0)
        --state.count;
}

int com::ApartmentInitCount()
{
    return ThisThread().count;
}
