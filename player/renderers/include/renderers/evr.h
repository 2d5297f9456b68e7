// What the library's EVR renderer filter offers besides the platform EVR's own interfaces.
#pragma once

#include "dshow/streams.h"

#pragma GCC visibility push(default)

// Asked for by decoders that queue their pictures: its one operation makes the renderer's
// input pin take its timing records (segment start, sample start) under one lock. The
// records are taken either way.
inline constexpr IID IID_IVMRDecoderQueueing9 = {0xA273C7F6, 0x25D4, 0x46B0, {0xB2, 0xC8, 0x4F, 0x7F, 0xAD, 0xC4, 0x4E, 0x37}};

struct IVMRDecoderQueueing9 : IUnknown {
    virtual HRESULT EnableQueueing() = 0;
};
COM_DECLARE_IID(IVMRDecoderQueueing9, IID_IVMRDecoderQueueing9);

#pragma GCC visibility pop
