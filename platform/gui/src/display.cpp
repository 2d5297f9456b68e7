// Choosing the back end and injecting input.
#include "display.h"

#include "display_headless.h"
#include "gui/display.h"
#include "input_state.h"

#include <cstdlib>
#include <cstring>

namespace gui {

// Holds the process's one display back end, created on first use, and feeds synthetic input into
// the routing functions that real X11 events also go through. TheDisplay and SelectDisplay work on
// the same static object under TreeLock(). An explicit selection has to come before windows exist.
// The Inject functions fill in a RawInput and pass it on without calling the back end themselves.
std::unique_ptr<Display> CreateX11Display(const std::string& name);
void RouteMouseInput(RawInput raw);
void RouteKeyInput(RawInput raw);
wchar_t CharacterForKey(UINT vk, wchar_t given);

namespace {

struct Chosen {
    std::unique_ptr<Display> display;
    DisplayKind kind = DisplayKind::Headless;
};

Chosen& TheChosen()
{
    static Chosen chosen;
    return chosen;
}

void ChooseDefault()
{
    Chosen& c = TheChosen();
    const char* wanted = std::getenv("ORV_GUI_DISPLAY");
    // The variable overrides DISPLAY: any value other than "x11" means headless, even where an X
    // server is available. A failed X11 connection also falls through to headless.
    bool x11 = wanted ? std::strcmp(wanted, "x11") == 0 : std::getenv("DISPLAY") != nullptr;
    if (x11) {
        c.display = CreateX11Display(std::string());
        if (c.display) {
            c.kind = DisplayKind::X11;
            return;
        }
    }
    c.display = std::make_unique<HeadlessDisplay>(SIZE{1920, 1080});
    c.kind = DisplayKind::Headless;
}

} // namespace

Display& TheDisplay()
{
    std::lock_guard guard(TreeLock());
    if (!TheChosen().display)
        ChooseDefault();
    return *TheChosen().display;
}

bool SelectDisplay(DisplayKind kind, const std::string& x11Name)
{
    // The old back end is destroyed after the lock is released: its thread may be waiting for it.
    std::unique_ptr<Display> old;
    std::lock_guard guard(TreeLock());
    Chosen& c = TheChosen();
    // Asking for headless again succeeds even with windows open. X11 gets no such shortcut,
    // because the name may mean another server.
    if (c.display && c.kind == kind && kind == DisplayKind::Headless)
        return true;
    if (!AllWindows().empty())
        return false;
    if (kind == DisplayKind::X11) {
        // The new connection is opened before the old back end is let go, so a failure leaves the
        // current one in use.
        auto display = CreateX11Display(x11Name);
        if (!display)
            return false;
        old = std::move(c.display);
        c.display = std::move(display);
    } else {
        old = std::move(c.display);
        c.display = std::make_unique<HeadlessDisplay>(SIZE{1920, 1080});
    }
    c.kind = kind;
    return true;
}

DisplayKind CurrentDisplayKind()
{
    // Forces the default choice, so the kind read next describes a real back end.
    TheDisplay();
    return TheChosen().kind;
}

void SetHeadlessScreenSize(int width, int height)
{
    std::lock_guard guard(TreeLock());
    // TheDisplay takes TreeLock() again here, so the lock must allow re-entry by its holder.
    TheDisplay();
    if (auto* headless = dynamic_cast<HeadlessDisplay*>(TheChosen().display.get()))
        headless->SetScreenSize(SIZE{width, height});
}

void InjectMouseMove(POINT screen, DWORD timeMs)
{
    RawInput raw;
    raw.kind = RawInput::Kind::MouseMove;
    raw.screen = screen;
    raw.time = timeMs;
    RouteMouseInput(raw);
}

void InjectMouseButton(POINT screen, MouseButton button, bool down, DWORD timeMs)
{
    // The pointer is moved first, so the button event follows a move to the same point.
    InjectMouseMove(screen, timeMs);
    RawInput raw;
    raw.kind = down ? RawInput::Kind::ButtonDown : RawInput::Kind::ButtonUp;
    raw.button = static_cast<int>(button);
    raw.screen = screen;
    raw.time = timeMs;
    RouteMouseInput(raw);
}

void InjectMouseWheel(POINT screen, int delta, DWORD timeMs)
{
    RawInput raw;
    raw.kind = RawInput::Kind::Wheel;
    raw.screen = screen;
    raw.wheelDelta = delta;
    raw.time = timeMs;
    RouteMouseInput(raw);
}

void InjectKey(UINT virtualKey, bool down, wchar_t character)
{
    RawInput raw;
    raw.kind = down ? RawInput::Kind::KeyDown : RawInput::Kind::KeyUp;
    raw.virtualKey = virtualKey;
    // Only a press carries a character; a release carries 0.
    raw.character = down ? CharacterForKey(virtualKey, character) : 0;
    raw.screen = ReadInput(&InputState::cursor);
    RouteKeyInput(raw);
}

} // namespace gui
