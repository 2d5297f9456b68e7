// The shell: opening documents, folders and addresses, and files dropped on windows.
// Keeps: ShellExecuteW returns a value above 32 on success and SE_ERR_FNF (2) for a local file
// or folder that does not exist; "open" and "explore" (and a null verb) hand the target to the
// desktop's opener, except that "open" of an executable file starts it with the parameters;
// "/select,<path>" as parameters of "explore" (or of "explorer") opens the folder of <path>.
// Every program is started with an argument vector, never through a shell, and is not waited for.
// WM_DROPFILES carries an HDROP that DragQueryFileW reads and DragFinish frees; under X11 the
// local files other programs drag in (XDND, text/uri-list) arrive that way.
// Leaves out: other verbs ("print", "runas", ...), SEE_MASK_* options, file associations of our own.
#pragma once

#include "gui/types.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

using HDROP = struct HDROP__*;

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

HINSTANCE ShellExecuteW(HWND parent, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);

#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_NOASYNC 0x00000100u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_UNICODE 0x00004000u

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// Starts an executable file ("open" or a null verb) directly with an argument vector: the
// file (a name in double quotes is taken without them) and the parameters split by the
// command-line rules (win/command_line.h); never through a shell. With
// SEE_MASK_NOCLOSEPROCESS, hProcess is the process handle, closed by the caller. hInstApp is
// above 32 on success, SE_ERR_FNF for a missing or non-executable file. Anything but an
// executable is not started here (FALSE, SE_ERR_NOASSOC). The other masks and nShow are
// accepted and change nothing (no windows to show or hide, no error dialogs).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files; a null buffer: the length of the name (without the
// zero); otherwise the characters copied (the name is cut to capacity - 1).
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT capacity);
// The drop point in the client coordinates of the window; TRUE when it was in the client area.
BOOL DragQueryPoint(HDROP drop, LPPOINT point);
void DragFinish(HDROP drop);

namespace gui {

// The program that opens documents, folders and addresses (default "xdg-open" from PATH).
// Tests point it at a recorder. Any thread.
void SetShellOpener(const std::string& program);

// Delivers a drop of full paths on `target` at a client point: posts WM_DROPFILES to the first
// window from `target` up that accepts files. False when none does. The X11 back end calls this
// for XDND drops; any thread.
bool PostDroppedFiles(HWND target, const std::vector<std::wstring>& paths, POINT clientPoint);

} // namespace gui

#pragma GCC visibility pop
