// Account requests on workers, the authentication flow and the manifest request.
#include "account_test_support.h"

#include "orvid/account_requests.h"
#include "orvid/json_rpc.h"

#include "engine/thread_lib.h"
#include "win/text.h"
#include "win/time.h"

#include <nlohmann/json.hpp>

#include <ctime>

using namespace orvID;
using account_test::Json;
using testing_https::Mode;
using testing_https::Server;

namespace {

// Gives the local calendar day that lies dayOffset days from now, in the unpadded form the answers
// use for exp_time: 5 March 2031 comes out as "2031-3-5". Negative offsets give past days.
std::string DateText(int dayOffset)
{
    std::time_t now = std::time(nullptr) + dayOffset * 86400;
    std::tm fields{};
    localtime_r(&now, &fields);
    // localtime_r counts years from 1900 and months from 0, so both are shifted; the day of the
    // month already starts at 1.
    return std::to_string(fields.tm_year + 1900) + "-" + std::to_string(fields.tm_mon + 1) + "-" +
           std::to_string(fields.tm_mday);
}

// Turns the same text that a fake answer carries into the LocalTime a token should end up with.
// The check is an EXPECT because a gtest ASSERT can't be used in a function that returns a value.
LocalTime MidnightOf(int dayOffset)
{
    LocalTime t = 0;
    EXPECT_TRUE(ParseDashedDate(win::FromUtf8(DateText(dayOffset)), t));
    return t;
}

class AccountRequests : public account_test::ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The thread library starts after the network hooks are set and, in TearDown, shuts down
        // before they are cleared, so the two pairs nest.
        ThreadLib::Init(ThreadLib::kDefaultTableSize);
    }
    void TearDown() override
    {
        ThreadLib::Shutdown();
        ServiceTest::TearDown();
    }
};

} // namespace

// A token dated today still holds, whatever the hour of the test run; yesterday's date is the
// first one that counts as expired.
TEST(AccountRequestsToken, ExpiryCountsTheWholeDay)
{
    EXPECT_FALSE((UserToken{L"t", MidnightOf(1)}.IsExpired()));
    EXPECT_FALSE((UserToken{L"t", MidnightOf(0)}.IsExpired()));
    EXPECT_TRUE((UserToken{L"t", MidnightOf(-1)}.IsExpired()));
}

TEST(AccountRequestsBodies, ParametersInOrder)
{
    // The password holds a double quote, so the body parses only if the quote was escaped.
    // Comparing parsed JSON then checks the values and their positions, which matter because
    // params is an array without names.
    auto auth = nlohmann::json::parse(win::ToUtf8(AuthenticateUserRequest(L"a@b.example", L"p\"w")));
    EXPECT_EQ(auth["method"], "AuthenticateUser");
    EXPECT_EQ(auth["params"], nlohmann::json::parse(R"(["a@b.example","p\"w",10080,0])"));
    MessageManifestInputs inputs;
    inputs.callerText = L"me@b.example";
    inputs.productId = L"ORVKV5";
    inputs.installedBuild = 5120;
    auto manifest = nlohmann::json::parse(win::ToUtf8(MessageManifestRequest(inputs)));
    EXPECT_EQ(manifest["method"], "RequestMessageManifestExt");
    ASSERT_EQ(manifest["params"].size(), 11u);
    EXPECT_EQ(manifest["params"][0], "1");
    EXPECT_EQ(manifest["params"][1], "me@b.example");
    EXPECT_EQ(manifest["params"][2], "ORVKV5");
    // The build went in as the number 5120 but must arrive as text; a JSON number would not
    // compare equal to this string.
    EXPECT_EQ(manifest["params"][3], "5120");
    // Positions 4 to 9 are compared with list entries 0 to 5, so params[7] is held against entry
    // 3, which is "0".
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ(manifest["params"][i], std::vector<std::string>({"0", "", "", "0", "", ""})[i - 4]) << i;
    // rfind with start 0 can match only at the front, so this is a test for the prefix; what
    // follows "WIN:" is left open.
    EXPECT_EQ(manifest["params"][10].get<std::string>().rfind("WIN:", 0), 0u);
}

