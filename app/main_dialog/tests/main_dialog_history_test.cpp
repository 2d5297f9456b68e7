// The output-folder history file, the folder choice and the message polling period.
#include "main_dialog_fixture.h"

#include "win/registry.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using maintest::MainDialogTest;

// Tests the history file through the dialog object alone: Write seeds bytes where the dialog
// looks, a dialog call follows, and Read shows what is then on disk. No window is created, so the
// calls work on m_app's fields and on the per-test data folder that SetUp assigned.
class MainDialogHistory : public MainDialogTest {
protected:
    // Has to match, letter for letter, the path the dialog derives from m_productDataFolder;
    // otherwise seeded bytes would not be found by the load.
    std::filesystem::path File() const { return TempPath() / "data" / "History" / "histroy.dat"; }
    void Write(const std::string& bytes) const
    {
        // An ofstream does not create missing folders, so they come first. Binary mode keeps each
        // "\n" a single byte.
        std::filesystem::create_directories(File().parent_path());
        std::ofstream(File(), std::ios::binary) << bytes;
    }
    std::string Read() const
    {
        // A file that cannot be opened also reads as an empty string, so an empty result does not
        // prove that the file exists.
        std::ifstream in(File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::wstring> Entries(const std::list<CString>& history)
    {
        return std::vector<std::wstring>(history.begin(), history.end());
    }
};

TEST_F(MainDialogHistory, WithoutAFileHoldsTheDocumentsFolderAndTheMarkers)
{
    // The stale entry shows that a load replaces the caller's list even when it returns false. The
    // folder passed in is not added on that path.
    std::list<CString> history{L"stale"};
    EXPECT_FALSE(m_dialog->LoadOutputFolderHistory(history, L"ignored"));
    EXPECT_EQ(Entries(history), (std::vector<std::wstring>{std::wstring(m_app.m_documentsFolder), L"IDS_BROWSE", L"IDS_CLEAR"}));
}

TEST_F(MainDialogHistory, LoadsWholeUtf8LinesAndWritesThemBack)
{
    // 7 + 300 = 307 characters, beyond the classic MAX_PATH of 260, so a fixed path buffer would
    // cut or split this line.
    const std::string longPath = "/media/" + std::string(300, 'x');
    const std::string accented = "/home/r\xC3\xA9mi/vid\xC3\xA9os";
    // The byte FF cannot occur in UTF-8, so that whole line is dropped while the line after it
    // still loads.
    Write("/videos/one\n" + accented + "\n" + longPath + "\n\xFF\xFE broken\n/videos/last\n");
    std::list<CString> history;
    ASSERT_TRUE(m_dialog->LoadOutputFolderHistory(history, CString()));
    const std::vector<std::wstring> entries = Entries(history);
    ASSERT_EQ(entries.size(), 6u); // four folders (the bad line passed over) and the markers
    EXPECT_EQ(entries[0], L"/videos/one");
    EXPECT_EQ(entries[1], L"/home/r\u00e9mi/vid\u00e9os");
    EXPECT_EQ(entries[2].size(), 307u);
    EXPECT_EQ(entries[3], L"/videos/last");
    EXPECT_EQ(entries[4], L"IDS_BROWSE");
    EXPECT_EQ(entries[5], L"IDS_CLEAR");

    // The list still ends with the two markers; saving must leave them out, or the next load would
    // offer them as folders.
    ASSERT_TRUE(m_dialog->SaveOutputFolderHistory(history));
    EXPECT_EQ(Read(), "/videos/one\n" + accented + "\n" + longPath + "\n/videos/last\n");

    // The current folder leads when one is given.
    ASSERT_TRUE(m_dialog->LoadOutputFolderHistory(history, L"/now"));
    EXPECT_EQ(Entries(history).front(), L"/now");
    // One current folder, four from the file and two markers. The six entries already in the list
    // are replaced, not added to.
    EXPECT_EQ(history.size(), 7u);
}

TEST_F(MainDialogHistory, SavingCreatesTheFoldersAndClearingEmptiesTheFile)
{
    std::list<CString> history{L"/a", L"/b", L"/c", L"IDS_BROWSE", L"IDS_CLEAR"};
    ASSERT_TRUE(m_dialog->SaveOutputFolderHistory(history));
    EXPECT_EQ(Read(), "/a\n/b\n/c\n");
    // Clearing looks up the default directory in the list in memory: "/b" is the second entry,
    // hence index 1 below.
    m_app.m_outputFolderHistory = history;
    m_app.m_settings.defaultDirectory = L"/b";
    ASSERT_TRUE(m_dialog->ClearOutputFolderHistory());
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(m_app.m_outputFolderHistory.size(), 5u); // the list in memory stays
    EXPECT_EQ(m_dialog->m_historyIndex, 1);
    EXPECT_EQ(m_dialog->m_outputFolder, L"/b");
}

TEST_F(MainDialogHistory, SettingAKnownFolderDoesNotRepeatIt)
{
    m_app.m_outputFolderHistory = {L"/a", L"/b", L"IDS_BROWSE", L"IDS_CLEAR"};
    m_app.m_settings.defaultDirectory = L"/a";
    // A folder already in the list changes neither its length nor the folder shown; an unknown one
    // goes to the front and becomes the default directory.
    m_dialog->SetOutputFolder(L"/b");
    EXPECT_EQ(m_app.m_outputFolderHistory.size(), 4u);
    EXPECT_EQ(m_dialog->m_outputFolder, L"/a"); // the box follows "Default Directory"
    m_dialog->SetOutputFolder(L"/new");
    EXPECT_EQ(Entries(m_app.m_outputFolderHistory).front(), L"/new");
    EXPECT_EQ(m_app.m_settings.defaultDirectory, L"/new");
    EXPECT_EQ(m_dialog->m_outputFolder, L"/new");
}

class MainDialogPolling : public MainDialogTest {};

TEST_F(MainDialogPolling, TestingValueShortensThePeriod)
{
    // Expects the value to be absent from the registry, so this has to run before the loop below
    // writes it.
    EXPECT_EQ(CQuixaKVDlg::HeraldPollingPeriod(), 900000u);
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ORV Systems", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    // The 7 shows that other non-zero values count like 1, and 0 acts like an absent value. The
    // changing results also show that the registry is read again on each call.
    for (const auto& [value, period] : std::vector<std::pair<DWORD, DWORD>>{{1, 60000}, {0, 900000}, {7, 60000}}) {
        ASSERT_EQ(::RegSetValueExW(key, L"LCEnableTesting", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        EXPECT_EQ(CQuixaKVDlg::HeraldPollingPeriod(), period) << value;
    }
    ::RegCloseKey(key);
}

} // namespace
