// The shipped Internet layer, in a program that links no test hooks: the test variables of
// the environment add no trust, map no host and switch nothing off.
#include "net/wininet.h"
#include "testing/process.h"
#include "testing/https_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using testing_https::Mode;
using testing_https::Server;

TEST(PlatformNetShipped, TestVariablesAreIgnoredWithoutTheTestLibrary)
{
    Server server(Mode::Https, testing_https::CertKind::Good, "localhost");
    server.SetHandler([](const testing_https::Request&) {
        testing_https::Answer answer;
        answer.body = "reached";
        return answer;
    });
    const std::string port = std::to_string(server.Port());
    const testing_process::ChildProcess::Environment hooks{
        {"ORV_NET_TEST_CA", testing_https::Authority::Get().CaFile()},
        {"ORV_NET_TEST_MAP", std::string(testing_https::kServiceHost) + ":443=" + port},
        {"ORV_NET_TEST_OFFLINE", "1"}};

    // The server's certificate comes from the test CA, which the program does not trust.
    testing_process::ChildProcess direct("net_get", {"localhost", port}, hooks);
    ASSERT_TRUE(direct.Started()) << direct.Error();
    EXPECT_EQ(direct.Wait(std::chrono::seconds(60)), std::optional<DWORD>(ERROR_INTERNET_INVALID_CA - 12000));

    // The service host is not sent to the loopback server.
    testing_process::ChildProcess mapped("net_get", {testing_https::kServiceHost, "443"}, hooks);
    ASSERT_TRUE(mapped.Started()) << mapped.Error();
    std::optional<DWORD> code = mapped.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0u);
    EXPECT_NE(*code, static_cast<DWORD>(ERROR_INTERNET_DISCONNECTED - 12000));
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
