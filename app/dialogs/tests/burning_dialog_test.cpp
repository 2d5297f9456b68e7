// The burning dialog headless: OK's checks in their order with the shipped texts, the space and
// size rules of the worked durations, the work drive from Z down, what OK hands back, the
// radios, the remembered disc type, Browse through the platform's open dialog, and the
// read-only view.
#include "dialogs/dvd_burning_dlg.h"

#include "testing/cstring_print.h"
#include "disc_dialogs_fixture.h"

namespace {

using disctest::DiscDialogTest;
using disctest::FakeBurner;
using disc_rules::kGiB;
namespace fs = std::filesystem;

// Runs CDlgDVDBurning against fake drives, fake burners and made-up durations, so the checks
// behind OK can be reached without hardware. SetUp provides values with which OK passes, and
// Prepare copies them into a dialog the way its caller would; a test then changes one thing and
// presses OK from a step. A refused OK shows one message and leaves the dialog up, so such tests
// add a Cancel step to end the modal loop. An accepted OK ends it alone, and the results are read
// from the dialog's members afterwards.
class BurningDialog : public DiscDialogTest {
protected:
    void SetUp() override
    {
        DiscDialogTest::SetUp();
        // The drive map, the durations and the burners form one passing state: a source just short
        // of an hour, 7 GiB free for work, and a blank disc in E:. F: stands for a drive with no
        // disc.
        m_source = MakeFile("holiday.mpg");
        m_durations[m_source] = L"00:59:59";
        m_drives.drives[L'W'] = {true, false, 7 * kGiB};
        m_burners = {{"E:", 5, true}, {"F:", 14, false}};
    }

    // Sets the dialog up as the item editor does.
    void Prepare(CDlgDVDBurning& dlg)
    {
        DiscDialogTest::Prepare(dlg);
        // The dialog writes the drive names into the fixture's array through this pointer, so the
        // array has to outlive the dialog.
        dlg.m_pDriveNames = m_names;
        dlg.m_vecSources = {m_source};
        dlg.m_strTitle = L"HOLIDAY";
        dlg.m_dAspect = 1.3333;
        dlg.m_strTvSystem = L"ntsc";
        dlg.SetBurnerQueries(disctest::QueriesOf(m_burners));
    }

