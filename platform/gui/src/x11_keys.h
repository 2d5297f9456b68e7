// X key events as Windows reports keys: a virtual-key code for the key, and the characters it
// types (through the input method when there is one, so dead keys and compose work).
#pragma once

#include "gui/types.h"

#include <X11/Xlib.h>

#include <string>

namespace gui {

struct X11Key {
    UINT virtualKey = 0; // VK_PACKET when the key types characters but has no code of its own
    std::wstring characters;
};

// `ic` may be null: Latin-1 and Unicode keysyms then still give their characters.
X11Key TranslateX11Key(XKeyEvent& event, XIC ic);

} // namespace gui
