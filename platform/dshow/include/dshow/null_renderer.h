// The null renderer (CLSID_NullRenderer, "Null Renderer"): accepts any media type and
// discards each sample at its presentation time, as a renderer does.
#pragma once

#include "com/unknwn.h"

#pragma GCC visibility push(default)

namespace dshow {
HRESULT CreateNullRenderer(IUnknown* outer, REFIID riid, void** ppv);
}

#pragma GCC visibility pop
