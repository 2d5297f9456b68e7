// The main window's list at its own size, headless: one full paint of the card list with 200
// queued items (thumbnails from the probe) at the top and scrolled (target 16 ms a paint),
// and probing 200 generated MP4, MKV and AVI files into the queue through AddFileAsTask
// (target 5 s for the 200), the queue limit raised to its capacity for the run.
// Figures only, never a test: each line carries its target and the ratio.
#include "main_dialog/main_dialog.h"

#include "app_object/program_resources.h"
#include "app_object/quixa_app.h"
#include "service/convert_service.h"
#include "settings/settings_paths.h"

#include "testing/gui_test_support.h"
#include "testing/media_fixture.h"

#include "win/text.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 200;

CString Wide(const fs::path& path)
{
    return CString(win::FromUtf8(path.string()).c_str());
}

// The program's objects for the run: its own folders and object names, the application
// object, a task table and service, the main dialog with the real card list.
struct Window {
    Window()
    {
        const fs::path root = fs::temp_directory_path() / ("main-window-bench-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "home");
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("ORV_OBJECT_NAMESPACE", ("bench-" + std::to_string(getpid())).c_str(), 1);
        guitest::UseHeadless();
        av_log_set_level(AV_LOG_ERROR); // the fixtures' encoders report every file otherwise
        // The shipped settings and profile library, as a first start reads them.
        app.m_profiles.Load();
        app.LoadSettings();
        BuildSkinPaths(app.m_paths, L"Silver", 96);
        app.LoadSkinLayout();
        app.m_productDataFolder = Wide(root / "data");
        app.m_documentsFolder = Wide(root / "documents");
        app.m_settings.confirmRemoveItems = 0;
        app.m_settings.unsupportedFormatWarning = 0;
        app.m_settings.addedMaxFiles = kItems; // the queue's capacity
        RegisterProgramResources();
        service = std::make_unique<CConvertService>(tasks, nullptr);
        dialog = std::make_unique<CQuixaKVDlg>(tasks, *service);
        dialog->Create(kMainDialogTemplateId, nullptr);
        dialog->ShowWindow(SW_SHOW);
        // 200 files of three containers, written once.
        const char* containers[] = {"mp4", "mkv", "avi"};
        for (int i = 0; i < kItems; ++i) {
            test_media::MediaRecipe recipe;
            recipe.duration = 1.0;
            recipe.seed = static_cast<uint32_t>(i);
            const std::string container = containers[i % 3];
            if (container == "avi")
                recipe.video.encoder = "mpeg4";
            const fs::path file = root / "sources" / ("clip" + std::to_string(i) + "." + container);
            fs::create_directories(file.parent_path());
            test_media::WriteMedia(file.string(), recipe);
            files.push_back(Wide(file));
        }
    }
    ~Window()
    {
        if (dialog && dialog->m_hWnd)
            dialog->DestroyWindow();
        dialog.reset();
        service.reset();
    }

    void Queue()
    {
        dialog->SendMessage(WM_COMMAND, 32776); // Remove All, without the question
        for (const CString& file : files)
            dialog->AddFileAsTask(file);
        guitest::PumpPending();
    }
    HWND ListWindow() { return dialog->List().Window(); }

    CQuixaKVApp app;
    TaskTable tasks;
    std::unique_ptr<CConvertService> service;
    std::unique_ptr<CQuixaKVDlg> dialog;
    std::vector<CString> files;
};

Window& TheWindow()
{
    static Window window;
    return window;
}

void Ratio(benchmark::State& state, double seconds, double targetSeconds)
{
    state.counters["target_ms"] = targetSeconds * 1000;
    state.counters["ratio"] = seconds / targetSeconds;
}

void BM_ProbeIntoQueue(benchmark::State& state)
{
    Window& w = TheWindow();
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.Queue();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    state.counters["queued"] = w.tasks.TaskCount();
    Ratio(state, total / runs, 5.0);
}

void Paint(benchmark::State& state, bool scrolled)
{
    Window& w = TheWindow();
    if (w.tasks.TaskCount() < kItems)
        w.Queue();
    HWND list = w.ListWindow();
    // The queue was filled without a drop, so the guide may still stand in the list's place.
    if (HWND guide = ::GetDlgItem(w.dialog->m_hWnd, 147))
        ::ShowWindow(guide, SW_HIDE);
    ::ShowWindow(list, SW_SHOW);
    ::SendMessageW(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, scrolled ? 86 * kItems / 2 : 0), 0);
    guitest::PumpPending();
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    Ratio(state, total / runs, 0.016);
}

void BM_PaintListTop(benchmark::State& state)
{
    Paint(state, false);
}

void BM_PaintListScrolled(benchmark::State& state)
{
    Paint(state, true);
}

} // namespace

BENCHMARK(BM_ProbeIntoQueue)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PaintListTop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintListScrolled)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
