// A test program with the application object and a test main dialog, named like the product
// so that a second start trusts it. Leaves marker files in the folder given by --marker:
//   <pid>.full      InitInstance reached the main dialog (this process runs as the instance)
//   <pid>.restored  the minimised test dialog was restored (a later start brought it forward)
// and ends its dialog when "<marker>/quit" appears.
//   --passes N        passes of the instance search (default 1000)
//   --window-delay MS time between start-up and the main dialog (a long splash)
//   --minimize        the dialog minimises itself once shown
#include "app_object/quixa_app.h"

#include "gui/dialog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int kTestDialogId = 30001;
constexpr UINT_PTR kQuitTimer = 7;

std::filesystem::path g_marker;
int g_windowDelayMs = 0;
bool g_minimize = false;

void Mark(const char* what)
{
    if (!g_marker.empty())
        std::ofstream(g_marker / (std::to_string(GetCurrentProcessId()) + what)) << "1\n";
}

class TestMainDialog : public CDialog {
public:
    TestMainDialog() : CDialog(kTestDialogId) {}

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetTimer(kQuitTimer, 100, nullptr);
        return TRUE;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && wParam == kQuitTimer) {
            if (std::filesystem::exists(g_marker / "quit"))
                EndDialog(IDOK);
            if (g_minimize && !m_minimized) { // once shown
                ::ShowWindow(m_hWnd, SW_MINIMIZE);
                m_minimized = ::IsIconic(m_hWnd) != FALSE;
            } else if (m_minimized && !m_restored && !::IsIconic(m_hWnd)) {
                m_restored = true;
                Mark(".restored");
            }
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    bool m_minimized = false;
    bool m_restored = false;
};

CQuixaKVApp theApp([]() -> std::unique_ptr<CDialog> {
    Mark(".full");
    if (g_windowDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_windowDelayMs));
    return std::make_unique<TestMainDialog>();
});

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--marker" && i + 1 < argc)
            g_marker = argv[++i];
        else if (arg == "--passes" && i + 1 < argc)
            theApp.SetInstanceSearchPasses(std::atoi(argv[++i]));
        else if (arg == "--window-delay" && i + 1 < argc)
            g_windowDelayMs = std::atoi(argv[++i]);
        else if (arg == "--minimize")
            g_minimize = true;
    }
    gui::DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    dialog.cx = 200;
    dialog.cy = 100;
    dialog.title = L"Lumora Video Converter 5";
    gui::RegisterDialogResource(kTestDialogId, dialog);
    return AfxWinMain(argc, argv);
}
