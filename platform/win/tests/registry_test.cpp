// The registry store: Windows results, enumeration, trees, and safety across processes.
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "win/error.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exercises the registry calls against HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE and checks
// statuses, returned data and, in two tests, the files under the config folder. Tests get their
// keys from Create, which records each handle in m_open for TearDown to close, and write and read
// through the small Set and Read helpers. Two tests also start registry_writer on a key this
// process holds open, so both processes work on the same stored state.
class Registry : public testing_env::TempFolderTest {
protected:
    // Close results are ignored; some listed handles belong to keys that their test has already
    // deleted.
    void TearDown() override
    {
        for (HKEY key : m_open)
            RegCloseKey(key);
    }
    // Opens the key or creates it, including absent parents, as with Child\Grandchild below. A
    // failure is reported without stopping the test, and the handle is recorded and returned even
    // then. Callers must not close the result themselves, because TearDown will.
    HKEY Create(HKEY root, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
                  ERROR_SUCCESS)
            << path;
        m_open.push_back(key);
        return key;
    }
    // Returns the status instead of checking it, so that tests can also expect failures such as
    // ERROR_ACCESS_DENIED or ERROR_KEY_DELETED.
    static LONG SetDword(HKEY key, const wchar_t* name, DWORD value)
    {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    // The stored size counts two bytes per character plus the terminator: "12345" takes (5 + 1) *
    // 2 = 12 bytes.
    static LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text)
    {
        std::vector<BYTE> bytes = win::RegStringBytes(text);
        return RegSetValueExW(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    // True only if the value exists, is a REG_DWORD and has exactly 4 bytes. The type is checked
    // after the query, so *value may already have been overwritten when the result is false.
    static bool ReadDword(HKEY key, const wchar_t* name, DWORD* value)
    {
        DWORD type = 0, size = sizeof(*value);
        return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
               type == REG_DWORD && size == 4;
    }

    // Holds the handles from Create and those a test adds itself. A handle closed by hand must
    // stay out, or TearDown would close it a second time.
    std::vector<HKEY> m_open;
};

} // namespace

