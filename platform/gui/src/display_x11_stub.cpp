// Placeholder until the X11 back end lands: asking for X11 fails, so the headless back end runs.
#include "display.h"

#include <string>

namespace gui {

std::unique_ptr<Display> CreateX11Display(const std::string&)
{
    return nullptr;
}

} // namespace gui
