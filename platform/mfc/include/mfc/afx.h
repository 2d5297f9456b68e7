// Umbrella header of the framework stand-in (non-window classes): product code includes this.
#pragma once

#include "win/windows.h"

#include "mfc/exception.h"
#include "mfc/cstring.h"
#include "mfc/collection.h"
#include "mfc/array.h"
#include "mfc/list.h"
#include "mfc/map.h"
#include "mfc/file.h"
#include "mfc/stdio_file.h"
#include "mfc/sync.h"
#include "mfc/thread.h"