TEST_F(Registry, CreateOpenAndDispositions)
{
    DWORD disposition = 0;
    Create(HKEY_CURRENT_USER, L"Software\\Orv\\App", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Neither the different letter case nor the 32-bit view flag leads to another key, so the
    // disposition reports an existing one.
    Create(HKEY_CURRENT_USER, L"SOFTWARE\\orv\\APP", KEY_ALL_ACCESS | KEY_WOW64_32KEY, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\ORV\\app", 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // The two roots are separate trees: the key created under HKEY_CURRENT_USER does not show up
    // here.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Orv\\App", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A predefined root can be closed without having been opened, while an arbitrary handle value
    // is refused.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
    // Each root is expected in its own file, named after the root.
    EXPECT_TRUE(std::filesystem::exists(Folder().ConfigHome() / "orvkv" / "registry" / "HKEY_CURRENT_USER.reg"));
}

// Queries each value three ways: without a buffer for its size, with a buffer one byte short, and
// with a buffer larger than needed.
TEST_F(Registry, QueryGivesSizeFirstThenDataWithExactTypeAndSize)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Orv\\Values");
    // The zeros inside the data would expose code that treats binary values as terminated text.
    const BYTE blob[5] = {1, 0, 2, 0, 255};
    const uint64_t qword = 0x1122334455667788ULL;
    // Each string brings its own terminator and RegStringBytes adds the one that ends the list: (4
    // + 4 + 1) * 2 = 18 bytes.
    std::wstring multi = std::wstring(L"one") + L'\0' + L"two" + L'\0';
    std::vector<BYTE> multiBytes = win::RegStringBytes(multi);
    std::vector<BYTE> expandBytes = win::RegStringBytes(L"%HOME%\\x");
    ASSERT_EQ(SetString(key, L"Text", L"Grüße"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, L"Number", 42), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&qword), 8), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Multi", 0, REG_MULTI_SZ, multiBytes.data(), DWORD(multiBytes.size())), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Expand", 0, REG_EXPAND_SZ, expandBytes.data(), DWORD(expandBytes.size())), ERROR_SUCCESS);
    // A null data pointer is accepted together with a size of zero.
    ASSERT_EQ(RegSetValueExW(key, L"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    // A null name writes the key's default value; the table below reads it back under the empty
    // name, with (7 + 1) * 2 = 16 bytes.
    ASSERT_EQ(SetString(key, nullptr, L"default"), ERROR_SUCCESS);

    struct Case {
        const wchar_t* name;
        DWORD type;
        DWORD size;
    };
    // "number" and "BIG" differ in case from the names written, so lookups must ignore case.
    // Expand has 18 bytes, the size of the unexpanded text: (8 + 1) * 2.
    const Case cases[] = {{L"Text", REG_SZ, 12},       {L"number", REG_DWORD, 4},        {L"BIG", REG_QWORD, 8},
                          {L"Blob", REG_BINARY, 5},    {L"Multi", REG_MULTI_SZ, 18},     {L"Expand", REG_EXPAND_SZ, 18},
                          {L"Empty", REG_BINARY, 0},   {L"", REG_SZ, 16}};
    for (const Case& c : cases) {
        DWORD type = 0, size = 0;
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        // The four extra bytes are a guard behind the value. They also give the empty value a real
        // buffer to pass.
        std::vector<BYTE> data(size + 4, 0xEE);
        // For an empty value, size - 1 would wrap around to the largest DWORD instead of
        // describing a short buffer.
        if (size > 0) {
            DWORD shortSize = size - 1;
            EXPECT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, data.data(), &shortSize), ERROR_MORE_DATA) << c.name;
            // With ERROR_MORE_DATA the size comes back as the one needed, not the one offered.
            EXPECT_EQ(shortSize, size) << c.name;
        }
        // Offers more room than needed, so the call must lower the size: for a DWORD from 8 to 4.
        DWORD full = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, data.data(), &full), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(full, size);
        EXPECT_EQ(data[size], 0xEE) << "wrote past the value: " << c.name;
    }
    BYTE text[32];
    DWORD size = sizeof(text);
    ASSERT_EQ(RegQueryValueExW(key, L"Text", nullptr, nullptr, text, &size), ERROR_SUCCESS);
    EXPECT_EQ(win::RegStringFromBytes(text, size), L"Grüße");
    DWORD number = 0;
    EXPECT_TRUE(ReadDword(key, L"Number", &number));
    EXPECT_EQ(number, 42u);
    EXPECT_EQ(RegQueryValueExW(key, L"Nothing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, DeleteValuesKeysAndTrees)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Orv\\Del");
    ASSERT_EQ(SetDword(key, L"A", 1), ERROR_SUCCESS);
    // The value was written as "A"; deletion ignores case too, and the repeat finds nothing left.
    EXPECT_EQ(RegDeleteValueW(key, L"a"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, L"a"), ERROR_FILE_NOT_FOUND);
    Create(key, L"Child\\Grandchild");
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Orv\\Del"), ERROR_ACCESS_DENIED); // has subkeys
    // Removes only the last key of the path. Child stays, and gets a new subkey below.
    EXPECT_EQ(RegDeleteKeyW(key, L"Child\\Grandchild"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(key, L"Child\\Grandchild"), ERROR_FILE_NOT_FOUND);
    Create(key, L"Child\\Again");
    // With a path given, the named key goes together with its subkeys. The handle in key is still
    // open, and a write through it must fail instead of bringing the key back.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"software\\orv\\DEL"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, L"B", 2), ERROR_KEY_DELETED);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Orv\\Del", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);

    HKEY kept = Create(HKEY_CURRENT_USER, L"Software\\Orv\\Kept");
    ASSERT_EQ(SetDword(kept, L"V", 1), ERROR_SUCCESS);
    Create(kept, L"Sub");
    EXPECT_EQ(RegDeleteTreeW(kept, nullptr), ERROR_SUCCESS); // empties, keeps the key
    // Starting at 9 makes sure that the zeros checked below were written by the call.
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(kept, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
}

TEST_F(Registry, EnumerationAndInfo)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\Orv\\Enum");
    // Created out of order; the enumeration below must return them sorted by name.
    for (const wchar_t* name : {L"delta", L"Alpha", L"charlie", L"Bravo"})
        Create(key, name);
    for (const wchar_t* name : {L"Second", L"First", L"LongestName"})
        ASSERT_EQ(SetString(key, name, L"12345"), ERROR_SUCCESS);

    std::vector<std::wstring> keys;
    WCHAR name[64];
    for (DWORD i = 0;; ++i) {
        // The length goes in as the buffer's capacity in characters and comes out as the name's
        // length without terminator. It must be set again on each turn, or the 5 left by "Alpha"
        // would be the room offered for the next name.
        DWORD length = 64;
        LONG status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(length, std::wcslen(name));
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"Alpha", L"Bravo", L"charlie", L"delta"}));
    // "Alpha" needs six characters with its terminator, so three are too few.
    DWORD tiny = 3;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    std::vector<std::wstring> values;
    for (DWORD i = 0;; ++i) {
        DWORD length = 64, type = 0, size = 0;
        // A null data pointer with a size pointer asks for the data size alone.
        LONG status = RegEnumValueW(key, i, name, &length, nullptr, &type, nullptr, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size, 12u);
        values.push_back(name);
    }
    EXPECT_EQ(values, (std::vector<std::wstring>{L"Second", L"First", L"LongestName"})); // order of creation

    DWORD subKeys, maxSubKey, count, maxName, maxData;
    FILETIME written;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &count, &maxName, &maxData,
                               nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    // Name lengths leave out the terminator, 7 for "charlie" and 11 for "LongestName", while the
    // data size of 12 includes it.
    EXPECT_EQ(maxSubKey, 7u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(maxName, 11u);
    EXPECT_EQ(maxData, 12u);
    // FILETIME counts 100 ns steps from 1601, so the high half is nonzero for a present-day time.
    EXPECT_NE(written.dwHighDateTime, 0u);
}

