// The command compiler: parsed command lists (VmStatement) into 8-byte DVD VM instructions,
// with the jumppad protocol through registers 14 and 15 and a peephole pass.
#pragma once

#include "dvd_ifo/run.h"

namespace dvd
{

// Compiles `list` at `position` of the command group starting at `base` (goto lines count
// from there), never writing past `limit`. Returns the position after the last instruction,
// or null after writing the reason to the run's diagnostics. Register exhaustion and
// internal faults end the run at once.
uint8_t* CompileCommands(Run& run, uint8_t* base, uint8_t* position, uint8_t* limit, const GenerationSet& set,
                         int pgcIndex, const VmStatement& list, int domain, int kind);

// The compiler as the engine's plug-in.
class VmCommandCompiler : public CommandCompiler
{
public:
    uint8_t* CompileCommands(Run& run, uint8_t* base, uint8_t* position, uint8_t* limit, const GenerationSet& set,
                             int pgcIndex, const VmStatement& list, int domain, int kind) override
    {
        return dvd::CompileCommands(run, base, position, limit, set, pgcIndex, list, domain, kind);
    }
};

} // namespace dvd
