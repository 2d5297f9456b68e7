// The decoder service behind GetVideoService and DXVA2CreateVideoService.
#pragma once

#include "com/com_ptr.h"
#include "com/ref_object.h"
#include "dxva/dxva_test_support.h"

#include <atomic>
#include <memory>

namespace dxva {

// The installed recording service when a test installed one, else the stock one (no
// decoders); both make surfaces on `device`.
HRESULT CreateDecoderService(IDirect3DDevice9* device, REFIID riid, void** service);

} // namespace dxva
