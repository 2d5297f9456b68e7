// The stand-in agent as real processes, against a registry and data folder of the test's own.
#include "orvid/herald_paths.h"
#include "orvid/product_registry.h"
#include "orvid/reg_storage.h"
#include "orvid/utilities.h"
#include "testing/process.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include "win/handle.h"
#include "win/sync.h"
#include "win/wait.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace orvID;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::wstring kRegPath = L"Software\\ORV Systems\\ORVKV\\5.0";
const std::wstring kHerald = kRegPath + L"\\Herald2";

class HeraldAgent : public testing_env::TempFolderTest {
protected:
    HeraldAgent() : m_namespace("ORV_OBJECT_NAMESPACE", "herald" + std::to_string(getpid()) + "_" + std::to_string(++s_count)) {}
    void SetUp() override
    {
        ASSERT_FALSE(Agent().empty()) << "orvidherald2 not built";
        std::wstring data;
        ASSERT_TRUE(GetHeraldDataFolder(data));
        m_data = fs::path(data);
        fs::create_directories(m_data / "feed");
    }
    void TearDown() override { Run("/kill"); }

    static fs::path Agent() { return testing_process::FindTestProgram("orvidherald2"); }

    std::optional<DWORD> Run(const std::string& switches, std::chrono::milliseconds limit = 20s)
    {
        std::vector<std::string> args;
        size_t start = 0;
        while (start < switches.size()) {
            size_t blank = switches.find(' ', start);
            args.push_back(switches.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
            if (blank == std::string::npos)
                break;
            start = blank + 1;
        }
        testing_process::ChildProcess child(Agent().string(), args, m_extraEnv);
        if (!child.Started())
            return std::nullopt;
        return child.Wait(limit);
    }
    void Register(const std::wstring& id, const std::wstring& regPath)
    {
        ASSERT_TRUE(m_storage.WriteString(HKEY_LOCAL_MACHINE, std::wstring(kHeraldProductsKey) + L"\\" + id,
                                          L"reg_path", regPath, KEY_ALL_ACCESS));
    }
    void WriteFeed(const std::string& id, const std::string& body)
    {
        fs::path temp = m_data / "feed" / (id + ".tmp");
        std::ofstream(temp) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed>" << body << "</feed>\n";
        fs::rename(temp, m_data / "feed" / (id + ".xml"));
    }
    std::optional<uint32_t> Unread(const std::wstring& regPath = kRegPath)
    {
        uint32_t n = 0;
        if (!m_storage.ReadDword(HKEY_CURRENT_USER, regPath + L"\\Herald2", L"UnreadMessageCount", n, KEY_READ))
            return std::nullopt;
        return n;
    }
    std::wstring Value(const std::wstring& name)
    {
        std::wstring text;
        m_storage.ReadString(HKEY_CURRENT_USER, kHerald, name, text, KEY_READ);
        return text;
    }
    template <class Condition> bool Eventually(Condition condition, std::chrono::milliseconds limit = 10s)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return condition();
    }
    std::string Log()
    {
        std::ifstream in(m_data / "agent.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string Manifest()
    {
        std::ifstream in(m_data / "update" / "manifest.xml", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    static inline int s_count = 0;
    testing_env::ScopedEnv m_namespace;
    fs::path m_data;
    RegStorage m_storage;
    testing_process::ChildProcess::Environment m_extraEnv;
};

const char kFeed[] =
    "<message><date>2016-11-3-14-5-0</date><title>Hello &amp; welcome</title><url>https://example.org/a</url>"
    "<priority>1</priority></message>"
    "<message><date>2016-11-4-9-0-0</date><title>&lt;script&gt;</title><url>javascript:alert(1)</url></message>"
    "<update><id>U1</id><title>Build 5124 &amp; more</title><download-url>https://example.org/d</download-url>"
    "<date>2016-11-5</date><version>5124</version></update>"
    "<banner-ad><content-url>https://example.org/c</content-url><link-url>https://example.org/l</link-url>"
    "<text>Try it</text><date>2016-11-6</date><type>image</type></banner-ad>";

// Children of the first <update> of manifest.xml, read back by libxml2.
std::map<std::string, std::string> FirstUpdate(const std::string& bytes, int* records)
{
    std::map<std::string, std::string> out;
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    *records = -1;
    if (!doc)
        return out;
    *records = 0;
    xmlNode* root = xmlDocGetRootElement(doc);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(root->name)), "updates");
    for (xmlNode* u = root->children; u; u = u->next) {
        if (u->type != XML_ELEMENT_NODE)
            continue;
        if (++*records > 1)
            continue;
        for (xmlNode* c = u->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            xmlChar* text = xmlNodeGetContent(c);
            out[reinterpret_cast<const char*>(c->name)] = reinterpret_cast<const char*>(text);
            xmlFree(text);
        }
    }
    xmlFreeDoc(doc);
    return out;
}

} // namespace

TEST_F(HeraldAgent, SwitchTable)
{
    struct Case {
        std::string switches;
        DWORD exit;
    };
    for (const Case& c : {Case{"/checksilent", 0}, Case{"/checknow", 0}, Case{"/kill", 0}, Case{"/uninstall", 0},
                          Case{"/bogus", 2}, Case{"", 2}, Case{"/start /other", 2}, Case{"/START", 2}}) {
        EXPECT_EQ(Run(c.switches), std::optional<DWORD>(c.exit)) << c.switches;
    }
    std::string log = Log();
    EXPECT_NE(log.find(" /checksilent published"), std::string::npos) << log;
    EXPECT_NE(log.find(" /bogus unknown switches"), std::string::npos) << log;
    EXPECT_NE(log.find(" (none) unknown switches"), std::string::npos) << log;
    EXPECT_NE(log.find(" /kill no resident agent"), std::string::npos) << log;
}

TEST_F(HeraldAgent, EmptyPublishLeavesAWellFormedManifest)
{
    ASSERT_EQ(Run("/checknow"), std::optional<DWORD>(0));
    EXPECT_EQ(Manifest(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<updates>\r\n</updates>\r\n");
    int records = 0;
    FirstUpdate(Manifest(), &records);
    EXPECT_EQ(records, 0);
}

TEST_F(HeraldAgent, PublishesTheFeed)
{
    Register(L"ORVKV5", kRegPath);
    WriteFeed("ORVKV5", kFeed);
    ASSERT_EQ(Run("/checksilent"), std::optional<DWORD>(0));
    EXPECT_EQ(Unread(), std::optional<uint32_t>(2));
    LocalTime changed = 0;
    ASSERT_TRUE(ParseDashedDateTime(Value(L"LastMessageModificationTime"), changed));
    auto stamp = fs::last_write_time(m_data / "feed" / "ORVKV5.xml");
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::file_clock::to_sys(stamp).time_since_epoch())
                       .count();
    EXPECT_EQ(changed, seconds);
    std::wstring banners = Value(L"BannerManifest2");
    EXPECT_NE(banners.find(L"<banner-ad><pid>ORVKV5</pid><content-url>https://example.org/c</content-url>"),
              std::wstring::npos);

    std::string manifest = Manifest();
    EXPECT_NE(manifest.find("\t\t<title>Build&#032;5124&#032;&#038;&#032;more</title>\r\n"), std::string::npos);
    EXPECT_NE(manifest.find("\t\t<url></url>\r\n"), std::string::npos);
    int records = 0;
    auto update = FirstUpdate(manifest, &records);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(update["pid"], "ORVKV5");
    EXPECT_EQ(update["id"], "U1");
    EXPECT_EQ(update["title"], "Build 5124 & more"); // libxml2 resolves the references
    EXPECT_EQ(update["download-url"], "https://example.org/d");
    EXPECT_EQ(update["version"], "5124");
    EXPECT_EQ(update["status"], "1");
    EXPECT_EQ(update["reminder"], "0");
    EXPECT_TRUE(fs::is_directory(m_data / "update" / "ORVKV5" / "U1"));
}

TEST_F(HeraldAgent, RepublishKeepsStatusAndReminder)
{
    Register(L"ORVKV5", kRegPath);
    WriteFeed("ORVKV5", kFeed);
    ASSERT_EQ(Run("/checknow"), std::optional<DWORD>(0));
    std::string manifest = Manifest();
    size_t status = manifest.find("<status>1</status>");
    ASSERT_NE(status, std::string::npos);
    manifest.replace(status, 18, "<status>2</status>");
    size_t reminder = manifest.find("<reminder>0</reminder>");
    manifest.replace(reminder, 22, "<reminder>86400</reminder>");
    std::ofstream(m_data / "update" / "manifest.xml", std::ios::binary | std::ios::trunc) << manifest;
    ASSERT_EQ(Run("/checknow"), std::optional<DWORD>(0));
    int records = 0;
    auto update = FirstUpdate(Manifest(), &records);
    EXPECT_EQ(update["status"], "2");
    EXPECT_EQ(update["reminder"], "86400");
}

TEST_F(HeraldAgent, NothingIsWrittenWhileTheMutexIsHeld)
{
    Register(L"ORVKV5", kRegPath);
    WriteFeed("ORVKV5", kFeed);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"hr2_update_repos_file_access");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(Run("/checknow"), std::optional<DWORD>(0));
    EXPECT_FALSE(Unread().has_value());
    EXPECT_FALSE(fs::exists(m_data / "update" / "manifest.xml"));
    EXPECT_NE(Log().find("/checknow busy"), std::string::npos);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    EXPECT_EQ(Run("/checknow"), std::optional<DWORD>(0));
    EXPECT_EQ(Unread(), std::optional<uint32_t>(2));
}

TEST_F(HeraldAgent, CheckSilentWakesAnEventWaiter)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\hr2_silent_check_for_updates");
    ASSERT_NE(event, nullptr);
    std::thread agent([this] { Run("/checksilent"); });
    EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
    agent.join();
    CloseHandle(event);
}

