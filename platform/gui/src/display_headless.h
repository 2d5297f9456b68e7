// The headless back end: top-level windows exist only as their backing stores.
#pragma once

#include "display.h"

namespace gui {

class HeadlessDisplay : public Display {
public:
    explicit HeadlessDisplay(SIZE screen) : m_screen(screen) {}
    std::unique_ptr<NativeWindow> CreateNative(Window&) override { return nullptr; }
    void Update(Window&) override {}
    void Present(Window&, const RECT&) override {}
    void SetCursorShape(int) override {}
    void MoveCursor(POINT) override {}
    SIZE ScreenSize() override { return m_screen; }
    void SetScreenSize(SIZE screen) { m_screen = screen; }

private:
    SIZE m_screen;
};

} // namespace gui
