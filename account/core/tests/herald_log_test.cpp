// The diagnostic log: switch, line format, batches under the named mutex, the flush thread.
#include "account_test_support.h"

#include "orvid/herald_log.h"

#include "testing/process.h"
#include "win/handle.h"
#include "win/text.h"
#include "win/time.h"
#include "win/sync.h"
#include "win/wait.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace orvID;

namespace {

// Reads the whole file in binary mode, so the "\r\n" line ends that the tests look for stay as
// written. A file that can't be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the switch under the given hive. A failed ASSERT leaves only this helper; the calling
// test goes on with the failure recorded.
void SetLogSwitch(HKEY root, uint32_t value)
{
    ASSERT_TRUE(RegStorage().WriteDword(root, L"SOFTWARE\\ORV Systems\\orvIDHerald2\\20", L"EnableLog", value,
                                        KEY_ALL_ACCESS));
}

class AccountLog : public testing_env::TempFolderTest {};

} // namespace

TEST(AccountLogFormat, ElapsedTicks)
{
    // 3723004 ms is 3600000 for the hour, 120000 for two minutes, 3000 for three seconds and 4
    // left over.
    EXPECT_EQ(FormatElapsedTicks(3723004), L"1h-2m-3s-4ms");
    EXPECT_EQ(FormatElapsedTicks(0), L"0h-0m-0s-0ms");
}

TEST(AccountLogFormat, ControlCharactersAreWrittenOut)
{
    // A raw line break would let one message look like two log lines.
    EXPECT_EQ(EscapeLogText(L"a\r\nb\tc"), L"a\\r\\nb\\tc");
    // Control characters up to 0xff get two hex digits and the line separator U+2028 gets four.
    // The zero is appended separately because building a string from a literal stops at the first
    // zero.
    EXPECT_EQ(EscapeLogText(std::wstring(L"x\x01y\x7f\x85z\u2028") + L'\0'), L"x\\x01y\\x7f\\x85z\\x2028\\x00");
    // Backslashes, brackets and printable letters beyond ASCII stay as they are.
    EXPECT_EQ(EscapeLogText(L"C:\\path [ä €]"), L"C:\\path [ä €]");
}

TEST_F(AccountLog, ALinkInPlaceOfTheLogIsNotFollowed)
{
    const std::filesystem::path target = TempPath() / "elsewhere.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // link is used.
    std::ofstream(target) << "kept";
    const std::filesystem::path link = TempPath() / "HR2.log";
    std::filesystem::create_symlink(target, link);
    Log log(std::make_shared<FileLogOutput>(win::FromUtf8(link.string()), L""),
            std::make_shared<DefaultLogLineFormatter>());
    log.Enqueue(L"line");
    EXPECT_FALSE(log.Flush());
    EXPECT_EQ(ReadFile(target), "kept");
}

// Only the value 1 turns the log on; 2 does not. One hive is enough, and a 0 in the other one does
// not override it.
TEST_F(AccountLog, SwitchUnderEitherHiveOnlyWithOne)
{
    EXPECT_FALSE(IsHeraldLogEnabled());
    SetLogSwitch(HKEY_CURRENT_USER, 2);
    SetLogSwitch(HKEY_LOCAL_MACHINE, 2);
    EXPECT_FALSE(IsHeraldLogEnabled());
    SetLogSwitch(HKEY_CURRENT_USER, 1);
    EXPECT_TRUE(IsHeraldLogEnabled());
    SetLogSwitch(HKEY_CURRENT_USER, 0);
    SetLogSwitch(HKEY_LOCAL_MACHINE, 1);
    EXPECT_TRUE(IsHeraldLogEnabled());
}

