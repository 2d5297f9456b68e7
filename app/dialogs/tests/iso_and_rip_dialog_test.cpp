// The image and ripping dialogs headless: the source field's round trip (the 5120 cut and its
// "..."), typed " | " lists, the image name's ".iso", 150 files chosen in the platform's open
// dialog, UDF names of 127 and 128 characters, the file-system radios, the save dialog of the
// image name, the read-only view; the ripping dialog's drives, folder and checks.
#include "dialogs/dvd_ripping_dlg.h"
#include "dialogs/iso_setting_dlg.h"

#include "win/drives.h"

#include "testing/cstring_print.h"
#include "disc_dialogs_fixture.h"

#include <set>

namespace {

using disctest::DiscDialogTest;
namespace fs = std::filesystem;

// Tests of CDlgISOSetting. Each one sets the dialog's members or controls, opens it modally
// through Run with a list of steps, and reads the results from the dialog object, which outlives
// its window.
class IsoDialog : public DiscDialogTest {
protected:
    // A supported video file of i + 1 bytes in the test's folder, in a subfolder that makes
    // its path `length` characters long.
    CString Source(int i, int length = 0)
    {
        // Starting at 1000 keeps the names equally long and in index order: Source(1) makes
        // clip1001.mp4, the name the duplicate check expects in its message.
        const std::string name = "clip" + std::to_string(1000 + i) + ".mp4";
        std::string folder;
        // The 2 stands for the separators before and after the folder. With a 20-character temp
        // path and a 12-character name, length 200 gives 166 letters. If the path is already long
        // enough, no folder is added, so `length` is a target and not a cap.
        while (length && TempPath().string().size() + 2 + folder.size() + name.size() < static_cast<size_t>(length))
            folder += "x";
        // A different size for each file makes the total checkable: 30 files hold 1 + 2 + ... + 30
        // = 465 bytes.
        return MakeFile(folder.empty() ? name : folder + "/" + name, static_cast<size_t>(i + 1));
    }
    // Runs `act` and then the OK handler inside the open dialog. CloseIfUp follows because a
    // refused OK leaves the modal loop running and Run would not return; the callers then expect
    // IDCANCEL, so the return value tells acceptance from refusal.
    INT_PTR Ok(CDlgISOSetting& dlg, std::function<void()> act)
    {
        return Run(dlg, {Once(dlg, [&dlg, act] {
                             act();
                             dlg.OnBtnOk();
                             CloseIfUp(dlg);
                         })});
    }
};

TEST_F(IsoDialog, HandedInSourcesShowCutAfter5120CharactersAndOkKeepsThemAll)
{
    std::vector<CString> sources;
    // Thirty paths of 200 characters make 6000 characters before any separators, which is safely
    // past the 5120 cut.
    for (int i = 0; i < 30; ++i)
        sources.push_back(Source(i, 200));
    CDlgISOSetting dlg;
    Prepare(dlg);
    dlg.m_vecSources = sources;
    dlg.m_strImagePath = (TempPath() / "out.iso").wstring().c_str();
    CString shown;
    // The field is read in the step, before OK, because its window no longer exists once Run has
    // returned.
    EXPECT_EQ(Ok(dlg, [&] { dlg.m_sourceEdit.GetWindowText(shown); }), IDOK);
    EXPECT_EQ(shown.Right(3), CString(L"..."));
    EXPECT_EQ(shown.Left(sources[0].GetLength()), sources[0]);
    // The shown text has lost its tail, so a list rebuilt from it would miss files. Equality here
    // proves that OK kept the handed-in list for an untouched field.
    EXPECT_EQ(dlg.m_vecSources, sources);
    EXPECT_EQ(dlg.m_nFileCount, 30);
    EXPECT_EQ(dlg.m_nTotalSize, 30 * 31 / 2);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(IsoDialog, OkParsesTheTypedFieldAndChecksTheImageName)
{
    const CString a = Source(1), b = Source(2);
    const CString image = (TempPath() / "disc.iso").wstring().c_str();
    struct Case {
        const char* what;
        CString field;
        CString image;
        const wchar_t* message; // null: OK ends the dialog
        // Expected size of m_vecSources after OK, for refused cases too: the typed field replaces
        // the list even when a later check fails. The same path typed twice counts as 2, since
        // duplicates are reported and not merged.
        size_t sources;
    } cases[] = {
        {"two typed paths", a + L" | " + b, image, nullptr, 2},
        {"an image name ending in .ISO", a, (TempPath() / "disc.ISO").wstring().c_str(), L"Please set correct iso name.", 1},
        {"no image name", a, L"", L"Please set the output file path.", 1},
        {"no sources", L"", image, L"Please select video files.", 0},
        {"one name twice", a + L" | " + a, image, L"Two of the files have the same name: clip1001.mp4", 2},
    };
    for (const Case& c : cases) {
        m_messages.clear();
        // A new dialog for each case keeps one case's parsed list out of the next; the messages
        // belong to the fixture and need the explicit clear above.
        CDlgISOSetting dlg;
        Prepare(dlg);
        const INT_PTR answer = Ok(dlg, [&] {
            dlg.m_sourceEdit.SetWindowText(c.field);
            dlg.m_imageEdit.SetWindowText(c.image);
        });
        EXPECT_EQ(answer, c.message ? IDCANCEL : IDOK) << c.what;
        EXPECT_EQ(Texts(), c.message ? std::vector<CString>{c.message} : std::vector<CString>{}) << c.what;
        EXPECT_EQ(dlg.m_vecSources.size(), c.sources) << c.what;
    }
}

TEST_F(IsoDialog, UdfTakesNamesOf127CharactersButNot128)
{
    // The extension counts towards the limit: 123 letters plus ".mp4" make 127 characters, and 124
    // letters make 128.
    const CString fits = MakeFile(std::string(123, 'u') + ".mp4");
    const CString longer = MakeFile(std::string(124, 'u') + ".mp4");
    for (const CString& source : {fits, longer}) {
        m_messages.clear();
        CDlgISOSetting dlg;
        Prepare(dlg);
        // 4 is the value that OnRadioUdf sets, so the UDF limit applies without a click on the
        // radio.
        dlg.m_nImageType = 4;
        dlg.m_vecSources = {source};
        dlg.m_strImagePath = (TempPath() / "udf.iso").wstring().c_str();
        // Nothing is typed: the source and the image path were set as members before the dialog
        // opened, and only the OK handler is under test.
        const INT_PTR answer = Ok(dlg, [] {});
        EXPECT_EQ(answer, source == fits ? IDOK : IDCANCEL);
        EXPECT_EQ(Texts(), source == fits ? std::vector<CString>{} : std::vector<CString>{L"This File path is invalid: " + source});
    }
}

TEST_F(IsoDialog, OneHundredAndFiftyChosenFilesKeepTheFirstHundred)
{
    std::wstring typed;
    std::vector<CString> all;
    for (int i = 0; i < 150; ++i) {
        all.push_back(Source(i));
        // Quotes around each path let the open dialog's name field take several files at once.
        typed += L"\"" + std::wstring(all.back().GetString()) + L"\" ";
    }
    CDlgISOSetting dlg;
    Prepare(dlg);
    // Filled in by the first step, as the dialog has no window before Run. The step list is built
    // earlier, while this is still null.
    HWND owner = nullptr;
    Run(dlg, {Once(dlg,
                   [&] {
                       owner = dlg.m_hWnd;
                       // The platform's dialog is modal, so this call returns only after the next
                       // step has answered it.
                       dlg.OnBtnSelectFiles();
                   }),
              AnswerFileDialog(owner, typed), CancelIfUp(dlg)});
    // ASSERT rather than EXPECT, because the checks below mean little with a wrong count.
    ASSERT_EQ(dlg.m_vecSources.size(), 100u);
    EXPECT_EQ(dlg.m_nFileCount, 100);
    // The dialog lists the chosen names in its own order: every kept one is one of them.
    for (const CString& kept : dlg.m_vecSources)
        EXPECT_NE(std::find(all.begin(), all.end(), kept), all.end()) << CStringA(kept).GetString();
    EXPECT_EQ(Texts(), std::vector<CString>{L"You select too many files, so can only add 100 files"});
}

TEST_F(IsoDialog, RadiosFollowTheTypeAndTheLevel)
{
    CDlgISOSetting dlg;
    Prepare(dlg);
    // Types 1 and 2 are ISO 9660 at level 1 and 2, 3 is Joliet and 4 is UDF. For the first two the
    // level box index is the type less one, so type 2 selects index 1.
    dlg.m_nImageType = 2;
    Run(dlg, {Once(dlg,
                   [&] {
                       EXPECT_TRUE(dlg.m_radio9660.IsChecked());
                       EXPECT_EQ(dlg.m_levelBox.GetCurSel(), 1);
                       EXPECT_EQ(TextOf(dlg.m_levelBox.m_hWnd), CString(L"Level 2"));
                       EXPECT_EQ(TextOf(::GetWindow(dlg.m_levelBox.m_hWnd, GW_CHILD)), CString(L"Level 2")); // shown
                       dlg.OnRadioJoliet();
                       EXPECT_EQ(dlg.m_nImageType, 3);
                       EXPECT_TRUE(dlg.m_levelBox.IsDisabledLook());
                       EXPECT_FALSE(dlg.m_radio9660.IsChecked());
                       // Joliet has overwritten the type with 3, so the return to 2 shows that the
                       // level survives in the disabled box.
                       dlg.OnRadioIso9660();
                       EXPECT_EQ(dlg.m_nImageType, 2);
                       dlg.m_levelBox.SetCurSel(0);
                       // Selecting an entry from code sends no change notification in Win32, so
                       // the handler is called by hand.
                       dlg.OnLevelChanged();
                       EXPECT_EQ(dlg.m_nImageType, 1);
                       dlg.OnRadioUdf();
                       EXPECT_EQ(dlg.m_nImageType, 4);
                       EXPECT_TRUE(dlg.m_radioUdf.IsChecked());
                   }),
              CancelIfUp(dlg)});
}

TEST_F(IsoDialog, ImageBrowseSavesANewNameWithTheIsoExtension)
{
    CDlgISOSetting dlg;
    Prepare(dlg);
    HWND owner = nullptr;
    // Typed without an extension, so the ".iso" checked further down must have been added on the
    // way.
    const std::wstring typed = (TempPath() / "backup").wstring();
    Run(dlg, {Once(dlg,
                   [&] {
                       owner = dlg.m_hWnd;
                       dlg.OnBtnBrowseImage();
                   }),
              AnswerFileDialog(owner, typed),
              [&] { // OFN_CREATEPROMPT asks before a new file is chosen
                  // Waits for the prompt by ruling out the other windows: the setting dialog is
                  // `owner`, and the file dialog is known by its name field. Returning false makes
                  // the step run again later.
                  HWND active = ::GetActiveWindow();
                  if (!active || active == owner || ::GetDlgItem(active, IDC_OFN_FILENAME))
                      return false;
                  ::PostMessageW(active, WM_COMMAND, IDYES, 0);
                  return true;
              },
              [&] {
                  // The image field is filled only after both platform dialogs have closed, so the
                  // check waits until the setting dialog is active again.
                  if (::GetActiveWindow() != dlg.m_hWnd)
                      return false;
                  EXPECT_EQ(TextOf(dlg.m_imageEdit.m_hWnd), CString((typed + L".iso").c_str()));
                  return true;
              },
              CancelIfUp(dlg)});
    // The remembered folder ends with a slash and leaves out the file name.
    EXPECT_EQ(m_app.m_lastIsoFolder, CString((TempPath().wstring() + L"/").c_str()));
    EXPECT_FALSE(fs::exists(typed + L".iso")); // choosing a name writes nothing
}

TEST_F(IsoDialog, ReadOnlyViewKeepsOnlyCancel)
{
    CDlgISOSetting dlg;
    Prepare(dlg);
    dlg.m_bEditable = 0;
    dlg.m_vecSources = {Source(1)};
    const INT_PTR answer = Run(dlg, {Once(dlg,
                                          [&] {
                                              // The buttons are asked for their disabled look, the
                                              // field and the radio for the window's own enabled
                                              // state.
                                              EXPECT_TRUE(dlg.m_okButton.IsDisabledLook());
                                              EXPECT_TRUE(dlg.m_selectFilesButton.IsDisabledLook());
                                              EXPECT_TRUE(dlg.m_browseImageButton.IsDisabledLook());
                                              EXPECT_FALSE(dlg.m_sourceEdit.IsWindowEnabled());
                                              EXPECT_FALSE(dlg.m_radioUdf.IsWindowEnabled());
                                              ::SendMessageW(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
                                              Click(dlg.m_cancelButton.m_hWnd);
                                          })});
    // IDCANCEL also proves that the IDOK command sent before the click did not end the dialog;
    // otherwise the answer would be IDOK.
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(m_messages.empty());
}

// ---- ripping ----

class RippingDialog : public DiscDialogTest {
protected:
    void SetUp() override
    {
        DiscDialogTest::SetUp();
        m_app.m_settings.defaultDirectory = L"/home/user/Videos";
    }
    // Hides the base version to replace the file checks as well, so that no disc is needed. The
    // lambda reads m_vobs at the time of the call, through `this`, so the set may still change
    // after Prepare.
    void Prepare(CDlgDvdRippingSetting& dlg)
    {
        DiscDialogTest::Prepare(dlg);
        disc_rules::FileFacts files;
        files.isFile = [this](const CString& p) { return m_vobs.count(p) != 0; };
        // No file size can be had here, so the disc size expected below has to come from the
        // drive's own figures.
        files.sizeOf = [](const CString&, int64_t&) { return false; };
        dlg.SetFileFacts(files);
    }
    std::set<CString> m_vobs;
};

TEST_F(RippingDialog, OkNeedsADriveHoldingTheFirstTitleSet)
{
    struct Case {
        const char* what;
        std::map<wchar_t, disctest::FakeDrive> drives;
        std::set<CString> vobs;
        const wchar_t* message;
    } cases[] = {
        {"no DVD drive", {{L'C', {true, false}}}, {}, L"Please Select Source Drive"},
        {"a data disc", {{L'E', {false, true, 0, 700}}}, {}, L"Files not exist"},
        {"a DVD-Video disc", {{L'E', {false, true, 0, 4700}}, {L'G', {false, true}}}, {L"E:\\VIDEO_TS\\VTS_01_1.VOB"}, nullptr},
    };
    for (const Case& c : cases) {
        m_messages.clear();
        // Both fakes are swapped before the dialog opens, so it sees only this case's drives and
        // files.
        m_drives.drives = c.drives;
        m_vobs = c.vobs;
        CDlgDvdRippingSetting dlg;
        Prepare(dlg);
        const INT_PTR answer = Run(dlg, {Once(dlg, [&] {
                                       dlg.OnBtnOk();
                                       CloseIfUp(dlg);
                                   })});
        EXPECT_EQ(answer, c.message ? IDCANCEL : IDOK) << c.what;
        EXPECT_EQ(Texts(), c.message ? std::vector<CString>{c.message} : std::vector<CString>{}) << c.what;
        if (!c.message) {
            // The step selects nothing, so E: is the dialog's own choice although G: is in the
            // table too.
            EXPECT_EQ(dlg.m_strSourceDrive, CString(L"E:"));
            EXPECT_EQ(dlg.m_nDiscSize, 4700);
        }
    }
}

TEST_F(RippingDialog, OutputFolderStartsAtTheDefaultAndThenFollowsBrowse)
{
    CDlgDvdRippingSetting first;
    Prepare(first);
    CString title;
    // Stands in for the platform's folder dialog. It records the title for the check after Run,
    // and returning true accepts the folder.
    first.SetFolderChooser([&](const CString& t, CString& folder) {
        title = t;
        folder = L"/home/user/Rips";
        return true;
    });
    Run(first, {Once(first,
                     [&] {
                         EXPECT_EQ(TextOf(first.m_outputEdit.m_hWnd), CString(L"/home/user/Videos"));
                         EXPECT_FALSE(first.m_outputEdit.IsEnabledLook());
                         first.OnBtnBrowse();
                         EXPECT_EQ(TextOf(first.m_outputEdit.m_hWnd), CString(L"/home/user/Rips"));
                     }),
                CancelIfUp(first)});
    EXPECT_EQ(title, CString(L"Select Your Directory"));
    // The first dialog was cancelled, yet a new one starts at its folder: the choice is stored
    // outside the dialog and takes effect on Browse, not on OK.
    CDlgDvdRippingSetting next;
    Prepare(next);
    Run(next, {Once(next, [&] { EXPECT_EQ(TextOf(next.m_outputEdit.m_hWnd), CString(L"/home/user/Rips")); }),
               CancelIfUp(next)});
}

} // namespace

namespace {

// The dialogs over the platform's own drive table and file calls (letters resolved there).
class DiscDialogsOnTheDriveTable : public disctest::DiscDialogTest {
protected:
    // The drive table is not part of the fixture, so without the reset its entries would carry
    // over into later tests.
    void TearDown() override
    {
        win::ResetDrives();
        DiscDialogTest::TearDown();
    }
    // A drive of the table on a folder of the test's own.
    win::DriveEntry Drive(wchar_t letter, UINT type, const char* folder, uint64_t free = 0, uint64_t total = 0)
    {
        win::DriveEntry e;
        e.letter = letter;
        e.type = type;
        e.folder = TempPath() / folder;
        // An existing folder is no error here, which matters for "dvd": MakeFile has already
        // created it with the title set inside.
        fs::create_directories(e.folder);
        // Zero means "not given": the entry keeps its default, so a full drive cannot be described
        // with free = 0.
        if (free)
            e.freeBytes = free;
        if (total)
            e.totalBytes = total;
        return e;
    }
};

TEST_F(DiscDialogsOnTheDriveTable, RippingListsTheOpticalDrivesAndFindsTheTitleSetBelowTheMountFolder)
{
    // "dvd" becomes the root of E: below, so E:\VIDEO_TS\VTS_01_1.VOB leads to this file, while F:
    // gets an empty folder.
    MakeFile("dvd/VIDEO_TS/VTS_01_1.VOB");
    win::SetDrives({Drive(L'C', DRIVE_FIXED, "c"), Drive(L'F', DRIVE_CDROM, "data"),
                    Drive(L'E', DRIVE_CDROM, "dvd", 0, 4700000000ULL)});
    for (const wchar_t* choice : {L"F:", L"E:"}) {
        m_messages.clear();
        CDlgDvdRippingSetting dlg;
        Prepare(dlg);
        // This and the next call come after Prepare so that nothing it installs can replace them.
        // Null queries make the dialog read the drive table set above.
        dlg.SetDriveQueries(nullptr);
        dlg.SetFileFacts(disc_rules::SystemFileFacts());
        const INT_PTR answer = Run(dlg, {Once(dlg, [&] {
                                       // Two of the three drives: the fixed C: is left out.
                                       EXPECT_EQ(dlg.m_sourceBox.GetCount(), 2);
                                       // Selected by name, so the test does not depend on the
                                       // order of the list.
                                       dlg.m_sourceBox.SetCurSel(dlg.m_sourceBox.FindStringExact(-1, choice));
                                       dlg.OnBtnOk();
                                       CloseIfUp(dlg);
                                   })});
        if (CString(choice) == L"F:") {
            EXPECT_EQ(answer, IDCANCEL);
            EXPECT_EQ(Texts(), std::vector<CString>{L"Files not exist"});
        } else {
            EXPECT_EQ(answer, IDOK);
            EXPECT_EQ(dlg.m_strSourceDrive, CString(L"E:"));
            // 4,700,000,000 is above the 32-bit maximum of 4,294,967,295, so a size narrowed
            // anywhere on the way would fail here.
            EXPECT_EQ(dlg.m_nDiscSize, 4700000000LL);
        }
    }
}

TEST_F(DiscDialogsOnTheDriveTable, BurningTakesTheWorkDriveFromTheTable)
{
    const CString source = MakeFile("video/holiday.mpg");
    m_durations[source] = L"00:59:59";
    // E: has no free space given; it is in the table as the burner, matching the "E:" handed to
    // SetBurnerQueries below.
    win::SetDrives({Drive(L'C', DRIVE_FIXED, "c", 7 * disc_rules::kGiB), Drive(L'D', DRIVE_FIXED, "d", 6 * disc_rules::kGiB),
                    Drive(L'E', DRIVE_CDROM, "burner")});
    // The dialog gets only a pointer to this buffer, so it is declared first and outlives the
    // dialog. Zeroing makes every row start as an empty string.
    char names[26][260] = {};
    CDlgDVDBurning dlg;
    Prepare(dlg);
    dlg.SetDriveQueries(nullptr);
    // Only the drive queries go to the real table; the burner stays a fake, so no hardware is
    // needed.
    dlg.SetBurnerQueries(disctest::QueriesOf({{"E:", 6, true}}));
    dlg.m_pDriveNames = names;
    dlg.m_vecSources = {source};
    dlg.m_strTitle = L"HOLIDAY";
    EXPECT_EQ(Run(dlg, {Once(dlg, [&] {
                  dlg.OnBtnOk();
                  CloseIfUp(dlg);
              })}),
              IDOK);
    EXPECT_EQ(dlg.m_strVideoTsFolder, CString(L"C:\\KvTemp\\VIDEO_TS\\")); // D: is 6 GiB: not more than needed
    EXPECT_TRUE(m_messages.empty());
    // The probe file of the writable check is gone again.
    EXPECT_TRUE(fs::is_empty(TempPath() / "c"));
}

} // namespace
