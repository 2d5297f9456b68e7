// What the dialogs' X11 suites share: the window pictures of testing/window_pictures.h.
#pragma once

#include "testing/window_pictures.h"

namespace dialogstest {

using guitest::Picture;
using guitest::RenderedWindow;
using guitest::ServerDiffers;

} // namespace dialogstest
