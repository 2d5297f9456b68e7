// What the outer renderer objects (the VMR-9's here) answer beside their renderer: the
// decoder-queueing interface and the process-wide flag it sets for the pin timing hooks.
// Kept apart so that the outer EVR's declaration of the same interface can take its place.
#pragma once

#include "com/unknwn.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IVMRffdshow9 = {0xA273C7F6, 0x25D4, 0x46B0, {0xB2, 0xC8, 0x4F, 0x7F, 0xAD, 0xC4, 0x4E, 0x37}};

struct IVMRffdshow9 : IUnknown {
    // Tells the pin timing hooks that the decoder queues samples: they record sample times
    // under their lock from now on.
    virtual HRESULT support_ffdshow() = 0;
};
COM_DECLARE_IID(IVMRffdshow9, IID_IVMRffdshow9);

#pragma GCC visibility pop

namespace renderers {

void SetDecoderQueueing(bool on);
bool DecoderQueueing();

} // namespace renderers
