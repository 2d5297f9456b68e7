// The main window's item format handlers: WM_SET_ITEM_FORMAT and WM_PROFILE_SELECTED, with the
// main window as the editors' host.
#include "main_dialog/main_dialog.h"
#include "main_dialog/item_format_disc.h"

#include "app_object/quixa_app.h"
#include "dialogs/output_profile_dlg.h"
#include "skin/ini_values.h"

namespace {

// Connects the main window's two messages to the item format editors. DialogHost carries each
// request of the editors back to the main window: settings, the modal profile chooser, the current
// profile's facts and the disc editors. The handlers build a host on the stack for one call, so
// nothing in it outlives the message. Chooser requests pass through the host, which adds the
// window's pictures, and then through RunOutputProfileChooser, which copies them into the dialog
// and the answers back out.
class DialogHost final : public ItemFormatHost {
public:
    explicit DialogHost(CQuixaKVDlg& dialog) : m_dialog(dialog) {}
    void SetOriginalSetting(int32_t original) override
    {
        if (CQuixaKVApp* app = QuixaApp())
            app->m_settings.original = original;
    }
    ProfileChooserResult RunProfileChooser(const ProfileChooserRequest& request) override
    {
        // The caller's request is const, so the two drawing contexts go into a copy.
        ProfileChooserRequest withPictures = request;
        // The child background: the window's own holds the file list's frame, which would
        // show through the chooser as a second box.
        withPictures.background = m_dialog.m_childBackgroundDC;
        withPictures.controls = m_dialog.m_controlsDC;
        return m_dialog.RunOutputProfileChooser(withPictures);
    }
    void ApplyCurrentProfile(uint32_t itemId) override { m_dialog.ApplyProfileToTasks(static_cast<int>(itemId)); }
    CurrentProfileFacts CurrentProfile() override { return m_dialog.CurrentProfileForCards(); }
    void EditUploadItem(uint32_t itemId, int position) override { m_dialog.EditUploadItem(itemId, position); }
    // The host owns the editors. Each call builds a new set and destroys the one before, so a
    // returned pointer is good only until the next call.
    DiscEditorHost* DiscEditors() override { return (m_disc = MakeMainDiscEditors(m_dialog)).get(); }

private:
    CQuixaKVDlg& m_dialog;
    std::unique_ptr<DiscEditorHost> m_disc;
};

// The selected text of a profile parameter, or an empty string when the index is outside the list,
// for instance -1 for no selection.
CString Choice(const PARAM_ITEM& item)
{
    const int index = item.selectedIndex;
    return index >= 0 && index < item.choices.GetSize() ? item.choices[index] : CString();
}

} // namespace

// lParam carries the list position; EditItemFormat checks its range.
LRESULT CQuixaKVDlg::OnSetItemFormat(WPARAM, LPARAM lParam)
{
    DialogHost host(*this);
    EditItemFormat(Tasks(), List(), host, static_cast<int>(lParam));
    return 0;
}

LRESULT CQuixaKVDlg::OnProfileSelected(WPARAM, LPARAM)
{
    DialogHost host(*this);
    ApplyProfileToIdleItems(Tasks(), List(), host);
    return 0;
}

// Everything must be set before DoModal, which returns only when the dialog closes. The answers
// are then read from the dialog object, which still exists after its window is gone.
ProfileChooserResult CQuixaKVDlg::RunOutputProfileChooser(const ProfileChooserRequest& request)
{
    COutputProfileDlg dialog(this);
    dialog.m_categoryKey = request.category;
    dialog.m_brandKey = request.brand;
    dialog.m_modelKey = request.model;
    dialog.m_itemIdle = request.itemIdle;
    dialog.m_splitLocked = request.splitLocked;
    dialog.SetSplitSettings(request.split, request.splitBySize, request.splitByTime, request.splitSize,
                            request.splitTime);
    dialog.SetBackgroundDC(request.background, request.controls);
    ProfileChooserResult result;
    result.answer = dialog.DoModal();
    result.deletedCurrentProfile = dialog.m_currentProfileDeleted != 0;
    result.description = dialog.m_description;
    return result;
}

CurrentProfileFacts CQuixaKVDlg::CurrentProfileForCards()
{
    CurrentProfileFacts facts;
    CQuixaKVApp* app = QuixaApp();
    // Without the application object the card gets default facts.
    if (!app)
        return facts;
    facts.description = app->m_currentProfileDescription;
    facts.brand = app->m_settings.brand;
    facts.model = app->m_settings.model;
    facts.sizeChoice = Choice(app->m_currentProfile.Size);
    facts.formatWord = Choice(app->m_currentProfile.VideoCodec);
    facts.buttonImage = app->m_profiles.GetButtonImage(facts.brand, facts.model);
    // ProfileOutputSize compares the size choice with this text, so it is read from the current
    // language file.
    facts.naText = ReadIniString(L"QuixaKVDialog", L"IDS_NA", L"N/A", app->GetLanguageFile());
    return facts;
}
