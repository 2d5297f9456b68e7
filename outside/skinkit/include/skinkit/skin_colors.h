// The colours the skinned frame draws with: a colour scheme of the loaded skin, as the colour
// filter leaves it. Every field is a key of the scheme file's [Colors] section ("r,g,b").
#pragma once

#include "gui/types.h"

struct XTPSkinFrameColors
{
    COLORREF captionActive = 0;       // CaptionActive
    COLORREF captionInactive = 0;     // CaptionInactive
    COLORREF captionText = 0;         // CaptionText
    COLORREF captionTextInactive = 0; // CaptionTextInactive
    COLORREF borderActive = 0;        // BorderActive
    COLORREF borderInactive = 0;      // BorderInactive
    COLORREF borderEdge = 0;          // BorderEdge: the outermost line
    COLORREF menuBand = 0;            // MenuBand
    COLORREF menuText = 0;            // MenuText: a title in its normal state
    COLORREF menuTextHot = 0;         // MenuTextHot: under the mouse
    COLORREF menuFaceHot = 0;         // MenuFaceHot
    COLORREF menuTextHighlight = 0;   // MenuTextHighlight: while its popup is open
    COLORREF menuFaceHighlight = 0;   // MenuFaceHighlight
    COLORREF menuTextDisabled = 0;    // MenuTextDisabled
    COLORREF buttonGlyph = 0;         // ButtonGlyph: minimise, maximise, restore, close, help
    COLORREF buttonGlyphDisabled = 0; // ButtonGlyphDisabled
    COLORREF buttonFaceHover = 0;     // ButtonFaceHover
    COLORREF buttonFacePressed = 0;   // ButtonFacePressed
    COLORREF closeFaceHover = 0;      // CloseFaceHover
    COLORREF closeFacePressed = 0;    // CloseFacePressed
};
