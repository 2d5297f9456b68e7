// The output profile chooser as a real dialog, headless, over a small library: which entries
// the three lists select, what the summary and the picture show, Delete with its fallback,
// OK and Cancel, the split controls and a busy item.
#include "dialogs/output_profile_dlg.h"

#include "profile_dialogs_fixture.h"

#include "gui/image.h"

#include <algorithm>
#include <regex>
#include <set>

namespace {

using namespace profiletest;

// Each test prepares a dialog, and Show turns its callbacks into steps for Run, which performs
// them one by one while DoModal blocks. Checks on live controls belong in the look callback.
// Checks on members, on m_app and on posted messages can also follow Show.
class ProfileChooser : public ProfileDialogTest {
protected:
    // Opens the chooser, runs `look` once it shows, then closes it with `close` (IDOK or
    // IDCANCEL, or 0 when `look` closes it itself); the DoModal result.
    int Show(COutputProfileDlg& dlg, const std::function<void(HWND)>& look, int close = IDCANCEL,
             std::vector<Step> more = {})
    {
        // The background is handed over before DoModal, so the dialog already has it when it first
        // shows.
        dlg.SetBackgroundDC(&m_background, &m_image);
        int result = -1;
        // The first step waits until the window is visible, so look finds a dialog that is already
        // up. The callbacks capture by reference, which holds because Run does not return before
        // DoModal does.
        std::vector<Step> steps{{[&] { return IsUp(dlg.m_hWnd); }, [&] { look(dlg.m_hWnd); }}};
        for (Step& s : more)
            steps.push_back(std::move(s));
        // Closing waits until the chooser itself is the active window again, so a message box
        // opened by look or by a step in more has to be answered first. The command is posted
        // rather than sent, so the step returns before the dialog handles it.
        if (close)
            steps.push_back({[&] { return IsUp(dlg.m_hWnd) && Active() == dlg.m_hWnd; },
                             [&, close] { dlg.PostMessage(WM_COMMAND, MAKEWPARAM(close, BN_CLICKED)); }});
        Run(std::move(steps), [&] { result = static_cast<int>(dlg.DoModal()); });
        return result;
    }
    // The tests read the summary rows by index: 0 is the frame size, 1 the video bitrate, 2 the
    // video codec, 3 the audio codec and 4 the file format.
    static CString Value(COutputProfileDlg& dlg, int index) { return dlg.m_values[index].GetText(); }
    CString Folder() const { return m_app.m_paths.programFolder; }
};

TEST_F(ProfileChooser, OpensOnTheRememberedKeysAndShowsTheProfile)
{
    COutputProfileDlg dlg;
    Show(dlg, [&](HWND w) {
        EXPECT_EQ(SelectedText(w, 1029), L"General Video");
        EXPECT_EQ(SelectedText(w, 1030), L"MP4 Video");
        EXPECT_EQ(SelectedText(w, 1031), L"MP4 Video - H.264");
        // The record's default ids count from 1: size id 2 of "320x240,640x480" gives 640x480, and
        // bitrate id 2 of "500,1000,2000" gives 1000.
        EXPECT_EQ(Value(dlg, 0), L"640x480");
        EXPECT_EQ(Value(dlg, 1), L"1000 kbps");
        EXPECT_EQ(Value(dlg, 2), L"h264");
        EXPECT_EQ(Value(dlg, 3), L"aac");
        EXPECT_EQ(Value(dlg, 4), L"MP4");
        EXPECT_EQ(dlg.PicturePath(), Folder() + L"\\Profiles\\Devices\\GeneralMP4.png");
        EXPECT_TRUE(dlg.m_detailButton.IsWindowEnabled());
        // Delete is hidden for a library profile. It shows only when a user profile is selected,
        // as the deletion tests below check.
        EXPECT_FALSE(dlg.m_deleteButton.IsWindowVisible());
        EXPECT_EQ(dlg.ProfileCaption(), L"MP4 Video - H.264");
        // The 240 x 120 picture fitted into the placeholder keeps its aspect.
        const RECT& box = dlg.PictureRect();
        // Elements 2 and 3 are the drawn width and height. 240 / 120 gives 2.0, and the tolerance
        // of 0.05 leaves room for rounding to the box.
        const float* fitted = dlg.PictureTarget();
        EXPECT_GT(box.right - box.left, 0);
        EXPECT_NEAR(fitted[2] / fitted[3], 2.0f, 0.05f);
        EXPECT_LE(fitted[2], box.right - box.left);
        EXPECT_LE(fitted[3], box.bottom - box.top);
    });
    EXPECT_EQ(dlg.m_categoryKey, L"IDS_GENERAL_VIDEO");
}

// One start state of the three remembered keys and what they must be after the dialog has opened
// and been cancelled.
struct RememberedCase {
    const char* name;
    const wchar_t* category;
    const wchar_t* brand;
    const wchar_t* model;
    const wchar_t* expectCategory;
    const wchar_t* expectBrand;
    const wchar_t* expectModel;     // remembered key afterwards
    const wchar_t* selectedModel;   // the selected model's text
};

// Each unknown key falls back on its own level. In the second case the brand becomes the first of
// its category, yet IDS_MP4_MONO survives because that brand lists it. Its text equals its key
// since the language file has no entry for it.
const RememberedCase kRemembered[] = {
    {"unknown category", L"IDS_NONE", L"IDS_NONE", L"IDS_NONE", L"IDS_HD_VIDEO", L"IDS_HD_VIDEO_MP4",
     L"IDS_HD_MP4_BASED_ORIGINAL", L"HD MP4 Video - same size as the input"},
    {"unknown brand", L"IDS_GENERAL_VIDEO", L"IDS_NONE", L"IDS_MP4_MONO", L"IDS_GENERAL_VIDEO",
     L"IDS_GENERAL_VIDEO_MP4", L"IDS_MP4_MONO", L"IDS_MP4_MONO"},
    {"unknown model", L"IDS_GENERAL_VIDEO", L"IDS_GENERAL_VIDEO_MP4", L"IDS_NONE", L"IDS_GENERAL_VIDEO",
     L"IDS_GENERAL_VIDEO_MP4", L"IDS_MP4_H264", L"MP4 Video - H.264"},
    // No brand remembered: the first model is selected and the model key keeps its value.
    {"empty brand", L"IDS_GENERAL_VIDEO", L"", L"IDS_MP4_MONO", L"IDS_GENERAL_VIDEO", L"", L"IDS_MP4_MONO",
     L"MP4 Video - H.264"},
    {"empty category", L"", L"", L"IDS_X", L"", L"", L"IDS_X", L"HD MP4 Video - same size as the input"},
};

TEST_F(ProfileChooser, RememberedKeysThatAreNotListedTakeTheFirstEntry)
{
    for (const RememberedCase& c : kRemembered) {
        SCOPED_TRACE(c.name);
        COutputProfileDlg dlg;
        // The keys are set between construction and DoModal, so they replace those the constructor
        // took from the settings.
        dlg.m_categoryKey = c.category;
        dlg.m_brandKey = c.brand;
        dlg.m_modelKey = c.model;
        CString selected;
        Show(dlg, [&](HWND w) {
            const int model = static_cast<int>(::SendDlgItemMessageW(w, 1031, CB_GETCURSEL, 0, 0));
            // A failed ASSERT leaves only this callback. The closing step still runs, so the
            // dialog does not stay open.
            ASSERT_GE(model, 0);
            // The text is copied out here because the list is gone once Show returns, while the
            // key members can still be read.
            selected = SelectedText(w, 1031);
        });
        EXPECT_EQ(dlg.m_categoryKey, c.expectCategory);
        EXPECT_EQ(dlg.m_brandKey, c.expectBrand);
        EXPECT_EQ(dlg.m_modelKey, c.expectModel);
        EXPECT_EQ(selected, c.selectedModel);
    }
}

TEST_F(ProfileChooser, SelectingTheRememberedEntryAgainRefillsNothing)
{
    COutputProfileDlg dlg;
    Show(dlg, [&](HWND w) {
        // Index 1 differs from the default selection on purpose: a refill that went back to the
        // default would show up as "MP4 Video - H.264".
        Select(w, 1031, 1); // the second model
        EXPECT_EQ(dlg.m_modelKey, L"IDS_MP4_MONO");
        // Select sends CBN_SELCHANGE even when the index stays the same, so the handler runs with
        // a category and then a brand that have not changed.
        Select(w, 1029, static_cast<int>(::SendDlgItemMessageW(w, 1029, CB_GETCURSEL, 0, 0)));
        Select(w, 1030, static_cast<int>(::SendDlgItemMessageW(w, 1030, CB_GETCURSEL, 0, 0)));
        EXPECT_EQ(SelectedText(w, 1031), L"IDS_MP4_MONO");
        EXPECT_EQ(dlg.m_modelKey, L"IDS_MP4_MONO");
    });
}

TEST_F(ProfileChooser, AProfileBasedOnTheInputDisablesDetailsAndSaysAutomatic)
{
    COutputProfileDlg dlg;
    dlg.m_categoryKey = L"IDS_HD_VIDEO";
    dlg.m_brandKey = L"IDS_HD_VIDEO_MP4";
    // Starting on the 720p profile, which has fixed values, lets the test see the Details button
    // go from enabled to disabled.
    dlg.m_modelKey = L"IDS_HD_MP4_720P";
    Show(dlg, [&](HWND w) {
        EXPECT_TRUE(dlg.m_detailButton.IsWindowEnabled());
        Select(w, 1031, 0);
        EXPECT_FALSE(dlg.m_detailButton.IsWindowEnabled());
        EXPECT_EQ(dlg.BasedOnInput(), 1);
        // The record holds -1 for size, bitrate and frame rate. Its codecs are h264 and aac, yet
        // the summary shows the automatic text for them as well; only the file format stays
        // concrete.
        EXPECT_EQ(Value(dlg, 0), L"Input Video Frame Size");
        EXPECT_EQ(Value(dlg, 1), L"Automatic Selection");
        EXPECT_EQ(Value(dlg, 2), L"Automatic Selection");
        EXPECT_EQ(Value(dlg, 3), L"Automatic Selection");
        EXPECT_EQ(Value(dlg, 4), L"MP4");
    });
}

// A profile to open on, with the summary texts and the two flags its record must produce.
struct SummaryCase {
    const char* name;
    const wchar_t* category;
    const wchar_t* brand;
    const wchar_t* model;
    const wchar_t* bitrate;
    const wchar_t* format;
    int audioOnly;
    int oggVideo;
};

// The Theora profile has a video codec but "N/A" as its bitrate, so it counts as audio only like
// the MP3 one. The OggVideo flag is what separates it from the OGG profile without video.
const SummaryCase kSummaries[] = {
    {"video bitrate N/A", L"IDS_GENERAL_AUDIO", L"IDS_GENERAL_AUDIO_MP3", L"IDS_MP3_AUDIO", L"N/A", L"MP3", 1, 0},
    {"ogg with video", L"IDS_GENERAL_VIDEO", L"IDS_GENERAL_VIDEO_OGG", L"IDS_OGG_THEORA", L"N/A", L"OGG", 1, 1},
    {"ogg without video", L"IDS_GENERAL_AUDIO", L"IDS_GENERAL_AUDIO_MP3", L"IDS_OGG_AUDIO", L"N/A", L"OGG", 1, 0},
    {"h264", L"IDS_GENERAL_VIDEO", L"IDS_GENERAL_VIDEO_MP4", L"IDS_MP4_H264", L"1000 kbps", L"MP4", 0, 0},
};

TEST_F(ProfileChooser, SummaryFlagsFollowTheRecord)
{
    for (const SummaryCase& c : kSummaries) {
        SCOPED_TRACE(c.name);
        COutputProfileDlg dlg;
        dlg.m_categoryKey = c.category;
        dlg.m_brandKey = c.brand;
        dlg.m_modelKey = c.model;
        Show(dlg, [&](HWND) {
            EXPECT_EQ(Value(dlg, 1), c.bitrate);
            EXPECT_EQ(Value(dlg, 4), c.format);
            EXPECT_EQ(dlg.AudioOnly(), c.audioOnly);
            EXPECT_EQ(dlg.OggVideo(), c.oggVideo);
        });
    }
}

TEST_F(ProfileChooser, ABrandWithoutModelsLeavesNothingToChoose)
{
    COutputProfileDlg dlg;
    Show(dlg, [&](HWND w) {
        // The language file has no name for this brand, so the list offers it under its key and
        // the search goes by that key.
        SelectText(w, 1030, L"IDS_GENERAL_VIDEO_EMPTY");
        EXPECT_EQ(::SendDlgItemMessageW(w, 1031, CB_GETCOUNT, 0, 0), 0);
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(w, 1031)));
        EXPECT_FALSE(dlg.m_okButton.IsWindowEnabled());
        EXPECT_FALSE(dlg.m_deleteButton.IsWindowEnabled());
        EXPECT_FALSE(dlg.m_detailButton.IsWindowEnabled());
        EXPECT_FALSE(dlg.m_applyToAll.IsWindowEnabled());
        // The key of the previously selected model must not linger, or it would name a profile
        // that this brand does not have.
        EXPECT_TRUE(dlg.m_modelKey.IsEmpty());
        // The brand itself names GeneralMP4.png in the index, but with no model selected the
        // default picture is shown.
        EXPECT_EQ(dlg.PicturePath(), Folder() + L"\\Profiles\\Devices\\default.png");
    });
}

