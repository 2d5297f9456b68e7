// The Internet API subset against the loopback test server.
#include "net/test_hooks.h"
#include "net/wininet.h"
#include "testing/https_server.h"
#include "testing/scoped_env.h"
#include "win/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using testing_https::Answer;
using testing_https::CertKind;
using testing_https::Mode;
using testing_https::Server;

namespace {

// Wide form of the name the tests map to the loopback server; the narrow literals given to
// MapHostToLoopback must spell the same host, or the request would leave for the real name.
constexpr wchar_t kHost[] = L"orvid.orv-systems.example";

// Outcome of one Run. A failed send fills error and leaves status 0 and body empty; a successful
// one leaves error at 0, which the certificate table relies on for its passing row.
struct Result {
    bool sent = false;
    DWORD error = 0;
    DWORD status = 0;
    std::string body;
};

// Hooks are process-wide, so the fixture clears them on both sides of each test; a CA or mapping
// left by one test would otherwise change the result of the next.
class PlatformNet : public ::testing::Test {
protected:
    void SetUp() override { net::ClearTestHooks(); }
    void TearDown() override { net::ClearTestHooks(); }

    // Call this before an HTTPS request that should succeed. ClearTestHooks takes the trust away
    // again.
    static void Trust() { net::AddTestCertificateAuthority(testing_https::Authority::Get().CaFile()); }

    // One request through the whole handle tree.
    static Result Run(const wchar_t* host, int port, bool secure, const wchar_t* verb, const wchar_t* path,
                      const std::wstring& headers = L"", const std::string& body = "", const wchar_t* agent = nullptr)
    {
        Result result;
        HINTERNET session = InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        HINTERNET connection = InternetConnectW(session, host, static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0);
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                      (secure ? INTERNET_FLAG_SECURE : 0);
        HINTERNET request = HttpOpenRequestW(connection, verb, path, nullptr, nullptr, nullptr, flags, 0);
        EXPECT_TRUE(session && connection && request);
        // A header length of -1 tells the call that the text ends at its zero. The body goes with
        // its exact size instead, so it may hold any bytes.
        result.sent = HttpSendRequestW(request, headers.empty() ? nullptr : headers.c_str(),
                                       static_cast<DWORD>(-1), body.empty() ? nullptr : const_cast<char*>(body.data()),
                                       static_cast<DWORD>(body.size()));
        if (!result.sent) {
            // Read before the handles are closed below, since a later call may overwrite the
            // thread's last error.
            result.error = GetLastError();
        } else {
            // The number flag makes the query write a DWORD instead of text, so the size passed in
            // is that of the DWORD in bytes.
            DWORD size = sizeof result.status;
            EXPECT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &result.status,
                                       &size, nullptr));
            // Reads until nothing more is available or a call fails. A failure here is not
            // recorded in the result, so a test sees it only as a body that is too short.
            while (true) {
                DWORD available = 0;
                if (!InternetQueryDataAvailable(request, &available, 0, 0) || available == 0)
                    break;
                // A read asks for 7000 bytes at most, so the large-body test, with 3145745 bytes,
                // needs at least 450 rounds.
                std::string chunk(std::min<DWORD>(available, 7000), '\0');
                DWORD read = 0;
                if (!InternetReadFile(request, chunk.data(), static_cast<DWORD>(chunk.size()), &read) || read == 0)
                    break;
                // A read may deliver less than was asked for, so the count it reports decides how
                // much of the chunk is kept.
                result.body.append(chunk.data(), read);
            }
        }
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
        return result;
    }
};

Answer Text(int status, std::string body)
{
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

} // namespace

