// Which DXVA the decoder upstream of a presenter took, for the statistics. The presenters
// cannot patch the decoder service's method table here; instead the service they hand out
// is a wrapper that records the decoder GUID when a decoder is created through it.
#pragma once

#include "com/com_ptr.h"
#include "dxva/dxva2api.h"

#include <string>

namespace renderers {

// Forgets the recorded decoder (mode none, GUID_NULL). With a service, returns the wrapper
// to hand out in its place: a decoder created through it records its GUID with mode DXVA 2,
// and a failed creation clears the GUID again. Without one, returns null.
com::ComPtr<IDirectXVideoDecoderService> InstallDecoderServiceHook(IDirectXVideoDecoderService* service);

// "DXVA " (none), "DXVA1" or "DXVA2".
std::wstring GetDXVAVersion();
// The recorded decoder's mode name.
std::wstring DescribeDxvaDecoder();

} // namespace renderers