TEST_F(Registry, CopyTreeAndGetValue)
{
    HKEY from = Create(HKEY_CURRENT_USER, L"Software\\Orv\\From");
    ASSERT_EQ(SetDword(from, L"Top", 7), ERROR_SUCCESS);
    HKEY deep = Create(from, L"Deep\\Deeper");
    ASSERT_EQ(SetString(deep, L"Name", L"value"), ERROR_SUCCESS);
    HKEY to = Create(HKEY_LOCAL_MACHINE, L"Software\\Orv\\To");
    // Copies what is inside the source key, not the key itself: Top lands directly in To, and
    // Deep\Deeper below it. Source and target lie under different roots.
    ASSERT_EQ(RegCopyTreeW(from, nullptr, to), ERROR_SUCCESS);

    DWORD number = 0, type = 0, size = sizeof(number);
    // A null subkey reads from the handle's own key.
    ASSERT_EQ(RegGetValueW(to, nullptr, L"Top", RRF_RT_REG_DWORD, &type, &number, &size), ERROR_SUCCESS);
    EXPECT_EQ(number, 7u);
    BYTE text[64];
    size = sizeof(text);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Orv\\To\\deep\\DEEPER", L"Name", RRF_RT_REG_SZ, &type, text, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(win::RegStringFromBytes(text, size), L"value");
    // The previous call reduced size to the length of the text, so the full capacity has to be
    // restored.
    size = sizeof(text);
    // Top is a DWORD; the flag admits only REG_SZ, so the type is refused although the value
    // exists.
    EXPECT_EQ(RegGetValueW(to, nullptr, L"Top", RRF_RT_REG_SZ, &type, text, &size), ERROR_UNSUPPORTED_TYPE);
}

