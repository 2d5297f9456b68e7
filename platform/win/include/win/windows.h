// Umbrella header of the kernel stand-in: product code includes this one.
#pragma once

#include "win/types.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/program_folder.h"
#include "win/text.h"
#include "win/time.h"
// Area headers are added here as they land (sync, process, thread, file, registry, ...).
