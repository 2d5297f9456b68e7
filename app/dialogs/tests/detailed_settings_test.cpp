// The detailed settings dialog as a real dialog, headless: its boxes, the changed test, what
// OK writes and saves, and the audio boxes following each other.
#include "dialogs/detailed_setting_dlg.h"

#include "profile_dialogs_fixture.h"

namespace {

using namespace profiletest;

// The tests load a profile record, let Show drive the modal dialog through a list of steps, and
// then look at what is left in dlg.m_profile and in the saved profiles. DoModal blocks until the
// dialog closes, so whatever needs live boxes belongs in a step, and whatever concerns the outcome
// comes after Show.
class DetailedSettings : public ProfileDialogTest {
protected:
    // The default file holds the kH264 and kMono256 entries; an entry from another library file
    // must name it. A failed load is reported but does not stop the test, which then goes on with
    // whatever the record holds.
    PROFILE_PARAM Record(const ProfileEntry& entry, const wchar_t* file = L"GeneralMP4.xml")
    {
        PROFILE_PARAM param;
        ResetProfileParam(param);
        EXPECT_TRUE(m_app.m_profiles.LoadProfileParam(CString(entry.id.c_str()), file, param));
        return param;
    }
    // Runs the dialog: `look` once it shows, then the further steps, then `close` (0: the
    // steps close it themselves).
    int Show(CDetailedSettingDlg& dlg, const std::function<void(HWND)>& look, int close = IDOK,
             std::vector<Step> more = {})
    {
        // The pictures are handed over before DoModal creates the window. The result starts at -1,
        // which is neither IDOK nor IDCANCEL, so a dialog that never ran cannot pass for one that
        // was closed by a button.
        dlg.SetBackgroundDC(&m_background, &m_image);
        int result = -1;
        std::vector<Step> steps{{[&] { return IsUp(dlg.m_hWnd); }, [&] { look(dlg.m_hWnd); }}};
        for (Step& s : more)
            steps.push_back(std::move(s));
        // The closing step also waits for the dialog to be the active window, so it cannot fire
        // while a message box is still in front. The command is posted, not sent: the step returns
        // at once and the dialog's own message loop does the closing.
        if (close)
            steps.push_back({[&] { return IsUp(dlg.m_hWnd) && Active() == dlg.m_hWnd; },
                             [&, close] { dlg.PostMessage(WM_COMMAND, MAKEWPARAM(close, BN_CLICKED)); }});
        Run(std::move(steps), [&] { result = static_cast<int>(dlg.DoModal()); });
        return result;
    }
    // After OK the record must carry the choice in both indices, so a reader of either one gets
    // the same entry.
    static void ExpectSelectedIsDefault(const PROFILE_PARAM& p)
    {
        for (const PARAM_ITEM* item : {&p.AudioCodec, &p.AudioChannels, &p.AudioBitrate, &p.AudioSampleRate,
                                       &p.VideoCodec, &p.VideoBitrate, &p.VideoFramRate, &p.Size})
            EXPECT_EQ(item->selectedIndex, item->defaultIndex);
    }
};

TEST_F(DetailedSettings, OkAtOnceAsksNothingAndHandsBackTheDefaultsInUpperCase)
{
    CDetailedSettingDlg dlg;
    dlg.m_profile = Record(kH264);
    // The boxes open on the default, not on this index: the bitrate box shows 1000 kbps, entry 1,
    // and OK then brings selectedIndex from 0 to 1.
    dlg.m_profile.VideoBitrate.selectedIndex = 0; // differs from its default 1
    // The user's index is compared as text before and after, so even a rewrite with other contents
    // but the same profiles would show.
    const std::string before = ReadFile(UserFolder() / "index.xml");
    EXPECT_EQ(Show(dlg, [&](HWND w) {
                  EXPECT_EQ(Entries(w, 1043), std::vector<CString>{L"File-MP4"});
                  EXPECT_EQ(Entries(w, 1044), (std::vector<CString>{L"H264", L"MPEG4"}));
                  EXPECT_EQ(SelectedText(w, 1046), L"1000 kbps");
                  EXPECT_EQ(SelectedText(w, 1049), L"25 fps");
                  EXPECT_EQ(SelectedText(w, 1048), L"640x480");
                  EXPECT_EQ(SelectedText(w, 1047), L"aac");
                  EXPECT_EQ(SelectedText(w, 1051), L"2");
                  EXPECT_EQ(SelectedText(w, 1053), L"44100 Hz");
                  EXPECT_EQ(SelectedText(w, 1054), L"128 kbps");
                  EXPECT_FALSE(dlg.m_saveAsButton.IsWindowVisible());
              }),
              IDOK);
    ExpectSelectedIsDefault(dlg.m_profile);
    EXPECT_EQ(dlg.m_profile.VideoBitrate.selectedIndex, 1);
    EXPECT_EQ(dlg.m_profile.FileExt, L"MP4");
    EXPECT_EQ(dlg.m_profile.VideoCodec.choices[0], L"H264");
    EXPECT_EQ(m_app.m_newUserProfileSaved, 0);
    EXPECT_EQ(ReadFile(UserFolder() / "index.xml"), before);
}

// What counts is where the boxes end up, not that they were touched: the video bitrate goes from
// 1000 to 2000 and back, the audio bitrate from 128 to 256 and back. No step answers a question
// here, so one appearing would keep the closing step waiting.
TEST_F(DetailedSettings, TheFormatBoxAndAChangeTakenBackCountAsNoChange)
{
    CDetailedSettingDlg dlg;
    dlg.m_profile = Record(kH264);
    EXPECT_EQ(Show(dlg, [&](HWND w) {
                  Select(w, 1043, 0);
                  SelectText(w, 1046, L"2000 kbps");
                  SelectText(w, 1046, L"1000 kbps");
                  SelectText(w, 1054, L"256 kbps");
                  SelectText(w, 1054, L"128 kbps");
              }),
              IDOK);
    EXPECT_EQ(dlg.Changed(), 0);
    EXPECT_EQ(m_app.m_newUserProfileSaved, 0);
}

TEST_F(DetailedSettings, GeneralAudioLeavesTheVideoBoxesEmptyAndDisabled)
{
    CDetailedSettingDlg dlg;
    dlg.m_profile = Record(kMp3, L"AudioMP3.xml");
    dlg.SetNoVideoBitrate(1);
    Show(dlg, [&](HWND w) {
        // Without the Ogg flag the four video boxes are really disabled as windows as well as
        // drawn that way.
        for (CQXComboBox* box : {&dlg.m_videoCodecBox, &dlg.m_videoBitrateBox, &dlg.m_sizeBox, &dlg.m_frameRateBox}) {
            EXPECT_EQ(box->GetCount(), 0);
            EXPECT_FALSE(box->IsWindowEnabled());
            EXPECT_TRUE(box->IsDisabledLook());
        }
        EXPECT_EQ(SelectedText(w, 1047), L"mp3");
    });
}

// Both flags are set before the dialog is shown. The Ogg flag keeps codec and frame rate filled
// although the no-bitrate flag is set too.
TEST_F(DetailedSettings, OggVideoOffersCodecAndFrameRateOnly)
{
    CDetailedSettingDlg dlg;
    dlg.m_profile = Record(kOggVideo, L"GeneralOGV.xml");
    dlg.SetNoVideoBitrate(1);
    dlg.SetOggVideo(1);
    Show(dlg, [&](HWND w) {
        EXPECT_EQ(Entries(w, 1044), std::vector<CString>{L"THEORA"});
        EXPECT_EQ(SelectedText(w, 1049), L"25 fps");
        // Unlike the audio case, these two boxes only look disabled: their windows stay enabled,
        // and being empty they offer nothing to pick.
        for (CQXComboBox* box : {&dlg.m_videoBitrateBox, &dlg.m_sizeBox}) {
            EXPECT_EQ(box->GetCount(), 0);
            EXPECT_TRUE(box->IsWindowEnabled());
            EXPECT_TRUE(box->IsDisabledLook());
        }
    });
}

TEST_F(DetailedSettings, CancellingTheQuestionKeepsTheDialogOpenWithTheChange)
{
    CDetailedSettingDlg dlg;
    dlg.m_profile = Record(kH264);
    // The handle is known only once the first step runs, after the list of steps has been built,
    // so the later lambdas capture this variable by reference.
    HWND window = nullptr;
    const int result = Show(
        dlg,
        [&](HWND w) {
            window = w;
            SelectText(w, 1046, L"2000 kbps");
            // Posting lets this step finish before the question opens; a sent command would hold
            // the step inside the question's own loop, and the next step could not follow in
            // order.
            dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
        },
        IDCANCEL,
        {{Over(window), [] { Answer(IDCANCEL); }},
         {[&] { return Active() == window; }, [&] { EXPECT_EQ(SelectedText(window, 1046), L"2000 kbps"); }}});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.Changed(), 1);
    EXPECT_TRUE(UserProfiles().empty());
}

