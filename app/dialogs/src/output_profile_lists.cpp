// The chooser's three dependent lists, the summary of the chosen profile and its picture.
#include "dialogs/output_profile_dlg.h"

#include "profile_texts.h"

#include "app_object/quixa_app.h"
#include "settings/fitted_image.h"

#include "mfc/image_list.h"

#include <vector>

using namespace profile_texts;

namespace {

// Fills three lists, each depending on the one above, and shows the summary and picture of the
// profile they lead to. The list position of an entry equals its index in the key array, and the
// handlers use this to turn a selection into a key. A change remembers the new key, refills the
// lower lists, loads the record into m_params, writes the summary and updates the picture, in that
// order. The remembered keys let a refill keep a choice that is still listed.
constexpr const wchar_t* kUserCategory = L"IDS_USER_DEFINE";
constexpr const wchar_t* kUserBrand = L"IDS_USER_DEFINE_BRAND";

CQuixaKVApp& App()
{
    return *QuixaApp();
}

// The static empty string gives the reference something lasting to point to when nothing is
// selected.
const CString& Chosen(const PARAM_ITEM& item)
{
    static const CString none;
    const int i = item.selectedIndex;
    return (i >= 0 && i < item.choices.GetSize()) ? item.choices[i] : none;
}

// Takes its argument by value, so the record's own extension keeps its case.
CString Upper(CString text)
{
    text.MakeUpper();
    return text;
}

// Categories and models report an icon that does not load; brands pass over it silently.
enum class IconFailure { Report, Skip };

// Empties the list and its icons, then inserts the keys' display texts at their positions
// (the list is sorted, insertion keeps the library order) with the icons that load.
void FillList(CQXComboBox& list, const CStringArray& keys, const CStringArray& icons, LPCWSTR section,
              IconFailure onFailure, const std::function<void()>& report)
{
    CImageList images;
    images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
    // Maps an icon's index to its image index, because an icon that fails adds no image and shifts
    // those after it. With three icons of which the second fails, the map is 0, -1, 1.
    std::vector<int> imageOf(static_cast<size_t>(icons.GetSize()), -1);
    const CString folder = App().m_paths.programFolder;
    for (int i = 0; i < icons.GetSize(); ++i) {
        CImage picture;
        if (SUCCEEDED(picture.Load(folder + L"\\" + icons[i]))) {
            // Black is the mask colour. The image list keeps its own copy, so the picture may go
            // at the end of the pass.
            imageOf[static_cast<size_t>(i)] = images.Add(CBitmap::FromHandle(picture), RGB(0, 0, 0));
        } else if (onFailure == IconFailure::Report) {
            report();
        }
    }
    list.ResetContent();
    list.ClearItemIcons();
    for (int i = 0; i < keys.GetSize(); ++i) {
        list.InsertString(i, DisplayText(section, keys[i]));
        // There may be fewer icons than keys; an entry without one is listed with its text alone.
        const int image = i < static_cast<int>(imageOf.size()) ? imageOf[static_cast<size_t>(i)] : -1;
        if (image >= 0)
            list.SetItemIcon(i, images.ExtractIcon(image));
    }
    // The extracted icons are separate from the image list, so it can be deleted here.
    images.DeleteImageList();
}

// The rule of all three levels: the remembered key when listed, else the first entry (and
// a remembered key that is not listed becomes that entry's key). The selected index.
int SelectRemembered(CQXComboBox& list, const CStringArray& keys, CString& remembered)
{
    // With nothing to choose, the remembered key is cleared as well, and -1 tells the caller that
    // no index is valid.
    if (keys.GetSize() == 0) {
        remembered.Empty();
        return -1;
    }
    int found = -1;
    for (int i = 0; i < keys.GetSize() && found < 0; ++i)
        if (keys[i] == remembered)
            found = i;
    if (found < 0) {
        found = 0;
        // An empty remembered key stays empty although the first entry is selected. Callers that
        // need a key must take it from the list.
        if (!remembered.IsEmpty())
            remembered = keys[0];
    }
    // Setting the selection in code sends no CBN_SELCHANGE, so the change handlers do not run and
    // the caller has to refill the lower lists itself.
    list.SetCurSel(found);
    return found;
}

} // namespace

// The caller names the key that marks user profiles on its level: one for categories, another for
// brands.
void COutputProfileDlg::ShowDeleteFor(const CString& key, const wchar_t* userKey)
{
    m_deleteButton.ShowWindow(key == userKey ? SW_SHOW : SW_HIDE);
}