TEST_F(PlatformNet, CrackUrlSplitsEveryComponentAndRefusesBrokenAddresses)
{
    // One address and the parts expected from it. The defaults let a row for a refused address
    // stop after ok, as its other fields are not compared.
    struct Case {
        const wchar_t* url;
        bool ok;
        INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
        const wchar_t* host = L"";
        int port = 0;
        const wchar_t* user = L"";
        const wchar_t* password = L"";
        const wchar_t* path = L"";
        const wchar_t* extra = L"";
    };
    // Without a port in the address the scheme supplies it, 443 for https and 21 for ftp. The
    // brackets of an IPv6 host are dropped, the extra part runs from '?' through the fragment, and
    // 99999 is refused because a port ends at 65535.
    const Case cases[] = {
        {L"https://h.example/a/b?x=1#f", true, INTERNET_SCHEME_HTTPS, L"h.example", 443, L"", L"", L"/a/b", L"?x=1#f"},
        {L"http://u:p@h:8080", true, INTERNET_SCHEME_HTTP, L"h", 8080, L"u", L"p", L"", L""},
        {L"ftp://files.example/x", true, INTERNET_SCHEME_FTP, L"files.example", 21, L"", L"", L"/x", L""},
        {L"https://[::1]:9/p", true, INTERNET_SCHEME_HTTPS, L"::1", 9, L"", L"", L"/p", L""},
        {L"https://h:99999/", false},
        {L"https:///path", false},
        {L"no scheme", false},
        {L"C:\\x.exe", false},
    };
    for (const Case& c : cases) {
        URL_COMPONENTSW parts{};
        parts.dwStructSize = sizeof parts;
        wchar_t host[64], user[64], password[64], path[64], extra[64];
        // With a buffer given, the part is copied into it. The lengths count wide characters, not
        // bytes, and must match the arrays above.
        parts.lpszHostName = host;
        parts.dwHostNameLength = 64;
        parts.lpszUserName = user;
        parts.dwUserNameLength = 64;
        parts.lpszPassword = password;
        parts.dwPasswordLength = 64;
        parts.lpszUrlPath = path;
        parts.dwUrlPathLength = 64;
        parts.lpszExtraInfo = extra;
        parts.dwExtraInfoLength = 64;
        BOOL ok = InternetCrackUrlW(c.url, 0, 0, &parts);
        ASSERT_EQ(ok != FALSE, c.ok) << c.url;
        // A refused address has no parts to compare, and the local buffers were never initialised,
        // so they must not be read.
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
        EXPECT_EQ(std::wstring(host), c.host) << c.url;
        EXPECT_EQ(parts.nPort, c.port) << c.url;
        EXPECT_EQ(std::wstring(user), c.user) << c.url;
        EXPECT_EQ(std::wstring(password), c.password) << c.url;
        EXPECT_EQ(std::wstring(path), c.path) << c.url;
        EXPECT_EQ(std::wstring(extra), c.extra) << c.url;
    }
    // Pointers into the address when no buffer is given.
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    // A null pointer with a length other than zero asks for this part as a pointer into the
    // address itself.
    parts.dwHostNameLength = 1;
    const wchar_t* url = L"https://a.example/x";
    ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &parts));
    EXPECT_EQ(parts.lpszHostName, url + 8);
    EXPECT_EQ(parts.dwHostNameLength, 9u);
}

TEST_F(PlatformNet, HeadersLeaveExactlyAsAddedInOrder)
{
    Server server(Mode::Https);
    server.SetHandler([](const testing_https::Request&) { return Text(200, "{\"ok\":1}"); });
    Trust();
    // The request still names port 443 and the real host; only the connection goes to the server's
    // own port. That is why the Host header checked below carries no port.
    net::MapHostToLoopback("orvid.orv-systems.example", 443, server.Port());
    Result r = Run(kHost, 443, true, L"POST", L"/ORVID/client/",
                   L"Accept: application/json, */*\r\nContent-Type: application/json\r\n", "{\"a\":1}");
    ASSERT_TRUE(r.sent) << r.error;
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "{\"ok\":1}");
    // An assertion, not an expectation, because the next line indexes the list and must not run
    // when it is empty.
    ASSERT_EQ(server.Requests().size(), 1u);
    testing_https::Request got = server.Requests()[0];
    EXPECT_TRUE(got.secure);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, "/ORVID/client/");
    EXPECT_EQ(got.body, "{\"a\":1}");
    std::vector<std::string> names;
    for (const auto& header : got.headers)
        names.push_back(header.first);
    // The whole list is compared, so a header the layer added by itself, or a changed order, fails
    // the test. No agent was given, hence no User-Agent; Content-Length comes from the layer, as
    // the caller's headers did not name it.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Content-Type", "Content-Length"}));
    EXPECT_EQ(got.Header("Host"), "orvid.orv-systems.example");
    EXPECT_EQ(got.Header("Accept"), "application/json, */*");

    // A session with an agent adds User-Agent; a GET has no body headers.
    Result g = Run(kHost, 443, true, L"GET", L"/log.txt", L"", "", L"orvID Client");
    ASSERT_TRUE(g.sent);
    // The server keeps both requests, so the second one stands at index 1.
    ASSERT_EQ(server.Requests().size(), 2u);
    got = server.Requests()[1];
    names.clear();
    for (const auto& header : got.headers)
        names.push_back(header.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent"}));
    EXPECT_EQ(got.Header("User-Agent"), "orvID Client");
}

