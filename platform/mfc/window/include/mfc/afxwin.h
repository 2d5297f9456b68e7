// Umbrella header of the framework's window classes: product code includes this one.
#pragma once

#include "gui/winuser.h"
#include "mfc/afx.h"

#include "mfc/cmenu.h"
#include "mfc/common_controls.h"
#include "mfc/controls.h"
#include "mfc/dc.h"
#include "mfc/dialog.h"
#include "mfc/file_dialog.h"
#include "mfc/gdi_objects.h"
#include "mfc/geometry.h"
#include "mfc/image.h"
#include "mfc/msgmap.h"
#include "mfc/winapp.h"
#include "mfc/wnd.h"
#include "mfc/wnd_class.h"

#pragma GCC visibility push(default)

#pragma GCC visibility pop