// A profile based on the input has nothing to set in detail, so the button and the flag are set
// together, as opposites. IDS_HD_MP4_BASED_ORIGINAL disables the button and sets the flag to 1.
void COutputProfileDlg::ApplyOriginalRule(const CString& key)
{
    const bool original = key.Find(L"ORIGINAL") >= 0;
    m_detailButton.EnableWindow(!original);
    m_basedOnInput = original ? 1 : 0;
}

void COutputProfileDlg::EnableDetailedSettings(BOOL enable)
{
    m_detailButton.EnableWindow(enable);
    m_basedOnInput = enable ? 0 : 1;
}

void COutputProfileDlg::FillCategories()
{
    App().m_profiles.GetCategories(m_categoryKeys, m_categoryIcons);
    FillList(m_categoryList, m_categoryKeys, m_categoryIcons, L"Device", IconFailure::Report,
             [this] { Ask(7, Text(kMainSection, L"IDS_ERROR", L"")); });
    // Must precede FillBrands, which reads this list's selection.
    m_selectedCategory = SelectRemembered(m_categoryList, m_categoryKeys, m_categoryKey);
    if (m_selectedCategory >= 0)
        ShowDeleteFor(m_categoryKeys[m_selectedCategory], kUserCategory);
}

void COutputProfileDlg::FillBrands()
{
    // Emptied first, so that without a valid category the brand list ends up empty instead of
    // keeping the old entries.
    m_brandKeys.RemoveAll();
    m_brandIcons.RemoveAll();
    // Uses the list's selection, not the remembered key, which may be empty while an entry is
    // selected.
    const int category = m_categoryList.GetCurSel();
    if (category >= 0 && category < m_categoryKeys.GetSize())
        App().m_profiles.GetSubCategories(m_categoryKeys[category], m_brandKeys, m_brandIcons);
    FillList(m_brandList, m_brandKeys, m_brandIcons, L"Brand", IconFailure::Skip, [] {});
    m_selectedBrand = SelectRemembered(m_brandList, m_brandKeys, m_brandKey);
    const CString brand = m_selectedBrand >= 0 ? m_brandKeys[m_selectedBrand] : CString();
    // Written to the program's settings at each refill, not just on OK.
    App().m_settings.hdOriginalFlag = brand.Find(L"IDS_HD") >= 0 ? 1 : 0;
}

void COutputProfileDlg::FillModels()
{
    // An earlier refill without models may have disabled the list.
    m_modelList.EnableWindow(TRUE);
    m_modelKeys.RemoveAll();
    m_modelIds.RemoveAll();
    m_modelIcons.RemoveAll();
    const int brand = m_brandList.GetCurSel();
    if (brand >= 0 && brand < m_brandKeys.GetSize())
        App().m_profiles.GetProfiles(m_brandKeys[brand], m_modelKeys, m_modelIds, m_modelIcons);
    FillList(m_modelList, m_modelKeys, m_modelIcons, L"Model", IconFailure::Report,
             [this] { Ask(7, Text(kMainSection, L"IDS_ERROR", L"")); });
    if (m_modelKeys.GetSize() > 0) {
        m_deleteButton.EnableWindow(TRUE);
        m_okButton.EnableWindow(TRUE);
        // With a remembered brand, the remembered model is looked for. Without one, the first
        // model is selected and m_modelKey stays as it is.
        if (!m_brandKey.IsEmpty()) {
            m_selectedModel = SelectRemembered(m_modelList, m_modelKeys, m_modelKey);
            // Catches the empty key that SelectRemembered leaves alone: for "" and the models A
            // and B it returns 0, and the key becomes A here.
            if (m_modelKeys[m_selectedModel] != m_modelKey)
                m_modelKey = m_modelKeys[m_selectedModel];
        } else {
            m_selectedModel = 0;
            m_modelList.SetCurSel(0);
        }
        ApplyOriginalRule(m_modelKeys[m_selectedModel]);
    } else {
        // A brand without models offers nothing to delete or confirm, so both buttons and the list
        // itself are disabled.
        m_deleteButton.EnableWindow(FALSE);
        m_okButton.EnableWindow(FALSE);
        m_modelKey.Empty();
        m_selectedModel = -1;
        m_modelList.SetCurSel(-1);
        m_modelList.EnableWindow(FALSE);
    }
    UpdateProfileTitle();
}

