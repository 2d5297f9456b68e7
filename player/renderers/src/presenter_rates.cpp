/*
 * Bounds the playback rate by what the display can show, then checks a requested rate against that
 * bound, which the caller passes on as `maximum`.
 */
#include "presenter_rates.h"

#include "gui/gdi.h"
#include "mf/mfidl.h"

#include <cfloat>
#include <cmath>

namespace renderers {

float MaximumPresenterRate(IMFMediaType* type, int refreshRate, bool thin)
{
    if (thin || !type)
        return FLT_MAX;
    UINT32 numerator = 0, denominator = 0;
    // At 60 Hz and 30000/1001 frames a second this gives 60 * 1001 / 30000 = 2.002, which MulDiv
    // rounds to 2.
    if (SUCCEEDED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator)) && numerator != 0 &&
        denominator != 0 && refreshRate > 0)
        return static_cast<float>(MulDiv(refreshRate, static_cast<int>(denominator), static_cast<int>(numerator)));
    return FLT_MAX;
}

HRESULT RateWithin(float maximum, float rate, float* nearest)
{
    // Comparing magnitudes bounds reverse play too: -3 under a maximum of 2 yields -2.
    if (std::fabs(rate) > maximum) {
        *nearest = rate < 0 ? -maximum : maximum;
        return MF_E_UNSUPPORTED_RATE;
    }
    *nearest = rate;
    return S_OK;
}

} // namespace renderers
