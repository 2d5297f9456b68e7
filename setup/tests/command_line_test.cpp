/*
 * Checks how the installer reads its command line, first through ParseCommandLine and then with
 * the real tool. The direct tests cover the result code, the command word found and the option
 * values. The process tests check that a refused command line exits with its code and leaves both
 * registry roots as they were, and that an argument with blanks and quotes arrives in one piece.
 * Code 5 means that no command was given, 1 that an argument was refused.
 */
#include "setup/install_options.h"
#include "setup_test_support.h"

using namespace orvID;
using namespace setup_test;

namespace {

std::vector<std::wstring> Arguments(std::initializer_list<const wchar_t*> list)
{
    // The parser expects the program's own name first, as a process receives it.
    std::vector<std::wstring> out{L"orvidinstaller"};
    // Copies the text, so a case may pass the c_str() of a temporary string.
    for (const wchar_t* a : list)
        out.emplace_back(a);
    return out;
}

class SetupCommandLine : public SetupTest {};

} // namespace

TEST(SetupCommandLineParse, WordsOptionsAndCodes)
{
    struct Case {
        std::vector<std::wstring> arguments;
        int result;
        std::wstring command;
    };
    // Words are case-sensitive, so "/I" is unknown. With "/u /i" the first command is kept and the
    // second refused. An id may have 31 characters but not 32, and 4294967296 is one more than 32
    // bits can hold. A registry path may not begin or end with a backslash or contain two in a
    // row.
    const Case cases[] = {
        {{L"orvidinstaller"}, 5, L""},
        {Arguments({L"/pid", L"X"}), 5, L""},
        {Arguments({L"/I"}), 1, L""},
        {Arguments({L"/u", L"/i"}), 1, L"/u"},
        {Arguments({L"/i", L"/reg"}), 1, L"/i"},
        {Arguments({L"/reg", L"R", L"/s", L"/conly", L"/nooffreg"}), 0, L"/s"},
        {Arguments({L"/ud", L"/bld", L"12x"}), 1, L"/ud"},
        {Arguments({L"/ud", L"/bld", L"4294967296"}), 1, L"/ud"},
        {Arguments({L"/pid", std::wstring(32, L'a').c_str(), L"/s"}), 1, L"/s"},
        {Arguments({L"/pid", std::wstring(31, L'a').c_str(), L"/s"}), 0, L"/s"},
        {Arguments({L"/pid", L"a\\b", L"/s"}), 1, L"/s"},
        {Arguments({L"/reg", L"\\Software\\X", L"/s"}), 1, L"/s"},
        {Arguments({L"/reg", L"Software\\\\X", L"/s"}), 1, L"/s"},
        {Arguments({L"/reg", L"Software\\X\\", L"/s"}), 1, L"/s"},
    };
    for (const Case& c : cases) {
        InstallOptions options;
        std::wstring command;
        EXPECT_EQ(ParseCommandLine(c.arguments, options, command), c.result) << win::ToUtf8(c.arguments.back());
        // With code 5 no command was found, so there is no word to compare.
        if (c.result != 5) {
            EXPECT_EQ(command, c.command) << win::ToUtf8(c.arguments.back());
        }
    }
}

TEST(SetupCommandLineParse, ValuesAreTakenAsTheyStand)
{
    InstallOptions options;
    std::wstring command;
    // "/pid /i /u": the id is "/i" and the command "/u"; a value may begin with "/".
    ASSERT_EQ(ParseCommandLine(Arguments({L"/app", L"My App \"5\"", L"/dir", L"/s", L"/k", L"/bld", L"5120",
                                          L"/notif", L"/upd_yes", L"/hr2", L"/opt/a b/agent"}),
                               options, command),
              0);
    EXPECT_EQ(command, L"/k");
    EXPECT_EQ(options.productName, L"My App \"5\"");
    // "/s" is a command elsewhere, but here it follows "/dir" and is taken as its value; the
    // command found is the later "/k".
    EXPECT_EQ(options.folder, L"/s");
    EXPECT_EQ(options.agentPath, L"/opt/a b/agent");
    EXPECT_TRUE(options.buildNumberGiven);
    EXPECT_EQ(options.buildNumber, 5120u);
    EXPECT_TRUE(options.controlsNotifications && options.controlsUpdates);
    EXPECT_FALSE(options.consoleOnly);

    InstallOptions second;
    EXPECT_EQ(ParseCommandLine(Arguments({L"/pid", L"/i", L"/u"}), second, command), 1); // "/i" fails the id check
    // The id and the command are filled in even though the result is 1, so a caller must go by the
    // result and not by the fields.
    EXPECT_EQ(second.productId, L"/i");
    EXPECT_EQ(command, L"/u");
}

