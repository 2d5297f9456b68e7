// The POST paths against the loopback server: hosts, switches, certificates, raw answers.
#include "account_test_support.h"

#include "orvid/json_rpc.h"
#include "orvid/rpc_transport.h"

#include "win/text.h"

#include <nlohmann/json.hpp>

using namespace orvID;
using account_test::Json;
using testing_https::Answer;
using testing_https::CertKind;
using testing_https::Mode;
using testing_https::Server;

namespace {

class AccountTransport : public account_test::ServiceTest {};

// The body is well-formed JSON in plain ASCII, so its UTF-8 form has one byte per character.
const std::wstring kBody = L"{\"method\":\"M\",\"params\":[],\"id\":1}";

// Builds long heads for the raw answers: the 8-byte line "X-A: 1\r\n" taken 200 times gives 1,600
// bytes. A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace

// An empty host name makes CallJsonRpc use the built-in host, which Map points at the local
// server. The single recorded request then shows what went over the wire.
TEST_F(AccountTransport, SecurePostSendsTheJsonHeadersAndBodyToTheBuiltInHostOnce)
{
    Server server(Mode::Https);
    server.SetHandler([](const testing_https::Request&) { return Json("{\"result\":{\"ok\":\"yes\"}}"); });
    Map(server);
    std::wstring response;
    ASSERT_TRUE(CallJsonRpc(L"", &kBody, &response));
    EXPECT_EQ(response, L"{\"result\":{\"ok\":\"yes\"}}");
    auto requests = server.Requests();
    // Stops the test here unless exactly one request came in, because the lines below index
    // requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].secure);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/ORVID/client/");
    EXPECT_EQ(requests[0].Header("Accept"), "application/json, */*");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, win::ToUtf8(kBody));
    // With exceptions turned off, parse returns a discarded value for bad JSON instead of
    // throwing, so the check fails cleanly.
    EXPECT_FALSE(nlohmann::json::parse(requests[0].body, nullptr, false).is_discarded());
    // A null body is refused, although the server is still up and would answer.
    EXPECT_FALSE(CallJsonRpc(L"", nullptr, &response));
}

TEST_F(AccountTransport, StatusOtherThan2xxOrAnOversizedAnswerFails)
{
    Server server(Mode::Https);
    // One byte more than the limit, the smallest answer that must fail for its size alone.
    std::string big(kMaxAnswerBytes + 1, 'x');
    server.SetHandler([&](const testing_https::Request& request) {
        if (request.Header("X-Case") == "big")
            return Json(big);
        return Json("{\"error\":\"no\"}", 500);
    });
    Map(server);
    std::wstring response;
    // The 500 answer carries a readable JSON body, so the status alone has to make the call fail.
    EXPECT_NE(PostJsonSecure(kBuiltInServiceHost, 443, kServicePath, kBody, response), 0);
    // The new handler answers with the default status that passes elsewhere, which leaves the size
    // as the only reason to fail.
    server.SetHandler([&](const testing_https::Request&) { return Json(big); });
    EXPECT_NE(PostJsonSecure(kBuiltInServiceHost, 443, kServicePath, kBody, response), 0);
    // The string was empty before both calls and must still be: neither the 500 text nor part of
    // the big answer may reach the caller.
    EXPECT_EQ(response, L"");
}

TEST_F(AccountTransport, CertificateTable)
{
    const std::pair<CertKind, bool> cases[] = {{CertKind::Good, true},
                                               {CertKind::WrongName, false},
                                               {CertKind::ContainsName, false},
                                               {CertKind::Untrusted, false},
                                               {CertKind::Expired, false}};
    for (const auto& [kind, passes] : cases) {
        // The certificate kind is fixed when the server is built, so each row needs its own
        // server.
        Server server(Mode::Https, kind);
        server.SetHandler([](const testing_https::Request&) { return Json("{\"result\":{}}"); });
        Map(server);
        std::wstring response;
        // PostJsonSecure returns 0 on success, so the comparison gives true only for the row that
        // should pass.
        EXPECT_EQ(PostJsonSecure(kBuiltInServiceHost, 443, kServicePath, kBody, response) == 0, passes)
            << static_cast<int>(kind);
        // A refused certificate must also leave the request list empty: the body may not be sent
        // first and the certificate judged afterwards.
        EXPECT_EQ(server.Requests().size(), passes ? 1u : 0u);
    }
}

