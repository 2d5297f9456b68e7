// The framework's handle maps: permanent objects (attached by their owners) and temporary
// wrappers made by FromHandle, freed at idle time or by AfxDeleteTempObjects.
#pragma once

#include "mfc/cmenu.h"
#include "mfc/wnd.h"

namespace mfc_window {

void AddPermanent(HWND hwnd, CWnd* wnd);
void RemovePermanent(HWND hwnd);
CWnd* LookupPermanent(HWND hwnd);
CWnd* TemporaryWnd(HWND hwnd);
CDC* TemporaryDc(HDC dc);
CGdiObject* TemporaryGdi(HGDIOBJ object);
void AddPermanentMenu(HMENU menu, CMenu* object);
void RemovePermanentMenu(HMENU menu);
CMenu* LookupPermanentMenu(HMENU menu);
CMenu* TemporaryMenu(HMENU menu);
void DeleteTemporaries();

} // namespace mfc_window
