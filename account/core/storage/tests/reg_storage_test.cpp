/*
 * Checks RegStorage and RegistryPrivateStorage by writing values under HKEY_CURRENT_USER and
 * reading them back, with attention to stored lengths, ignored types and outputs that must stay
 * unchanged on failure. The fixture adds two helpers: one stores raw bytes that the typed writers
 * would not produce, the other asks for a stored length through ReadBytes with a null buffer. The
 * tests share one key path, and one of them expects that key to be absent at first, so no test may
 * depend on values left by another.
 */
#include "orvid/reg_storage.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

using orvID::RegStorage;
using orvID::RegistryPrivateStorage;

namespace {

const std::wstring kPath = L"Software\\Test\\Storage";

class AccountRegStorage : public testing_env::TempFolderTest {
protected:
    // Writes raw bytes of any type, as another program might.
    void Raw(const std::wstring& name, DWORD type, const void* data, DWORD size)
    {
        // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper:
        // the calling test goes on.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Gives 0 for a missing value as well as for an empty one, so it cannot prove that a value
    // exists.
    DWORD SizeOf(const std::wstring& name)
    {
        uint32_t size = 0;
        EXPECT_TRUE(m_storage.ReadBytes(HKEY_CURRENT_USER, kPath, name, nullptr, 0, size, KEY_READ));
        return size;
    }
    RegStorage m_storage;
};

} // namespace

TEST_F(AccountRegStorage, DwordIsReadOnlyAtExactlyFourBytesOfAnyType)
{
    struct Case {
        DWORD type;
        std::vector<BYTE> bytes;
        bool readable;
    };
    // The same leading 7 in each row, so only the length decides: four bytes read as 7 under
    // either type, two or eight bytes are refused.
    const Case cases[] = {
        {REG_DWORD, {7, 0, 0, 0}, true},  {REG_BINARY, {7, 0, 0, 0}, true},
        {REG_BINARY, {7, 0}, false},      {REG_QWORD, {7, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Raw(L"v", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        // A marker that is not stored anywhere: finding 99 afterwards shows that a failed read did
        // not write to the output.
        uint32_t value = 99;
        EXPECT_EQ(m_storage.ReadDword(HKEY_CURRENT_USER, kPath, L"v", value, KEY_READ), c.readable) << c.type;
        EXPECT_EQ(value, c.readable ? 7u : 99u);
    }
}

TEST_F(AccountRegStorage, BoolIsTrueOnlyForOne)
{
    // Starts as true so that the false expected below must come from reading the stored 2.
    bool value = true;
    ASSERT_TRUE(m_storage.WriteDword(HKEY_CURRENT_USER, kPath, L"b", 2, KEY_ALL_ACCESS));
    EXPECT_TRUE(m_storage.ReadBool(HKEY_CURRENT_USER, kPath, L"b", value, KEY_READ));
    EXPECT_FALSE(value);
    ASSERT_TRUE(m_storage.WriteBool(HKEY_CURRENT_USER, kPath, L"b", true, KEY_ALL_ACCESS));
    EXPECT_TRUE(m_storage.ReadBool(HKEY_CURRENT_USER, kPath, L"b", value, KEY_READ));
    EXPECT_TRUE(value);
    // Reads the same value as a number to pin down the stored form, not just the round trip.
    uint32_t raw = 0;
    EXPECT_TRUE(m_storage.ReadDword(HKEY_CURRENT_USER, kPath, L"b", raw, KEY_READ));
    EXPECT_EQ(raw, 1u);
}

TEST_F(AccountRegStorage, StringsKeepTheirTerminatorRule)
{
    ASSERT_TRUE(m_storage.WriteString(HKEY_CURRENT_USER, kPath, L"empty", L"", KEY_ALL_ACCESS));
    EXPECT_EQ(SizeOf(L"empty"), 2u);
    ASSERT_TRUE(m_storage.WriteString(HKEY_CURRENT_USER, kPath, L"s", L"Grüße", KEY_ALL_ACCESS));
    // Five characters and the terminator, two bytes each: (5 + 1) * 2 = 12. The letters outside
    // ASCII still take one unit each.
    EXPECT_EQ(SizeOf(L"s"), 12u);

    // Six bytes with no terminator: the reader has to take the length from the registry and return
    // all three letters.
    const char16_t unterminated[] = {u'a', u'b', u'c'};
    Raw(L"raw", REG_SZ, unterminated, sizeof unterminated);
    // The zero in the middle ends the text, so the `c` after it is lost and `ab` comes back.
    const char16_t embedded[] = {u'a', u'b', 0, u'c', 0};
    Raw(L"zero", REG_SZ, embedded, sizeof embedded);
    struct Case {
        const wchar_t* name;
        std::wstring expected;
    };
    for (const Case& c : {Case{L"empty", L""}, Case{L"s", L"Grüße"}, Case{L"raw", L"abc"}, Case{L"zero", L"ab"}}) {
        // Shows for the empty value that ReadString replaces the old text, unlike the private
        // store tested further down.
        std::wstring text = L"unchanged";
        EXPECT_TRUE(m_storage.ReadString(HKEY_CURRENT_USER, kPath, c.name, text, KEY_READ)) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST_F(AccountRegStorage, BinaryTextsHaveNoTerminator)
{
    ASSERT_TRUE(m_storage.WriteNarrowBinary(HKEY_CURRENT_USER, kPath, L"n", "abc", KEY_ALL_ACCESS));
    ASSERT_TRUE(m_storage.WriteWideBinary(HKEY_CURRENT_USER, kPath, L"w", L"abc", KEY_ALL_ACCESS));
    // Lengths are checked as well as the texts, since reading back alone would not reveal a stored
    // terminator.
    EXPECT_EQ(SizeOf(L"n"), 3u);
    EXPECT_EQ(SizeOf(L"w"), 6u);
    std::string narrow;
    std::wstring wide;
    EXPECT_TRUE(m_storage.ReadNarrowBinary(HKEY_CURRENT_USER, kPath, L"n", narrow, KEY_READ));
    EXPECT_TRUE(m_storage.ReadWideBinary(HKEY_CURRENT_USER, kPath, L"w", wide, KEY_READ));
    EXPECT_EQ(narrow, "abc");
    EXPECT_EQ(wide, L"abc");
}

TEST_F(AccountRegStorage, ReadBytesSizesAndCapacity)
{
    uint32_t size = 77;
    // Has to come before the write below, which creates the key.
    EXPECT_FALSE(m_storage.ReadBytes(HKEY_CURRENT_USER, kPath, L"x", nullptr, 0, size, KEY_READ)); // no key
    const BYTE data[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(m_storage.WriteBytes(HKEY_CURRENT_USER, kPath, L"bytes", data, 5, KEY_ALL_ACCESS));
    // The key exists now, so a missing value counts as success and the size becomes 0.
    EXPECT_TRUE(m_storage.ReadBytes(HKEY_CURRENT_USER, kPath, L"missing", nullptr, 0, size, KEY_READ));
    EXPECT_EQ(size, 0u);
    BYTE out[8] = {};
    // Five bytes do not fit into four. The first byte stored is 1, so the 0 still in `out` shows
    // that no part was copied.
    EXPECT_FALSE(m_storage.ReadBytes(HKEY_CURRENT_USER, kPath, L"bytes", out, 4, size, KEY_READ));
    EXPECT_EQ(out[0], 0);
    // With room to spare, the size reported is the 5 bytes stored, not the capacity of 8.
    EXPECT_TRUE(m_storage.ReadBytes(HKEY_CURRENT_USER, kPath, L"bytes", out, 8, size, KEY_READ));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(out, data, 5), 0);
}

TEST_F(AccountRegStorage, QwordRoundTripAndDeleteOfAnyType)
{
    // Every byte differs, so a lost or swapped half would show.
    ASSERT_TRUE(m_storage.WriteQword(HKEY_CURRENT_USER, kPath, L"q", 0x1122334455667788ull, KEY_ALL_ACCESS));
    uint64_t q = 0;
    EXPECT_TRUE(m_storage.ReadQword(HKEY_CURRENT_USER, kPath, L"q", q, KEY_READ));
    EXPECT_EQ(q, 0x1122334455667788ull);
    uint32_t d = 0;
    // Eight bytes are stored where a DWORD read accepts exactly four.
    EXPECT_FALSE(m_storage.ReadDword(HKEY_CURRENT_USER, kPath, L"q", d, KEY_READ));
    m_storage.DeleteString(HKEY_CURRENT_USER, kPath, L"q", KEY_ALL_ACCESS); // any delete removes any type
    EXPECT_FALSE(m_storage.ReadQword(HKEY_CURRENT_USER, kPath, L"q", q, KEY_READ));
    m_storage.DeleteQword(HKEY_CURRENT_USER, L"Software\\Nowhere", L"q", KEY_ALL_ACCESS); // silently nothing
}

TEST_F(AccountRegStorage, ReadOnlyAccessCannotWrite)
{
    ASSERT_TRUE(m_storage.WriteDword(HKEY_CURRENT_USER, kPath, L"d", 1, KEY_ALL_ACCESS));
    // The key already exists, so the refusal comes from the KEY_READ rights and not from a missing
    // key.
    EXPECT_FALSE(m_storage.WriteDword(HKEY_CURRENT_USER, kPath, L"d", 2, KEY_READ));
}

TEST_F(AccountRegStorage, PrivateStorageCreatesItsKeyAndReadsLeniently)
{
    RegistryPrivateStorage store(L"Software\\Test\\Private");
    // The answer is false, yet asking creates the key. The next call opens without creating, so
    // its success proves that.
    EXPECT_FALSE(store.ValueExists(L"none"));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Test\\Private", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    int number = 5;
    // A missing value still returns true and turns the 5 into 0.
    EXPECT_TRUE(store.ReadDword(L"none", number));
    EXPECT_EQ(number, 0);
    // A negative number checks the trip through the unsigned DWORD and back.
    EXPECT_TRUE(store.WriteDword(L"n", -3));
    EXPECT_TRUE(store.ReadDword(L"n", number));
    EXPECT_EQ(number, -3);

    std::wstring text = L"keep";
    EXPECT_TRUE(store.WriteString(L"empty", L""));
    // The read succeeds but the stored text is empty, so the caller's `keep` must survive.
    EXPECT_TRUE(store.ReadString(L"empty", text));
    EXPECT_EQ(text, L"keep");
    EXPECT_TRUE(store.WriteString(L"s", L"value"));
    EXPECT_TRUE(store.ReadString(L"s", text));
    EXPECT_EQ(text, L"value");
    EXPECT_TRUE(store.ValueExists(L"s"));

    uint64_t q = 0;
    EXPECT_TRUE(store.WriteQword(L"q", 42));
    EXPECT_TRUE(store.ReadQword(L"q", q));
    EXPECT_EQ(q, 42u);
}
