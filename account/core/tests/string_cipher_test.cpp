/*
 * Checks the Blowfish CBC layer against a known test vector, and the string cipher built on it
 * against the openssl command line tool. The text cipher's output is written to a temporary file,
 * decrypted by openssl and compared as UTF-8, then decrypted again by the cipher itself. The
 * remaining checks cover key handling and the rule that a failed call leaves the output string
 * alone. The openssl program and its legacy provider must be available.
 */
#include "orvid/string_cipher.h"
#include "testing/temp_folder.h"

#include "win/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace orvID;

namespace {

// Reads two digits at a time, so "0123" gives the bytes 01 and 23. An odd digit at the end is
// dropped.
std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string HexOf(const std::string& bytes)
{
    std::string out;
    char cell[3];
    // The unsigned type matters: a negative char would be widened to "fffffffc", and the cell,
    // which holds two digits and the terminator, would keep only "ff".
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02x", c);
        out += cell;
    }
    return out;
}

// OpenSSL's own decryption of our base64 text (legacy provider, no padding).
std::string OpenSslDecrypt(const std::filesystem::path& folder, const std::wstring& base64, const std::string& key,
                           const std::string& iv)
{
    std::filesystem::path in = folder / "cipher.b64";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openssl opens it.
    std::ofstream(in) << win::ToUtf8(base64) << "\n";
    // Error messages are merged into the output, so a failing openssl shows its reason in the
    // comparison. The zero bytes that fill the last block also stay in the output, and the caller
    // removes them.
    std::string command = "openssl enc -d -bf-cbc -provider legacy -provider default -nopad -a -A -K " + key +
                          " -iv " + iv + " -in '" + in.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

} // namespace

TEST(AccountCipher, CbcLayerGivesThePublishedVector)
{
    // The text has 28 bytes; four zero bytes fill it up to 32, which is four whole 8-byte blocks.
    std::vector<uint8_t> data(32, 0);
    const std::string text = "7654321 Now is the time for ";
    std::copy(text.begin(), text.end(), data.begin());
    ASSERT_TRUE(BlowfishCbc(Hex("0123456789ABCDEFF0E1D2C3B4A59687"), Hex("FEDCBA9876543210"), data, true));
    EXPECT_EQ(data, Hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
    // The data was encrypted in place, so this call turns the same buffer back, starting again
    // from the original IV.
    ASSERT_TRUE(BlowfishCbc(Hex("0123456789ABCDEFF0E1D2C3B4A59687"), Hex("FEDCBA9876543210"), data, false));
    EXPECT_EQ(std::string(data.begin(), data.begin() + text.size()), text);
}

TEST(AccountCipher, EncryptStringMatchesOpenSsl)
{
    testing_env::TempFolder folder;
    struct Case {
        std::wstring key;
        std::string keyHex; // the first 16 characters, zero-padded to 128 bits
        std::wstring plain;
    };
    // The rows cover a key shorter than 16 characters, one that is longer and loses "XYZ", and a
    // single character followed by 15 zero bytes. "eight ch" fills exactly one block, and the last
    // text needs several bytes per character.
    const Case cases[] = {
        {L"ORVKV5ORVKV5", "4f52564b56354f52564b563500000000", L"Convert=3&Open=12"},
        {L"0123456789abcdefXYZ", "30313233343536373839616263646566", L"eight ch"},
        {L"k", "6b000000000000000000000000000000", L"Grüße, 日本"},
    };
    for (const Case& c : cases) {
        std::wstring cipherText;
        ASSERT_TRUE(StringCipher(c.key).EncryptString(c.plain, cipherText));
        std::string plain = OpenSslDecrypt(folder.Path(), cipherText, c.keyHex, HexOf("qTv3Lm9x"));
        while (!plain.empty() && plain.back() == '\0')
            plain.pop_back();
        EXPECT_EQ(plain, win::ToUtf8(c.plain));
        std::wstring back;
        // A new cipher object does the decryption, so nothing left over from encrypting can help
        // it.
        ASSERT_TRUE(StringCipher(c.key).DecryptString(cipherText, back));
        EXPECT_EQ(back, c.plain);
    }
}

TEST(AccountCipher, KeysAndFailures)
{
    std::wstring out = L"unchanged";
    EXPECT_FALSE(StringCipher(L"").EncryptString(L"x", out));
    // A key with a character outside ASCII is refused, just like an empty one.
    EXPECT_FALSE(StringCipher(L"schlüssel").EncryptString(L"x", out));
    EXPECT_EQ(out, L"unchanged");

    std::wstring a, b;
    // The two keys differ only after the 16th character, so both must give the same cipher text.
    ASSERT_TRUE(StringCipher(L"0123456789abcdefONE").EncryptString(L"same key", a));
    ASSERT_TRUE(StringCipher(L"0123456789abcdefTWO").EncryptString(L"same key", b));
    EXPECT_EQ(a, b);

    std::wstring c;
    // The second argument replaces the default IV; the same key and text must then encrypt
    // differently.
    ASSERT_TRUE(StringCipher(L"key", "ABCDEFGH").EncryptString(L"same key", c));
    ASSERT_TRUE(StringCipher(L"key").EncryptString(L"same key", b));
    EXPECT_NE(b, c);

    EXPECT_FALSE(StringCipher(L"key").DecryptString(L"not base64!", out));
    EXPECT_FALSE(StringCipher(L"key").DecryptString(L"QUJD", out)); // 3 bytes: no whole block
    EXPECT_EQ(out, L"unchanged");
}
