// The output profile chooser: opening, painting, the mouse, Detailed Settings, Delete, OK,
// Cancel and the description of the chosen profile.
#include "dialogs/output_profile_dlg.h"

#include "dialogs/detailed_setting_dlg.h"
#include "dialogs/profile_dialog_templates.h"

#include "profile_dialog_common.h"
#include "profile_texts.h"

#include "app_object/program_objects.h"
#include "main_messages/main_messages.h"
#include "app_object/quixa_app.h"

#include "gui/gdiplus.h"
#include "gui/resources.h"

using namespace profile_texts;

namespace {

// Runs a modal dialog in which the user picks an output profile through three dependent lists, may
// edit it in a second dialog or delete it, and confirms it. Opening fills the lists from the top
// down, then loads the selected profile's record into m_params and shows it. The keys
// m_categoryKey, m_brandKey and m_modelKey carry the choice from one refill to the next. OK looks
// these keys up in the library again, loads the profile into the program's settings, builds the
// description from it and then adds the split values, in that order.
constexpr const wchar_t* kUserCategory = L"IDS_USER_DEFINE";
constexpr const wchar_t* kUserBrand = L"IDS_USER_DEFINE_BRAND";
// The profile that becomes current when the current one is deleted.
constexpr const wchar_t* kFallbackCategory = L"IDS_HD_VIDEO";
constexpr const wchar_t* kFallbackBrand = L"IDS_HD_VIDEO_MP4";
constexpr const wchar_t* kFallbackModel = L"IDS_HD_MP4_BASED_ORIGINAL";

// The application object must exist before this is called; the dialog's constructor already relies
// on it.
CQuixaKVApp& App()
{
    return *QuixaApp();
}

// Returns a reference into the item, so it holds only until the item changes. An index outside the
// list, such as -1 for no selection, gives the static empty string, which outlives the call.
const CString& Chosen(const PARAM_ITEM& item)
{
    static const CString none;
    const int i = item.selectedIndex;
    return (i >= 0 && i < item.choices.GetSize()) ? item.choices[i] : none;
}

// Posts rather than sends, so the caller goes on before the main window handles the message.
// Without a main window nothing happens.
void PostProfileSelected()
{
    if (HWND main = MainWindowForPosts())
        ::PostMessageW(main, WM_PROFILE_SELECTED, 0, 0);
}

// Exact, case-sensitive comparison. The first match wins when a key occurs twice, and -1 means the
// key is not listed.
int FindKey(const CStringArray& keys, const CString& key)
{
    for (int i = 0; i < keys.GetSize(); ++i)
        if (keys[i] == key)
            return i;
    return -1;
}

} // namespace