// Sends each answer through both entry points. They differ in their codes: RunUserAuthentication
// gives 1 for an answer it can't use and 2 for a complete one whose token_valid is "0", while
// RefreshUserToken gives 2 for both. A token dated yesterday is 0 for the first but 2 for the
// second, which also looks at the expiry.
TEST_F(AccountRequests, AuthenticationAnswersTable)
{
    struct Case {
        std::string answer;
        int run;     // RunUserAuthentication
        int refresh; // RefreshUserToken with an empty record
        // Read only when run is 0; in the other rows the 0 is a filler.
        int expiryDay;
    };
    const Case cases[] = {
        {"{\"result\":{\"token_valid\":\"1\",\"token\":\"T\",\"exp_time\":\"" + DateText(1) + "\"}}", 0, 0, 1},
        {"{\"result\":{\"token_valid\":\"1\",\"token\":\"T\",\"exp_time\":\"" + DateText(0) + "\"}}", 0, 0, 0},
        {"{\"result\":{\"token_valid\":\"1\",\"token\":\"T\",\"exp_time\":\"" + DateText(-1) + "\"}}", 0, 2, -1},
        {"{\"result\":{\"token_valid\":\"0\",\"token\":\"T\",\"exp_time\":\"" + DateText(1) + "\"}}", 2, 2, 0},
        {"{\"result\":{\"token_valid\":\"0\",\"token\":\"T\"}}", 1, 2, 0},
        {"{\"result\":{\"token_valid\":\"1\",\"token\":\"T\",\"exp_time\":\"soon\"}}", 1, 2, 0},
        {"{\"result\":{\"other\":1}}", 1, 2, 0},
        {"{\"result\":{\"token_valid\":1,\"token\":\"T\",\"exp_time\":\"" + DateText(1) + "\"}}", 0, 0, 1},
        // Hostile answers fail cleanly: nesting that would exhaust the stack, a token of
        // another kind, a zero character the host's text would cut at.
        {"{\"result\":{\"token_valid\":\"1\",\"token\":" + std::string(100000, '[') + std::string(100000, ']') +
             ",\"exp_time\":\"" + DateText(1) + "\"}}",
         1, 2, 0},
        {"{\"result\":{\"token_valid\":\"1\",\"token\":null,\"exp_time\":\"" + DateText(1) + "\"}}", 1, 2, 0},
        {"{\"result\":{\"token_valid\":\"1\",\"token\":7,\"exp_time\":\"" + DateText(1) + "\"}}", 1, 2, 0},
        {"{\"result\":{\"token_valid\":\"1\",\"token\":{\"a\":1},\"exp_time\":\"" + DateText(1) + "\"}}", 1, 2, 0},
        {"{\"result\":{\"token_valid\":\"1\",\"token\":\"A\\u0000B\",\"exp_time\":\"" + DateText(1) + "\"}}", 1, 2,
         0},
        {"{\"result\":{\"token_valid\":true,\"token\":\"T\",\"exp_time\":\"" + DateText(1) + "\"}}", 1, 2, 0},
        {"{\"result\":{\"token_valid\":\"1\",\"token\":\"T\",\"exp_time\":[\"" + DateText(1) + "\"]}}", 1, 2, 0},
    };
    for (const Case& c : cases) {
        // A new server for each row starts the request list at zero, which the count of 2 below
        // relies on.
        Server server(Mode::Https);
        server.SetHandler([&](const testing_https::Request&) { return Json(c.answer); });
        Map(server);
        UserToken token;
        // The message shows just the first 200 characters, since one row holds 200000 brackets.
        EXPECT_EQ(RunUserAuthentication(token, L"", L"a@b.example", L"pw"), c.run) << c.answer.substr(0, 200);
        if (c.run == 0) {
            EXPECT_EQ(token.token, L"T");
            EXPECT_EQ(token.expiry, MidnightOf(c.expiryDay));
        }
        // An empty record has no token to keep, so RefreshUserToken has to ask the server. That is
        // the second request of the row.
        UserToken record;
        EXPECT_EQ(RefreshUserToken(L"", L"a@b.example", L"pw", &record), c.refresh) << c.answer.substr(0, 200);
        // One request for each call, also in the failing rows: a bad answer is not asked for
        // again.
        EXPECT_EQ(server.Requests().size(), 2u);
        EXPECT_TRUE(server.Requests()[0].secure);
    }
}

