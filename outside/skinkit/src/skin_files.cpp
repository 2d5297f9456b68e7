/*
 * Turns a skin description and the name of one of its schemes into a full set of frame colours, or
 * into nothing at all. LoadSkinFiles checks the requested name, reads the description, takes the
 * scheme's spelling from its Schemes section and confines the resolved path to the skin's folder
 * before ReadScheme opens it. ReadScheme walks kColorKeys and hands each value to ParseColorText,
 * so a single absent or malformed colour rejects the whole scheme.
 */
#include "skin_files.h"

#include "ini_text.h"

#include "gui/gdi.h"
#include "win/path.h"
#include "win/text.h"

#include <charconv>
#include <filesystem>

namespace skinkit
{

namespace
{

namespace fs = std::filesystem;

struct ColorKey
{
    const char* name;
    COLORREF XTPSkinFrameColors::*field;
};

// ReadScheme requires every key listed here, so a new row makes scheme files without that key fail
// to load.
constexpr ColorKey kColorKeys[] = {
    {"CaptionActive", &XTPSkinFrameColors::captionActive},
    {"CaptionInactive", &XTPSkinFrameColors::captionInactive},
    {"CaptionText", &XTPSkinFrameColors::captionText},
    {"CaptionTextInactive", &XTPSkinFrameColors::captionTextInactive},
    {"BorderActive", &XTPSkinFrameColors::borderActive},
    {"BorderInactive", &XTPSkinFrameColors::borderInactive},
    {"BorderEdge", &XTPSkinFrameColors::borderEdge},
    {"MenuBand", &XTPSkinFrameColors::menuBand},
    {"MenuText", &XTPSkinFrameColors::menuText},
    {"MenuTextHot", &XTPSkinFrameColors::menuTextHot},
    {"MenuFaceHot", &XTPSkinFrameColors::menuFaceHot},
    {"MenuTextHighlight", &XTPSkinFrameColors::menuTextHighlight},
    {"MenuFaceHighlight", &XTPSkinFrameColors::menuFaceHighlight},
    {"MenuTextDisabled", &XTPSkinFrameColors::menuTextDisabled},
    {"ButtonGlyph", &XTPSkinFrameColors::buttonGlyph},
    {"ButtonGlyphDisabled", &XTPSkinFrameColors::buttonGlyphDisabled},
    {"ButtonFaceHover", &XTPSkinFrameColors::buttonFaceHover},
    {"ButtonFacePressed", &XTPSkinFrameColors::buttonFacePressed},
    {"CloseFaceHover", &XTPSkinFrameColors::closeFaceHover},
    {"CloseFacePressed", &XTPSkinFrameColors::closeFacePressed},
};

// A bare file name: no folder part, nothing that climbs out of the skin's folder.
bool IsPlainFileName(std::wstring_view name)
{
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"/\\:") == std::wstring_view::npos;
}

// The scheme file as the skin lists it, or empty when it does not.
std::string ListedScheme(const IniText& skin, std::wstring_view wanted)
{
    const IniText::Entries* schemes = skin.Section("Schemes");
    if (!schemes)
        return {};
    std::string want = LowerAscii(win::ToUtf8(wanted));
    // The skin's own spelling is returned, not the caller's, because the file system may tell case
    // apart: a request for "blue.ini" finds a listed "Blue.ini". The first match wins.
    for (const auto& [key, file] : *schemes)
        if (LowerAscii(file) == want)
            return file;
    return {};
}

std::optional<XTPSkinFrameColors> ReadScheme(const fs::path& file)
{
    std::optional<IniText> ini = IniText::Read(file);
    if (!ini || !ini->Section("Colors"))
        return std::nullopt;
    XTPSkinFrameColors colors;
    for (const ColorKey& key : kColorKeys)
    {
        std::optional<std::string> text = ini->Value("Colors", key.name);
        std::optional<COLORREF> color = text ? ParseColorText(*text) : std::nullopt;
        if (!color)
            return std::nullopt;
        colors.*key.field = *color;
    }
    return colors;
}

} // namespace

// Consumes the text from the front: "255, 128 ,0" gives the parts 255, 128 and 0 and returns
// 0x0080FF, with red in the low byte. Anything left after the third part, such as a fourth number,
// fails.
std::optional<COLORREF> ParseColorText(std::string_view text)
{
    int parts[3];
    for (int i = 0; i < 3; ++i)
    {
        // from_chars does not skip blanks itself. Only spaces are dropped here, so a tab fails the
        // parse.
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parts[i]);
        // On empty text or a number too big for int, from_chars leaves parts[i] unset, so ec must
        // be tested before the range.
        if (ec != std::errc() || parts[i] < 0 || parts[i] > 255)
            return std::nullopt;
        text.remove_prefix(static_cast<size_t>(end - text.data()));
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (i < 2)
        {
            if (text.empty() || text.front() != ',')
                return std::nullopt;
            text.remove_prefix(1);
        }
    }
    if (!text.empty())
        return std::nullopt;
    return RGB(parts[0], parts[1], parts[2]);
}

std::optional<XTPSkinFrameColors> LoadSkinFiles(std::wstring_view skinFile,
                                                std::wstring_view schemeName)
{
    if (skinFile.empty() || !IsPlainFileName(schemeName))
        return std::nullopt;
    fs::path skinPath = win::ResolvePath(skinFile);
    std::optional<IniText> skin = IniText::Read(skinPath);
    if (!skin || skin->Value("Skin", "Format") != std::optional<std::string>("1"))
        return std::nullopt;
    std::string listed = ListedScheme(*skin, schemeName);
    if (listed.empty() || !IsPlainFileName(win::FromUtf8(listed)))
        return std::nullopt;
    std::error_code ec;
    // Links are resolved here because the result is compared below with the parent of an equally
    // resolved path.
    fs::path folder = fs::canonical(fs::absolute(skinPath, ec).parent_path(), ec);
    if (ec)
        return std::nullopt;
    fs::path scheme = win::ResolvePath(win::WidePath(folder / listed));
    // A link inside the folder may not lead out of it either.
    fs::path real = fs::weakly_canonical(scheme, ec);
    // The parent must be the folder itself, so a link into one of its subfolders is refused too.
    if (ec || real.parent_path() != folder)
        return std::nullopt;
    return ReadScheme(real);
}

} // namespace skinkit
