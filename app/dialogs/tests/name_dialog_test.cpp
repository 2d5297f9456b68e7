// The "Save As" dialog of a user-defined profile: its preset names, the 29-byte limit, the
// refusals (blank, taken, failed save) in a message box that leaves it open, and the profile
// it writes, read back from the library's file with libxml2.
#include "dialogs/define_name_dlg.h"

#include "small_windows_fixture.h"

#include "win/path.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <deque>

namespace {

using dialogstest::SmallWindowTest;

// Steps that run one after another on the modal loop's timer; a step answers false to be
// asked again on the next tick.
using Step = std::function<bool()>;

// Fixture that plays a user at the "Save As" dialog. Run opens the dialog modally and works
// through a queue of steps, most of them built by the static helpers, and SavedNames then reads
// the profile file independently of the library. Tests that want a successful save load the
// profile library first.
class NameDialog : public SmallWindowTest {
protected:
    void SetUp() override
    {
        SmallWindowTest::SetUp();
        m_language = TempPath() / "1English.ini";
        WriteLanguage("");
    }

    // Opening the stream empties the file, so the basic texts are written again with `extra`
    // behind them. `extra` has to begin with its own section line, or its keys would fall into
    // [Brand]. Call it before the dialog is created.
    void WriteLanguage(const std::string& extra)
    {
        std::ofstream(m_language) << "[Model]\nIDS_SPACED=My Phone - 720p\nIDS_TIGHT=My Phone-720p\n"
                                     "IDS_LEADING=-720p\nIDS_TWICE=A - b - c\nIDS_PLAIN=Plain name\n"
                                     "[Brand]\nIDS_BRAND_X=Brand X\n"
                                  << extra;
        m_app.m_paths.languageFile = CString(m_language.wstring().c_str());
    }

    // The queue is taken by value because steps are removed as they succeed.
    INT_PTR Run(CInPutDefineNameDlg& dlg, std::deque<Step> steps)
    {
        dlg.SetBackgroundDC(&m_background, Sheet());
        INT_PTR answer = -1;
        WithSteps(
            [&] {
                if (!dlg.m_hWnd || steps.empty())
                    return;
                // A step that answers false stays at the front and is called again on a later
                // tick, so it must not act before its condition holds.
                if (steps.front()())
                    steps.pop_front();
            },
            [&] { answer = dlg.DoModal(); });
        // Steps are left over when the dialog closes early; without this check their expectations
        // would be skipped unnoticed.
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps did not run";
        return answer;
    }

    // Steps: type the name into the field, press OK.
    static Step TypeAndOk(CInPutDefineNameDlg& dlg, const CString& name)
    {
        // The step runs after this function has returned, so the name is copied, while the dialog
        // is held by reference and must outlive the run.
        return [&dlg, name] {
            if (!dlg.IsWindowVisible())
                return false;
            dlg.m_nameEdit.SetWindowText(name);
            Click(dlg.m_okButton.m_hWnd);
            return true;
        };
    }
    // Step: wait for the refusal box, keep its text, close it with Enter.
    static Step TakeRefusal(CInPutDefineNameDlg& dlg, CString& text)
    {
        return [&dlg, &text] {
            HWND box = ShownMessageBox(dlg.m_hWnd);
            // 1190 is the control that holds the box's message. Its text can still be empty when
            // the box is first seen, so the step waits for it.
            if (!box || TextOf(::GetDlgItem(box, 1190)).IsEmpty())
                return false;
            // The text has to be read before Enter closes the box. `text` is the caller's variable
            // and must live until Run returns.
            text = TextOf(::GetDlgItem(box, 1190));
            Press(VK_RETURN);
            return true;
        };
    }
    // Step: once the box is gone, the dialog is still open with the focus in the name field.
    static Step StillOpenThenCancel(CInPutDefineNameDlg& dlg)
    {
        return [&dlg] {
            // Waits until the refusal box has gone, since the focus cannot be back in the name
            // field before that.
            if (ShownMessageBox(dlg.m_hWnd) || !dlg.IsWindowVisible())
                return false;
            EXPECT_EQ(::GetFocus(), dlg.m_nameEdit.m_hWnd);
            Click(dlg.m_cancelButton.m_hWnd);
            return true;
        };
    }