void COutputProfileDlg::LoadSelectedProfileParams()
{
    const int model = m_modelList.GetCurSel();
    const CString key = (model >= 0 && model < m_modelKeys.GetSize()) ? m_modelKeys[model] : CString();
    CString profileId;
    // Keys and ids are parallel arrays; the index check covers an id array that is shorter than
    // the key array.
    for (int i = 0; i < m_modelKeys.GetSize() && profileId.IsEmpty(); ++i)
        if (m_modelKeys[i] == key && i < m_modelIds.GetSize())
            profileId = m_modelIds[i];
    if (!profileId.IsEmpty()) {
        const int brand = m_brandList.GetCurSel();
        const CString brandKey = (brand >= 0 && brand < m_brandKeys.GetSize()) ? m_brandKeys[brand] : CString();
        CProfileManager& library = App().m_profiles;
        // The brand's definition id is needed besides the profile's own id. The outcome goes to
        // m_paramsLoaded, which ShowProfileParams tests, so it must be called after this method.
        m_paramsLoaded = library.LoadProfileParam(profileId, library.GetDefinitionId(brandKey), m_params) ? 1 : 0;
    } else {
        m_params.LangID.Empty();
        m_params.FileExt.Empty();
        m_params.ffmpegTranscoder = 0;
        m_paramsLoaded = 0;
    }
}

// Fills m_summary and copies it to the value controls. BuildProfileDescription later reads the
// same texts.
void COutputProfileDlg::ShowProfileParams()
{
    const CString na = NotAvailable();
    if (!m_paramsLoaded) {
        m_detailButton.EnableWindow(FALSE);
        // Whatever a failed load left in the record is reset before anything is shown from it.
        ResetProfileParam(m_params);
    }
    CString& size = m_summary[0];
    CString& bitrate = m_summary[1];
    CString& codec = m_summary[2];
    CString& audio = m_summary[3];
    CString& format = m_summary[4];
    // Such a profile has no fixed values, so all but the file format are general texts.
    // m_audioOnly and m_oggVideo keep their earlier values here.
    if (m_basedOnInput) {
        if (m_modelKey.IsEmpty()) {
            for (CString& text : m_summary)
                text.Empty();
        } else {
            size = Text(kChooserSection, L"IDD_FRAME_SIZE", L"Input Video Frame Size");
            bitrate = Text(kChooserSection, L"IDD_VIDEO_BITRATE", L"Automatic Selection");
            codec = Text(kChooserSection, L"IDD_VIDEO_CODEC", L"Automatic Selection");
            audio = Text(kChooserSection, L"IDD_AUDIO_CODEC", L"Automatic Selection");
            format = Upper(m_params.FileExt);
        }
    } else {
        if (m_modelKeys.GetSize() > 0) {
            // A record that did not load leaves nothing to set in detail.
            m_detailButton.EnableWindow(m_paramsLoaded != 0);
            m_applyToAll.EnableWindow(TRUE);
            bitrate = Chosen(m_params.VideoBitrate);
            // A video bitrate of "N/A" is what marks a profile as audio only. The unit is added
            // after this test, so "2000" becomes "2000 kbps" and "N/A" gets none.
            if (bitrate == L"N/A") {
                bitrate = na;
                m_audioOnly = 1;
            } else {
                m_audioOnly = 0;
                bitrate += L" kbps";
            }
        } else {
            m_detailButton.EnableWindow(FALSE);
            m_applyToAll.EnableWindow(FALSE);
            bitrate = Chosen(m_params.VideoBitrate);
        }
        size = Chosen(m_params.Size);
        if (size == L"N/A")
            size = na;
        codec = Chosen(m_params.VideoCodec);
        if (codec == L"N/A")
            codec = na;
        audio = Chosen(m_params.AudioCodec);
        format = Upper(m_params.FileExt);
        // Ogg can hold sound alone or video too, so the extension does not decide it; a video
        // codec must be present. The comparison is with the translated text, which has replaced
        // "N/A" by now.
        m_oggVideo = (format == L"OGG" && codec != na) ? 1 : 0;
    }
    for (int i = 0; i < 5; ++i)
        m_values[i].SetText(m_summary[i]);
}