TEST_F(AccountTransport, StagingIsTheOnlyHostTriedAndConfiguredHostsFallBack)
{
    // The certificate is issued for the staging name, so the call below fails because of the 503
    // and not because of a name mismatch.
    Server staging(Mode::Https, CertKind::Good, "staging.orvid.orv-systems.example");
    staging.SetHandler([](const testing_https::Request&) { return Json("{}", 503); });
    Server builtIn(Mode::Https);
    builtIn.SetHandler([](const testing_https::Request&) { return Json("{\"result\":{}}"); });
    Map(staging, "staging.orvid.orv-systems.example");
    Map(builtIn);
    // With this switch at 1 the staging host replaces the whole host list. Its 503 ends the call,
    // and the built-in server, which would have answered, must see nothing.
    account_test::SetSwitch(L"LCStaging", 1);
    std::wstring response;
    EXPECT_FALSE(CallJsonRpc(L"", &kBody, &response));
    EXPECT_EQ(staging.Requests().size(), 1u);
    EXPECT_EQ(builtIn.Requests().size(), 0u);

    // The value becomes 0xFFFFFFFF, after which staging is no longer the only host; otherwise its
    // 503 would make the next call fail.
    account_test::SetSwitch(L"LCStaging", static_cast<uint32_t>(-1));
    // A configured host that does not resolve: the built-in host answers.
    EXPECT_TRUE(CallJsonRpc(L"nowhere.invalid", &kBody, &response));
    EXPECT_EQ(builtIn.Requests().size(), 1u);
    // A configured host that is not a plain name is never asked.
    EXPECT_TRUE(CallJsonRpc(L"evil.example/path?x=", &kBody, &response));
    // The count goes from 1 to 2, so the built-in host answered this call as well.
    EXPECT_EQ(builtIn.Requests().size(), 2u);
}

TEST_F(AccountTransport, PlainHttpOnlyToLoopbackAndNeverWithThePassword)
{
    // At 0 the switch permits plain HTTP, but only for loopback. The two servers answer with
    // different texts, "tls" and "plain", so the response shows which path was taken.
    account_test::SetSwitch(L"LCSecure", 0);
    // A non-loopback host stays on HTTPS.
    Server secure(Mode::Https);
    secure.SetHandler([](const testing_https::Request&) { return Json("{\"result\":{\"s\":\"tls\"}}"); });
    Map(secure);
    std::wstring response;
    ASSERT_TRUE(CallJsonRpc(kBuiltInServiceHost, &kBody, &response));
    EXPECT_EQ(response, L"{\"result\":{\"s\":\"tls\"}}");
    ASSERT_EQ(secure.Requests().size(), 1u);
    EXPECT_TRUE(secure.Requests()[0].secure);

    // Loopback goes plain; a request with the password does not.
    Server plain(Mode::Http);
    plain.SetHandler([](const testing_https::Request&) { return Json("{\"result\":{\"s\":\"plain\"}}"); });
    Map(plain, "127.0.0.1", 80);
    ASSERT_TRUE(CallJsonRpc(L"127.0.0.1", &kBody, &response));
    EXPECT_EQ(response, L"{\"result\":{\"s\":\"plain\"}}");
    ASSERT_EQ(plain.Requests().size(), 1u);
    // The port is written into the Host header even though 80 is the default for HTTP.
    EXPECT_EQ(plain.Requests()[0].Header("Host"), "127.0.0.1:80");
    EXPECT_EQ(plain.Requests()[0].Header("User-Agent"), "ORVID");
    EXPECT_EQ(plain.Requests()[0].body, win::ToUtf8(kBody));
    // The last argument marks a request that carries the password. It leaves the loopback host out
    // even with the switch at 0, so the plain count stays at 1.
    ASSERT_TRUE(CallJsonRpc(L"127.0.0.1", &kBody, &response, true));
    EXPECT_EQ(plain.Requests().size(), 1u);
    EXPECT_EQ(secure.Requests().size(), 2u); // the built-in host over HTTPS
}

