// Umbrella header of the framework stand-in (non-window classes): product code includes this.
//
// Crossing a module boundary: every module of a process uses the one framework library
// (liborv_mfc.so, liborv_mfc_window.so), so these may cross between the program and its
// libraries: CString/CStringA by value or reference (a block is freed by the string manager
// that allocated it), framework exceptions thrown as pointers (catch CException*, then
// Delete()), CWnd*/CMenu* taken from the handle maps, and handles of every kind. Nothing else
// hands over ownership: text crosses as parameters and the callee copies it into the caller's
// buffer; collections (header templates) cross only as const references for reading.
#pragma once

#include "win/windows.h"

#include "mfc/exception.h"
#include "mfc/cstring.h"
#include "mfc/collection.h"
#include "mfc/array.h"
#include "mfc/list.h"
#include "mfc/map.h"
#include "mfc/file.h"
#include "mfc/file_status.h"
#include "mfc/stdio_file.h"
#include "mfc/sync.h"
#include "mfc/thread.h"

#pragma GCC visibility push(default)

#pragma GCC visibility pop