TEST_F(HeraldAgent, ResidentAgentRepublishesAndEndsOnKill)
{
    Register(L"ORVKV5", kRegPath);
    WriteFeed("ORVKV5", kFeed);
    testing_process::ChildProcess resident(Agent().string(), {"/start"}, m_extraEnv);
    ASSERT_TRUE(resident.Started());
    ASSERT_TRUE(Eventually([&] { return Unread() == std::optional<uint32_t>(2); }));
    EXPECT_TRUE(resident.Running());

    // A second start (here the installer's) returns at once and the resident agent publishes.
    Register(L"Second", L"Software\\Second");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("/start /installer"), std::optional<DWORD>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(Eventually([&] { return Unread(L"Software\\Second").has_value(); }));

    // A changed feed is republished without being asked.
    WriteFeed("ORVKV5", "<message><date>2017-1-1-0-0-0</date><title>only</title></message>");
    EXPECT_TRUE(Eventually([&] { return Unread() == std::optional<uint32_t>(1); }));

    auto killStarted = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("/kill"), std::optional<DWORD>(0));
    EXPECT_EQ(resident.Wait(2s), std::optional<DWORD>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - killStarted, 5s); // 2 s for the agent, start-up on top
    EXPECT_NE(Log().find("resident agent ended"), std::string::npos);
}

