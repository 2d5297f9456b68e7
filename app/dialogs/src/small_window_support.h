// Helpers the small windows share: the main window's text font (or a copy of it made the
// same way while no main window published one), the skinned OK/Cancel face, and web links.
#pragma once

#include "app_access.h"

#include "controls/controls.h"
#include "skin/ini_values.h"

#include "mfc/afxwin.h"

namespace dialogs_detail {

// The main window's common text font; without one, `fallback` made as the main window makes
// it ("Arial", 14 pixels, 15 above 96 dpi).
CFont* MainTextFont(CFont& fallback);

// A dialog button with the skin's 75 by 22 face: hover and pressed rows, no disabled row, the
// owner's background under `place`, the given text colour. Skips what is not set.
void SkinDialogButton(CQKVButton& button, CDC* controls, CDC* background, const SkinRect& place, COLORREF text);

// Moves a control to a rectangle of its dialog's control file.
void MoveToRect(CWnd* control, const SkinRect& place);

// Keeps the dialog's top-left corner and takes the rectangle's size.
void SizeDialogTo(CWnd* dialog, const SkinRect& size);

// Fills the whole client area from `background` at (x, y); nothing without one.
void FillFromBackground(CWnd* window, CDC* dc, CDC* background, int x, int y);

// Alpha-blends `logo` of `controls` onto a copy of `background` taken at (bx, by), then copies
// the logo-sized area to (tx, ty) of `dc`.
void BlendLogo(CWnd* window, CDC* dc, CDC* background, int bx, int by, CDC* controls, const RECT& logo, int tx, int ty);

// The program icon (resource 128) as the window's big and small icon.
void SetProgramIcon(CWnd* window);

// Opens an address from the language file with the shell's "open" only when it is a web
// address (http or https): anything else could start a local program. True when opened.
bool OpenWebAddress(const CString& address);

} // namespace dialogs_detail
