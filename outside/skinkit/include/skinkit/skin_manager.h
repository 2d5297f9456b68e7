// The skin manager: loads a skin (a ".cjstyles" description naming its colour schemes, and one
// INI colour scheme beside it), keeps the colour filter, and, with the apply-to-frames option,
// has every framed top-level window of the process drawn by the skinned application frame.
//
// Skin file (".cjstyles", INI syntax, UTF-8):
//   [Skin]     Name=<text>, Format=1
//   [Schemes]  <any key>=<scheme file name in the skin's folder>, one line per scheme
// Scheme file (INI): section [Colors] with every key of XTPSkinFrameColors as "r,g,b".
// Lines are blank, comments (';' or '#'), [sections] or key=value; anything else, a missing
// key or a bad colour makes the file garbled. Names compare without regard to case.
//
// Colour filter (text, region, disabled text):
// - text replaces the colour of the menu titles (normal and hot);
// - disabled text replaces the colour of disabled menu titles;
// - region colourises the frame's surfaces (caption, borders, menu band, title and button
//   faces): each takes the region colour's hue and saturation and keeps its own lightness, so
//   light and dark parts stay apart and the caption text stays readable. The close button's
//   warning faces, the caption text and the glyphs keep the scheme's colours.
//
// Which windows: not child windows, and only windows with a caption, a sizing border or a
// dialog frame (a thin-bordered or borderless popup such as a menu, a tooltip or a drop-down
// list keeps the default look). The frame works inside the default window procedure
// (gui/default_procedure.h), so a window's own WM_NC* handlers come first; windows of other
// threads pick a change up at their next frame paint.
#pragma once

#include "skinkit/skin_colors.h"

#include "gui/types.h"

#include <memory>

class CXTPSkinObjectApplicationFrame;

enum XTPSkinApplyOptions : DWORD
{
    xtpSkinApplyFrame = 0x0002, // draw the frames of top-level windows
};

class CXTPSkinManager
{
public:
    CXTPSkinManager();
    ~CXTPSkinManager();
    CXTPSkinManager(const CXTPSkinManager&) = delete;
    CXTPSkinManager& operator=(const CXTPSkinManager&) = delete;

    DWORD GetApplyOptions() const;
    void SetApplyOptions(DWORD options);

    // Loads `skinFile` with its scheme `iniSchemeName` (a file name listed by the skin, found in
    // the skin's folder; a name that leaves the folder is refused). FALSE, with the skin in use
    // before left as it was, when a file is missing or garbled or the scheme is not listed.
    BOOL LoadSkin(LPCTSTR skinFile, LPCTSTR iniSchemeName);
    // Back to the default look.
    void RemoveSkin();
    BOOL IsSkinLoaded() const;

    // The colour filter, in this order (see above); it stays across skin loads.
    void SetColorFilter(COLORREF text, COLORREF region, COLORREF disabledText);
    void RemoveColorFilter();

    // The colours frames are drawn with now (scheme through filter); FALSE without a skin.
    BOOL GetFrameColors(XTPSkinFrameColors* colors) const;
    // The frame object of a window while the skin draws it (null otherwise).
    std::shared_ptr<CXTPSkinObjectApplicationFrame> FindApplicationFrame(HWND hwnd) const;

    struct Impl;

private:
    // What DefWindowProcW asks first (gui/default_procedure.h).
    static bool FilterDefaultProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       LRESULT* result);
    void InstallFilter();
    void RefreshFrames(bool layout) const;

    std::unique_ptr<Impl> m_impl;
};

// The process-wide manager.
CXTPSkinManager* XTPSkinManager();
