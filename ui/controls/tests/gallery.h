// One of each skinned control in a host window, laid out for a density, as a dialog of the
// program would show them; used for the screenshots and the X11 comparison.
#pragma once

#include "controls/controls.h"
#include "settings/skin_layout.h"

class Gallery {
public:
    // `scale` 1.0 at 96 DPI, 1.25 above; control sizes follow the layout's strips.
    Gallery(CWnd& host, CDC* sheet, CDC* background, SkinLayout& layout, double scale = 1.0)
        : m_host(host), m_sheet(sheet), m_background(background), m_layout(layout), m_scale(scale)
    {
    }
    void Build();
    int S(int v) const { return static_cast<int>(v * m_scale + 0.5); }

    CQKVButton button, disabledButton;
    CQXCheckBox check;
    CQXRadioButton radio;
    CQXKVStatic label;
    CQXEditCtrl edit;
    CBitSpinControl spin;
    CMyGroupBox group;
    CAddFileProgress progress;
    CVolumeProgress volume;
    CQXPerformanceView panel;

private:
    template <class Control>
    void Make(Control& control, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int w, int h, int id)
    {
        HWND hwnd = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, m_host.m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        control.SubclassWindow(hwnd);
    }

    CWnd& m_host;
    CDC* m_sheet;
    CDC* m_background;
    SkinLayout& m_layout;
    double m_scale;
};