TEST_F(ProfileChooser, DeletingTheCurrentProfileFallsBackEvenAfterCancel)
{
    SaveUserProfile(L"Mine");
    // The application's settings name the same profile as the dialog, which makes this a deletion
    // of the profile in use and calls for a fallback.
    m_app.m_settings.deviceType = L"IDS_USER_DEFINE";
    m_app.m_settings.brand = L"IDS_USER_DEFINE_BRAND";
    m_app.m_settings.model = L"Mine";
    COutputProfileDlg dlg;
    dlg.m_categoryKey = L"IDS_USER_DEFINE";
    dlg.m_brandKey = L"IDS_USER_DEFINE_BRAND";
    dlg.m_modelKey = L"Mine";
    // Over keeps a reference to this variable, not its value. It is null when the steps are built,
    // and the waiting step cannot become ready until look has filled it.
    HWND window = nullptr;
    const int result = Show(
        dlg,
        [&](HWND w) {
            window = w;
            EXPECT_TRUE(dlg.m_deleteButton.IsWindowVisible());
            // Run starts no further step while one is still running, so this press has to return
            // before the next step can answer the message box.
            PressAndRelease(dlg.m_deleteButton.m_hWnd);
        },
        IDCANCEL, {{Over(window), [] { Answer(IDOK); }}});
    EXPECT_EQ(result, IDCANCEL);
    // Cancelling the chooser does not undo a confirmed deletion. The flag, the missing profile and
    // the fallback settings all remain.
    EXPECT_EQ(dlg.m_currentProfileDeleted, 1);
    EXPECT_TRUE(UserProfiles().empty());
    // The fallback is the first profile of the HD category. Its record is based on the input
    // video, hence original and hdOriginalFlag are 1.
    EXPECT_EQ(m_app.m_settings.deviceType, L"IDS_HD_VIDEO");
    EXPECT_EQ(m_app.m_settings.brand, L"IDS_HD_VIDEO_MP4");
    EXPECT_EQ(m_app.m_settings.model, L"IDS_HD_MP4_BASED_ORIGINAL");
    EXPECT_EQ(m_app.m_settings.original, 1);
    EXPECT_EQ(m_app.m_settings.hdOriginalFlag, 1);
    EXPECT_EQ(m_app.m_currentProfile.LangID, L"IDS_HD_MP4_BASED_ORIGINAL");
    EXPECT_EQ(m_app.m_currentProfileDescription, L"HD-HD MP4 Video [Based on Input Video]");
    // The single post goes with the Delete press; closing with Cancel adds none.
    EXPECT_EQ(ProfileSelectedPosts(), 1);
}

