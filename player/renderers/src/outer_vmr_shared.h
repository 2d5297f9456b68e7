// What the outer renderer objects (the VMR-9's here) answer beside their renderer: the
// decoder-queueing interface (declared with the outer EVR's, `renderers/evr.h`) and the
// process-wide flag it sets for the pin timing hooks.
#pragma once

#include "renderers/evr.h"

namespace renderers {

void SetDecoderQueueing(bool on);
bool DecoderQueueing();

} // namespace renderers
