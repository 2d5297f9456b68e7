// Which DXVA the decoder upstream of a presenter took, for the statistics. The presenters
// do not patch method tables here; instead the service or accelerator they hand out is a
// wrapper that records the decoder GUID at the call that names it.
#pragma once

#include "com/com_ptr.h"
#include "dxva/dxva2api.h"
#include "dxva/videoacc.h"

#include <string>

namespace renderers {

// Forgets the recorded decoder (mode none, GUID_NULL). With a service, returns the wrapper
// to hand out in its place: a decoder created through it records its GUID with mode DXVA 2,
// and a failed creation clears the GUID again. Without one, returns null.
com::ComPtr<IDirectXVideoDecoderService> InstallDecoderServiceHook(IDirectXVideoDecoderService* service);

// The same for DXVA 1: the returned wrapper records the GUID that GetCompBufferInfo is asked
// about, with mode DXVA 1.
com::ComPtr<IAMVideoAccelerator> InstallVideoAcceleratorHook(IAMVideoAccelerator* accelerator);

// "DXVA " (none), "DXVA1" or "DXVA2".
std::wstring GetDXVAVersion();
// The recorded decoder's mode name.
std::wstring DescribeDxvaDecoder();

} // namespace renderers
