// Shared pieces of the account core tests: registry switches and a mapped service.
#pragma once

#include "orvid/reg_storage.h"

#include "net/test_hooks.h"
#include "testing/https_server.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace account_test {

inline void SetSwitch(const wchar_t* name, uint32_t value)
{
    ASSERT_TRUE(orvID::RegStorage().WriteDword(HKEY_CURRENT_USER, L"Software\\ORV Systems", name, value,
                                               KEY_ALL_ACCESS));
}

// A temporary folder (so the registry lands there) and clean network hooks that trust the test CA.
class ServiceTest : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        net::ClearTestHooks();
        net::AddTestCertificateAuthority(testing_https::Authority::Get().CaFile());
    }
    void TearDown() override { net::ClearTestHooks(); }

    static void Map(const testing_https::Server& server, const std::string& host = testing_https::kServiceHost,
                    int port = 443)
    {
        net::MapHostToLoopback(host, port, server.Port());
    }
};

inline testing_https::Answer Json(const std::string& body, int status = 200)
{
    testing_https::Answer answer;
    answer.status = status;
    answer.body = body;
    answer.headers.emplace_back("Content-Type", "application/json");
    return answer;
}

} // namespace account_test
