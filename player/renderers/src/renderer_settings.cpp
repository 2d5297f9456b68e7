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
