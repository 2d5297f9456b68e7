// The command language of pre, post, cell and button commands.
#pragma once

#include "dvd_ifo/run.h"

#include <memory>

namespace dvd
{

// Parses `text` into a statement list; no text gives one no-operation statement. A text that
// does not parse writes its reasons and ends the run.
std::unique_ptr<VmStatement> ParseCommands(Run& run, const char* text);

} // namespace dvd