// A profile of that name exists beforehand, so agreeing to the question replaces it: there is
// still one profile afterwards, and the new-profile flag stays 0. Show gets 0 as its closing
// command because the answer itself ends the dialog with IDOK.
TEST_F(DetailedSettings, AnEditedUserProfileIsStoredUnderItsOwnNameInTheLibrarysSpelling)
{
    SaveUserProfile(L"Mine");
    CDetailedSettingDlg dlg;
    dlg.SetUserDefinedProfile();
    dlg.m_profile = Record(kH264);
    dlg.m_profile.LangID = L"Mine";
    HWND window = nullptr;
    EXPECT_EQ(Show(
                  dlg,
                  [&](HWND w) {
                      window = w;
                      EXPECT_TRUE(dlg.m_saveAsButton.IsWindowVisible());
                      SelectText(w, 1054, L"256 kbps");
                      dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
                  },
                  0, {{Over(window), [] { Answer(IDOK); }}}),
              IDOK);
    EXPECT_EQ(m_app.m_newUserProfileSaved, 0);
    EXPECT_EQ(UserProfiles(), std::vector<CString>{L"Mine"});
    // GetProfiles fills three lists; the first id is the right one because the check above found a
    // single user profile.
    CStringArray keys, ids, icons;
    m_app.m_profiles.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    PROFILE_PARAM stored;
    ResetProfileParam(stored);
    ASSERT_TRUE(m_app.m_profiles.LoadProfileParam(ids[0], L"UserDefined.xml", stored));
    // The bitrate picked on the screen becomes the stored default, and it is stored as the bare
    // number, without the box's "kbps".
    EXPECT_EQ(stored.AudioBitrate.choices[stored.AudioBitrate.defaultIndex], L"256");
    // The engine's codec names are case-sensitive: what is saved keeps the library's spelling.
    EXPECT_EQ(stored.FileExt, L"mp4");
    EXPECT_EQ(stored.VideoCodec.choices[stored.VideoCodec.defaultIndex], L"h264");
}