void COutputProfileDlg::UpdatePicture()
{
    const CString folder = App().m_paths.programFolder;
    CString path;
    const int category = m_categoryList.GetCurSel(), brand = m_brandList.GetCurSel(), model = m_modelList.GetCurSel();
    // A selection in all three lists is needed to ask the library for a picture; otherwise the
    // default one is shown.
    if (category >= 0 && brand >= 0 && model >= 0 && brand < m_brandKeys.GetSize() && model < m_modelKeys.GetSize())
        path = folder + L"\\" + App().m_profiles.GetAppearance(m_brandKeys[brand], m_modelKeys[model]);
    else
        path = folder + L"\\Profiles\\Devices\\default.png";
    // The same file needs no new fitting and no repaint, which avoids flicker when two profiles
    // share a picture.
    if (path == m_picturePath)
        return;
    m_picturePath = path;
    SkinRect fitted;
    GetFittedImageRect(path, SkinRect{m_pictureRect.left, m_pictureRect.top, m_pictureRect.right, m_pictureRect.bottom},
                       fitted);
    m_pictureTarget[0] = static_cast<float>(fitted.left);
    m_pictureTarget[1] = static_cast<float>(fitted.top);
    m_pictureTarget[2] = static_cast<float>(fitted.right);
    m_pictureTarget[3] = static_cast<float>(fitted.bottom);
    // TRUE erases the area, so a smaller picture leaves no rest of the previous one around it.
    InvalidateRect(&m_pictureRect, TRUE);
    UpdateWindow();
}

void COutputProfileDlg::UpdateProfileTitle()
{
    const CString caption = DisplayText(L"Model", m_modelKey);
    SetDlgItemText(1028, caption);
    m_profileBox.SetTitle(caption, FALSE);
    CRect box;
    m_profileBox.GetWindowRect(&box);
    ScreenToClient(&box);
    CClientDC dc(this);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(&metrics);
    // The longer of the old and new captions sets the width, so a short title fully clears a long
    // one.
    const int longer = std::max(caption.GetLength(), m_lastCaption.GetLength());
    const int line = metrics.tmHeight + metrics.tmExternalLeading;
    // With captions of 10 and 24 characters, an average width of 7 and a line of 16, the strip is
    // (24 + 20) * 8 = 352 wide and runs from 8 above the box's top edge to 16 below it.
    CRect strip(box.left, box.top - line / 2, box.left + (longer + 20) * (metrics.tmAveCharWidth + 1),
                box.top - line / 2 + line * 3 / 2);
    InvalidateRect(&strip, TRUE);
    m_lastCaption = caption;
    UpdateWindow();
}

// ---- selection changes ----

void COutputProfileDlg::OnCategoryChanged()
{
    const int i = m_categoryList.GetCurSel();
    // Choosing the current entry again changes nothing, and so does not reload the record and lose
    // edits made in Detailed Settings.
    if (i < 0 || i >= m_categoryKeys.GetSize() || m_categoryKeys[i] == m_categoryKey)
        return;
    const CString key = m_categoryKeys[i];
    m_selectedCategory = i;
    ShowDeleteFor(key, kUserCategory);
    // A first setting from the category's key. For a profile not based on the input,
    // ShowProfileParams decides again from the bitrate if models are listed.
    m_audioOnly = key.Find(L"IDS_GENERAL_AUDIO") >= 0 ? 1 : 0;
    m_categoryKey = key;
    // The remembered brand and model are kept if the new category also lists them; otherwise the
    // first entries are taken.
    FillBrands();
    FillModels();
    LoadSelectedProfileParams();
    ShowProfileParams();
    UpdatePicture();
}

void COutputProfileDlg::OnBrandChanged()
{
    const int i = m_brandList.GetCurSel();
    if (i < 0 || i >= m_brandKeys.GetSize() || m_brandKeys[i] == m_brandKey)
        return;
    const CString key = m_brandKeys[i];
    m_selectedBrand = i;
    ShowDeleteFor(key, kUserBrand);
    // FillModels applies the rule again with the selected model's key, so the brand's result lasts
    // only when the brand has no models.
    ApplyOriginalRule(key);
    m_brandKey = key;
    FillModels();
    LoadSelectedProfileParams();
    ShowProfileParams();
    UpdatePicture();
}

void COutputProfileDlg::OnModelChanged()
{
    const int i = m_modelList.GetCurSel();
    if (i < 0 || i >= m_modelKeys.GetSize() || m_modelKeys[i] == m_modelKey)
        return;
    m_selectedModel = i;
    ApplyOriginalRule(m_modelKeys[i]);
    m_modelKey = m_modelKeys[i];
    // Called directly because the model list is not refilled here; for the other two levels
    // FillModels updates the title.
    UpdateProfileTitle();
    LoadSelectedProfileParams();
    ShowProfileParams();
    UpdatePicture();
}
