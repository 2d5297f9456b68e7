// The playback rates the EVR presenters support (IMFRateSupport).
#pragma once

#include "mf/mfobjects.h"

namespace renderers {

// Any rate when thinning; else at most one picture a refresh: the display's refresh rate
// over the frame rate of `type`, unbounded while either is unknown.
float MaximumPresenterRate(IMFMediaType* type, int refreshRate, bool thin);

// IsRateSupported's answer for `rate` under `maximum`, with the nearest supported rate.
HRESULT RateWithin(float maximum, float rate, float* nearest);

} // namespace renderers
