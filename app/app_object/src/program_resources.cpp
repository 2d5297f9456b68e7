// Resource ids of the program's own pictures.
#include "app_object/program_resources.h"

#include "gui/resources.h"

#include <mutex>

// Ties the program's picture ids to files in the Silver skin folder; call_once lets repeated
// calls, even from several threads, register them once.
void RegisterProgramResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gui::RegisterBitmapResource(449, L"Skin/Silver/Pictures/AboutBanner.png");
        gui::RegisterBitmapResource(452, L"Skin/Silver/Pictures/Splash.png");
        gui::RegisterIconResource(128, L"Skin/Silver/Pictures/Program.png");
    });
}
