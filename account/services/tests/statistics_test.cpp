// Usage statistics: the encrypted flush, read back with OpenSSL's Blowfish-CBC.
#include "services_test_support.h"

#include "orvid/statistics.h"
#include "orvid/string_cipher.h"

#include "testing/process.h"
#include "win/text.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>

using namespace orvID;
using namespace services_test;

namespace {

// Runs Statistics against the registry and checks the text it stored, decrypting with OpenSSL
// rather than with StringCipher, so that a mistake shared by encryption and decryption can't hide.
// A test seeds the counters with Store if it needs earlier ones, flushes, and compares what Plain
// makes of the stored value. Counters in "scd" are added to what is already there, while
// properties in "spd" replace it. Expected texts are in sorted name order, capitals before small
// letters.
const std::wstring kKey = L"Software\\ORV Systems\\ORVKV\\5.0\\LClient";
const std::wstring kId = L"ORVKV5";

// Base64, then BF-CBC with a 128-bit key and no padding; trailing zeros dropped.
std::string OpenSslDecrypt(const std::wstring& base64, const std::string& key16, const std::string& iv)
{
    std::string in = win::ToUtf8(base64);
    std::vector<unsigned char> raw(in.size() + 4);
    int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    // EVP_DecodeBlock gives -1 for a bad character or a length that is no multiple of 4; empty
    // input gives 0 and ends as an empty text.
    if (n < 0)
        return "<bad base64>";
    // EVP_DecodeBlock counts padding as decoded bytes: "QQ==" yields 3, and the two '=' bring n
    // down to the 1 real byte.
    while (!in.empty() && in.back() == '=') {
        in.pop_back();
        --n;
    }
    raw.resize(static_cast<size_t>(n));
    // Blowfish lives in OpenSSL's legacy provider.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider by hand stops OpenSSL from loading the default one by itself, so it has
    // to be loaded as well. The statics do this once per process.
    static OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    (void)base;
    if (!legacy)
        return "<no legacy provider>";
    EVP_CIPHER* bf = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    if (!bf)
        return "<no BF-CBC>";
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(raw.size() + 16);
    int len = 0, tail = 0;
    // The order matters: choose the cipher without a key, set the key length, and only then hand
    // over key and IV, so that all 16 bytes are used.
    EVP_DecryptInit_ex(ctx, bf, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, 16);
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key16.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    // With padding left on, the final call would expect padding bytes in the last block and fail
    // on these zero-filled texts.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, out.data(), &len, raw.data(), static_cast<int>(raw.size()));
    EVP_DecryptFinal_ex(ctx, out.data() + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(bf);
    std::string text(reinterpret_cast<char*>(out.data()), static_cast<size_t>(len + tail));
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

class UsageStatistics : public testing_env::TempFolderTest {
protected:
    // The process id keeps test programs that run side by side from sharing a namespace.
    UsageStatistics() : m_namespace("ORV_OBJECT_NAMESPACE", "stats" + std::to_string(getpid())) {}
    // The result of the read is dropped, so a value that doesn't exist is compared as an empty
    // text; MergeTable relies on this for "scd_unreadable".
    std::wstring Stored(const wchar_t* name)
    {
        std::wstring text;
        RegStorage().ReadString(HKEY_CURRENT_USER, kKey, name, text, KEY_READ);
        return text;
    }
    // The key text is the identifier twice; its first 16 characters are the key.
    std::string Plain(const wchar_t* name, std::string key = "ORVKV5ORVKV5", const std::string& iv = "qTv3Lm9x")
    {
        // The default is 12 characters long and gets four zero bytes; "another key text" has
        // exactly 16 and stays as it is.
        key.resize(16, '\0');
        return OpenSslDecrypt(Stored(name), key, iv);
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void Store(const std::wstring& plain)
    {
        std::wstring cipher;
        ASSERT_TRUE(StringCipher(kId + kId).EncryptString(plain, cipher));
        ASSERT_TRUE(RegStorage().WriteString(HKEY_CURRENT_USER, kKey, L"scd", cipher, KEY_ALL_ACCESS));
    }
    testing_env::ScopedEnv m_namespace;
};

} // namespace

TEST_F(UsageStatistics, MergeTable)
{
    struct Case {
        // nullopt leaves the value absent, whereas L"" stores an encrypted empty text.
        std::optional<std::wstring> stored;
        std::vector<const wchar_t*> increments;
        std::string expected;
        bool replaced = false;
    };
    // Zero counts are dropped, a blank in a name becomes an underscore, and case separates names.
    // Of a repeated name the last count holds: 7 + 1 = 8. Counts stop at the largest int, so
    // 2147483646 plus 3 gives 2147483647. One malformed pair discards the whole stored text,
    // leaving just the new increments.
    const Case cases[] = {
        {L"Open=2", {L"Open", L"Save"}, "Open=3&Save=1"},
        {L"A=0&B=5", {}, "B=5"},
        {std::nullopt, {L"Open file", L"Open file", L"Open_file"}, "Open_file=3"},
        {L"", {L"open", L"Open"}, "Open=1&open=1"},
        {L"Open=2&&Save=1", {L"Open"}, "Open=1", true},
        {L"Open", {L"Save"}, "Save=1", true},
        {L"Open=2147483646", {L"Open", L"Open", L"Open"}, "Open=2147483647"},
        {L"Open=2&Open=7", {L"Open"}, "Open=8"},
    };
    for (const Case& c : cases) {
        // The rows share one key, so both values go first; otherwise a row could pass or fail on
        // what an earlier one left.
        RegStorage().DeleteString(HKEY_CURRENT_USER, kKey, L"scd", KEY_ALL_ACCESS);
        RegStorage().DeleteString(HKEY_CURRENT_USER, kKey, L"scd_unreadable", KEY_ALL_ACCESS);
        if (c.stored)
            Store(*c.stored);
        // Taken before the flush, because a text that can't be parsed must turn up in
        // "scd_unreadable" as the very same ciphertext.
        std::wstring before = Stored(L"scd");
        Statistics stats(kKey, kId);
        for (const wchar_t* name : c.increments)
            stats.IncrementCounter(name);
        stats.Flush();
        EXPECT_EQ(Plain(L"scd"), c.expected) << (c.stored ? win::ToUtf8(*c.stored) : "none");
        EXPECT_EQ(Stored(L"scd_unreadable"), c.replaced ? before : L"");
    }
}

TEST_F(UsageStatistics, PropertiesAreThisRunsAndTheCipherIsConfigurable)
{
    Statistics stats(kKey, kId);
    stats.SetProperty(L"os", -7);
    stats.SetProperty(L"a very long property name", L"a&b=c");
    stats.Flush();
    // The name is cut to 16 characters, and the value goes in unescaped, even with '&' and '=' in
    // it.
    EXPECT_EQ(Plain(L"spd"), "a_very_long_prop=a&b=c&os=-7");

    RegStorage().WriteString(HKEY_LOCAL_MACHINE, kKey, L"StatsCipherIV", L"Zz12Yy34", KEY_ALL_ACCESS);
    RegStorage().WriteString(HKEY_LOCAL_MACHINE, kKey, L"StatsCipherKey", L"another key text", KEY_ALL_ACCESS);
    Statistics second(kKey, kId);
    second.SetProperty(L"x", L"1");
    second.Flush();
    // Only "x" is left: the second flush replaced the first one's properties instead of merging
    // with them.
    EXPECT_EQ(Plain(L"spd", "another key text", "Zz12Yy34"), "x=1");
}

TEST_F(UsageStatistics, TwoProcessesFlushingAtOnceLoseNoCount)
{
    std::filesystem::path program = testing_process::FindTestProgram("stats_flusher");
    ASSERT_FALSE(program.empty());
    const std::vector<std::string> args{win::ToUtf8(kKey), win::ToUtf8(kId), "3", "20"};
    // Both children are started before either is waited for, so their flushes can overlap. The
    // total to reach is 2 * 3 * 20 = 120.
    testing_process::ChildProcess a(program.string(), args), b(program.string(), args);
    ASSERT_TRUE(a.Started() && b.Started());
    EXPECT_EQ(a.Wait(std::chrono::seconds(120)), std::optional<DWORD>(0));
    EXPECT_EQ(b.Wait(std::chrono::seconds(120)), std::optional<DWORD>(0));
    EXPECT_EQ(Plain(L"scd"), "Open=120");
}