    // The LangID of every profile in the user's parameter file, as libxml2 reads it.
    std::vector<std::wstring> SavedNames() const
    {
        // A missing or unreadable file gives an empty list, so a test expecting a name fails and
        // one expecting its absence passes.
        std::vector<std::wstring> names;
        const std::filesystem::path file =
            win::ResolvePath(std::wstring(m_app.m_profiles.UserProfileFolder() + L"UserDefined.xml"));
        if (!std::filesystem::exists(file))
            return names;
        // The file's element names ("ID:...") are no valid names in XML namespaces: quietly.
        xmlDocPtr doc = xmlReadFile(file.string().c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc)
            return names;
        // A std::function, because the lambda has to call itself by name. It loops over siblings
        // and recurses into children, so LangID is found at whatever depth the element lies.
        std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr node) {
            for (; node; node = node->next) {
                if (node->type == XML_ELEMENT_NODE) {
                    if (xmlChar* id = xmlGetProp(node, BAD_CAST "LangID")) {
                        // xmlGetProp returns a copy that the caller owns, hence xmlFree after the
                        // text has been taken over. It gives null for an element without the
                        // attribute.
                        names.push_back(std::wstring(CString(CStringA(reinterpret_cast<char*>(id)))));
                        xmlFree(id);
                    }
                }
                walk(node->children);
            }
        };
        walk(xmlDocGetRootElement(doc));
        xmlFreeDoc(doc);
        return names;
    }

    // The comparison is exact, including letter case and leading blanks; the tests for "mine" and
    // "  Trip" depend on that.
    static bool Has(const std::vector<std::wstring>& names, const std::wstring& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::filesystem::path m_language;
};

TEST_F(NameDialog, PresetNamesComeFromTheModelAndBrandTexts)
{
    // The name ends before the last dash, and the character in front of that dash goes too: a
    // blank in "My Phone - 720p", but the "e" in "My Phone-720p". "A - b - c" keeps its first
    // dash, a text without a dash stays whole, and an unknown key stands for itself.
    const std::pair<const wchar_t*, const wchar_t*> models[] = {
        {L"IDS_SPACED", L"My Phone"}, {L"IDS_TIGHT", L"My Phon"}, {L"IDS_LEADING", L""},
        {L"IDS_TWICE", L"A - b"},     {L"IDS_PLAIN", L"Plain name"}, {L"IDS_UNKNOWN", L"IDS_UNKNOWN"}};
    for (const auto& [key, name] : models) {
        CInPutDefineNameDlg dlg;
        dlg.SetDefaultNameFromModel(key);
        EXPECT_EQ(dlg.Name(), name);
    }
    CInPutDefineNameDlg dlg;
    dlg.SetDefaultNameFromBrand(L"IDS_BRAND_X");
    EXPECT_EQ(dlg.Name(), L"Brand X");
}

TEST_F(NameDialog, OpensWithThePresetNameAndItsTexts)
{
    // The label's text is not given here, so the dialog's own English text is expected for it
    // below.
    WriteLanguage("[InPutDefineNameDlg]\nIDD_TITLE=Keep As\nIDOK=Fine\nIDCANCEL=Drop\n");
    CInPutDefineNameDlg dlg;
    dlg.SetDefaultNameFromModel(L"IDS_SPACED");
    EXPECT_EQ(Run(dlg, {[&] {
                  EXPECT_EQ(TextOf(dlg.m_hWnd), L"Keep As");
                  EXPECT_EQ(TextOf(dlg.m_nameEdit.m_hWnd), L"My Phone");
                  EXPECT_EQ(TextOf(dlg.m_okButton.m_hWnd), L"Fine");
                  EXPECT_EQ(TextOf(dlg.m_cancelButton.m_hWnd), L"Drop");
                  EXPECT_EQ(TextOf(dlg.m_label.m_hWnd), L"Please enter the name of new User Defined Profile:");
                  EXPECT_EQ(::GetFocus(), dlg.m_nameEdit.m_hWnd);
                  DWORD start = 0, end = 0;
                  dlg.m_nameEdit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
                  // Start and end are both 8, the length of "My Phone": nothing is selected and
                  // the caret stands behind the preset name.
                  EXPECT_EQ(start, 8u);
                  EXPECT_EQ(end, 8u);
                  // The control section is spelled "InputDefineNameDlg", the language section
                  // "InPutDefineNameDlg"; the two differ in one letter's case.
                  EXPECT_TRUE(PlaceOf(dlg.m_okButton.m_hWnd).left == ControlRect(L"InputDefineNameDlg", L"IDOK").left);
                  Click(dlg.m_cancelButton.m_hWnd);
                  return true;
              }}),
              IDCANCEL);
    EXPECT_EQ(dlg.GetModel(), L"");
}

// The limit counts UTF-8 bytes, not characters. "x" takes one, so 29 fit; U+00E9 takes two, so 14
// fit in 28 bytes; U+4E2D takes three, so 9 fit in 27. One more of either would need 30, and a
// character is never split.
TEST_F(NameDialog, TypingStopsAt29BytesOfText)
{
    struct Case {
        wchar_t character;
        UINT key;
        int accepted; // characters that fit
    } cases[] = {{L'x', 'X', 29}, {L'\u00e9', 'E', 14}, {L'\u4e2d', 'Z', 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.character));
        CInPutDefineNameDlg dlg;
        Run(dlg, {[&] {
            if (!dlg.IsWindowVisible())
                return false;
            // Forty presses go beyond the limit for all three characters, so the surplus ones must
            // be ignored.
            for (int i = 0; i < 40; ++i)
                Press(c.key, c.character);
            guitest::PumpPending();
            const CString shown = TextOf(dlg.m_nameEdit.m_hWnd);
            EXPECT_EQ(shown, CString(std::wstring(static_cast<size_t>(c.accepted), c.character).c_str()));
            DWORD start = 0, end = 0;
            dlg.m_nameEdit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(end, static_cast<DWORD>(c.accepted));
            Click(dlg.m_cancelButton.m_hWnd);
            return true;
        }});
    }
}

