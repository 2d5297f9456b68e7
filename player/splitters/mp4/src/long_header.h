// Between the factory and the atom base: the next atom made was stored with the 64-bit
// size form, so its header is 8 bytes longer.
#pragma once

void MP4_SetPendingLongHeader(bool pending);