TEST_F(AccountLog, LinesAreUtf8InTheirFormatAndWaitForTheMutexWithoutLoss)
{
    std::filesystem::path file = TempPath() / "sub.log";
    // A named mutex is visible to other processes, so the process id keeps parallel test runs from
    // blocking each other.
    std::wstring mutexName = L"HR2LogMutexTest" + std::to_wstring(getpid());
    Log log(std::make_shared<FileLogOutput>(file.wstring(), mutexName), std::make_shared<DefaultLogLineFormatter>());
    // The writing thread has ended before the flush, so its line must be held by the log and not
    // by the thread.
    std::thread writer([&] { log.Enqueue(L"Grüße aus dem Thread"); }); // no message loop anywhere
    writer.join();
    log.Enqueue(L"second");

    // Another holder of the mutex: the flush gives up within its bound and keeps the lines.
    HANDLE held = nullptr;
    std::atomic<bool> release{false}, taken{false};
    // The mutex has to be held by a different thread: a Windows mutex lets its owner take it
    // again, so a flush from the owning thread would not wait. Only the owner may release it, so
    // this thread also does that.
    std::thread holder([&] {
        held = CreateMutexW(nullptr, FALSE, mutexName.c_str()); // it exists: ownership needs a wait
        taken = WaitForSingleObject(held, 60000) == WAIT_OBJECT_0;
        while (!release)
            Sleep(10);
        ReleaseMutex(held);
        CloseHandle(held);
    });
    for (int i = 0; i < 6000 && !taken; ++i)
        Sleep(10);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(log.Flush());
    // The failed flush did not even create the file, so the mutex is awaited before the file is
    // opened.
    EXPECT_FALSE(std::filesystem::exists(file));
    release = true;
    holder.join();
    EXPECT_TRUE(log.Flush());
    std::string text = ReadFile(file);
    // Checks the shape of the prefix only, since times and ids change with each run.
    std::regex line(R"(\[systime:\d+h-\d+m-\d+s-\d+ms - exe:[^ ]+ - pid:\d+ - tid:\d+\]: )");
    EXPECT_TRUE(std::regex_search(text, line)) << text;
    EXPECT_NE(text.find("]: Grüße aus dem Thread\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("]: second\r\n"), std::string::npos);
    // An empty flush still opens the file; nothing is added.
    EXPECT_TRUE(log.Flush());
    EXPECT_EQ(ReadFile(file), text);
}

TEST_F(AccountLog, TheLibraryThreadWritesHr2LogWithoutAMessageLoop)
{
    SetLogSwitch(HKEY_CURRENT_USER, 1);
    std::filesystem::path file = Folder().DataHome() / "HR2.log";
    std::string marker = "marker-" + std::to_string(getpid()) + "-" + std::to_string(rand());
    std::thread([&] { WriteHeraldLog(win::FromUtf8(marker)); }).join();
    bool seen = false;
    // Allows about a minute (600 times 100 ms) for the line to appear, as no flush is called here.
    for (int i = 0; i < 600 && !seen; ++i) {
        Sleep(100);
        // With an error code, exists reports trouble as false and does not throw out of the
        // polling loop.
        std::error_code error;
        seen = std::filesystem::exists(file, error) && ReadFile(file).find(marker) != std::string::npos;
    }
    EXPECT_TRUE(seen) << file;
    SetLogSwitch(HKEY_CURRENT_USER, 0);
    WriteHeraldLog(L"dropped");
    // The explicit flush matters: without it, the missing line could simply be one that had not
    // been written yet.
    FlushHeraldLog();
    EXPECT_EQ(ReadFile(file).find("dropped"), std::string::npos);
}

TEST_F(AccountLog, LinesStillQueuedAreWrittenWhenTheLibraryUnloads)
{
    // Set before the child starts, so that the log is already on when the child queues its line.
    SetLogSwitch(HKEY_LOCAL_MACHINE, 1);
    std::filesystem::path program = testing_process::FindTestProgram("herald_log_writer");
    ASSERT_FALSE(program.empty());
    std::string marker = "unload-" + std::to_string(getpid());
    testing_process::ChildProcess child(program.string(), {marker});
    ASSERT_TRUE(child.Started());
    // An empty optional never equals 0, so this demands both that the child ended and that its
    // exit code was 0. The file is read only afterwards.
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), std::optional<DWORD>(0));
    EXPECT_NE(ReadFile(Folder().DataHome() / "HR2.log").find("]: " + marker + "\r\n"), std::string::npos);
}
