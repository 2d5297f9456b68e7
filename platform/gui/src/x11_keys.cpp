/*
 * Turns one X key event into a virtual key and the text it types. For a press the characters are
 * looked up first, through the input method or plain Xlib, and that lookup may also yield a
 * keysym. The virtual key then comes from the key's unshifted keysym, next from the looked-up one,
 * and last falls back to VK_PACKET. A release carries no characters.
 */
#include "x11_keys.h"

#include "gui/input.h"
#include "win/text.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <vector>

namespace gui {

namespace {

// Gives 0 for a keysym without a code, which TranslateX11Key takes as the sign to try its next
// source.
UINT VirtualKeyOf(KeySym sym)
{
    // Virtual keys of letters are the capital ASCII letters, so both cases meet in one code: XK_c
    // is 'A' + 2, which is 'C'.
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<UINT>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<UINT>('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<UINT>('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F12)
        return static_cast<UINT>(VK_F1 + (sym - XK_F1));
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return static_cast<UINT>(VK_NUMPAD0 + (sym - XK_KP_0));
    switch (sym) {
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_space: return VK_SPACE;
    case XK_Delete: case XK_KP_Delete: return VK_DELETE;
    case XK_Insert: case XK_KP_Insert: return VK_INSERT;
    case XK_Home: case XK_KP_Home: return VK_HOME;
    case XK_End: case XK_KP_End: return VK_END;
    case XK_Page_Up: case XK_KP_Page_Up: return VK_PRIOR;
    case XK_Page_Down: case XK_KP_Page_Down: return VK_NEXT;
    case XK_Left: case XK_KP_Left: return VK_LEFT;
    case XK_Right: case XK_KP_Right: return VK_RIGHT;
    case XK_Up: case XK_KP_Up: return VK_UP;
    case XK_Down: case XK_KP_Down: return VK_DOWN;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: return VK_MENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Pause: return VK_PAUSE;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    // From here on both symbols of a US key share its code, so the result is the same for the
    // unshifted keysym and for a shifted one.
    case XK_semicolon: case XK_colon: return VK_OEM_1;
    case XK_equal: case XK_plus: return VK_OEM_PLUS;
    case XK_comma: case XK_less: return VK_OEM_COMMA;
    case XK_minus: case XK_underscore: return VK_OEM_MINUS;
    case XK_period: case XK_greater: return VK_OEM_PERIOD;
    case XK_slash: case XK_question: return VK_OEM_2;
    case XK_grave: case XK_asciitilde: return VK_OEM_3;
    case XK_bracketleft: case XK_braceleft: return VK_OEM_4;
    case XK_backslash: case XK_bar: return VK_OEM_5;
    case XK_bracketright: case XK_braceright: return VK_OEM_6;
    case XK_apostrophe: case XK_quotedbl: return VK_OEM_7;
    default: return 0;
    }
}

// Writes *sym only when the lookup finds a keysym, so the caller has to set it to NoSymbol
// beforehand.
std::wstring LookUpCharacters(XKeyEvent& event, XIC ic, KeySym* sym)
{
    if (ic) {
        std::vector<char> buffer(64);
        Status status = 0;
        int n = Xutf8LookupString(ic, &event, buffer.data(), static_cast<int>(buffer.size()), sym, &status);
        // On overflow nothing is stored and n is the size needed, so the same event is looked up
        // again in a buffer that large.
        if (status == XBufferOverflow) {
            buffer.resize(static_cast<size_t>(n) + 1);
            n = Xutf8LookupString(ic, &event, buffer.data(), static_cast<int>(buffer.size()), sym, &status);
        }
        // With any other status the buffer holds no text, for instance in the middle of a compose
        // sequence; *sym may have been set all the same.
        if (status != XLookupChars && status != XLookupBoth)
            return std::wstring();
        return win::FromUtf8(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    char text[32] = {};
    int n = XLookupString(&event, text, sizeof text - 1, sym, nullptr);
    std::wstring out;
    for (int i = 0; i < n; ++i)
        out += static_cast<wchar_t>(static_cast<unsigned char>(text[i])); // Latin-1
    // Unicode keysyms are the code point plus 0x01000000, so 0x010020AC gives U+20AC. Lower code
    // points are Latin-1, which XLookupString covers.
    if (out.empty() && *sym >= 0x01000100 && *sym <= 0x0110FFFF)
        out += static_cast<wchar_t>(*sym - 0x01000000);
    return out;
}

} // namespace

X11Key TranslateX11Key(XKeyEvent& event, XIC ic)
{
    X11Key key;
    KeySym sym = NoSymbol;
    // Xutf8LookupString is defined for presses alone, so a release leaves sym at NoSymbol and the
    // characters empty.
    if (event.type == KeyPress) {
        key.characters = LookUpCharacters(event, ic, &sym);
        std::erase(key.characters, L'\x7F'); // Delete types nothing on Windows
    }
    // The code names the key, not the character: '(' is Shift+9 and comes as '9'.
    key.virtualKey = VirtualKeyOf(XLookupKeysym(&event, 0));
    // Reached when the unshifted symbol is not in the table but the symbol really typed may be, as
    // with a layout that has its digits on Shift.
    if (!key.virtualKey && sym != NoSymbol)
        key.virtualKey = VirtualKeyOf(sym);
    // A release of such a key may find the keymap changed already (tools that type remap a
    // spare key for each character): it always lets VK_PACKET go.
    if (!key.virtualKey && (!key.characters.empty() || event.type == KeyRelease))
        key.virtualKey = VK_PACKET;
    return key;
}

} // namespace gui