TEST_F(AccountTransport, RawAnswersOfThePlainPath)
{
    // One row: the exact bytes the server sends, the return code expected from PostOverSocket and
    // the text expected in the response.
    struct Case {
        const char* name;
        std::string raw;
        int code;
        std::wstring body;
    };
    // Code 0 is success and 4 an answer that is not accepted. A 2xx status is not enough: the
    // answer also needs a Content-Length above zero and that many bytes. "half body" promises 8
    // bytes and delivers 4, so it fails and leaves no partial text. For the head, 20 extra lines
    // pass, while 200 short ones or ten of 4,007 bytes each do not.
    const Case cases[] = {
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 4, L""},
        {"302", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/x\r\nContent-Length: 2\r\n\r\nok", 4, L""},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, L"ok"},
        {"100 line then 200", "HTTP/1.1 100 Continue\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, L"ok"},
        {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 4, L""},
        {"no length", "HTTP/1.1 200 OK\r\n\r\nbody", 4, L""},
        {"half body", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nhalf", 4, L""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 4, L""},
        {"status only in text", "HTTP/1.1 404 Not 200\r\nContent-Length: 2\r\n\r\nok", 4, L""},
        {"201 with a body", "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", 0, L"ok"},
        {"over 1 MiB", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nx", 4, L""},
        {"many header lines", "HTTP/1.1 200 OK\r\n" + Repeat("X-A: 1\r\n", 200) + "Content-Length: 2\r\n\r\nok", 4,
         L""},
        {"huge head", "HTTP/1.1 200 OK\r\n" + Repeat("X-A: " + std::string(4000, 'a') + "\r\n", 10) +
                          "Content-Length: 2\r\n\r\nok",
         4, L""},
        {"usual head", "HTTP/1.1 200 OK\r\n" + Repeat("X-A: 1\r\n", 20) + "Content-Length: 2\r\n\r\nok", 0, L"ok"},
    };
    for (const Case& c : cases) {
        // A fresh server for each row keeps an earlier answer or connection from affecting the
        // next one.
        Server server(Mode::RawTcp);
        server.SetHandler([&](const testing_https::Request&) {
            Answer a;
            // The raw text is sent as it stands, which allows answers that a proper HTTP server
            // would not produce.
            a.raw = c.raw;
            return a;
        });
        Map(server, "127.0.0.1", 80);
        std::wstring response;
        EXPECT_EQ(PostOverSocket(L"127.0.0.1", 80, kServicePath, kBody, response), c.code) << c.name;
        EXPECT_EQ(response, c.body) << c.name;
    }
    // Body sizes: 102,399 bytes go out whole, one more is refused before connecting.
    Server server(Mode::RawTcp);
    server.SetHandler([](const testing_https::Request&) {
        Answer a;
        a.raw = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        return a;
    });
    Map(server, "127.0.0.1", 80);
    std::wstring response;
    // Each L'a' becomes one byte in UTF-8, so the character count here equals the byte count that
    // is limited.
    EXPECT_EQ(PostOverSocket(L"127.0.0.1", 80, kServicePath, std::wstring(102399, L'a'), response), 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body.size(), 102399u);
    EXPECT_EQ(PostOverSocket(L"127.0.0.1", 80, kServicePath, std::wstring(102400, L'a'), response), 1);
    // An empty body gets the same code 1 as one that is too long.
    EXPECT_EQ(PostOverSocket(L"127.0.0.1", 80, kServicePath, L"", response), 1);
    // Still the one request from the accepted body, so both refusals happened before anything was
    // sent.
    EXPECT_EQ(server.Requests().size(), 1u);
    // Code 2 stands for a host that cannot be resolved, distinct from a refused body (1) and a bad
    // answer (4).
    EXPECT_EQ(PostOverSocket(L"nowhere.invalid", 80, kServicePath, kBody, response), 2);
}

// Needs no server, since the header is built from the arguments alone. The length 12 is passed in
// and must appear unchanged, and the empty line at the end separates the header from the body.
TEST(AccountTransportHeader, PlainHeaderLines)
{
    EXPECT_EQ(BuildPostHeader(L"127.0.0.1", 80, L"/ORVID/client/", 12),
              "POST /ORVID/client/ HTTP/1.1\r\nHost: 127.0.0.1:80\r\nUser-Agent: ORVID\r\n"
              "Accept: application/json, */*\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n");
}
