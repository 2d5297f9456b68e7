// The shipped data the road's oracles read on their own (never through the program's code):
// INI files (control rectangles, skin colours, language texts), the skin layout's positions
// and the skin pictures.
#pragma once

#include "e2e/picture.h"

#include <filesystem>
#include <map>
#include <string>

namespace road {

// Section -> key -> value; keys and sections trimmed of blanks, as the program reads them.
using IniFile = std::map<std::string, std::map<std::string, std::string>>;
IniFile ReadIni(const std::filesystem::path& path);
std::string IniValue(const IniFile& ini, const std::string& section, const std::string& key,
                     const std::string& fallback = "");
Rect IniRect(const IniFile& ini, const std::string& section, const std::string& key);
// "r,g,b" as 0xRRGGBB.
uint32_t IniColour(const IniFile& ini, const std::string& section, const std::string& key);

class Skin {
public:
    explicit Skin(const std::filesystem::path& programFolder);
    // A position of Controls.xml (picture 1) as a rectangle; empty when absent.
    Rect Position(const std::string& control, const std::string& position) const;
    Rect MainRect(const std::string& key) const; // QXKVDlg.cfg, any section
    const IniFile& Colours() const { return m_colours; }
    const IniFile& Language() const { return m_language; }
    const IniFile& Control(const std::string& name) const;
    std::string Text(const std::string& section, const std::string& key, const std::string& fallback) const
    {
        return IniValue(m_language, section, key, fallback);
    }
    const Picture& Background() const { return m_background; }     // premultiplied
    const Picture& Controls() const { return m_controls; }         // premultiplied
    // The main window's client picture of a piece: Background.png there with the skin
    // element blended over it.
    Picture Face(const Rect& at, const Rect& element, int row = 0) const;
    // A toolbar button's face as the toolbar skin gives it: its strip's rows `rowGap` pixels
    // apart, over ChildBackground.png at the button's place.
    Picture ToolbarFace(const Rect& at, const Rect& element, int row, int rowGap) const;

private:
    std::filesystem::path m_folder;
    std::map<std::string, Rect> m_positions;
    IniFile m_colours;
    IniFile m_language;
    mutable std::map<std::string, IniFile> m_controlFiles;
    Picture m_background;
    Picture m_controls;
    Picture m_childBackground;
};

} // namespace road