TEST_F(SetupCommandLine, BadCommandLinesExitWithTheirCodeAndWriteNothing)
{
    // Gives the snapshot something to lose, so that a command that deletes data is noticed as well
    // as one that writes.
    ASSERT_TRUE(m_storage.WriteString(HKEY_LOCAL_MACHINE, kRegPath + L"\\LClient", L"lng", L"DE", KEY_ALL_ACCESS));
    // One snapshot serves the whole table, as no case may change anything. After a case that does,
    // the later ones fail too.
    const Snapshot before = Everything();
    const std::string reg = win::ToUtf8(kRegPath);
    struct Case {
        std::vector<std::string> arguments;
        DWORD exit;
    };
    const Case cases[] = {
        {{}, 5},
        {{"/pid", "X"}, 5},
        {{"/I"}, 1},
        {{"/u", "/i"}, 1},
        {{"/i", "/pid", "P", "/lng", "EN", "/reg"}, 1},
        {{"/pid", "/i", "/u", "/reg", reg}, 1},
        {{"/i", "/app", "A", "/reg", reg, "/pid", "P", "/hr2", AgentPath()}, 1}, // no "/lng"
        {{"/i", "/app", "A", "/reg", reg, "/pid", std::string(32, 'P'), "/lng", "EN", "/hr2", AgentPath()}, 1},
        {{"/i", "/app", "A", "/reg", reg, "/pid", "a\\b", "/lng", "EN", "/hr2", AgentPath()}, 1},
        {{"/s", "/reg", reg, "/pid", "P", "/hr2", AgentPath()}, 1}, // no product name
        {{"/rs", "/reg", reg, "/pid", "P"}, 7},                    // no backup
        // The agent path becomes the logon's command: only an absolute executable file.
        {{"/s", "/app", "A", "/reg", reg, "/pid", "P", "/hr2", "\"/bin/sh\" -c \"id\""}, 1},
        {{"/s", "/app", "A", "/reg", reg, "/pid", "P", "/hr2", "orvidherald2"}, 1},
        {{"/s", "/app", "A", "/reg", reg, "/pid", "P", "/hr2", TempPath().string()}, 1},
        {{"/i", "/app", "A", "/reg", reg, "/pid", "P", "/lng", "EN", "/hr2", "/no/such/agent"}, 1},
        {{"/ud", "/pid", "P", "/hr2", "\"/bin/sh\" -c \"id\""}, 1},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments)
            line += a + " ";
        // A tool that couldn't be started gives nullopt, which equals no exit code, so the case
        // fails.
        EXPECT_EQ(Run(c.arguments), std::optional<DWORD>(c.exit)) << line;
        EXPECT_EQ(Everything(), before) << line;
    }
}

TEST_F(SetupCommandLine, ArgumentsReachTheToolUnsplit)
{
    // A product name with blanks and quotes arrives whole, as the process received it.
    ASSERT_EQ(Run({"/s", "/app", "My \"quoted\" app", "/reg", win::ToUtf8(kRegPath), "/pid", "P", "/hr2",
                   AgentPath()}),
              std::optional<DWORD>(0));
    // Read back from the registry, so the name has passed through process start, parsing and
    // writing without losing its quotes.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, ProductsKeyOf(L"P"), L"name"), L"My \"quoted\" app");
}
