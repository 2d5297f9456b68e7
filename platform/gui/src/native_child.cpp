// Native child windows: handed to the back end in use.
#include "gui/native_child.h"

#include "display.h"

namespace gui {

unsigned long EnableNativeChildWindow(HWND child) { return TheDisplay().EmbedChild(child); }

unsigned long NativeChildWindowId(HWND child) { return TheDisplay().EmbeddedChildId(child); }

} // namespace gui
