// The main window's template, menus and accelerator table, as a resource script gives them.
#include "main_dialog/main_dialog.h"

#include "file_list/qx_list_ctrl.h"

#include "gui/dialog.h"
#include "gui/menu.h"
#include "gui/resources.h"
#include "gui/styles.h"
#include "gui/winuser.h"

#include <mutex>

// Has to run before the main window is created, which the dialog's constructor sees to. The list
// class is registered on every call, the template, menus and accelerators on the first one only.
void RegisterMainDialogResources()
{
    // The template's card list is a window of the list's own class.
    CQXListCtrl::RegisterListClass();
    // Shared by all calls in the process: a second dialog, even one constructed on another thread,
    // waits for the first registration to end and then skips it.
    static std::once_flag once;
    std::call_once(once, [] {
        using gui::DialogItem;
        gui::DialogTemplate dialog;
        // WS_CLIPCHILDREN keeps the window's own painting off its child controls. Without it the
        // background copied in OnPaint would run over them and make them flicker.
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
        dialog.cx = 560;
        dialog.cy = 400;
        dialog.title = L"Lumora Video Converter 5";
        // The frame and the card list share one rectangle, 10, 60, 540 by 250, which leaves a
        // margin of 10 on both sides of the 560 wide window. The empty statics of size 1 by 1 have
        // no look of their own; they are there so that a lookup by id finds a control. The output
        // box is read-only, so its text changes through code and not by typing. The browse button
        // is owner-drawn and therefore has no caption here.
        dialog.items = {
            {L"Static", main_ids::kListFrame, L"", 0, 0, 10, 60, 540, 250},
            {CQXListCtrl::kClassName, main_ids::kFileList, L"", WS_TABSTOP, 0, 10, 60, 540, 250},
            // The clip range of an earlier design: bound, hidden at start.
            {L"Button", main_ids::kClipCheck, L"Select clip to convert", BS_AUTOCHECKBOX, 0, 10, 320, 90, 10},
            {L"Static", main_ids::kClipStatic1, L"Start", 0, 0, 110, 320, 30, 10},
            {L"Static", main_ids::kClipStatic2, L"End ", 0, 0, 150, 320, 30, 10},
            {L"Static", main_ids::kClipStatic3, L"", 0, 0, 190, 320, 30, 10},
            {L"Static", main_ids::kClipText, L"", 0, 0, 230, 320, 60, 10},
            {L"Static", 1243, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1245, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1227, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1229, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1233, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1231, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1237, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1268, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1239, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1187, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1251, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1143, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1208, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1209, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1210, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", 1206, L"", 0, 0, 0, 0, 1, 1},
            {L"Static", main_ids::kOutputLabel, L"Output directory", 0, 0, 10, 370, 70, 10},
            {L"Edit", main_ids::kOutputBox, L"", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, 0, 80, 368, 300, 12},
            {L"Button", main_ids::kBrowse, L"", BS_OWNERDRAW, 0, 385, 368, 20, 12},
        };
        // Registered under the id that the dialog's constructor hands to its base class; the two
        // must stay the same.
        gui::RegisterDialogResource(static_cast<int>(kMainDialogTemplateId), dialog);

        using gui::MenuTemplateItem;
        using namespace main_cmds;
        // Nested lists are the drop-down menus and empty entries divide the groups. The command
        // ids are what ties an item to its handler in the message map, so a text can be changed
        // freely but an id can't. An ampersand marks the letter that picks the item from the
        // keyboard.
        gui::RegisterMenuResource(static_cast<int>(kMainMenuId), {
            {L"  File", 0, 0, {
                {L"Add Video Files...", kAddVideo},
                {L"Add Folder...", kAddFolder},
                {},
                {L"Remove &Selected Video Files", kRemoveSelected},
                {L"Remove &All", kRemoveAll},
                {},
                {L"Exit", kExit},
            }},
            {L"  Tools", 0, 0, {
                {L"Conversion Log", kConversionLog},
                {},
                {L"Options", kOptions},
            }},
            {L"  Help", 0, 0, {
                {L"Help Contents", kHelpTopics},
                {},
                {L"Manage orvID Account...", kManageAccount},
                {L"Check for Updates", kCheckUpdate},
                {L"Check for Messages", kCheckMessages},
                {},
                {L"Product Support and Resources", kProductSupport},
                {L"Customer Support", kCustomerSupport},
                {L"ORV Products", kOrvProducts},
                {},
                {L"Lumora Community", kCommunity},
                {L"Social Network", kFacebook},
                {L"Microblog", kTwitter},
                {},
                {L"About Lumora Video Converter 5", kAbout},
            }},
        });
        // Uses the same two command ids as the File menu, so both menus end in the same handlers
        // and need no entries of their own in the message map.
        gui::RegisterMenuResource(static_cast<int>(kAddDropDownMenuId), {
            {L"Add Drop Down Menu", 0, 0, {
                {L"Add Video Files...", kAddVideo},
                {L"Add Folder...", kAddFolder},
            }},
        });
        // FVIRTKEY makes the entries match keys and not characters: 'A' is the virtual-key code of
        // that key, so Ctrl+A works whatever the state of Caps Lock. The casts are there because
        // an accelerator's command is a 16-bit value.
        gui::RegisterAcceleratorResource(kMainAcceleratorId, {
            {FVIRTKEY, VK_DELETE, static_cast<WORD>(kDeleteKey)},
            {FVIRTKEY | FCONTROL, 'A', static_cast<WORD>(kSelectAll)},
        });
    });
}