TEST_F(DetailedSettings, AFailedOverwriteIsReportedAndTheDialogStaysOpen)
{
    CDetailedSettingDlg dlg;
    dlg.SetUserDefinedProfile();
    dlg.m_profile = Record(kH264);
    // The hex escape ends at the N, which is no hex digit; a name part starting with a letter from
    // A to F would be swallowed into it.
    dlg.m_profile.LangID = L"Bad\x01Name"; // no XML document can hold this name
    HWND window = nullptr;
    int notes = 0;
    // Two boxes come up in turn, the question and then the note. Only when both are answered is
    // the dialog active again, and IDCANCEL can close it.
    const int result = Show(
        dlg,
        [&](HWND w) {
            window = w;
            SelectText(w, 1054, L"256 kbps");
            dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
        },
        IDCANCEL,
        {{Over(window), [] { Answer(IDOK); }},          // the question
         {Over(window), [&] { ++notes; Answer(IDOK); }}}); // the failure note
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(notes, 1);
    EXPECT_TRUE(UserProfiles().empty());
}

// The box still shows 256 kbps while the dialog is open; the correction comes with OK, although
// the user changed nothing. It moves the default along with the selection, both to entry 1.
TEST_F(DetailedSettings, OneChannelAt256IsStoredAs128)
{
    CDetailedSettingDlg dlg;
    dlg.m_profile = Record(kMono256);
    EXPECT_EQ(Show(dlg, [&](HWND w) {
                  EXPECT_EQ(SelectedText(w, 1051), L"1");
                  EXPECT_EQ(SelectedText(w, 1054), L"256 kbps");
              }),
              IDOK);
    EXPECT_EQ(dlg.m_profile.AudioBitrate.selectedIndex, 1);
    EXPECT_EQ(dlg.m_profile.AudioBitrate.defaultIndex, 1);
}

