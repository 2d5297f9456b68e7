// The disc dialogs' templates, as resource scripts would give them; the control files place
// the controls again at their skin rectangles.
#include "dialogs/disc_dialog_templates.h"

#include "gui/dialog.h"
#include "gui/styles.h"
#include "gui/winuser.h"

#include <mutex>

namespace {

// Describes the burning, image and ripping dialogs as data and registers each under its id. Three
// functions each build one template from the shared style sets below, and
// RegisterDiscDialogTemplates calls them inside a once_flag, so later calls build nothing. Control
// ids need to be unique only within one dialog: 1312, for instance, is a label in the burning
// dialog and a group box in the image dialog.
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// BS_RADIOBUTTON, unlike the automatic kind, does not change its mark when clicked, so the
// dialog's code has to set one button and clear its partners.
constexpr DWORD kRadio = BS_RADIOBUTTON | WS_TABSTOP;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// CBS_HASSTRINGS lets the owner-drawn box keep its texts, and CBS_SORT orders by them. An added
// item may therefore land anywhere: use the index that adding returns, not the order of adding.
constexpr DWORD kCombo = CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

gui::DialogTemplate Burning()
{
    gui::DialogTemplate t;
    t.style = kFrame;
    t.cx = 361;
    t.cy = 218;
    t.title = L"Burning Disc";
    // The height given for a combo box includes its dropped list, which is why 1325 has 80 units
    // beside edits of 14. OK and Cancel carry their own ids instead of IDOK and IDCANCEL, so each
    // needs its own handler.
    t.items = {
        {L"Button", 1344, L"Drive Info", BS_GROUPBOX, 0, 7, 7, 347, 88},
        {L"Static", 1320, L"DVD Titles: ", 0, 0, 16, 22, 60, 10},
        {L"Edit", 1324, L"", kEdit, 0, 80, 20, 264, 14},
        {L"Static", 1311, L"Drive: ", 0, 0, 16, 44, 60, 10},
        {L"ComboBox", 1325, L"", kCombo, 0, 80, 42, 60, 80},
        {L"Button", 1328, L"Refresh", kButton, 0, 294, 42, 50, 14},
        {L"Static", 1315, L"FileS Path", 0, 0, 16, 66, 60, 10},
        {L"Edit", 1308, L"", kEdit, 0, 80, 64, 200, 14},
        {L"Button", 1309, L"Browse", kButton, 0, 294, 64, 50, 14},
        {L"Button", 1345, L"Television", BS_GROUPBOX, 0, 7, 100, 347, 86},
        {L"Static", 1312, L"Television System", 0, 0, 16, 116, 90, 10},
        {L"Button", 1326, L"NTSC", kRadio, 0, 116, 116, 50, 10},
        {L"Button", 1327, L"PAL", kRadio, 0, 176, 116, 50, 10},
        {L"Static", 1313, L"Video Scale", 0, 0, 16, 138, 90, 10},
        {L"Button", 1330, L"4:3", kRadio, 0, 116, 138, 50, 10},
        {L"Button", 1331, L"16:9", kRadio, 0, 176, 138, 50, 10},
        {L"Static", 1314, L"Disc Type", 0, 0, 16, 160, 90, 10},
        {L"ComboBox", 1334, L"", kCombo, 0, 116, 158, 60, 60},
        {L"Button", 1354, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 246, 196, 50, 14},
        {L"Button", 1346, L"Cancel", kButton, 0, 304, 196, 50, 14},
    };
    return t;
}

gui::DialogTemplate Image()
{
    gui::DialogTemplate t;
    t.style = kFrame;
    t.cx = 316;
    t.cy = 247;
    t.title = L"Create ISO";
    // Items with an all-zero rectangle have no visible area until they are placed from the skin,
    // but they must be listed here so that a lookup by id finds them.
    t.items = {
        {L"Button", 1312, L"", BS_GROUPBOX, 0, 0, 0, 0, 0},
        {L"Static", 1313, L"", 0, 0, 0, 0, 0, 0},
        {L"Button", 1408, L"", BS_GROUPBOX, 0, 0, 0, 0, 0},
        {L"Static", 1410, L"File Name:", 0, 0, 10, 12, 60, 10},
        {L"Edit", 1411, L"", kEdit, 0, 72, 10, 208, 14},
        {L"Button", 1412, L"...", kButton, 0, 286, 10, 20, 14},
        {L"Static", 1281, L"Provide the name for the file system image.", 0, 0, 10, 34, 296, 10},
        {L"Static", 1195, L"ISO Name:", 0, 0, 10, 52, 60, 10},
        {L"Edit", 1288, L"", kEdit, 0, 72, 50, 208, 14},
        {L"Button", 1407, L"...", kButton, 0, 286, 50, 20, 14},
        {L"Button", 1409, L"", BS_GROUPBOX, 0, 7, 74, 302, 86},
        {L"Static", 1307, L"", 0, 0, 0, 0, 0, 0},
        {L"Button", 1308, L"ISO9660", kRadio, 0, 18, 92, 70, 10},
        {L"ComboBox", 1309, L"", kCombo, 0, 100, 90, 60, 60},
        {L"Button", 1310, L"ISO9660 + Joliet UNICODE name extension", kRadio, 0, 18, 112, 260, 10},
        {L"Button", 1311, L"UDF", kRadio, 0, 18, 132, 70, 10},
        {L"Button", 1414, L"NEXT", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 200, 226, 50, 14},
        {L"Button", 1292, L"Cancel", kButton, 0, 258, 226, 50, 14},
    };
    return t;
}

gui::DialogTemplate Ripping()
{
    gui::DialogTemplate t;
    t.style = kFrame;
    t.cx = 341;
    t.cy = 118;
    t.title = L"Ripping Disc";
    // ES_READONLY keeps the user from typing into the output directory, while code can still set
    // its text.
    t.items = {
        {L"Button", 1351, L"Setting", BS_GROUPBOX, 0, 7, 7, 327, 66},
        {L"Static", 1347, L"Source Disc : ", 0, 0, 16, 24, 80, 10},
        {L"ComboBox", 1341, L"", kCombo, 0, 100, 22, 60, 60},
        {L"Static", 1348, L"Output Directory : ", 0, 0, 16, 48, 80, 10},
        {L"Edit", 1406, L"", kEdit | ES_READONLY, 0, 100, 46, 160, 14},
        {L"Button", 1299, L"Browse", kButton, 0, 270, 46, 56, 14},
        {L"Button", 1342, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 216, 96, 56, 14},
        {L"Button", 1350, L"Close", kButton, 0, 278, 96, 56, 14},
    };
    return t;
}

} // namespace

void RegisterDiscDialogTemplates()
{
    static std::once_flag once;
    // The builders run inside the lambda, so the templates are not even constructed on later
    // calls.
    std::call_once(once, [] {
        gui::RegisterDialogResource(kDvdBurningDialogId, Burning());
        gui::RegisterDialogResource(kIsoSettingDialogId, Image());
        gui::RegisterDialogResource(kDvdRippingDialogId, Ripping());
    });
}
