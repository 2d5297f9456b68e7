// What the skinned controls read of the application: skin positions, the skin colour file,
// the screen density and the "Check GPU" setting. One process-wide record, filled by the
// application object after it loaded the skin layout (tests fill it directly), so that the
// controls never include the application object whose dialogs are built on them.
// GUI thread only.
#pragma once

#include "skin/ini_values.h"

#include "mfc/cstring.h"

#include <functional>

struct SkinContext {
    // Where `position` of `control` lies in the controls picture; zeros when unknown.
    std::function<SkinRect(const char* control, const char* position)> getSkinRect;
    // The skin colour file ("skin.cfg") that colours are read from.
    CString colourFile;
    // Logical DPI of the screen; fonts are one pixel higher above 96.
    int dpi = 96;
    // Stores the user's "Check GPU" setting.
    std::function<void(bool on)> storeCheckGpu;
};

const SkinContext& CurrentSkin();
void SetSkinContext(SkinContext context);

// The context's rectangle, or zeros without a lookup.
SkinRect GetSkinRect(const char* control, const char* position);
// A colour of the skin colour file: "r,g,b" under `section`/`key`, `defaultText` when missing.
COLORREF SkinColour(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText = L"0,0,0");
// True when the screen is above 96 DPI.
bool HighDensity();
