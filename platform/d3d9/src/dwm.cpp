// Composition stubs: always composed, nothing to switch.
#include "d3d9/dwmapi.h"

// Answers composition calls with fixed results and no stored state, so after a successful disable
// request the query still reports TRUE.
extern "C" HRESULT DwmIsCompositionEnabled(BOOL* enabled)
{
    if (!enabled)
        return E_INVALIDARG;
    *enabled = TRUE;
    return S_OK;
}

extern "C" HRESULT DwmEnableComposition(UINT compositionAction)
{
    return compositionAction == DWM_EC_DISABLECOMPOSITION || compositionAction == DWM_EC_ENABLECOMPOSITION ? S_OK
                                                                                                           : E_INVALIDARG;
}

extern "C" HRESULT DwmGetCompositionTimingInfo(HWND, DWM_TIMING_INFO*)
{
    // The timing structure is left unwritten, so callers must check the result before reading it.
    return E_NOTIMPL;
}

extern "C" HRESULT DwmFlush()
{
    return S_OK;
}
