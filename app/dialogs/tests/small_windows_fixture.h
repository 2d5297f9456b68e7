// What the small-window tests share beyond the dialog fixture: the shipped skin sheet as the
// control pictures, a patterned background (so that an offset into it shows), clicks and keys
// injected as a user makes them, and a look at nested boxes.
#pragma once

#include "dialogs_fixture.h"

#include "controls/skin_picture.h"
#include "skin/ini_values.h"

#include "gui/display.h"

#include <memory>

namespace dialogstest {

// Colour of the patterned background at (x, y).
inline COLORREF PatternAt(int x, int y)
{
    return RGB((x * 7) % 256, (y * 5) % 256, 140);
}

class SmallWindowTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_sheet = LoadSkinPicture(m_app.m_paths.programFolder + L"\\Skin\\Silver\\100\\images\\Controls.png");
        ASSERT_NE(m_sheet, nullptr);
    }

    // Paints the fixture's background surface with PatternAt.
    void UsePatternedBackground()
    {
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                ::SetPixel(m_background.m_hDC, x, y, PatternAt(x, y));
    }

    CDC* Sheet() { return m_sheet->Dc(); }

    SkinRect ControlRect(LPCWSTR dialog, LPCWSTR key) const
    {
        return ReadIniRect(L"MAINFRAME", key, m_app.GetControlConfigPath(dialog));
    }

    // A control's rectangle in its parent's client coordinates.
    static RECT PlaceOf(HWND control)
    {
        RECT r{};
        ::GetWindowRect(control, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        ::MapWindowPoints(nullptr, ::GetParent(control), corners, 2);
        return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }

    static void Click(HWND control)
    {
        RECT r{};
        ::GetWindowRect(control, &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        gui::InjectMouseMove(centre);
        gui::InjectMouseButton(centre, gui::MouseButton::Left, true);
        gui::InjectMouseButton(centre, gui::MouseButton::Left, false);
    }

    static void Press(UINT key, wchar_t character = 0)
    {
        gui::InjectKey(key, true, character);
        gui::InjectKey(key, false, character);
    }

    static CString TextOf(HWND window)
    {
        wchar_t text[1024] = {};
        ::GetWindowTextW(window, text, 1024);
        return CString(text);
    }

    // The message box that is up above `owner` now, or null.
    static HWND ShownMessageBox(HWND owner)
    {
        HWND active = ::GetActiveWindow();
        if (!active || active == owner || !::IsWindowVisible(active) || !::GetDlgItem(active, 1190))
            return nullptr;
        return active;
    }

    std::unique_ptr<SkinPicture> m_sheet;
};

} // namespace dialogstest