TEST_F(ProfileChooser, DeleteGoesByKeyWhenTheNameIsTranslated)
{
    SaveUserProfile(L"Mine");
    SaveUserProfile(L"Other");
    const fs::path language = TempPath() / "language.ini";
    // The translation gives the key "Mine" the text "Other", which is also the key of the second
    // profile. Deleting by the shown text would remove the wrong one.
    WriteFile(language, "[Model]\nMine=Other\n");
    m_app.m_paths.languageFile = CString(language.c_str());
    COutputProfileDlg dlg;
    dlg.m_categoryKey = L"IDS_USER_DEFINE";
    dlg.m_brandKey = L"IDS_USER_DEFINE_BRAND";
    dlg.m_modelKey = L"Mine";
    HWND window = nullptr;
    Show(
        dlg, [&](HWND w) {
            window = w;
            EXPECT_EQ(SelectedText(w, 1031), L"Other");
            PressAndRelease(dlg.m_deleteButton.m_hWnd);
        },
        IDCANCEL, {{Over(window), [] { Answer(IDOK); }}});
    // The profile with the key "Other" is left, so "Mine" was removed although the list showed it
    // as "Other".
    EXPECT_EQ(UserProfiles(), std::vector<CString>{L"Other"});
}

TEST_F(ProfileChooser, ACancelledDeleteDeletesNothingButStillPosts)
{
    SaveUserProfile(L"Mine");
    COutputProfileDlg dlg;
    dlg.m_categoryKey = L"IDS_USER_DEFINE";
    dlg.m_brandKey = L"IDS_USER_DEFINE_BRAND";
    dlg.m_modelKey = L"Mine";
    HWND window = nullptr;
    Show(
        dlg, [&](HWND w) {
            window = w;
            PressAndRelease(dlg.m_deleteButton.m_hWnd);
        },
        IDCANCEL, {{Over(window), [] { Answer(IDCANCEL); }}});
    EXPECT_EQ(UserProfiles(), std::vector<CString>{L"Mine"});
    EXPECT_EQ(dlg.m_currentProfileDeleted, 0);
    // The main window gets its message after the Delete press whether the box was confirmed or
    // refused, so a receiver cannot take it as proof of a deletion.
    EXPECT_EQ(ProfileSelectedPosts(), 1);
}

