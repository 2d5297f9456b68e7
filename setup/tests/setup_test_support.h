// Runs the real orvidinstaller as a second process against the test's own registry and
// reads the registry back.
#pragma once

#include "orvid/reg_storage.h"
#include "setup/registration.h"
#include "testing/process.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace setup_test {

using namespace std::chrono_literals;

inline const std::wstring kRegPath = L"Software\\ORV Systems\\ORVKV\\5.0";

// Every key and value of a root: "path" for a key, "path|name" -> type and bytes for a value.
using Snapshot = std::map<std::wstring, std::pair<DWORD, std::string>>;

// Adds the key at path and, by recursion, the whole tree below it to out. A key that can't be
// opened adds nothing, so a missing tree gives an empty snapshot.
inline void TakeSnapshot(HKEY root, const std::wstring& path, Snapshot& out)
{
    HKEY key = root;
    // An empty path stands for the root itself, which is already open.
    if (!path.empty() && RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // Type 0 and no bytes mark a key, so a key without values is recorded too.
    out[path] = {0, ""};
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        BYTE data[4096];
        // The call overwrites both lengths with the actual ones, so they are set again for each
        // value. A name must fit in 511 characters and the data in 4096 bytes, because any error
        // ends the loop.
        DWORD nameLength = 512, type = 0, size = sizeof data;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // Built with the size and not up to a null, so the bytes are compared exactly as stored,
        // string terminators included.
        out[path + L"|" + name] = {type, std::string(reinterpret_cast<char*>(data), size)};
    }
    // The names are collected first so that the key can be closed before the recursion; one key is
    // open at a time, however deep the tree.
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLength = 512;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.emplace_back(name);
    }
    RegCloseKey(key);
    // Directly below the root there is no parent path, so no leading backslash is added.
    for (const std::wstring& child : children)
        TakeSnapshot(root, path.empty() ? child : path + L"\\" + child, out);
}

inline Snapshot Take(HKEY root, const std::wstring& path = L"")
{
    Snapshot out;
    TakeSnapshot(root, path, out);
    return out;
}

class SetupTest : public testing_env::TempFolderTest {
protected:
    // The process id and a counter give each fixture object its own value, such as "setup1234_1"
    // and then "setup1234_2", so that tests running side by side or in turn don't share named
    // objects such as the agent's lock. It goes through the environment, which the started tool
    // inherits.
    SetupTest() : m_namespace("ORV_OBJECT_NAMESPACE", "setup" + std::to_string(getpid()) + "_" + std::to_string(++s_count))
    {
    }

    static std::filesystem::path Tool() { return testing_process::FindTestProgram("orvidinstaller"); }
    static std::filesystem::path Agent() { return testing_process::FindTestProgram("orvidherald2"); }
    static std::string AgentPath() { return Agent().string(); }

    std::optional<DWORD> Run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit = 30s)
    {
        // Not fatal, so the function goes on and can still return a value.
        EXPECT_FALSE(Tool().empty()) << "orvidinstaller not built";
        testing_process::ChildProcess child(Tool().string(), arguments);
        if (!child.Started())
            return std::nullopt;
        return child.Wait(limit);
    }

    // Everything the tool could have written.
    static Snapshot Everything()
    {
        Snapshot all = Take(HKEY_LOCAL_MACHINE);
        // The prefix keeps the roots apart: the same path can exist in both, and without it one
        // entry would overwrite the other.
        for (auto& [name, value] : Take(HKEY_CURRENT_USER))
            all[L"HKCU:" + name] = value;
        return all;
    }

    std::wstring ReadText(HKEY root, const std::wstring& path, const std::wstring& name)
    {
        std::wstring text;
        // On a failed read the test is marked as failed but continues with empty text.
        EXPECT_TRUE(m_storage.ReadString(root, path, name, text, KEY_READ)) << win::ToUtf8(path + L"|" + name);
        return text;
    }
    std::optional<uint32_t> ReadDword(HKEY root, const std::wstring& path, const std::wstring& name)
    {
        // Goes to the registry directly so that the stored type and size can be checked. A missing
        // key, a missing value, another type or a size other than 4 gives nullopt, which a test
        // can tell from a stored 0.
        uint32_t value = 0;
        DWORD type = 0, size = 4;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_DWORD || size != 4)
            return std::nullopt;
        return value;
    }
    static bool KeyExists(HKEY root, const std::wstring& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // A registered product as "/i" leaves it.
    void Install(const std::string& id = "P")
    {
        // "/conly" and "/upd_yes" are left out, so those flags are stored as 0, and several tests
        // rely on that. A failed ASSERT ends this helper but not the calling test.
        ASSERT_EQ(Run({"/i", "/app", "A", "/reg", win::ToUtf8(kRegPath), "/pid", id, "/lng", "EN", "/hr2",
                       AgentPath(), "/bld", "5120", "/notif"}),
                  std::optional<DWORD>(0));
    }

    static inline int s_count = 0;
    testing_env::ScopedEnv m_namespace;
    orvID::RegStorage m_storage;
};

} // namespace setup_test
