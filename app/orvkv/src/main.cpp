// The main program: one application object, which runs the main dialog.
#include "app_object/quixa_app.h"
#include "main_dialog/main_dialog.h"

namespace {

CQuixaKVApp theApp([]() -> std::unique_ptr<CDialog> { return std::make_unique<CQuixaKVDlg>(); });

} // namespace

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
