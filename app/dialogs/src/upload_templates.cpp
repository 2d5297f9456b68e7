// Dialog templates of the sign-in and upload dialogs, as resource scripts would give them.
#include "dialogs/upload_templates.h"

#include "gui/controls.h"
#include "gui/dialog.h"
#include "gui/standard_controls.h"
#include "gui/styles.h"
#include "gui/winuser.h"

#include <mutex>

namespace {

// Builds the two dialog templates in code and registers them under their ids, so that the dialog
// classes can be created from an id alone. Both dialog constructors call RegisterUploadTemplates,
// which puts the templates in place before the dialog's window is made. The sign-in template has
// no items because its browser control is created when the dialog opens. The upload dialog moves
// its items to the skin's rectangles, so the coordinates here are only starting values.
gui::DialogTemplate LoginTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 534;
    t.cy = 283;
    t.title = L"Video Sharing - Sign In";
    return t;
}

gui::DialogTemplate UploadTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 397;
    t.cy = 263;
    t.title = L"UpLoad";
    // Each id is bound to a member in CUpLoadYTB::DoDataExchange, so an item and its binding must
    // be added or removed together. The order of the items with WS_TABSTOP is the tab order.
    // SS_NOTIFY lets the terms link report clicks, and CBS_HASSTRINGS makes the owner-drawn list
    // keep the strings added to it.
    t.items = {
        {L"Static", kUploadVideoLabelId, L"UpLoad video", 0, 0, 14, 40, 70, 10},
        {L"Edit", kUploadPathEditId, L"", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, 0, 86, 38, 230, 12},
        {L"Button", kUploadBrowseButtonId, L" Add File", BS_PUSHBUTTON | WS_TABSTOP, 0, 322, 37, 60, 14},
        {L"Button", kUploadGroupId, L"", BS_GROUPBOX, 0, 8, 58, 381, 150},
        {L"Static", kUploadTitleLabelId, L"Title", 0, 0, 16, 74, 66, 10},
        {L"Edit", kUploadTitleEditId, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 86, 72, 294, 12},
        {L"Static", kUploadDescriptionLabelId, L"Description", 0, 0, 16, 94, 66, 10},
        {L"Edit", kUploadDescriptionEditId, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 86, 92, 294, 12},
        {L"Static", kUploadCategoryLabelId, L"Category", 0, 0, 16, 114, 66, 10},
        {L"ComboBox", kUploadCategoryListId, L"", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL |
                                                      WS_TABSTOP, 0, 86, 112, 150, 120},
        {L"Static", kUploadKeywordsLabelId, L"Keywords", 0, 0, 16, 134, 66, 10},
        {L"Edit", kUploadKeywordsEditId, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 86, 132, 294, 12},
        {L"Button", kUploadPrivateBoxId, L"Private", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 86, 154, 90, 10},
        {L"Button", kUploadFacebookBoxId, L"Share to social network", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 86, 170, 110, 10},
        {L"Button", kUploadTwitterBoxId, L"Share to microblog", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 210, 170, 110, 10},
        {L"Static", kUploadNoticeId, L"", 0, 0, 14, 214, 370, 20},
        {L"Static", kUploadTermsLinkId, L"", SS_NOTIFY, 0, 14, 234, 200, 10},
        {L"Button", kUploadOkButtonId, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 270, 243, 50, 14},
        {L"Button", kUploadCloseButtonId, L"Close", BS_PUSHBUTTON | WS_TABSTOP, 0, 330, 243, 50, 14},
    };
    return t;
}

} // namespace

void RegisterUploadTemplates()
{
    static std::once_flag once;
    // Every dialog constructed comes through here, but the registration runs once; if two threads
    // arrive together, the second waits until the first has finished.
    std::call_once(once, [] {
        gui::RegisterDialogResource(kYoutubeLoginDialogId, LoginTemplate());
        gui::RegisterDialogResource(kUpLoadYTBDialogId, UploadTemplate());
    });
}
