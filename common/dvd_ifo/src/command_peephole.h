// The peephole pass over one command group.
#pragma once

#include "dvd_ifo/run.h"

#include <array>
#include <vector>

namespace dvd
{

// Shortens `code` (one command group, goto lines counted from its start) until nothing
// changes. Only instructions from `first` on are candidates; earlier ones (commands compiled
// before, and reserved slots still zero) are only retargeted.
void OptimiseCommands(std::vector<std::array<uint8_t, 8>>& code, size_t first);

// The compiler's output before the peephole pass (what the pass must keep the meaning of).
uint8_t* CompileWithoutPeephole(Run& run, uint8_t* base, uint8_t* position, uint8_t* limit,
                                const GenerationSet& set, int pgcIndex, const VmStatement& list, int domain);

} // namespace dvd
