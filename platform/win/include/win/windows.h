// Umbrella header of the kernel stand-in: product code includes this one.
#pragma once

#include "win/types.h"
#include "win/error.h"
#include "win/hresult.h"
#include "win/handle.h"
#include "win/program_folder.h"
#include "win/text.h"
#include "win/time.h"
#include "win/time_zone.h"
#include "win/path.h"
#include "win/file.h"
#include "win/file_ops.h"
#include "win/find.h"
#include "win/folder.h"
#include "win/drives.h"
#include "win/shell_path.h"
#include "win/registry.h"
#include "win/ini_profile.h"
#include "win/module.h"
#include "win/environment.h"
#include "win/system_info.h"
#include "win/known_folders.h"
#include "win/event_log.h"
#include "win/wait.h"
#include "win/sync.h"
#include "win/file_mapping.h"
#include "win/command_line.h"
#include "win/process.h"
#include "win/thread.h"
#include "win/toolhelp.h"

#pragma GCC visibility push(default)
// Area headers are added here as they land (sync, process, thread, file, registry, ...).

#pragma GCC visibility pop
