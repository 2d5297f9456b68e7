// The process-wide skin record.
#include "controls/skin_context.h"

namespace {

// Holds one skin record for the whole process and answers rectangle, colour and density queries
// from it. The record is built on first use, so queries made before SetSkinContext see its default
// values.
SkinContext& Record()
{
    static SkinContext record;
    return record;
}

} // namespace

const SkinContext& CurrentSkin() { return Record(); }

void SetSkinContext(SkinContext context) { Record() = std::move(context); }

SkinRect GetSkinRect(const char* control, const char* position)
{
    const SkinContext& skin = Record();
    return skin.getSkinRect ? skin.getSkinRect(control, position) : SkinRect{};
}

COLORREF SkinColour(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText)
{
    return ReadIniColor(section, key, defaultText, Record().colourFile.GetString());
}

bool HighDensity() { return Record().dpi > 96; }