TEST_F(NameDialog, ABlankNameIsRefusedAndTheDialogStaysOpen)
{
    // The library is loaded so that the refusal comes from the blank name and not from a save that
    // fails without it.
    ASSERT_TRUE(m_app.m_profiles.Load());
    CInPutDefineNameDlg dlg;
    CString refusal;
    EXPECT_EQ(Run(dlg, {TypeAndOk(dlg, L"    "), TakeRefusal(dlg, refusal), StillOpenThenCancel(dlg)}), IDCANCEL);
    EXPECT_EQ(refusal, L"The User Defined profile name can't be blank, please enter a prfoile name again!");
    EXPECT_EQ(dlg.GetModel(), L"");
}

// IDS_USER_DEFINE_SAVEAS replaces two different built-in texts, so translating the label also
// changes the message for a blank name.
TEST_F(NameDialog, OneLanguageTextServesLabelAndBlankMessage)
{
    WriteLanguage("[InPutDefineNameDlg]\nIDS_USER_DEFINE_SAVEAS=Name it:\n");
    ASSERT_TRUE(m_app.m_profiles.Load());
    CInPutDefineNameDlg dlg;
    CString refusal;
    Run(dlg, {[&] {
                  if (!dlg.IsWindowVisible())
                      return false;
                  EXPECT_EQ(TextOf(dlg.m_label.m_hWnd), L"Name it:");
                  return true;
              },
              TypeAndOk(dlg, L""), TakeRefusal(dlg, refusal), StillOpenThenCancel(dlg)});
    EXPECT_EQ(refusal, L"Name it:");
}

