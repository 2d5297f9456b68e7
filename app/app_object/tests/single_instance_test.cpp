// Two processes of a program named like the product: the second start finds the first through
// the instance channel, or runs in full when there is no first (or only a stranger).
#include "app_object/instance_channel.h"

#include "testing/process.h"
#include "testing/temp_folder.h"

#include "gui/winuser.h"
#include "win/program_folder.h"
#include "win/registry.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_process::ChildProcess;

namespace {

class SingleInstance : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        // A namespace of named objects of our own, handed down to the children.
        m_namespace = "instance-" + std::to_string(GetCurrentProcessId()) + "-" + TempPath().filename().string();
        setenv("ORV_OBJECT_NAMESPACE", m_namespace.c_str(), 1);
        m_marker = TempPath() / "markers";
        fs::create_directories(m_marker);
    }
    void TearDown() override
    {
        std::ofstream(m_marker / "quit") << "1\n";
        unsetenv("ORV_OBJECT_NAMESPACE");
    }

    std::unique_ptr<ChildProcess> Start(std::vector<std::string> extra = {}, const std::string& program = "orvkv")
    {
        std::vector<std::string> args{"--marker", m_marker.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The helpers lie beside this test; the program folder holds the real program of that name.
        const std::string path = (win::ProgramFile().parent_path() / program).string();
        auto child = std::make_unique<ChildProcess>(path, args,
                                                    ChildProcess::Environment{{"ORV_GUI_DISPLAY", "headless"}});
        EXPECT_TRUE(child->Started());
        return child;
    }
    bool Marked(const ChildProcess& child, const char* what) const
    {
        return fs::exists(m_marker / (std::to_string(child.Pid()) + what));
    }
    bool WaitMarked(const ChildProcess& child, const char* what, std::chrono::seconds limit = 60s) const
    {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (Marked(child, what))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    fs::path SettingsFile() const
    {
        return Folder().ConfigHome() / "ORV Systems/Lumora Video Converter 5/User Base/UserBase.cfg";
    }
    std::string Bytes(const fs::path& file) const
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::wstring ProfileValue(const wchar_t* keyPath, const wchar_t* name) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return L"";
        BYTE data[2048] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG result = RegQueryValueExW(key, name, nullptr, &type, data, &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS && type == REG_SZ ? win::RegStringFromBytes(data, size) : L"";
    }

    std::string m_namespace;
    fs::path m_marker;
};

TEST_F(SingleInstance, SecondStartBringsTheShownFirstForwardAndEnds)
{
    auto first = Start({"--minimize"});
    ASSERT_TRUE(WaitMarked(*first, ".full"));
    std::this_thread::sleep_for(500ms); // let its dialog come up and minimise
    ASSERT_TRUE(fs::exists(SettingsFile())); // the first loaded the settings
    const std::string before = Bytes(SettingsFile());

    auto second = Start();
    const auto code = second->Wait(120s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u);
    EXPECT_FALSE(Marked(*second, ".full"));
    EXPECT_TRUE(WaitMarked(*first, ".restored"));
    EXPECT_EQ(Bytes(SettingsFile()), before);

    std::ofstream(m_marker / "quit") << "1\n";
    EXPECT_TRUE(first->Wait(60s).has_value());
}

TEST_F(SingleInstance, SecondStartWaitsForAFirstThatIsStillOnItsSplash)
{
    auto first = Start({"--window-delay", "2000"});
    ASSERT_TRUE(WaitMarked(*first, ".full")); // its window comes 2 s from now
    const auto start = std::chrono::steady_clock::now();
    auto second = Start();
    const auto code = second->Wait(120s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u);
    EXPECT_FALSE(Marked(*second, ".full"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s); // a few passes, not a thousand
    EXPECT_TRUE(first->Running());
}

TEST_F(SingleInstance, SecondStartRunsInFullOnceTheFirstWasKilled)
{
    auto first = Start();
    ASSERT_TRUE(WaitMarked(*first, ".full"));
    first->Kill();
    std::ofstream(m_marker / "quit") << "1\n";
    const auto start = std::chrono::steady_clock::now();
    auto second = Start();
    EXPECT_TRUE(WaitMarked(*second, ".full"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s); // not the 1000-pass search
    EXPECT_TRUE(second->Wait(60s).has_value());
    // Saved at exit: the save writes a key the shipped default file does not have.
    EXPECT_NE(Bytes(SettingsFile()).find("Snapshot directory="), std::string::npos);
    EXPECT_EQ(ProfileValue(L"Software\\ORV Systems\\ORVKV\\5.0\\orvConvertor", L"Roaming Path"),
              Folder().ConfigHome().wstring());
}

TEST_F(SingleInstance, AClientThatRefusesEndsTheProgramQuietly)
{
    std::ofstream(m_marker / "quit") << "1\n";
    auto refused = Start({}, "orvkv_refused");
    const auto code = refused->Wait(60s);
    ASSERT_TRUE(code.has_value());
    EXPECT_FALSE(Marked(*refused, ".full")); // no main window
    EXPECT_FALSE(fs::exists(SettingsFile()));
    EXPECT_EQ(ProfileValue(L"Software\\ORV Systems\\ORVKV\\5.0\\orvConvertor", L"Roaming Path"), L"");
}

TEST_F(SingleInstance, AChannelOwnedByAnotherProgramDoesNotCount)
{
    // This test program (not the product) holds the semaphore and owns the channel.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, L"ORVKV5Instance!");
    ASSERT_NE(semaphore, nullptr);
    InstanceChannel channel;
    ASSERT_TRUE(channel.Open(nullptr, WM_APP));
    std::ofstream(m_marker / "quit") << "1\n";
    auto second = Start({"--passes", "2"});
    EXPECT_TRUE(WaitMarked(*second, ".full"));
    EXPECT_TRUE(second->Wait(60s).has_value());
    channel.Close();
    CloseHandle(semaphore);
}

} // namespace