TEST_F(DetailedSettings, AudioBoxesFollowEachOtherOnTheScreen)
{
    CDetailedSettingDlg dlg;
    dlg.m_profile = Record(kH264);
    // The names are replaced before Show, since the boxes are filled from the record when the
    // dialog opens.
    dlg.m_profile.AudioCodec.choices[0] = L"AAC"; // the rules know the codecs by these names
    dlg.m_profile.AudioCodec.choices[1] = L"MP3";
    Show(dlg, [&](HWND w) {
        EXPECT_EQ(Entries(w, 1054), (std::vector<CString>{L"64 kbps", L"128 kbps", L"256 kbps"}));
        // At 22050 Hz AAC loses its 256 kbps entry. Switching to MP3 further down brings it back,
        // even with one channel and the same sample rate, so the list depends on codec and rate
        // together.
        SelectText(w, 1053, L"22050 Hz");
        EXPECT_EQ(Entries(w, 1054), (std::vector<CString>{L"64 kbps", L"128 kbps"}));
        SelectText(w, 1051, L"1");
        SelectText(w, 1047, L"MP3");
        EXPECT_EQ(Entries(w, 1054), (std::vector<CString>{L"64 kbps", L"128 kbps", L"256 kbps"}));
        // The rules keep their own copy of the bitrate list, which must have as many entries as
        // the box on the screen.
        EXPECT_EQ(dlg.Rules().bitrateBox.Count(), 3);
        // Reset goes back to the profile's defaults and clears only the mono guard.
        ClickGlyph(w, 1038);
        EXPECT_EQ(SelectedText(w, 1047), L"AAC");
        EXPECT_EQ(SelectedText(w, 1051), L"2");
        EXPECT_FALSE(dlg.Flags().monoGuard);
    }, IDCANCEL);
}

} // namespace

namespace {

TEST_F(DetailedSettings, AMissingControlFileGivesEveryRectangleZeroSize)
{
    const fs::path empty = TempPath() / "no-program";
    fs::create_directories(empty);
    // Declared before the dialog, this object outlives it, so the empty folder stays in force for
    // the dialog's whole life.
    ScopedProgramFolder program(empty);
    CDetailedSettingDlg dlg;
    dlg.m_profile = Record(kH264);
    // The dialog must still open and have its controls, only without any extent. Closing it works
    // because Show posts a command and needs no visible button to click.
    Show(
        dlg,
        [&](HWND w) {
            RECT window{}, box{};
            ::GetWindowRect(w, &window);
            ::GetWindowRect(::GetDlgItem(w, 1054), &box);
            EXPECT_EQ(window.right - window.left, 0);
            EXPECT_EQ(window.bottom - window.top, 0);
            EXPECT_EQ(box.right - box.left, 0);
        },
        IDCANCEL);
}

} // namespace
