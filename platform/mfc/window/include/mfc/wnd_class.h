// Window classes registered by the framework: AfxRegisterClass and AfxRegisterWndClass.
// Keeps: AfxRegisterClass registers a class unless one of that name exists already (then
// TRUE without change); AfxRegisterWndClass gives one generated name per combination of
// style, cursor, brush and icon ("Afx:<style>:<cursor>:<brush>:<icon>"), with the default
// window procedure, so every CWnd created on it is subclassed by the framework as usual.
// Both run on any thread; the names live for the whole process.
#pragma once

#include "gui/winuser.h"

#pragma GCC visibility push(default)

BOOL AfxRegisterClass(WNDCLASSW* windowClass);
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);

#pragma GCC visibility pop