    CString m_source;
    std::vector<FakeBurner> m_burners;
    char m_names[26][260] = {};
};

TEST_F(BurningDialog, OkRefusesInOrderWithTheShippedTexts)
{
    // One refusal per case. `arrange` changes data before the window exists, `act` needs the live
    // controls, and either may be empty. A null message stands for the invalid path text, which
    // contains a file name known only at run time.
    struct Case {
        const char* what;
        std::function<void(BurningDialog&, CDlgDVDBurning&)> arrange; // before DoModal
        std::function<void(CDlgDVDBurning&)> act;                    // in the dialog, before OK
        const wchar_t* message;
    };
    const CString gone = MakeFile("gone.mpg");
    const std::vector<Case> cases = {
        {"no title", nullptr, [](CDlgDVDBurning& d) { d.m_titleEdit.SetWindowText(L""); }, L"Please set the disc title"},
        {"a source deleted after it was chosen",
         [&](BurningDialog&, CDlgDVDBurning& d) {
             d.m_vecSources = {gone};
             // The file exists when it is handed in and is gone by the time OK looks for it.
             fs::remove(fs::path(gone.GetString()));
         },
         nullptr, nullptr},
        {"no sources", [](BurningDialog&, CDlgDVDBurning& d) { d.m_vecSources.clear(); }, nullptr,
         L"Please select you want to burn video files"},
        {"no burner", [](BurningDialog&, CDlgDVDBurning& d) { d.SetBurnerQueries(disctest::QueriesOf({})); },
         nullptr, L"There is no dvd burning device"},
        {"an empty drive (type 14)", nullptr, [](CDlgDVDBurning& d) { d.m_driveBox.SetCurSel(1); },
         L"There is no disc in the drive"},
        {"a written DVD", [this](BurningDialog&, CDlgDVDBurning& d) {
             m_burners[0].blank = false;
             // Prepare has already handed in the queries, so the changed burners are handed in
             // again.
             d.SetBurnerQueries(disctest::QueriesOf(m_burners));
         },
         nullptr, L"Please insert a blank disc"},
        {"a code outside the writable DVDs", [this](BurningDialog&, CDlgDVDBurning& d) {
             m_burners[0].discType = 3;
             d.SetBurnerQueries(disctest::QueriesOf(m_burners));
         },
         nullptr, L"There is no disc in the drive"},
        {"too little work space", [this](BurningDialog&, CDlgDVDBurning&) { m_drives.drives[L'W'].free = 6 * kGiB; },
         nullptr, L"Temporary working space is not enough."},
        {"too big for a DVD5", [this](BurningDialog&, CDlgDVDBurning&) {
             // 6000 seconds of video. The free space is raised along with it, so that the work
             // space check passes and the size check is the one that refuses.
             m_durations[m_source] = L"01:40:00";
             m_drives.drives[L'W'].free = 11 * kGiB;
         },
         nullptr, L"File is too big."},
        {"too big for a DVD9",
         [this](BurningDialog&, CDlgDVDBurning&) {
             // 10500 seconds, too long even for the larger disc type, which `act` selects. Again
             // the work space is made large enough to get as far as the size check.
             m_durations[m_source] = L"02:55:00";
             m_drives.drives[L'W'].free = 17 * kGiB;
         },
         [](CDlgDVDBurning& d) { d.m_discTypeBox.SetCurSel(1); }, L"File is too big."},
    };
    for (const Case& c : cases) {
        m_messages.clear();
        // The cases change the fixture itself, so the passing state is restored before each one;
        // otherwise an earlier case's refusal would hide a later one.
        m_drives.drives[L'W'].free = 7 * kGiB;
        m_durations[m_source] = L"00:59:59";
        m_burners = {{"E:", 5, true}, {"F:", 14, false}};
        CDlgDVDBurning dlg;
        Prepare(dlg);
        // Runs after Prepare, which would otherwise overwrite what the case has set.
        if (c.arrange)
            c.arrange(*this, dlg);
        const INT_PTR answer = Run(dlg, {Once(dlg,
                                              [&] {
                                                  if (c.act)
                                                      c.act(dlg);
                                                  dlg.OnBtnOk();
                                              }),
                                         CancelIfUp(dlg)});
        EXPECT_EQ(answer, IDCANCEL) << c.what;
        // Exactly one message: OK must stop at the first check that fails instead of going on to
        // the next.
        ASSERT_EQ(m_messages.size(), 1u) << c.what;
        const CString expected = c.message ? CString(c.message) : L"This File path is invalid: " + gone;
        EXPECT_EQ(m_messages[0].text, expected) << c.what;
        EXPECT_EQ(m_messages[0].type, 7) << c.what;
    }
}

// A typo in the file path field is refused with what was typed; the chosen source stays, so
// mending the typo (or typing the old path again) goes on from there.
TEST_F(BurningDialog, TypingAMissingPathKeepsTheSource)
{
    CDlgDVDBurning dlg;
    Prepare(dlg);
    Run(dlg, {Once(dlg,
                   [&] {
                       dlg.m_pathEdit.SetWindowText(L"/nowhere/else.mpg");
                       dlg.OnBtnOk();
                       // The second OK must complain about the same text. This shows that the
                       // refusal changed neither the field nor the chosen source.
                       dlg.OnBtnOk();
                   }),
              CancelIfUp(dlg)});
    EXPECT_EQ(Texts(), (std::vector<CString>{L"This File path is invalid: /nowhere/else.mpg",
                                              L"This File path is invalid: /nowhere/else.mpg"}));
    EXPECT_EQ(dlg.m_vecSources, std::vector<CString>{m_source});
}

// "Disc Type" is remembered only from an OK that passed every check.
TEST_F(BurningDialog, ARefusedDiscTypeIsNotRemembered)
{
    // 10500 seconds is refused even for the second disc type, while 17 GiB lets the work space
    // check pass first.
    m_durations[m_source] = L"02:55:00";
    m_drives.drives[L'W'].free = 17 * kGiB;
    CDlgDVDBurning dlg;
    Prepare(dlg);
    Run(dlg, {Once(dlg,
                   [&] {
                       dlg.m_discTypeBox.SetCurSel(1);
                       dlg.OnBtnOk();
                   }),
              CancelIfUp(dlg)});
    EXPECT_EQ(Texts(), std::vector<CString>{L"File is too big."});
    // The box showed entry 1 when OK was refused; the setting must still hold its old 0.
    EXPECT_EQ(m_app.m_settings.discType, 0);
}

TEST_F(BurningDialog, TypingAnotherExistingFileReplacesTheSource)
{
    const CString other = MakeFile("other.vob");
    // The typed file replaces the source and needs a duration of its own for the space and size
    // checks.
    m_durations[other] = L"00:10:00";
    CDlgDVDBurning dlg;
    Prepare(dlg);
    EXPECT_EQ(Run(dlg, {Once(dlg,
                             [&] {
                                 dlg.m_pathEdit.SetWindowText(other);
                                 dlg.OnBtnOk();
                             })}),
              IDOK);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(dlg.m_vecSources, std::vector<CString>{other});
}

TEST_F(BurningDialog, SeveralSourcesMustAllExistAndCannotBeReplacedByTyping)
{
    const CString second = MakeFile("second.mpg");
    CDlgDVDBurning dlg;
    Prepare(dlg);
    dlg.m_vecSources = {m_source, second};
    Run(dlg, {Once(dlg,
                   [&] {
                       EXPECT_EQ(dlg.m_strFilePath, m_source + second); // run together, as handed in
                       // Only the second file is removed, so the message must name that one and
                       // not the whole field.
                       fs::remove(fs::path(second.GetString()));
                       dlg.OnBtnOk();
                       // The typed file exists, yet it is refused: with two sources a single path
                       // in the field cannot stand for both.
                       dlg.m_pathEdit.SetWindowText(m_source);
                       dlg.OnBtnOk();
                   }),
              CancelIfUp(dlg)});
    EXPECT_EQ(Texts(), (std::vector<CString>{L"This File path is invalid: " + second,
                                              L"This File path is invalid: " + m_source}));
    EXPECT_EQ(dlg.m_vecSources.size(), 2u);
}

TEST_F(BurningDialog, SpaceNeededByDuration)
{
    // Each duration is tried at its limit and one byte above it. The free space must be strictly
    // greater than the need, so 6 GiB fails for 00:59:59 and 6 GiB + 1 passes.
    struct Case {
        const wchar_t* duration;
        int64_t free;
        bool passes;
    } cases[] = {
        {L"00:59:59", 6 * kGiB, false}, {L"00:59:59", 6 * kGiB + 1, true},
        {L"00:25:00", 4 * kGiB, false}, {L"00:25:00", 4 * kGiB + 1, true}, // exactly 1500 s
        {L"N/A", 2 * kGiB, false},      {L"N/A", 2 * kGiB + 1, true},
    };
    for (const Case& c : cases) {
        m_messages.clear();
        m_durations[m_source] = c.duration;
        m_drives.drives[L'W'].free = c.free;
        CDlgDVDBurning dlg;
        Prepare(dlg);
        std::deque<Step> steps{Once(dlg, [&] { dlg.OnBtnOk(); })};
        // A passing OK closes the dialog without help, so the Cancel step is added only when a
        // refusal is expected.
        if (!c.passes)
            steps.push_back(CancelIfUp(dlg));
        const INT_PTR answer = Run(dlg, steps);
        EXPECT_EQ(answer, c.passes ? IDOK : IDCANCEL) << CStringA(c.duration).GetString() << " " << c.free;
    }
}

TEST_F(BurningDialog, OkHandsBackTheWorkFolderOfTheHighestFittingDriveAndTheChoices)
{
    m_drives.drives.clear();
    // Three drives with equal room, entered out of order. The answer D: can only come from the
    // highest letter, not from the space or from the order of entry.
    m_drives.drives[L'C'] = {true, false, 100 * kGiB};
    m_drives.drives[L'D'] = {true, false, 100 * kGiB};
    m_drives.drives[L'B'] = {true, false, 100 * kGiB};
    // 6000 seconds is too big for the first disc type, as the refusal test shows, so the step
    // below selects the second before pressing OK.
    m_durations[m_source] = L"01:40:00";
    CDlgDVDBurning dlg;
    Prepare(dlg);
    const INT_PTR answer = Run(dlg, {Once(dlg, [&] {
                                   // Without a drive given by the caller, the first burner is
                                   // preselected.
                                   EXPECT_EQ(disctest::DiscDialogTest::TextOf(dlg.m_driveBox.m_hWnd), CString(L"E:"));
                                   dlg.OnRadioPal();
                                   dlg.OnRadio169();
                                   dlg.m_discTypeBox.SetCurSel(1);
                                   dlg.OnBtnOk();
                               })});
    ASSERT_EQ(answer, IDOK);
    EXPECT_EQ(dlg.m_strVideoTsFolder, CString(L"D:\\KvTemp\\VIDEO_TS\\"));
    EXPECT_EQ(dlg.m_strDrive, CString(L"E:"));
    EXPECT_EQ(dlg.m_nDriveIndex, 0);
    EXPECT_EQ(dlg.m_strTvSystem, CString(L"pal"));
    EXPECT_EQ(dlg.m_dAspect, 1.7777);
    // 1 hour 40 minutes: 3600 + 2400 seconds.
    EXPECT_EQ(dlg.m_nDuration, 6000);
    EXPECT_EQ(m_app.m_lastBurnFolder, CString(L"E:"));
    EXPECT_EQ(m_app.m_settings.discType, 1);
    // The names arrive in the caller's array, one slot per burner, in the order of the drive box.
    EXPECT_STREQ(m_names[0], "E:");
    EXPECT_STREQ(m_names[1], "F:");

    // The next dialog starts with DVD9 and the item's own choices.
    CDlgDVDBurning next;
    Prepare(next);
    next.m_dAspect = 1.7777;
    next.m_strTvSystem = L"pal";
    // The item's own drive wins over the first entry: F: is position 1 in the box.
    next.m_strDrive = L"F:";
    Run(next, {Once(next,
                    [&] {
                        EXPECT_EQ(next.m_discTypeBox.GetCurSel(), 1);
                        EXPECT_TRUE(next.m_radioPal.IsChecked());
                        EXPECT_FALSE(next.m_radioNtsc.IsChecked());
                        EXPECT_TRUE(next.m_radio169.IsChecked());
                        EXPECT_FALSE(next.m_radio43.IsChecked());
                        EXPECT_EQ(next.m_driveBox.GetCurSel(), 1);
                        // The two TV systems exclude each other, so choosing one must also clear
                        // the other.
                        next.OnRadioNtsc();
                        EXPECT_TRUE(next.m_radioNtsc.IsChecked());
                        EXPECT_FALSE(next.m_radioPal.IsChecked());
                    }),
               CancelIfUp(next)});
}

TEST_F(BurningDialog, ABlankTitleIsATitle)
{
    CDlgDVDBurning dlg;
    Prepare(dlg);
    EXPECT_EQ(Run(dlg, {Once(dlg,
                             [&] {
                                 // Only an empty title is refused. Blanks are neither trimmed nor
                                 // rejected, and come back unchanged.
                                 dlg.m_titleEdit.SetWindowText(L"   ");
                                 dlg.OnBtnOk();
                             })}),
              IDOK);
    EXPECT_EQ(dlg.m_strTitle, CString(L"   "));
}

TEST_F(BurningDialog, BrowseTakesOneFileFromTheOpenDialogAndProbesIt)
{
    // The size of 1234 bytes is chosen to be recognised later in the dialog's total.
    const CString chosen = MakeFile("chosen clip.mkv", 1234);
    m_durations[chosen] = L"00:02:05";
    CDlgDVDBurning dlg;
    Prepare(dlg);
    HWND owner = nullptr;
    Run(dlg, {Once(dlg,
                   [&] {
                       owner = dlg.m_hWnd;
                       dlg.OnBtnBrowse();
                   }),
              AnswerFileDialog(owner, chosen.GetString()),
              [&] {
                  // While the open dialog is up, another window is active. The step reports that
                  // it is not done until the burning dialog is active again, since the path is
                  // filled in only then.
                  if (::GetActiveWindow() != dlg.m_hWnd)
                      return false;
                  EXPECT_EQ(TextOf(dlg.m_pathEdit.m_hWnd), chosen);
                  return true;
              },
              CancelIfUp(dlg)});
    EXPECT_EQ(dlg.m_vecSources, std::vector<CString>{chosen});
    EXPECT_EQ(dlg.m_strFilePath, chosen);
    EXPECT_EQ(dlg.m_nTotalSize, 1234);
    // 00:02:05 is 2 * 60 + 5 = 125 seconds, so the duration was probed again for the new file.
    EXPECT_EQ(dlg.m_nDuration, 125);
}

TEST_F(BurningDialog, ReadOnlyViewListsNoDriveAndOnlyCancelWorks)
{
    CDlgDVDBurning dlg;
    Prepare(dlg);
    // Set before DoModal, because the dialog fills its drive box and disables its controls while
    // it opens.
    dlg.m_bEditable = 0;
    const INT_PTR answer = Run(dlg, {Once(dlg,
                                          [&] {
                                              EXPECT_EQ(dlg.m_driveBox.GetCount(), 0);
                                              // The three buttons are asked for their disabled
                                              // look and the edit and radio for the window state,
                                              // as the two kinds of control are switched off
                                              // differently.
                                              EXPECT_TRUE(dlg.m_okButton.IsDisabledLook());
                                              EXPECT_TRUE(dlg.m_browseButton.IsDisabledLook());
                                              EXPECT_TRUE(dlg.m_refreshButton.IsDisabledLook());
                                              EXPECT_FALSE(dlg.m_titleEdit.IsWindowEnabled());
                                              EXPECT_FALSE(dlg.m_radioPal.IsWindowEnabled());
                                              EXPECT_TRUE(dlg.m_cancelButton.IsWindowEnabled());
                                              // Tries OK both ways, by a click on the button and
                                              // by the command that Enter would send; neither may
                                              // close the dialog.
                                              Click(dlg.m_okButton.m_hWnd);
                                              ::SendMessageW(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
                                          }),
                                     [&] {
                                         // Checked in a step of its own, so a close set off by the
                                         // attempts above would have taken effect by now.
                                         EXPECT_TRUE(dlg.IsWindowVisible()); // OK did nothing
                                         Click(dlg.m_cancelButton.m_hWnd);
                                         return true;
                                     }});
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(BurningDialog, RefreshListsTheBurnersAgainSorted)
{
    CDlgDVDBurning dlg;
    Prepare(dlg);
    Run(dlg, {Once(dlg,
                   [&] {
                       ASSERT_EQ(dlg.m_driveBox.GetCount(), 2);
                       // Given as H: then G:, so finding G: first shows that the list is sorted
                       // and not merely copied.
                       dlg.SetBurnerQueries(disctest::QueriesOf({{"H:", 5, true}, {"G:", 5, true}}));
                       dlg.OnBtnRefresh();
                       // Still two entries: the refresh empties the box before filling it,
                       // otherwise E: and F: would remain as well.
                       ASSERT_EQ(dlg.m_driveBox.GetCount(), 2);
                       CString first;
                       dlg.m_driveBox.GetLBText(0, first);
                       EXPECT_EQ(first, CString(L"G:"));
                       EXPECT_EQ(dlg.m_driveBox.GetCurSel(), 0);
                   }),
              CancelIfUp(dlg)});
}

} // namespace
