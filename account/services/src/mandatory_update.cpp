// The mandatory-update prompt (dialog 19897).
#include "orvid/herald2_stub.h"
#include "orvid/service_strings.h"
#include "orvid/update_check.h"

#include "gui/controls.h"
#include "gui/input.h"
#include "gui/styles.h"
#include "gui/window.h"

namespace orvID {

namespace {

// Asks the user to install a required update or leave the program, and turns the answer into 1 (go
// on) or 3 (quit). PromptMandatoryUpdate shows the dialog only when the stub reports a pending
// version, and passes the context through to MandatoryProc, which fills in the product name. The
// stub then opens the download address if the user agreed.
constexpr int kIdcIcon = 19662;
constexpr int kIdcText = 19899;

INT_PTR CALLBACK MandatoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        // WM_INITDIALOG carries the last argument of DialogBoxIndirectParamW here. A null context
        // or name leaves the product name empty.
        auto* context = reinterpret_cast<AppContext*>(lParam);
        const wchar_t* name = context ? context->GetProductName() : nullptr;
        std::wstring product = name ? name : L"";
        SendDlgItemMessageW(dialog, kIdcIcon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)),
                            0);
        // The template comes from the string table; the name is put in by code, never
        // through a format.
        SetDlgItemTextW(dialog, kIdcText, SubstituteName(ServiceString(kStrMandatoryTemplate), product).c_str());
        SetWindowTextW(dialog, product.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        // Escape arrives as IDCANCEL too, so it counts as the "Beenden" button.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

} // namespace

const gui::DialogTemplate& MandatoryUpdateDialogTemplate()
{
    // Built once, on the first call, and kept for the life of the process. The title and the raw
    // template text serve only until WM_INITDIALOG replaces them.
    static const gui::DialogTemplate t = [] {
        gui::DialogTemplate d;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
        d.cx = 240;
        d.cy = 73;
        d.title = L"Update";
        d.items = {
            {WC_STATIC, kIdcIcon, L"", SS_ICON, 0, 7, 8, 20, 20},
            {WC_STATIC, kIdcText, ServiceString(kStrMandatoryTemplate), SS_LEFT, 0, 37, 7, 196, 30},
            {WC_BUTTON, IDOK, L"Update", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 127, 52, 50, 14},
            {WC_BUTTON, IDCANCEL, L"Beenden", BS_PUSHBUTTON | WS_TABSTOP, 0, 183, 52, 50, 14},
        };
        return d;
    }();
    return t;
}

int PromptMandatoryUpdate(HWND owner, Herald2Stub* stub, bool mandatoryEnabled, AppContext* context)
{
    if (!mandatoryEnabled || !stub || !stub->IsMandatoryUpdatePending())
        return 1;
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &MandatoryUpdateDialogTemplate(), owner, MandatoryProc,
                                             reinterpret_cast<LPARAM>(context));
    // Quitting makes sense only once the download address was opened; if that failed, the host
    // goes on with 1.
    if (result == IDOK)
        return stub->RunMandatoryUpdate() ? 3 : 1;
    // Reached for each result other than IDOK, including the -1 of a dialog that could not be
    // created.
    return 3;
}

} // namespace orvID