TEST_F(ProfileChooser, CancelWithoutACategorySaysNoDevice)
{
    // The setting is emptied before the dialog is constructed, because the constructor already
    // reads the settings.
    m_app.m_settings.deviceType.Empty();
    COutputProfileDlg dlg;
    EXPECT_EQ(Show(dlg, [](HWND) {}), IDCANCEL);
    EXPECT_EQ(dlg.m_description, L"No Device");
}

TEST_F(ProfileChooser, ANoDeviceStartRemembersTheHdProfileByItsKey)
{
    m_app.m_currentProfileDescription = L"No Device";
    m_app.m_settings.deviceType = L"IDS_HD_VIDEO";
    m_app.m_settings.brand = L"IDS_HD_VIDEO_MP4";
    // This model does not belong to the HD brand, so a replaced key can be told from one that was
    // merely kept.
    m_app.m_settings.model = L"IDS_MP4_H264";
    COutputProfileDlg dlg;
    // No window is opened here: the constructor alone corrects the key, both in the dialog and in
    // the application's settings.
    EXPECT_EQ(dlg.m_modelKey, L"IDS_HD_MP4_BASED_ORIGINAL");
    EXPECT_EQ(m_app.m_settings.model, L"IDS_HD_MP4_BASED_ORIGINAL");
}

