// Answers trickled in one byte at a time never stall, so only the whole-transfer limits end
// them: the secure POST, the plain POST and the download each fail within theirs.
#include "account_test_support.h"

#include "orvid/download.h"
#include "orvid/json_rpc.h"
#include "orvid/rpc_transport.h"

#include <chrono>
#include <future>

using namespace orvID;
using testing_https::Answer;
using testing_https::Mode;
using testing_https::Server;

namespace {

class AccountTrickle : public account_test::ServiceTest {};

constexpr int kTrickleMs = 400;
constexpr size_t kBodyBytes = 1000; // 400 s at that pace

const std::wstring kBody = L"{\"method\":\"M\",\"params\":[],\"id\":1}";

Answer Trickled()
{
    Answer a;
    a.body = std::string(kBodyBytes, ' ');
    a.trickleMs = kTrickleMs;
    return a;
}

// Runs `call` on its own thread: whether it failed, and how long it took.
template <class Call>
std::future<std::pair<bool, std::chrono::steady_clock::duration>> Timed(Call call)
{
    return std::async(std::launch::async, [call] {
        auto start = std::chrono::steady_clock::now();
        bool failed = call();
        return std::make_pair(failed, std::chrono::steady_clock::now() - start);
    });
}

} // namespace

TEST_F(AccountTrickle, EveryPathEndsWithinItsWholeTransferLimit)
{
    Server secure(Mode::Https);
    secure.SetHandler([](const testing_https::Request&) { return Trickled(); });
    Map(secure);
    Server plain(Mode::RawTcp);
    plain.SetHandler([](const testing_https::Request&) {
        Answer a = Trickled();
        a.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n" + a.body;
        return a;
    });
    Map(plain, "127.0.0.1", 80);

    // All three at once, so the suite waits for one limit only.
    auto post = Timed([] {
        std::wstring response;
        return PostJsonSecure(kBuiltInServiceHost, 443, kServicePath, kBody, response) != 0 && response.empty();
    });
    auto socket = Timed([] {
        std::wstring response;
        return PostOverSocket(L"127.0.0.1", 80, kServicePath, kBody, response) == 4 && response.empty();
    });
    auto download = Timed([] {
        std::string out;
        return !HttpGetToStream(nullptr, L"https://orvid.orv-systems.example/log.txt", out) && out.empty();
    });
    // 30 s each; the margin is for a loaded machine, far below the 400 s the bodies need.
    const auto bound = std::chrono::seconds(100);
    for (auto* call : {&post, &socket, &download}) {
        auto [failed, took] = call->get();
        EXPECT_TRUE(failed);
        EXPECT_GE(took, std::chrono::seconds(25));
        EXPECT_LT(took, bound);
    }
}
