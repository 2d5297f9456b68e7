// The main program: one application object, which runs the main dialog.
#include "app_object/quixa_app.h"
#include "gui/display.h"
#include "main_dialog/main_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

CQuixaKVApp theApp([]() -> std::unique_ptr<CDialog> { return std::make_unique<CQuixaKVDlg>(); });

// The program is for a screen: without an X display it says so and ends, instead of running
// unseen on the memory back end. Tests that want that back end ask for it by name.
bool DisplayReady()
{
    const char* wanted = std::getenv("ORV_GUI_DISPLAY");
    if (wanted && std::strcmp(wanted, "headless") == 0)
        return true;
    if (gui::SelectDisplay(gui::DisplayKind::X11))
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        std::fprintf(stderr, "orvkv: no X display: DISPLAY is not set. Start the program in a graphical session "
                             "(an X server or XWayland).\n");
    else
        std::fprintf(stderr, "orvkv: cannot open the X display \"%s\". Start the program in a graphical session "
                             "(an X server or XWayland).\n", display);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!DisplayReady())
        return 1;
    return AfxWinMain(argc, argv);
}