struct DescriptionCase {
    const char* modelText;
    const wchar_t* expected;
};

// The name is cut at its last dash: "Phone - Big - H.264" loses "- H.264" and keeps the space
// before the bracket. A name without a dash is used whole, with no space. The bracket lists
// extension, video codec, bitrate, size, frame rate and audio codec.
const DescriptionCase kDescriptions[] = {
    {"Plain name", L"Plain name[mp4,h264,1000 kbps,640x480,25 fps,aac]"},
    {"Phone - Big - H.264", L"Phone - Big [mp4,h264,1000 kbps,640x480,25 fps,aac]"},
};

TEST_F(ProfileChooser, OkWritesTheChoiceIntoTheApplication)
{
    for (const DescriptionCase& c : kDescriptions) {
        SCOPED_TRACE(c.modelText);
        const fs::path language = TempPath() / "language.ini";
        // The file is rewritten for each case, and the dialog is created afterwards so that it
        // shows the new name.
        WriteFile(language, std::string("[Model]\nIDS_MP4_H264=") + c.modelText + "\n");
        m_app.m_paths.languageFile = CString(language.c_str());
        // Set to 1 in every round, so the 0 checked below must come from OK and not from the
        // fixture or the round before.
        m_app.m_settings.original = 1;
        COutputProfileDlg dlg;
        EXPECT_EQ(Show(dlg, [](HWND) {}, IDOK), IDOK);
        EXPECT_EQ(m_app.m_settings.model, L"IDS_MP4_H264");
        EXPECT_EQ(m_app.m_settings.original, 0);
        EXPECT_EQ(m_app.m_currentProfile.LangID, L"IDS_MP4_H264");
        EXPECT_EQ(m_app.m_currentProfile.FileExt, L"mp4");
        EXPECT_EQ(m_app.m_currentVideoCodec, L"h264");
        EXPECT_EQ(dlg.m_description, c.expected);
        EXPECT_EQ(m_app.m_currentProfileDescription, c.expected);
        // Split off by default: both texts' numbers all the same.
        EXPECT_EQ(m_app.m_currentProfile.split, 0);
        EXPECT_EQ(m_app.m_currentProfile.splitSize, 200);
        EXPECT_EQ(m_app.m_currentProfile.splitTime, 10);
    }
    // This covers both rounds: OK without the apply-to-all tick posts nothing to the main window.
    EXPECT_EQ(ProfileSelectedPosts(), 0);
}

