// Downloads, text conversions, folder paths and the shell address rule.
#include "account_test_support.h"

#include "orvid/download.h"
#include "orvid/herald_paths.h"

#include "win/text.h"

using namespace orvID;
using testing_https::Answer;
using testing_https::Mode;
using testing_https::Server;

namespace {

class AccountDownload : public account_test::ServiceTest {};

Answer Body(int status, std::string body)
{
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

} // namespace

// Runs addresses through HttpGetToStream in a fixed order. The first five reach the server and the
// other five are refused before any request, so the checks at the end can pick requests by index.
TEST_F(AccountDownload, OnlyHttpsWith2xxAndAtMostOneMebibyteArrives)
{
    Server server(Mode::Https);
    std::string forty(40000, 'z');
    server.SetHandler([&](const testing_https::Request& request) {
        if (request.path == "/log.txt")
            return Body(200, "Änderungen");
        // The path the server sees includes the query, so "/forty?x=1" is matched by its
        // beginning.
        if (request.path.rfind("/forty", 0) == 0)
            return Body(200, forty);
        // One byte more than the limit, the smallest body that has to be refused.
        if (request.path == "/big")
            return Body(200, std::string(kMaxDownloadBytes + 1, 'b'));
        if (request.path == "/half") {
            Answer a = Body(200, "0123456789");
            a.halfBody = true;
            return a;
        }
        return Body(404, "<html>not here</html>");
    });
    Map(server);
    struct Case {
        std::wstring url;
        bool ok;
        std::string body;
    };
    const Case cases[] = {
        {L"https://orvid.orv-systems.example/log.txt", true, "Änderungen"},
        {L"https://orvid.orv-systems.example/forty?x=1", true, forty},
        {L"https://orvid.orv-systems.example/half", false, ""}, // cut short of its announced length
        {L"https://orvid.orv-systems.example/missing", false, ""},
        {L"https://orvid.orv-systems.example/big", false, ""},
        {L"http://orvid.orv-systems.example/log.txt", false, ""},
        {L"ftp://orvid.orv-systems.example/log.txt", false, ""},
        {L"https://user:pw@orvid.orv-systems.example/log.txt", false, ""},
        {L"file:///etc/passwd", false, ""},
        {L"not a url", false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(HttpGetToStream(nullptr, c.url, out), c.ok) << win::ToUtf8(c.url);
        // Compares with == inside EXPECT_TRUE so that a failure prints a size and not 40000
        // characters. In the failing rows body is empty, so a download that breaks off must not
        // leave partial data in out.
        EXPECT_TRUE(out == c.body) << win::ToUtf8(c.url) << " got " << out.size() << " bytes";
    }
    // Each request asked for XML first and carried the one extra header.
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("Accept"), "application/xml, */*");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].path, "/forty?x=1");
    EXPECT_EQ(requests.size(), 5u); // nothing went out for the refused addresses
}

TEST_F(AccountDownload, ACancelEndsTheDownloadEvenWhileItWaits)
{
    Server server(Mode::Https);
    server.SetHandler([](const testing_https::Request&) {
        Answer a = Body(200, "late");
        // Two minutes, so a download that ignored the cancel would visibly hang here.
        a.delayMs = 120000;
        return a;
    });
    Map(server);
    CancelRequest before;
    // A request cancelled beforehand makes the call fail without waiting for the answer.
    before.Cancel();
    std::string out;
    EXPECT_FALSE(HttpGetToStream(&before, L"https://orvid.orv-systems.example/x", out));
    EXPECT_EQ(out, "");

    CancelRequest during;
    // Cancels from a second thread once the server has seen a request, because the calling thread
    // is blocked inside the download.
    std::thread canceller([&] {
        server.WaitForRequests(1);
        during.Cancel();
    });
    EXPECT_FALSE(HttpGetToStream(&during, L"https://orvid.orv-systems.example/x", out));
    // The thread uses server and during by reference, so it has to end before they go out of
    // scope; destroying a thread that was not joined would also end the program.
    canceller.join();
    EXPECT_EQ(out, "");
}

TEST(AccountDownloadText, ConversionsAndEscapes)
{
    // Characters are escaped as decimal references of at least three digits: "<" is 60 and becomes
    // &#060;, a space is 32 and becomes &#032;.
    EXPECT_EQ(CStringToUtf8(L"a<b c"), "a&#060;b&#032;c");
    // Decoding takes both the short &#38; and the padded &#060;, and leaves &#999; standing as
    // text.
    std::wstring text = L"A&#38;B&#060;C&#032;&#999;";
    DecodeEscapedCharacters(text);
    EXPECT_EQ(text, L"A&B<C &#999;");
    EXPECT_EQ(Utf8ToCString("abc").size(), 3u);
    // The two bytes C3 A9 are the UTF-8 form of one character, so the result has length 1; the
    // next line goes the other way.
    EXPECT_EQ(Utf8ToCString("\xC3\xA9"), L"\u00e9");
    EXPECT_EQ(WideToUtf8String(L"\u00e9"), "\xC3\xA9");
}

TEST(AccountDownloadText, AddressesHandedToTheShell)
{
    // An address passes only with the https scheme, in either case of letters, and a host. A user
    // part, with or without a password, a space or an empty host makes it fail, as do local paths
    // and other schemes.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"https://downloads.example/setup", true},
        {L"HTTPS://downloads.example/a?b=c", true},
        {L"http://downloads.example/setup", false},
        {L"file:///etc/passwd", false},
        {L"/usr/bin/xterm", false},
        {L"C:\\x.exe", false},
        {L"javascript:alert(1)", false},
        {L"https://user:pw@downloads.example/", false},
        {L"https://user@downloads.example/", false},
        {L"https://", false},
        {L"https://downloads.example/a b", false},
        {L"", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(IsOpenableWebAddress(url), ok) << win::ToUtf8(url);
}

class AccountDownloadFolders : public testing_env::TempFolderTest {};

TEST_F(AccountDownloadFolders, CreateDirectoryPathMakesEveryLevel)
{
    // None of the three levels exists yet, so creating just the last one would fail.
    std::wstring path = (TempPath() / "a" / "b" / "c").wstring();
    EXPECT_TRUE(CreateDirectoryPath(path));
    EXPECT_TRUE(std::filesystem::is_directory(TempPath() / "a" / "b" / "c"));
    // 260 characters are one more than a MAX_PATH buffer can hold beside its terminating zero.
    EXPECT_FALSE(CreateDirectoryPath(std::wstring(260, L'x')));
    std::wstring folder;
    // The folder must exist on disk when the call returns; getting its name alone is not enough.
    ASSERT_TRUE(GetHeraldUpdateFolder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder)));
}
