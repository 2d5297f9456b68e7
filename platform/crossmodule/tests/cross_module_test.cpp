// Two modules of one process share the platform: a probe library loaded with LoadLibraryW
// and one linked at build time each create windows, timers, events and threads that the
// program uses as its own, while a static module that each of them carries keeps its
// own state.
#include "counter.h"
#include "probe_api.h"

#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace probetest;

namespace {

enum class Binding { Loaded, Linked };

class CrossModule : public ::testing::TestWithParam<Binding> {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        if (GetParam() == Binding::Loaded) {
            m_loaded = LoadPluginProbe();
            ASSERT_NE(m_loaded, nullptr) << "ProbePlugin.dll did not load with all its entry points";
            m_api = m_loaded->api;
        } else {
            m_api = LinkedProbe();
        }
    }

    std::unique_ptr<LoadedProbe> m_loaded;
    ProbeApi m_api;
};

std::string BindingName(const ::testing::TestParamInfo<Binding>& info)
{
    return info.param == Binding::Loaded ? "Loaded" : "Linked";
}

INSTANTIATE_TEST_SUITE_P(Bindings, CrossModule, ::testing::Values(Binding::Loaded, Binding::Linked), BindingName);

TEST_P(CrossModule, EachBindingReachesItsOwnCopy)
{
    EXPECT_EQ(m_api.Tag(), GetParam() == Binding::Loaded ? L"Plugin" : L"Linked");
}

TEST_P(CrossModule, LibraryWindowAnswersTheProgramsMessagesAndLoop)
{
    HWND parent = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    ASSERT_NE(parent, nullptr);
    HWND child = m_api.CreateWindow(parent, L"probe", 10, 10, 100, 50);
    ASSERT_NE(child, nullptr);

    // The library's window is one of the program's: same table, same tree.
    EXPECT_TRUE(IsWindow(child));
    EXPECT_TRUE(m_api.IsWindow(child));
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(m_api.IsWindow(parent), TRUE);
    EXPECT_EQ(SendMessageW(child, kProbeSent, 20, 0), 41);
    EXPECT_EQ(m_api.Send(child, kProbeSent, 5, 0), 11);

    // What the library posts and the timer it starts are dispatched by the program's loop,
    // as is what the program posts to the library's window.
    ASSERT_TRUE(PostMessageW(child, kProbePosted, 0, 0));
    ASSERT_TRUE(m_api.Arm(child, 3));
    ProbeCounts counts{};
    EXPECT_TRUE(guitest::PumpUntil([&] {
        m_api.GetCounts(&counts);
        return counts.posted == 2 && counts.timerTicks >= 3;
    }));
    EXPECT_EQ(counts.sent, 2);
    EXPECT_EQ(counts.posted, 2);
    EXPECT_EQ(counts.timerTicks, 3) << "the library's KillTimer stops the timer the program's loop runs";

    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(m_api.IsWindow(child));
    EXPECT_FALSE(m_api.IsWindow(parent));
}

TEST_P(CrossModule, ProgramsWindowAnswersTheLibrarysSend)
{
    int calls = 0;
    HWND window = guitest::MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                      [&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
                                          if (message != WM_APP + 9)
                                              return guitest::kDefault;
                                          ++calls;
                                          return static_cast<LRESULT>(wParam + 100);
                                      });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_api.Send(window, WM_APP + 9, 7, 0), 107);
    EXPECT_EQ(calls, 1);

    // GDI objects come from one table too.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(m_api.ObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    DeleteObject(brush);
    EXPECT_EQ(m_api.ObjectType(brush), 0u);
    DestroyWindow(window);
}

TEST_P(CrossModule, ProgramWaitsOnTheLibrarysEventAndThread)
{
    HANDLE event = m_api.CreateEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    DWORD seen = 0;
    HANDLE thread = m_api.StartThread(event, 42, &seen);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(WaitForSingleObject(thread, 20000), static_cast<DWORD>(WAIT_OBJECT_0));

    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_NE(seen, 0u);
    EXPECT_EQ(GetThreadId(thread), seen);
    EXPECT_NE(seen, GetCurrentThreadId());

    // The program closes what the library created: one handle table.
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_P(CrossModule, ThreadIdsAndLastErrorAgreeOnEveryThread)
{
    EXPECT_EQ(m_api.CurrentThreadId(), GetCurrentThreadId());

    EXPECT_FALSE(m_api.Fail(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_api.LastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Per thread, not per module: another thread's error leaves this one's alone.
    DWORD otherId = 0;
    DWORD otherSeenId = 0;
    DWORD otherError = 0;
    std::thread other([&] {
        otherId = GetCurrentThreadId();
        otherSeenId = m_api.CurrentThreadId();
        m_api.Fail(ERROR_INVALID_PARAMETER);
        otherError = GetLastError();
    });
    other.join();
    EXPECT_EQ(otherSeenId, otherId);
    EXPECT_NE(otherId, GetCurrentThreadId());
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The static module is linked into the program and into both libraries; each copy keeps its
// own table, and neither library's calls bind to another module's copy.
TEST(CrossModulePrivateState, EachModuleKeepsItsOwnCounter)
{
    std::unique_ptr<LoadedProbe> plugin = LoadPluginProbe();
    ASSERT_NE(plugin, nullptr);
    ProbeApi linked = LinkedProbe();

    const int program = counter::Value("probe");
    const int loaded = plugin->api.CounterAdd(0);
    const int built = linked.CounterAdd(0);

    EXPECT_EQ(counter::Add("probe", 1), program + 1);
    EXPECT_EQ(plugin->api.CounterAdd(10), loaded + 10);
    EXPECT_EQ(linked.CounterAdd(100), built + 100);

    EXPECT_EQ(counter::Value("probe"), program + 1);
    EXPECT_EQ(plugin->api.CounterAdd(0), loaded + 10);
    EXPECT_EQ(linked.CounterAdd(0), built + 100);
}

} // namespace