TEST_F(ProfileChooser, ApplyToAllPostsAfterWritingTheProfile)
{
    COutputProfileDlg dlg;
    Show(
        dlg, [&](HWND w) { ClickGlyph(w, 1318); }, IDOK);
    // The tick can still be read after the dialog has closed. It accounts for the one post, since
    // a plain OK gives none.
    EXPECT_TRUE(dlg.m_applyToAll.IsChecked());
    EXPECT_EQ(ProfileSelectedPosts(), 1);
}

TEST_F(ProfileChooser, ALanguageFileWithoutTheKeysShowsTheKeys)
{
    const fs::path language = TempPath() / "language.ini";
    // The file exists but lacks the Device, Brand and Model sections, so every lookup misses and
    // the keys themselves appear, in the order of the index.
    WriteFile(language, "[Other]\nx=y\n");
    m_app.m_paths.languageFile = CString(language.c_str());
    COutputProfileDlg dlg;
    Show(dlg, [&](HWND w) {
        EXPECT_EQ(Entries(w, 1029), (std::vector<CString>{L"IDS_HD_VIDEO", L"IDS_GENERAL_VIDEO", L"IDS_GENERAL_AUDIO",
                                                         L"IDS_USER_DEFINE"}));
        EXPECT_EQ(SelectedText(w, 1030), L"IDS_GENERAL_VIDEO_MP4");
        EXPECT_EQ(SelectedText(w, 1031), L"IDS_MP4_H264");
    });
}

