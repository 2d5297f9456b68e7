// Modal dialogs: a message loop on the caller's stack frame, ended by EndDialog. Loops nest:
// each checks only its own dialog's flag, so ending an inner dialog returns to the outer loop
// and ending an outer one from an inner handler takes effect when the inner loop has returned.
#include "gui/dialog.h"

#include "dialog_state.h"
#include "gui/message_loop.h"
#include "gui/paint.h"
#include "gui/window.h"

namespace gui {

HWND CreateDialogFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal);

namespace {

// As on Windows, the owner is enabled before the dialog is hidden, so that hiding it can
// activate the owner (and give it the keyboard) rather than find no window to activate.
void GiveBackOwner(DialogState& state)
{
    HWND owner = state.disabledOwner;
    state.disabledOwner = nullptr;
    if (owner && IsWindow(owner))
        EnableWindow(owner, TRUE);
}

HWND OwnerFor(HWND parent)
{
    if (!parent || !IsWindow(parent))
        return nullptr;
    return GetAncestor(parent, GA_ROOT);
}

INT_PTR RunModal(HWND dialog, HWND owner)
{
    auto state = DialogStateOf(dialog);
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        state->disabledOwner = owner;
    }
    if (!state->ended) {
        ShowWindow(dialog, SW_SHOW);
        UpdateWindow(dialog);
    }
    MSG msg;
    while (!state->ended && IsWindow(dialog)) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // WM_QUIT ends the dialog and goes on to the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    INT_PTR result = state->ended ? state->result : -1;
    GiveBackOwner(*state);
    if (IsWindow(dialog)) {
        bool wasActive = GetActiveWindow() == dialog;
        if (wasActive && owner && IsWindow(owner))
            SetActiveWindow(owner);
        DestroyWindow(dialog);
    }
    return result;
}

} // namespace

} // namespace gui

using namespace gui;

INT_PTR DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc, LPARAM param)
{
    if (!dialogTemplate)
        return -1;
    HWND owner = OwnerFor(parent);
    DialogTemplate t = *dialogTemplate;
    t.style &= ~WS_VISIBLE; // shown by the modal loop, after WM_INITDIALOG
    HWND dialog = CreateDialogFromTemplate(t, owner, proc, param, true);
    if (!dialog)
        return -1;
    return RunModal(dialog, owner);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
    if (!IS_INTRESOURCE(name))
        return -1;
    return DialogBoxIndirectParamW(instance, FindDialogResource(static_cast<int>(reinterpret_cast<ULONG_PTR>(name))),
                                   parent, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    auto state = DialogStateOf(dialog);
    if (!state)
        return FALSE;
    state->ended = true;
    state->result = result;
    if (state->modal) {
        GiveBackOwner(*state);
        ShowWindow(dialog, SW_HIDE);
        // Wake the modal loop, which may be waiting in GetMessageW.
        PostMessageW(dialog, WM_NULL, 0, 0);
    }
    return TRUE;
}
