// Umbrella header of the windowing stand-in: product code includes this one (it includes the
// kernel stand-in too). Back-end selection and test hooks live in gui/display.h.
#pragma once

#include "win/windows.h"

#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/menu.h"
#include "gui/message_loop.h"
#include "gui/messages.h"
#include "gui/paint.h"
#include "gui/resources.h"
#include "gui/standard_controls.h"
#include "gui/styles.h"
#include "gui/controls.h"
#include "gui/dialog.h"
#include "gui/default_procedure.h"
#include "gui/types.h"
#include "gui/window.h"

#pragma GCC visibility push(default)

#pragma GCC visibility pop