TEST_F(ProfileChooser, SplitSettingsShowAndComeBackInMegabytesAndMinutes)
{
    COutputProfileDlg dlg;
    dlg.m_splitLocked = 0;
    // The size goes in as bytes: 734003200 / 1048576 = 700, the number the list must show. The
    // time is given as 0, yet the profile ends up with 10 minutes.
    dlg.SetSplitSettings(1, 1, 0, 734003200, 0);
    Show(
        dlg,
        [&](HWND w) {
            CString size;
            ::GetWindowTextW(::GetDlgItem(w, 1174), size.GetBuffer(64), 64);
            // ReleaseBuffer sets the string's length from the text written into the buffer; the
            // string must not be used between GetBuffer and this call.
            size.ReleaseBuffer();
            EXPECT_EQ(size, L"700");
            EXPECT_TRUE(dlg.m_splitBy.IsChecked());
            EXPECT_TRUE(dlg.m_sizeRadio.IsChecked());
            EXPECT_TRUE(dlg.m_sizeRadio.IsWindowEnabled());
            EXPECT_FALSE(dlg.m_sizeList.IsDisabledLook());
            EXPECT_TRUE(dlg.m_timeList.IsDisabledLook());
            // A fifth digit is refused.
            dlg.m_sizeList.SetWindowText(L"70001");
            ::SendMessageW(w, WM_COMMAND, MAKEWPARAM(1174, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(dlg.m_sizeList.m_hWnd));
            CString kept;
            dlg.m_sizeList.GetWindowText(kept);
            // The change handler puts back the last accepted text rather than cutting the new one,
            // which would have left "7000".
            EXPECT_EQ(kept, L"700");
            // Four digits are accepted, and this number reaches splitSize on OK in megabytes,
            // without going back to bytes.
            dlg.m_sizeList.SetWindowText(L"1400");
            ::SendMessageW(w, WM_COMMAND, MAKEWPARAM(1174, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(dlg.m_sizeList.m_hWnd));
        },
        IDOK);
    EXPECT_EQ(m_app.m_currentProfile.split, 1);
    EXPECT_EQ(m_app.m_currentProfile.splitBySize, 1);
    EXPECT_EQ(m_app.m_currentProfile.splitExtra, 0);
    EXPECT_EQ(m_app.m_currentProfile.splitSize, 1400);
    EXPECT_EQ(m_app.m_currentProfile.splitTime, 10);
}

TEST_F(ProfileChooser, ABusyItemCanOnlyBeLookedAt)
{
    COutputProfileDlg dlg;
    dlg.m_itemIdle = 0;
    // With the split lock off, the disabled split controls checked below can only be due to the
    // busy item.
    dlg.m_splitLocked = 0;
    // A user profile is chosen so that the Delete button is there to be pressed.
    SaveUserProfile(L"Mine");
    dlg.m_categoryKey = L"IDS_USER_DEFINE";
    dlg.m_brandKey = L"IDS_USER_DEFINE_BRAND";
    dlg.m_modelKey = L"Mine";
    const int result = Show(dlg, [&](HWND w) {
        for (int id : {1029, 1030, 1031}) {
            HWND list = ::GetDlgItem(w, id);
            ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
            ::SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(10, 5));
            EXPECT_EQ(::SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0), 0) << id;
        }
        for (CQKVButton* button : {&dlg.m_okButton, &dlg.m_detailButton, &dlg.m_deleteButton}) {
            // These buttons have a disabled look of their own, separate from the window's enabled
            // state, so the test also presses them to see that nothing happens.
            EXPECT_TRUE(button->IsDisabledLook());
            PressAndRelease(button->m_hWnd);
        }
        // Anything a click may have posted gets handled first. Without this, the two checks below
        // could pass while a close or a new window was still pending.
        guitest::PumpPending();
        EXPECT_TRUE(::IsWindowVisible(w)) << "a click went through";
        EXPECT_EQ(Active(), w) << "a window opened";
        EXPECT_FALSE(dlg.m_splitBy.IsWindowEnabled());
        EXPECT_FALSE(dlg.m_sizeRadio.IsWindowEnabled());
        EXPECT_FALSE(dlg.m_applyToAll.IsWindowEnabled());
        EXPECT_TRUE(dlg.m_sizeList.IsDisabledLook());
        EXPECT_TRUE(dlg.m_timeList.IsDisabledLook());
        // Enter asks for OK, which a busy item refuses too.
        ::SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(::IsWindowVisible(w));
    });
    // IDCANCEL comes from the closing step, so Cancel still works for a busy item and neither OK
    // attempt ended the dialog.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(UserProfiles(), std::vector<CString>{L"Mine"});
    // Delete posts even when its box is refused, so a count of zero shows that the press never got
    // that far.
    EXPECT_EQ(ProfileSelectedPosts(), 0);
}

} // namespace

namespace {

// The chooser reports every list icon that does not load: the shipped library names none
// that is missing, and the library's own user-profile icon and default picture are there.
TEST(ProfileChooserPictures, EveryPictureTheShippedLibraryNamesLoads)
{
    const fs::path program = CStringA(ProgramFolderText()).GetString();
    const std::string index = profiletest::ReadFile(program / "Profiles" / "index.xml");
    // The flag marks list icons, whose size is checked too. The set drops repeats, and these two
    // entries are tested even if the index does not name them.
    std::set<std::pair<std::string, bool>> pictures{{"Profiles\\Icons\\Default.png", true},
                                                    {"Profiles\\Devices\\default.png", false}};
    // Group 1 is the attribute name and group 2 the path. The expression needs a name of its own
    // because the iterators keep a pointer to it.
    const std::regex attribute("(Icon|Appearance)=\"([^\"]*)\"");
    for (std::sregex_iterator it(index.begin(), index.end(), attribute), end; it != end; ++it)
        pictures.insert({(*it)[2].str(), (*it)[1].str() == "Icon"});
    // Guards against a hollow pass: if the index were empty or its attributes were written
    // differently, only the two fixed entries would be checked.
    EXPECT_GT(pictures.size(), 70u);
    for (const auto& [relative, icon] : pictures) {
        std::string path = relative;
        // The library writes paths with backslashes, which are ordinary characters in a POSIX file
        // name, so "Profiles\Icons\Default.png" has to become "Profiles/Icons/Default.png".
        std::replace(path.begin(), path.end(), '\\', '/');
        gui::LoadedImage image;
        ASSERT_TRUE(gui::LoadImageFile((program / path).wstring(), &image)) << relative;
        if (icon) {
            EXPECT_EQ(image.width, 16) << relative;
            EXPECT_EQ(image.height, 16) << relative;
        }
    }
}

} // namespace