// The numbers are the control ids that DoDataExchange binds to members. A change in one of the
// three profile lists refreshes the levels below it; the two edit changes go through the split
// text filter.
BEGIN_MESSAGE_MAP(COutputProfileDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_CONTROL(CBN_SELCHANGE, 1029, OnCategoryChanged)
    ON_CONTROL(CBN_SELCHANGE, 1030, OnBrandChanged)
    ON_CONTROL(CBN_SELCHANGE, 1031, OnModelChanged)
    ON_CONTROL(CBN_EDITCHANGE, 1174, OnSizeTextChanged)
    ON_CONTROL(CBN_EDITCHANGE, 1175, OnTimeTextChanged)
    ON_BN_CLICKED(1007, OnDetailedSettings)
    ON_BN_CLICKED(1141, OnDelete)
    ON_BN_CLICKED(1146, OnSplitByClicked)
    ON_BN_CLICKED(1172, OnSizeClicked)
    ON_BN_CLICKED(1173, OnTimeClicked)
END_MESSAGE_MAP()

COutputProfileDlg::COutputProfileDlg(CWnd* parent) : CDialog(kOutputProfileDialogId, parent)
{
    // Done in the constructor, so the templates are registered before the dialog can be opened.
    RegisterProfileDialogTemplates();
    CQuixaKVApp& app = App();
    m_categoryKey = app.m_settings.deviceType;
    m_brandKey = app.m_settings.brand;
    // Never chosen a profile: start on the library's HD profile based on the input video,
    // remembered by its key (a display text would match no model).
    const CString noDevice = Text(kMainSection, L"IDS_NO_DEVICE_TITLE", L"No Device");
    // The test compares display texts, the same text OnCancel uses for "no device". The model is
    // written to the program's settings and not just to this dialog, so it stays there after
    // Cancel.
    if (app.m_currentProfileDescription == noDevice)
        app.m_settings.model = kFallbackModel;
    m_modelKey = app.m_settings.model;
    ResetProfileParam(m_params);
    m_params.LangID.Empty();
    m_params.FileExt.Empty();
    m_params.ffmpegTranscoder = 0;
    m_basedOnInput = app.m_settings.original;
    m_buttonFont.CreateFont(HighDensity() ? 16 : 15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_STROKE_PRECIS, CLIP_STROKE_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

COutputProfileDlg::~COutputProfileDlg() = default;

// Takes both contexts or neither: with one of them null the earlier pair stays in place. Just the
// pointers are kept, so the caller must keep both contexts alive while the dialog is open.
BOOL COutputProfileDlg::SetBackgroundDC(CDC* background, CDC* image)
{
    if (!background || !image)
        return FALSE;
    m_background = background;
    m_image = image;
    return TRUE;
}

// Call this before the dialog opens, because OnInitDialog builds the split controls from m_splitIn
// and does not look at it again later.
void COutputProfileDlg::SetSplitSettings(int32_t split, int32_t bySize, int32_t byTime, int64_t sizeBytes,
                                         int64_t timeMicroseconds)
{
    m_splitIn = SplitSettingsIn{split, bySize, byTime, sizeBytes, timeMicroseconds};
    m_splitMode = InitialSplitMode(m_splitIn);
}

void COutputProfileDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1028, m_profileBox);
    DDX_Control(dx, 1314, m_outerBox);
    DDX_Control(dx, 1316, m_splitBox);
    DDX_Control(dx, 1029, m_categoryList);
    DDX_Control(dx, 1030, m_brandList);
    DDX_Control(dx, 1031, m_modelList);
    // The order fixes the meaning of m_labels: LoadTexts gives index 0 the caption of the output
    // type and index 6 that of the file format.
    const int labelIds[] = {1008, 1010, 1033, 1011, 1055, 1012, 1035};
    for (int i = 0; i < 7; ++i)
        DDX_Control(dx, labelIds[i], m_labels[i]);
    // Same order as m_summary: frame size, video bitrate, video codec, audio codec, file format.
    // ShowProfileParams copies one to the other by index, so a change here needs the same change
    // there.
    const int valueIds[] = {1034, 1018, 1017, 1019, 1036};
    for (int i = 0; i < 5; ++i)
        DDX_Control(dx, valueIds[i], m_values[i]);
    DDX_Control(dx, 1179, m_mbLabel);
    DDX_Control(dx, 1180, m_minutesLabel);
    DDX_Control(dx, 1007, m_detailButton);
    DDX_Control(dx, 1141, m_deleteButton);
    DDX_Control(dx, IDOK, m_okButton);
    DDX_Control(dx, IDCANCEL, m_cancelButton);
    DDX_Control(dx, 1146, m_splitBy);
    DDX_Control(dx, 1172, m_sizeRadio);
    DDX_Control(dx, 1173, m_timeRadio);
    DDX_Control(dx, 1174, m_sizeList);
    DDX_Control(dx, 1175, m_timeList);
    DDX_Control(dx, 1318, m_applyToAll);
}

BOOL COutputProfileDlg::OnInitDialog()
{
    // The base class runs DoDataExchange, which attaches the control members. Nothing below may
    // touch a control before this.
    CDialog::OnInitDialog();
    if (HICON icon = ::LoadIconResource(AfxGetInstanceHandle(), 128)) {
        SetIcon(icon, TRUE);
        SetIcon(icon, FALSE);
    }
    // The layout comes before the lists because it also records m_pictureRect, into which
    // UpdatePicture fits the image.
    ApplySkinLayout();
    SetWindowText(Text(kChooserSection, L"IDD_TITLE", L"Choose Format"));
    LoadTexts();
    // Top down: the brands are read for the selected category and the models for the selected
    // brand.
    FillCategories();
    FillBrands();
    FillModels();
    LoadSelectedProfileParams();
    ShowProfileParams();
    UpdatePicture();
    InitSplitControls();
    // Comes last because it reads the split state built just above and the model keys, and sets
    // the look of controls that earlier steps have touched.
    UpdateControlStates();
    return TRUE;
}

// ---- painting and mouse ----

void COutputProfileDlg::OnPaint()
{
    // Constructed even when there is no picture: it validates the update region, and without that
    // Windows would keep sending WM_PAINT.
    CPaintDC paint(this);
    if (m_picturePath.IsEmpty())
        return;
    Gdiplus::Image picture(m_picturePath);
    if (picture.GetLastStatus() != Gdiplus::Ok)
        return;
    Gdiplus::Graphics graphics(paint.GetSafeHdc());
    graphics.DrawImage(&picture,
                       Gdiplus::RectF(m_pictureTarget[0], m_pictureTarget[1], m_pictureTarget[2], m_pictureTarget[3]));
}

BOOL COutputProfileDlg::OnEraseBkgnd(CDC* dc)
{
    return profile_common::EraseWithBackground(*this, dc, m_background);
}

void COutputProfileDlg::OnLButtonDown(UINT flags, CPoint point)
{
    m_brandList.ShowDropDown(FALSE);
    CDialog::OnLButtonDown(flags, point);
}

void COutputProfileDlg::OnMouseMove(UINT flags, CPoint point)
{
    // The hover test gets screen coordinates, while the base handler still needs the client
    // coordinates, hence the copy.
    CPoint screen = point;
    ClientToScreen(&screen);
    profile_common::ClearHoverOutside({&m_categoryList, &m_brandList, &m_modelList}, screen);
    CDialog::OnMouseMove(flags, point);
}

// ---- Detailed Settings ----

void COutputProfileDlg::OnDetailedSettings()
{
    CQuixaKVApp& app = App();
    CDetailedSettingDlg detail(this);
    if (m_background && m_image)
        detail.SetBackgroundDC(m_background, m_image);
    // Cleared before the inner dialog runs, so that a 1 afterwards means a user profile was saved
    // during this very visit.
    app.m_newUserProfileSaved = 0;
    const int category = m_categoryList.GetCurSel();
    if (category >= 0 && category < m_categoryKeys.GetSize() && m_categoryKeys[category] == kUserCategory)
        detail.SetUserDefinedProfile();
    detail.SetNoVideoBitrate(m_audioOnly);
    detail.SetOggVideo(m_oggVideo);
    // The inner dialog edits a copy. Leaving it by anything but OK returns before the copy is
    // taken back, so m_params keeps its values.
    detail.m_profile = m_params;
    if (detail.DoModal() != IDOK)
        return;
    m_params = detail.m_profile;
    if (app.m_newUserProfileSaved == 1) {
        // The saved profile's keys become the remembered ones before the lists are refilled, so
        // each refill selects the new entry if it is listed. The record is not loaded again;
        // m_params already holds the edited values.
        m_categoryKey = detail.GetDeviceType();
        m_brandKey = detail.GetBrand();
        m_modelKey = detail.GetModel();
        FillCategories();
        FillBrands();
        FillModels();
    }
    ShowProfileParams();
    UpdatePicture();
    // The window layer invalidates this whole window when it is activated again, without its
    // children; the picture's erase then wipes every control that did not change. Paint them
    // all again.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// ---- Delete ----

int COutputProfileDlg::Ask(int type, const CString& text)
{
    return ShowMessage(this, m_background, m_image, type, text);
}

// Asks first, then deletes by key. Afterwards the model list is read anew from the library, and
// the record and summary follow the new selection.
void COutputProfileDlg::OnDelete()
{
    CQuixaKVApp& app = App();
    // By key, not by display text: a translated name must still find its own profile.
    const int model = m_modelList.GetCurSel();
    // No selection gives an empty key, which the test before the fallback excludes.
    const CString key = (model >= 0 && model < m_modelKeys.GetSize()) ? m_modelKeys[model] : CString();
    const int answer = Ask(8, Text(kChooserSection, L"IDS_MSG_DELETE", L"Are you sure you want to delete this profile?"));
    if (answer == IDOK) {
        if (app.m_profiles.DeleteUserProfile(key) <= 0)
            Ask(7, Text(kChooserSection, L"IDS_MSG_DELETE_FAIL", L"Delete failed."));
        // Compares with the model in the program's settings, not with m_modelKey: browsing in this
        // dialog does not change what the program is using.
        if (!key.IsEmpty() && app.m_settings.model == key)
            FallBackAfterDeletingCurrent();
        FillModels();
        LoadSelectedProfileParams();
        ShowProfileParams();
    }
    PostProfileSelected();
}

// Looks for the fallback one level at a time, since each list depends on the entry found above it.
// If the category exists but the MP4 brand does not, the category's first brand is taken and the
// model is looked up there. A brand without profiles leaves the model key empty.
void COutputProfileDlg::FallBackAfterDeletingCurrent()
{
    CQuixaKVApp& app = App();
    m_currentProfileDeleted = 1;
    CString category = kFallbackCategory, brand = kFallbackBrand, model = kFallbackModel;
    // A library without that profile falls back to its first category, brand and model.
    CStringArray keys, icons, ids;
    app.m_profiles.GetCategories(keys, icons);
    if (FindKey(keys, category) < 0 && keys.GetSize() > 0)
        category = keys[0];
    app.m_profiles.GetSubCategories(category, keys, icons);
    if (FindKey(keys, brand) < 0)
        brand = keys.GetSize() > 0 ? keys[0] : CString();
    keys.RemoveAll();
    app.m_profiles.GetProfiles(brand, keys, ids, icons);
    if (FindKey(keys, model) < 0)
        model = keys.GetSize() > 0 ? keys[0] : CString();
    m_categoryKey = category;
    m_brandKey = brand;
    m_modelKey = model;
    // The description reads the current profile's frame rate and the original flag, both written
    // by this call, so it must come first.
    StoreProfileInApp(category, brand, model);
    BuildProfileDescription();
}

// ---- OK, Apply to all, Cancel ----

void COutputProfileDlg::StoreProfileInApp(const CString& categoryKey, const CString& brandKey, const CString& modelKey)
{
    CQuixaKVApp& app = App();
    CProfileManager& library = app.m_profiles;
    CStringArray keys, icons, ids;
    library.GetCategories(keys, icons);
    const int category = FindKey(keys, categoryKey);
    CString brand;
    CString profileId;
    if (category >= 0) {
        const CString found = keys[category]; // the lists below are refilled
        library.GetSubCategories(found, keys, icons);
        const int b = FindKey(keys, brandKey);
        if (b >= 0)
            brand = keys[b];
        else if (keys.GetSize() > 0)
            brand = keys[0];
        keys.RemoveAll();
        library.GetProfiles(brand, keys, ids, icons);
        const int m = FindKey(keys, modelKey);
        if (m >= 0)
            profileId = ids[m];
    }
    if (!profileId.IsEmpty()) {
        library.LoadProfileParam(profileId, library.GetDefinitionId(brand), app.m_currentProfile);
    } else {
        app.m_currentProfile.LangID.Empty();
        app.m_currentProfile.FileExt.Empty();
        app.m_currentProfile.ffmpegTranscoder = 0;
    }
    // Both flags come from the key's text. IDS_HD_MP4_BASED_ORIGINAL contains ORIGINAL and gives
    // 1; IDS_HD_VIDEO_MP4 contains IDS_HD and gives 1.
    app.m_settings.original = modelKey.Find(L"ORIGINAL") >= 0 ? 1 : 0;
    app.m_settings.hdOriginalFlag = brandKey.Find(L"IDS_HD") >= 0 ? 1 : 0;
    app.m_settings.deviceType = categoryKey;
    app.m_settings.brand = brandKey;
    app.m_settings.model = modelKey;
}

void COutputProfileDlg::StoreSplitInApp()
{
    // Fetches what is in the edit fields now, as the result is computed from the member copies.
    ReadSplitTexts();
    const SplitResult r = ReadSplitResult(m_split, m_sizeText, m_timeText);
    PROFILE_PARAM& current = App().m_currentProfile;
    current.split = r.split;
    current.splitBySize = r.bySize;
    current.splitExtra = r.byTime;
    current.splitSize = r.sizeMegabytes;
    current.splitTime = r.timeMinutes;
}

void COutputProfileDlg::ApplyToAll()
{
    StoreProfileInApp(m_categoryKey, m_brandKey, m_modelKey);
    StoreSplitInApp();
    PostProfileSelected();
}

void COutputProfileDlg::OnOK()
{
    // Both states are asked because they are set in different places: FillModels uses
    // EnableWindow, UpdateControlStates uses EnableButton.
    if (m_okButton.IsDisabledLook() || !m_okButton.IsWindowEnabled())
        return; // a busy item, or nothing to choose: only Cancel works
    if (m_applyToAll.IsWindowEnabled() && m_applyToAll.IsChecked())
        ApplyToAll();
    const auto selected = [](CQXComboBox& list, const CStringArray& keys) {
        const int i = list.GetCurSel();
        return (i >= 0 && i < keys.GetSize()) ? keys[i] : CString();
    };
    // Read from the lists again, because a remembered key can be empty while the first entry is
    // selected.
    m_categoryKey = selected(m_categoryList, m_categoryKeys);
    m_brandKey = selected(m_brandList, m_brandKeys);
    m_modelKey = selected(m_modelList, m_modelKeys);
    StoreProfileInApp(m_categoryKey, m_brandKey, m_modelKey);
    BuildProfileDescription();
    CQuixaKVApp& app = App();
    // Follows the description, which uses the flag StoreProfileInApp derived from the model key.
    // From here on the dialog's own flag counts.
    app.m_settings.original = m_basedOnInput;
    app.m_audioOnly = m_audioOnly;
    // After the profile is loaded, because the split values go into that same record.
    StoreSplitInApp();
    CDialog::OnOK();
}

void COutputProfileDlg::OnCancel()
{
    if (App().m_settings.deviceType.IsEmpty())
        m_description = Text(kMainSection, L"IDS_NO_DEVICE_TITLE", L"No Device");
    CDialog::OnCancel();
}

void COutputProfileDlg::BuildProfileDescription()
{
    CQuixaKVApp& app = App();
    const CString na = NotAvailable();
    // Taken from the record as it stands, before "N/A" is replaced by its translated text for
    // display.
    app.m_currentVideoCodec = Chosen(m_params.VideoCodec);
    CString bitrate = Chosen(m_params.VideoBitrate);
    // Unlike the other values this one comes from the program's current profile, so
    // StoreProfileInApp must have run.
    CString frameRate = Chosen(app.m_currentProfile.VideoFramRate);
    if (bitrate == L"-1")
        bitrate = na;
    if (frameRate == L"-1")
        frameRate = na;
    if (bitrate == L"N/A")
        bitrate = na;
    else
        bitrate += L" kbps";
    if (frameRate == L"N/A")
        frameRate = na;
    else
        frameRate += L" fps";
    // References, so the replacement below also changes the summary itself.
    CString& codec = m_summary[2];
    CString& size = m_summary[0];
    CString& audio = m_summary[3];
    for (CString* text : {&codec, &size, &audio})
        if (*text == L"N/A")
            *text = na;
    // For example "[mp4,h264,2000 kbps,1280x720,30 fps,aac]".
    CString bracket = L"[" + m_params.FileExt + L"," + codec + L"," + bitrate + L"," + size + L"," + frameRate + L"," +
                      audio + L"]";
    CString name;
    if (m_categoryKey != kUserCategory) {
        name = DisplayText(L"Model", m_modelKey);
        // Cuts at the last dash: "A-B-C" becomes "A-B", and a name without a dash stays whole.
        const int dash = name.ReverseFind(L'-');
        if (dash >= 0)
            name = name.Left(dash);
        if (app.m_settings.original)
            bracket = Text(kMainSection, L"IDS_BASED_ON_INPUT_VIDEO", L"[Based on Input Video]");
    } else {
        name = DisplayText(L"Device", m_categoryKey);
    }
    CString description;
    if (m_brandKey.Find(L"IDS_HD") >= 0) {
        description = L"HD-" + name + bracket;
        app.m_settings.hdOriginalFlag = 1;
    } else {
        description = name + bracket;
        app.m_settings.hdOriginalFlag = 0;
    }
    m_description = description;
    app.m_currentProfileDescription = description;
}