TEST_F(Registry, ReadOnlyHandleRefusesWrites)
{
    // This handle has full access and stays open, which shows that the refusals below depend on
    // the rights of the handle used, not on the key.
    Create(HKEY_CURRENT_USER, L"Software\\Orv\\Ro");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Orv\\Ro", 0, KEY_READ, &key), ERROR_SUCCESS);
    m_open.push_back(key);
    EXPECT_EQ(SetDword(key, L"X", 1), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    // Creating a subkey needs write access on the parent handle, whatever access is requested for
    // the new key.
    EXPECT_EQ(RegCreateKeyExW(key, L"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    const int kCount = 150;
    const wchar_t* kKey = L"Software\\Orv\\Concurrent";
    // The three writers use different prefixes, so a value can be lost only if one process
    // overwrites the stored state of another. Whichever comes first creates the key.
    testing_process::ChildProcess first("registry_writer", {"Software\\Orv\\Concurrent", "first", std::to_string(kCount)});
    testing_process::ChildProcess second("registry_writer", {"Software\\Orv\\Concurrent", "second", std::to_string(kCount)});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    // This process writes too, into the same key.
    HKEY key = Create(HKEY_CURRENT_USER, kKey);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(SetDword(key, (L"third" + std::to_wstring(i)).c_str(), static_cast<DWORD>(i)), ERROR_SUCCESS);
    // Both writers must have ended before the values are read back; exit code 0 means that all
    // their writes reported success.
    EXPECT_EQ(first.Wait(std::chrono::minutes(2)), std::optional<DWORD>(0));
    EXPECT_EQ(second.Wait(std::chrono::minutes(2)), std::optional<DWORD>(0));
    for (const wchar_t* prefix : {L"first", L"second", L"third"}) {
        for (int i = 0; i < kCount; ++i) {
            // No writer stores this number, so a match below has to come from the stored value.
            DWORD value = 0xFFFFFFFF;
            std::wstring name = prefix + std::to_wstring(i);
            ASSERT_TRUE(ReadDword(key, name.c_str(), &value)) << name;
            EXPECT_EQ(value, static_cast<DWORD>(i));
        }
    }
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // The exact total, 3 * 150 = 450, also rules out extra entries.
    EXPECT_EQ(values, 3u * kCount);
}

TEST_F(Registry, CrashBeforeRenameLeavesPreviousState)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Orv\\Crash");
    ASSERT_EQ(SetDword(key, L"kept0", 0), ERROR_SUCCESS);
    // The writer dies after flushing its temporary file and before renaming it.
    testing_process::ChildProcess writer("registry_writer", {"Software\\Orv\\Crash", "lost", "1"},
                                         {{"ORV_TEST_CRASH_BEFORE_RENAME", "1"}});
    ASSERT_TRUE(writer.Started());
    // registry_writer's own code returns only 0, 1 or 2, so 86 shows that it ended at the crash
    // point and not through a normal return.
    EXPECT_EQ(writer.Wait(std::chrono::minutes(2)), std::optional<DWORD>(86));
    // Differs from the stored 0, so the check needs a real read.
    DWORD value = 5;
    EXPECT_TRUE(ReadDword(key, L"kept0", &value));
    EXPECT_EQ(value, 0u);
    DWORD size = 0;
    // The writer's only value, prefix "lost" with index 0, must not be visible.
    EXPECT_EQ(RegQueryValueExW(key, L"lost0", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The next writer works normally and clears what the crash left behind.
    ASSERT_EQ(SetDword(key, L"after", 1), ERROR_SUCCESS);
    // Each matching file name adds 1, as the comparison yields a bool.
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder().ConfigHome() / "orvkv" / "registry"))
        leftovers += entry.path().filename().string().find(".orvtmp.") != std::string::npos;
    EXPECT_EQ(leftovers, 0);
}

TEST_F(Registry, RenameKeyMovesTheWholeTreeAndRefusesAnExistingName)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\Old");
    ASSERT_EQ(SetDword(key, L"A", 7), ERROR_SUCCESS);
    HKEY child = Create(key, L"Child");
    ASSERT_EQ(SetDword(child, L"B", 8), ERROR_SUCCESS);
    Create(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\Taken");

    // "taken" differs from the existing Taken only in case, which is enough to collide.
    EXPECT_EQ(RegRenameKey(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\Old", L"taken"), ERROR_ALREADY_EXISTS);
    // The new name must be a single key name; a path with a backslash is refused, so renaming
    // cannot move a key to another parent.
    EXPECT_EQ(RegRenameKey(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\Old", L"a\\b"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegRenameKey(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\Missing", L"New"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegRenameKey(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\Old", L"New"), ERROR_SUCCESS);

    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\Old", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // Create would make this key if the rename had left it behind, but a new key has no value B,
    // so the read below still detects that.
    HKEY moved = Create(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\New\\Child", KEY_READ);
    DWORD value = 0;
    EXPECT_TRUE(ReadDword(moved, L"B", &value));
    EXPECT_EQ(value, 8u);

    // The view flag of RegDeleteKeyExW changes nothing: a key with subkeys stays.
    EXPECT_EQ(RegDeleteKeyExW(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\New", KEY_WOW64_32KEY, 0), ERROR_ACCESS_DENIED);
    // Child has no subkeys, so it is deleted even though it still holds a value.
    EXPECT_EQ(RegDeleteKeyExW(HKEY_CURRENT_USER, L"Software\\Orv\\Ren\\New\\Child", KEY_WOW64_64KEY, 0),
              ERROR_SUCCESS);
}
