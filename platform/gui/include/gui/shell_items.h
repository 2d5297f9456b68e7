// Shell item lists of paths and showing files selected in their folder.
// Keeps: SHParseDisplayName gives the desktop folder's parse of a file-system path (S_OK and
// a list that SHGetPathFromIDListW reads back; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and a
// null list for a path that does not exist); ILFree frees a list (null is ignored);
// SHOpenFolderAndSelectItems opens the folder with the items selected, through the desktop's
// file manager (org.freedesktop.FileManager1.ShowItems, run as an argument vector and waited
// for at most 10 s) and, when that fails, by opening the folder itself with the shell opener
// (gui::SetShellOpener).
// Leaves out: bind contexts, attribute queries (the SFGAO masks are ignored and answered 0),
// child item lists relative to the folder (items are absolute lists, as SHParseDisplayName
// makes them), OFASI_* flags.
#pragma once

#include "gui/shlobj.h"

#include <string>

#pragma GCC visibility push(default)

struct IBindCtx;
using SFGAOF = ULONG;
using PCUITEMID_CHILD = LPCITEMIDLIST;
using PCUITEMID_CHILD_ARRAY = const PCUITEMID_CHILD*;

HRESULT SHParseDisplayName(LPCWSTR name, IBindCtx* bindContext, PIDLIST_ABSOLUTE* list, SFGAOF query,
                           SFGAOF* attributes);
HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY items, DWORD flags);
void ILFree(LPITEMIDLIST list);

namespace gui {

// The program that asks the file manager to show items (default "dbus-send" from PATH); it
// gets dbus-send's arguments. Tests point it at a recorder. Any thread.
void SetFileManagerCaller(const std::string& program);

} // namespace gui

#pragma GCC visibility pop