TEST_F(PlatformNet, OnlyTheRightNameFromATrustedIssuerPasses)
{
    struct Case {
        CertKind kind;
        bool passes;
        DWORD error;
    };
    const Case cases[] = {
        {CertKind::Good, true, 0},
        {CertKind::WrongName, false, ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {CertKind::ContainsName, false, ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {CertKind::Untrusted, false, ERROR_INTERNET_INVALID_CA},
        {CertKind::Expired, false, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
    };
    Trust();
    for (const Case& c : cases) {
        Server server(Mode::Https, c.kind);
        server.SetHandler([](const testing_https::Request&) { return Text(200, "x"); });
        // Each round starts a new server, and mapping the same host and port again replaces the
        // port of the round before.
        net::MapHostToLoopback("orvid.orv-systems.example", 443, server.Port());
        Result r = Run(kHost, 443, true, L"GET", L"/");
        EXPECT_EQ(r.sent, c.passes) << static_cast<int>(c.kind);
        EXPECT_EQ(r.error, c.error) << static_cast<int>(c.kind);
        // A refused certificate must end the exchange during the handshake: the server may not see
        // a request, because by then headers and body would already have gone to the wrong party.
        EXPECT_EQ(server.Requests().size(), c.passes ? 1u : 0u) << static_cast<int>(c.kind);
    }
    // Without the test CA even the right name fails: nothing trusts it by default.
    net::ClearTestHooks();
    Server server(Mode::Https);
    // Clearing the hooks also dropped the mapping, so it is set again. Without it the request
    // would not reach the test server, and the error would say nothing about trust.
    net::MapHostToLoopback("orvid.orv-systems.example", 443, server.Port());
    Result r = Run(kHost, 443, true, L"GET", L"/");
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
}

TEST_F(PlatformNet, StatusesComeBackAsTheyAreAndRedirectsAreNotFollowed)
{
    Server server(Mode::Http);
    server.SetHandler([](const testing_https::Request& request) {
        if (request.path == "/moved") {
            Answer a = Text(302, "");
            // Following this would mean a second connection, to port 1 and not to the test server,
            // so the caller could not get the 302 back with its status intact.
            a.headers.emplace_back("Location", "http://127.0.0.1:1/elsewhere");
            return a;
        }
        return Text(500, "oops");
    });
    Result moved = Run(L"127.0.0.1", server.Port(), false, L"GET", L"/moved");
    // An error status such as 302 or 500 is still an answer: the send succeeds and the status
    // carries the outcome.
    ASSERT_TRUE(moved.sent);
    EXPECT_EQ(moved.status, 302u);
    Result failed = Run(L"127.0.0.1", server.Port(), false, L"GET", L"/x");
    ASSERT_TRUE(failed.sent);
    EXPECT_EQ(failed.status, 500u);
    EXPECT_EQ(failed.body, "oops");
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(PlatformNet, LargeBodiesArriveWholeThroughSmallReads)
{
    // The size is no multiple of the 7000-byte reads, so the last read is a partial one. The
    // letters repeat every 23 bytes, and 7000 leaves 8 over when divided by 23, so a lost or
    // doubled read shifts the pattern and shows up in the comparison.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 23);
    Server server(Mode::Http);
    server.SetHandler([&](const testing_https::Request&) { return Text(200, big); });
    Result r = Run(L"127.0.0.1", server.Port(), false, L"GET", L"/big");
    ASSERT_TRUE(r.sent);
    EXPECT_EQ(r.body.size(), big.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 3 MB.
    EXPECT_TRUE(r.body == big);
}

TEST_F(PlatformNet, OfflineSwitchAndEnvironmentHooks)
{
    DWORD flags = 0;
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_FALSE(flags & INTERNET_CONNECTION_OFFLINE);
    net::SetTestOffline(true);
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_TRUE(flags & INTERNET_CONNECTION_OFFLINE);
    // No server is involved. The check is that the error is the offline one and not that of a
    // failed connection to port 1.
    Result r = Run(L"127.0.0.1", 1, false, L"GET", L"/");
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INTERNET_DISCONNECTED));
    // The switch set by call has to be off again, or the requests and the last check below would
    // not show what the environment does.
    net::SetTestOffline(false);

    Server server(Mode::Https);
    server.SetHandler([](const testing_https::Request&) { return Text(200, "env"); });
    // Neither Trust nor MapHostToLoopback is called here, so the trust and the mapping of the next
    // request can come from these two variables alone.
    testing_env::ScopedEnv ca("ORV_NET_TEST_CA", testing_https::Authority::Get().CaFile());
    testing_env::ScopedEnv map("ORV_NET_TEST_MAP", "orvid.orv-systems.example:443=" + std::to_string(server.Port()));
    Result viaEnv = Run(kHost, 443, true, L"GET", L"/");
    ASSERT_TRUE(viaEnv.sent) << viaEnv.error;
    EXPECT_EQ(viaEnv.body, "env");
    // The upper-case host finds the lower-case entry because both sides are lowered before they
    // are compared.
    EXPECT_EQ(net::TestLoopbackPortFor("ORVID.orv-systems.example", 443), server.Port());
    {
        testing_env::ScopedEnv offline("ORV_NET_TEST_OFFLINE", "1");
        EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    }
}

TEST_F(PlatformNet, ClosingARequestFromAnotherThreadEndsABlockedCall)
{
    Server server(Mode::Http);
    server.SetHandler([](const testing_https::Request&) {
        Answer a = Text(200, "late");
        // Two minutes, far beyond the 60 seconds allowed below, so a call that simply waited for
        // the answer would fail the test.
        a.delayMs = 120000;
        return a;
    });
    HINTERNET session = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(session, L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connection, L"GET", L"/", nullptr, nullptr, nullptr, 0, 0);
    std::thread closer([&] {
        // Waiting until the server holds the request makes the close hit a call that is already
        // blocked on the answer, not one that has yet to send.
        server.WaitForRequests(1);
        InternetCloseHandle(request);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // The thread uses request and server by reference, so it must end before either goes away.
    closer.join();
    // The thread has closed this handle already, so a second close has to report failure.
    EXPECT_FALSE(InternetCloseHandle(request));
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(PlatformNet, AStalledAnswerTimesOut)
{
    Server server(Mode::Http);
    server.SetHandler([](const testing_https::Request&) {
        Answer a = Text(200, "late");
        a.delayMs = 120000;
        return a;
    });
    HINTERNET session = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // In milliseconds. The limits are set on the session before the connection and the request are
    // opened, and the test expects the request to take them over.
    DWORD limit = 1500;
    ASSERT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit));
    ASSERT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_SEND_TIMEOUT, &limit, sizeof limit));
    HINTERNET connection = InternetConnectW(session, L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connection, L"GET", L"/", nullptr, nullptr, nullptr, 0, 0);
    // The answer is held back for 120 seconds and the limit is 1.5, so the send itself, which
    // waits for the answer's head, has to give up.
    EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

TEST_F(PlatformNet, ATrickledAnswerEndsAtTheTransferLimit)
{
    // One byte every 200 ms never stalls, and would take minutes.
    Server server(Mode::Http);
    server.SetHandler([](const testing_https::Request&) {
        // 1000 bytes at 200 ms each need about 200 seconds, while the transfer limit is 1.5
        // seconds. The gaps between bytes are too short for a receive timeout to explain the
        // failure.
        Answer a = Text(200, std::string(1000, 't'));
        a.trickleMs = 200;
        return a;
    });
    HINTERNET session = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    DWORD limit = 1500;
    ASSERT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_TRANSFER_TIMEOUT, &limit, sizeof limit));
    HINTERNET connection = InternetConnectW(session, L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connection, L"GET", L"/", nullptr, nullptr, nullptr, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    // The send must succeed, since the answer's head arrives in time; the limit then has to strike
    // during the reads.
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0)) << GetLastError();
    std::string body;
    char buffer[64];
    DWORD read = 0;
    // The loop ends both on a failed read and on a normal end with 0 bytes. The last error,
    // checked right after it, tells the two apart, and so does the body being shorter than 1000.
    while (InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0)
        body.append(buffer, read);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(body.size(), 1000u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

namespace {

// One streamed POST: added headers, HttpSendRequestExW, pieces, HttpEndRequestW.
struct Streamed {
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
    // The port is the one in the address, 443 in the tests below. The mapping to the server's own
    // port has to be in place before the request is sent.
    explicit Streamed(int port)
    {
        session = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        connection = InternetConnectW(session, kHost, static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                                      INTERNET_SERVICE_HTTP, 0, 0);
        request = HttpOpenRequestW(connection, L"POST", L"/put?x=1", nullptr, nullptr, nullptr,
                                   INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI, 0);
    }
    ~Streamed()
    {
        // Closed in the reverse of the order they were opened, each child before its parent.
        for (HINTERNET handle : {request, connection, session})
            InternetCloseHandle(handle);
    }
    // Sends the request's head and leaves the body to InternetWriteFile. With a total of 0, as the
    // tests pass, the body's length is announced by the Content-Length header in the text.
    BOOL Start(const std::wstring& headers, DWORD total)
    {
        INTERNET_BUFFERSW buffers{};
        buffers.dwStructSize = sizeof buffers;
        buffers.lpcszHeader = headers.empty() ? nullptr : headers.c_str();
        buffers.dwHeadersLength = static_cast<DWORD>(headers.size());
        buffers.dwBufferTotal = total;
        return HttpSendRequestExW(request, &buffers, nullptr, HSR_INITIATE, 0);
    }
    std::wstring Info(DWORD level)
    {
        wchar_t text[256] = {};
        // The size is in bytes, not in characters.
        DWORD size = sizeof text;
        return HttpQueryInfoW(request, level, text, &size, nullptr) ? std::wstring(text) : L"<none>";
    }
};

} // namespace

TEST_F(PlatformNet, StreamedBodiesGoInPiecesWithAddedHeadersFirst)
{
    Trust();
    Server server(Mode::Https);
    net::MapHostToLoopback("orvid.orv-systems.example", 443, server.Port());
    Answer answer = Text(201, "made");
    answer.reason = "Made it";
    answer.headers = {{"Location", "https://orvid.orv-systems.example/next?id=7"}};
    server.SetHandler([&](const auto&) { return answer; });
    std::string body;
    for (int i = 0; i < 25000; ++i)
        body += static_cast<char>('a' + i % 26);
    Streamed call(443);
    // Add together with replace means that a header already present gets the new value and an
    // absent one is added. So the second X-One below leaves a single header with the value 2, and
    // the Host line does not produce a second Host.
    ASSERT_TRUE(HttpAddRequestHeadersW(call.request, L"Host: orvid.orv-systems.example\r\nX-One: 1\r\n", DWORD(-1),
                                       HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
    ASSERT_TRUE(HttpAddRequestHeadersW(call.request, L"X-One: 2\r\n", DWORD(-1),
                                       HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
    ASSERT_TRUE(call.Start(L"Content-Length: 25000\r\nX-Two: b\r\n", 0));
    // 25000 bytes go out as pieces of 10240, 10240 and 4520.
    for (size_t at = 0; at < body.size(); at += 10240) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(10240, body.size() - at)), written = 0;
        ASSERT_TRUE(InternetWriteFile(call.request, body.data() + at, piece, &written));
        EXPECT_EQ(written, piece);
    }
    // This ends the body and takes in the answer; the status and header queries below depend on
    // it.
    ASSERT_TRUE(HttpEndRequestW(call.request, nullptr, 0, 0));
    EXPECT_EQ(call.Info(HTTP_QUERY_STATUS_CODE), L"201");
    EXPECT_EQ(call.Info(HTTP_QUERY_STATUS_TEXT), L"Made it");
    EXPECT_EQ(call.Info(HTTP_QUERY_LOCATION), L"https://orvid.orv-systems.example/next?id=7");
    ASSERT_EQ(server.Requests().size(), 1u);
    const auto requests = server.Requests();
    const auto& request = requests[0];
    std::vector<std::string> names;
    for (const auto& header : request.headers)
        names.push_back(header.first + "=" + header.second);
    // Headers added to the request come before those passed at the start. X-One keeps its place
    // although its value was replaced, and Content-Length appears once, as the caller wrote it.
    EXPECT_EQ(names, (std::vector<std::string>{"Host=orvid.orv-systems.example", "X-One=2", "Content-Length=25000",
                                               "X-Two=b"}));
    EXPECT_TRUE(request.body == body);
}

TEST_F(PlatformNet, StreamedBodiesFailWhenCutShortResetOrClosed)
{
    Trust();
    // One way for an upload to fail in each row. The error is compared exactly only for "ended
    // short"; the other two rows accept a second code, because the moment of the failure varies.
    const struct {
        const char* name;
        testing_https::Intake intake;
        bool closeFromThread;
        DWORD error; // of the failing write or end
    } cases[] = {
        {"reset", {200000, -1, false}, false, ERROR_INTERNET_CONNECTION_ABORTED},
        {"closed while blocked", {-1, 0, false}, true, ERROR_INTERNET_OPERATION_CANCELLED},
        {"ended short", {}, false, ERROR_INTERNET_CONNECTION_ABORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(Mode::Https);
        net::MapHostToLoopback("orvid.orv-systems.example", 443, server.Port());
        server.SetIntake([&](const auto&) { return c.intake; });
        // 64 MiB, or 1024 pieces of 65536 bytes: too much for the socket buffers to swallow, so
        // the writes run into the reset or block before the body is out.
        const DWORD total = 64u << 20;
        Streamed call(443);
        ASSERT_TRUE(call.Start(L"Content-Length: " + std::to_wstring(total) + L"\r\n", 0));
        std::thread closer;
        if (c.closeFromThread)
            closer = std::thread([&] {
                // Once the server has the request, the extra 200 ms give the writing loop time to
                // fill the buffers and block.
                server.WaitForRequests(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                InternetCloseHandle(call.request);
            });
        std::string piece(65536, 'x');
        BOOL ok = TRUE;
        DWORD written = 0;
        if (std::string(c.name) == "ended short") {
            // 100 bytes of the announced 64 MiB, so ending the request here leaves the body
            // incomplete and has to fail.
            ASSERT_TRUE(InternetWriteFile(call.request, piece.data(), 100, &written));
            ok = HttpEndRequestW(call.request, nullptr, 0, 0);
        } else {
            // Stops at the first failed write, so the error read below belongs to that write.
            // Should all the writes get through, ending the request must be what fails.
            for (DWORD sent = 0; ok && sent < total; sent += static_cast<DWORD>(piece.size()))
                ok = InternetWriteFile(call.request, piece.data(), static_cast<DWORD>(piece.size()), &written);
            if (ok)
                ok = HttpEndRequestW(call.request, nullptr, 0, 0);
        }
        EXPECT_FALSE(ok);
        // Taken before the join and before the handles are closed, either of which could change
        // the last error.
        const DWORD error = GetLastError();
        if (std::string(c.name) == "reset")
            EXPECT_TRUE(error == ERROR_INTERNET_CONNECTION_ABORTED || error == ERROR_INTERNET_CONNECTION_RESET) << error;
        else if (c.closeFromThread) // closed inside a write, or between two writes
            EXPECT_TRUE(error == ERROR_INTERNET_OPERATION_CANCELLED || error == ERROR_INVALID_HANDLE) << error;
        else
            EXPECT_EQ(error, c.error);
        // Only the row that closes from a thread has one to join. Destroying a std::thread that is
        // still joinable ends the program, and this one also refers to call and server, which go
        // away with the round.
        if (closer.joinable())
            closer.join();
    }
}