TEST_F(NameDialog, SavesWithoutTrailingBlanksAndHandsBackTheKeys)
{
    ASSERT_TRUE(m_app.m_profiles.Load());
    CInPutDefineNameDlg dlg;
    ResetProfileParam(dlg.m_workingParams);
    dlg.m_workingParams.FileExt = L"mp4";
    // Eight different numbers, so that two swapped parameters show up in the loop below.
    dlg.SetProfileParams(1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(Run(dlg, {TypeAndOk(dlg, L"  Trip  ")}), IDOK);
    EXPECT_EQ(dlg.GetDeviceType(), L"IDS_USER_DEFINE");
    EXPECT_EQ(dlg.GetBrand(), L"IDS_USER_DEFINE");
    // Blanks at the end are cut but those in front are kept, and the same form is handed back,
    // stored in LangID and written to the file.
    EXPECT_EQ(dlg.GetModel(), L"  Trip");
    EXPECT_EQ(dlg.m_workingParams.LangID, L"  Trip");
    const PROFILE_PARAM& p = dlg.m_workingParams;
    // The order follows the arguments of SetProfileParams, so item i must hold i + 1, both as
    // selected and as default index.
    const PARAM_ITEM* items[] = {&p.VideoCodec, &p.VideoBitrate, &p.Size,           &p.VideoFramRate,
                                 &p.AudioCodec, &p.AudioChannels, &p.AudioSampleRate, &p.AudioBitrate};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(items[i]->selectedIndex, i + 1);
        EXPECT_EQ(items[i]->defaultIndex, i + 1);
    }
    EXPECT_TRUE(Has(SavedNames(), L"  Trip"));
}

TEST_F(NameDialog, ATakenNameIsRefusedButOtherLetterCaseIsANewName)
{
    ASSERT_TRUE(m_app.m_profiles.Load());
    PROFILE_PARAM mine;
    ResetProfileParam(mine);
    mine.LangID = L"Mine";
    mine.FileExt = L"mp4";
    // Puts "Mine" into the library without the dialog; a return of 1 means that it was saved.
    ASSERT_EQ(m_app.m_profiles.SaveUserProfile(mine, true), 1);

    CInPutDefineNameDlg dlg;
    ResetProfileParam(dlg.m_workingParams);
    dlg.m_workingParams.FileExt = L"mkv";
    CString refusal;
    // The second name goes into the same open dialog, which shows that a refusal leaves it usable.
    // TypeAndOk replaces the whole text, so nothing of "Mine" remains.
    EXPECT_EQ(Run(dlg, {TypeAndOk(dlg, L"Mine"), TakeRefusal(dlg, refusal), TypeAndOk(dlg, L"mine")}), IDOK);
    EXPECT_EQ(refusal, L"This name has already existed, please use another name.");
    EXPECT_EQ(dlg.GetModel(), L"mine");
    const std::vector<std::wstring> names = SavedNames();
    // Exactly one entry: the refused attempt must neither add a second "Mine" nor remove the
    // first.
    EXPECT_EQ(std::count(names.begin(), names.end(), L"Mine"), 1);
    EXPECT_TRUE(Has(names, L"mine"));
}

TEST_F(NameDialog, AFailedSaveIsReportedAndTheDialogStaysOpen)
{
    // No library loaded: the save fails.
    CInPutDefineNameDlg dlg;
    CString refusal;
    // The name itself is acceptable, so the refusal must come from the save. Load is left out on
    // purpose in this test.
    EXPECT_EQ(Run(dlg, {TypeAndOk(dlg, L"Lost"), TakeRefusal(dlg, refusal), StillOpenThenCancel(dlg)}), IDCANCEL);
    EXPECT_EQ(refusal, L"The profile could not be saved.");
    EXPECT_EQ(dlg.GetModel(), L"");
}

TEST_F(NameDialog, CancelSavesNothing)
{
    ASSERT_TRUE(m_app.m_profiles.Load());
    CInPutDefineNameDlg dlg;
    EXPECT_EQ(Run(dlg, {[&] {
                  if (!dlg.IsWindowVisible())
                      return false;
                  dlg.m_nameEdit.SetWindowText(L"Unsaved");
                  // Esc is pressed with a valid name in the field, so a dialog that saved on
                  // closing would be caught by the check of the file.
                  Press(VK_ESCAPE);
                  return true;
              }}),
              IDCANCEL);
    EXPECT_FALSE(Has(SavedNames(), L"Unsaved"));
    EXPECT_EQ(dlg.GetModel(), L"");
}

} // namespace