TEST_F(AccountRequests, KeptTokensAndMissingCredentialsMakeNoRequest)
{
    Server server(Mode::Https);
    server.SetHandler([](const testing_https::Request&) {
        // The server would hand out NEW, so a record that still says KEPT shows that its token was
        // not replaced.
        return Json("{\"result\":{\"token_valid\":\"1\",\"token\":\"NEW\",\"exp_time\":\"" + DateText(2) + "\"}}");
    });
    Map(server);
    UserToken kept{L"KEPT", MidnightOf(1)};
    EXPECT_EQ(RefreshUserToken(L"", L"a@b.example", L"pw", &kept), 0);
    EXPECT_EQ(kept.token, L"KEPT");
    UserToken none;
    // An empty password gives 5 and a null record gives 7. Both are decided before anything is
    // sent, as the request count of 0 below confirms.
    EXPECT_EQ(RefreshUserToken(L"", L"a@b.example", L"", &none), 5);
    EXPECT_EQ(RefreshUserToken(L"", L"a@b.example", L"pw", nullptr), 7);
    EXPECT_EQ(server.Requests().size(), 0u);
    // An expired token is the counterpart: it does lead to a request and is replaced. This also
    // shows that the server was reachable all along, so the earlier count of 0 means something.
    UserToken old{L"OLD", MidnightOf(-3)};
    EXPECT_EQ(RefreshUserToken(L"", L"a@b.example", L"pw", &old), 0);
    EXPECT_EQ(old.token, L"NEW");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(AccountRequests, NoHostAnswersGivesOne)
{
    net::MapHostToLoopback(testing_https::kServiceHost, 443, 1); // nothing listens there
    UserToken token;
    // A failed connection gives 1, the same code as an answer that can't be used.
    EXPECT_EQ(RunUserAuthentication(token, L"", L"a@b.example", L"pw"), 1);
}

TEST_F(AccountRequests, StopIsBoundedAndALateAnswerReachesNoOne)
{
    Server server(Mode::Https);
    std::atomic<bool> answered{false};
    server.SetHandler([&](const testing_https::Request&) {
        testing_https::Answer a =
            Json("{\"result\":{\"token_valid\":\"1\",\"token\":\"T\",\"exp_time\":\"" + DateText(1) + "\"}}");
        a.delayMs = 3000;
        // Set when the handler builds the answer, not when the delayed answer goes out.
        answered = true;
        return a;
    });
    Map(server);
    {
        AolAuthenticationThread thread(L"", L"a@b.example", L"pw");
        ASSERT_TRUE(thread.EnsureStarted());
        // Waiting for the request makes sure that Stop meets a worker in the middle of its
        // exchange and not one that has yet to begin.
        ASSERT_TRUE(server.WaitForRequests(1));
        EXPECT_NE(thread.WorkerId(), 0u);
        EXPECT_TRUE(thread.IsRunning());
        // The bound of 200 ms is far below the 3000 ms delay, so Stop returns with the answer
        // still outstanding. From then on the object reports no worker and no result.
        thread.Stop(200);
        EXPECT_EQ(thread.WorkerId(), 0u);
        EXPECT_FALSE(thread.GetResult(nullptr, nullptr, nullptr, nullptr));
    } // destroyed while the worker still waits for its answer
    // 4000 ms outlasts the 3000 ms delay, so the late answer falls due while the test is still
    // running and the thread object is already gone.
    Sleep(4000);
    EXPECT_TRUE(answered);
}

namespace {

// Keeps what the callback delivers. OnManifest runs on the request's worker, so it writes under
// the lock that the test takes before it reads code and text. The initial code of -1 can't be
// mistaken for the expected 1.
class ManifestCatcher : public ICallback_RequestManifest {
public:
    void OnManifest(int result, const std::wstring& manifest) override
    {
        std::lock_guard guard(lock);
        code = result;
        text = manifest;
        done = true;
    }
    std::mutex lock;
    bool done = false;
    int code = -1;
    std::wstring text;
};

} // namespace

TEST_F(AccountRequests, ManifestRequestReportsOnItsWorker)
{
    Server server(Mode::Https);
    server.SetHandler([](const testing_https::Request&) {
        return Json(R"({"result":"<?xml version=\"1.0\"?><manifest><update/></manifest>"})");
    });
    Map(server);
    ManifestCatcher catcher;
    // The slot is shared with the request, but it is given only the address of the catcher, so the
    // catcher has to live until the callback has run.
    auto slot = std::make_shared<ManifestSlot>(&catcher);
    std::atomic<uint32_t> id{0};
    MessageManifestInputs inputs;
    inputs.productId = L"ORVKV5";
    // The worker's id comes back twice, as the return value and through the pointer; 0 would mean
    // that nothing was started.
    uint32_t started = StartMessageManifestRequest(L"", inputs, slot, &id);
    ASSERT_NE(started, 0u);
    EXPECT_EQ(id.load(), started);
    for (int i = 0; i < 600 && !catcher.done; ++i)
        Sleep(100);
    std::lock_guard guard(catcher.lock);
    // Success is 1 here, unlike the 0 of the authentication calls.
    EXPECT_EQ(catcher.code, 1);
    EXPECT_EQ(catcher.text, L"<?xml version=\"1.0\"?><manifest><update/></manifest>");
}