TEST_F(HeraldAgent, ShowUiMarksReadAndOpensOnePage)
{
    Register(L"ORVKV5", kRegPath);
    WriteFeed("ORVKV5", kFeed);
    fs::path recorded = TempPath() / "opened.txt";
    m_extraEnv = {{"ORV_HERALD_OPENER", testing_process::FindTestProgram("herald_opener_recorder").string()},
                  {"ORV_RECORDER_OUT", recorded.string()}};
    ASSERT_EQ(Run("/checknow"), std::optional<DWORD>(0));
    EXPECT_EQ(Unread(), std::optional<uint32_t>(2));
    ASSERT_EQ(Run("/showui"), std::optional<DWORD>(0));
    EXPECT_EQ(Unread(), std::optional<uint32_t>(0));
    std::string lines;
    ASSERT_TRUE(Eventually([&] {
        std::ifstream in(recorded);
        lines.assign(std::istreambuf_iterator<char>(in), {});
        return !lines.empty() && lines.back() == '\n';
    }));
    std::this_thread::sleep_for(200ms); // a second opening would show by now
    {
        std::ifstream in(recorded);
        lines.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    std::ifstream pageIn(recorded.string() + ".page");
    std::string page((std::istreambuf_iterator<char>(pageIn)), {});
    EXPECT_NE(page.find("<a href=\"https://example.org/a\">Hello &amp; welcome</a>"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("javascript:"), std::string::npos);

    // Read marks survive a republish; /uninstall forgets them.
    ASSERT_EQ(Run("/checknow"), std::optional<DWORD>(0));
    EXPECT_EQ(Unread(), std::optional<uint32_t>(0));
    ASSERT_EQ(Run("/uninstall"), std::optional<DWORD>(0));
    ASSERT_EQ(Run("/checknow"), std::optional<DWORD>(0));
    EXPECT_EQ(Unread(), std::optional<uint32_t>(2));
}
