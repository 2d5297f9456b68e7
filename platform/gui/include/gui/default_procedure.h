// A hook into the default window procedure, for a frame skin that draws the non-client area
// of every framed window without subclassing it.
// Keeps: DefWindowProcW asks the filter first and answers with its result when it claims the
// message; a window's own handler runs before any of this (it only reaches the filter when it
// passes the message on to the default), so a window that handles WM_NCPAINT itself keeps its
// own frame. The filter runs on the thread of the window's message, without any lock held.
// Leaves out: chains of several filters (the installer keeps the previous one and calls it).
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

namespace gui
{

// Returns true with `*result` set when it answered the message; false leaves it to the default.
using DefaultProcedureFilter = bool (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT* result);

// Installs `filter` for the whole process (null removes it); returns the one it replaces.
DefaultProcedureFilter SetDefaultProcedureFilter(DefaultProcedureFilter filter);
DefaultProcedureFilter GetDefaultProcedureFilter();

// The default answers without the filter: what a filter calls for whatever it does not change.
LRESULT PlainDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace gui

#pragma GCC visibility pop
