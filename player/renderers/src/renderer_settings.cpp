/*
 * Fills a subtitle style with its default look and compares two styles field by field. Equality is
 * split in two, so that a caller can ask about the font part alone, and the full comparison ends
 * by calling the font one.
 */
#include "renderers/renderer_settings.h"

void SubtitleStyle::SetDefaults()
{
    marginLeft = marginTop = marginRight = marginBottom = 20;
    alignment = 2;
    borderStyle = 0;
    outlineX = outlineY = 2.0;
    shadowX = shadowY = 3.0;
    colors[0] = 0xFFFFFF;
    colors[1] = 0x00FFFF;
    colors[2] = 0;
    colors[3] = 0;
    alphas[0] = alphas[1] = alphas[2] = 0;
    alphas[3] = 0x80;
    charset = 1;
    fontName = L"Arial";
    fontSize = 18.0;
    scaleX = scaleY = 100.0;
    spacing = 0.0;
    weight = 700;
    italic = underline = strikeOut = false;
    auxLevel = 0;
    auxValue = 0.0;
    angleZ = angleX = angleY = 0.0;
    extraX = extraY = 0.0;
    relativeTo = 2;
}

// A field added to the style must join this comparison or FontEquals, or a change to it goes
// unnoticed. Doubles are compared exactly, so 18.0 and 18.0001 differ.
bool SubtitleStyle::Equals(const SubtitleStyle& o) const
{
    for (int i = 0; i < 4; ++i)
        if (colors[i] != o.colors[i] || alphas[i] != o.alphas[i])
            return false;
    return marginLeft == o.marginLeft && marginTop == o.marginTop && marginRight == o.marginRight &&
           marginBottom == o.marginBottom && alignment == o.alignment && borderStyle == o.borderStyle &&
           outlineX == o.outlineX && outlineY == o.outlineY && shadowX == o.shadowX && shadowY == o.shadowY &&
           auxLevel == o.auxLevel && auxValue == o.auxValue && relativeTo == o.relativeTo && FontEquals(o);
}

// Covers the typeface, scaling, spacing, rotation and the extra X and Y values; styles that differ
// just in colours, margins, outline or shadow are equal here.
bool SubtitleStyle::FontEquals(const SubtitleStyle& o) const
{
    return charset == o.charset && fontName == o.fontName && fontSize == o.fontSize && scaleX == o.scaleX &&
           scaleY == o.scaleY && spacing == o.spacing && weight == o.weight && italic == o.italic &&
           underline == o.underline && strikeOut == o.strikeOut && angleZ == o.angleZ && angleX == o.angleX &&
           angleY == o.angleY && extraX == o.extraX && extraY == o.extraY;
}
