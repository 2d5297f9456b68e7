// Reading the shipped data files directly: the oracles must not share the program's readers.
#include "e2e/skin_data.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace road {

namespace {

// Reads the program's INI files, control positions and images, and composes from them what a
// control should look like on screen. ReadIni turns a file into sections of keys and values, and
// the Ini functions look values up and convert them, with a default where something is absent.
// Skin loads positions, colours, language and images when constructed, but each control's own file
// on first request. Face and ToolbarFace lay one cell of the controls image over a piece of
// background.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "10, 20,30" gives 10, 20 and 30. A part that isn't a number counts as 0, and an empty text gives
// no numbers, which the callers notice by the size.
std::vector<int> Numbers(const std::string& text)
{
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        out.push_back(std::atoi(Trim(part).c_str()));
    return out;
}

} // namespace

IniFile ReadIni(const std::filesystem::path& path)
{
    IniFile ini;
    std::ifstream in(path);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        // A UTF-8 byte order mark is three bytes starting with 0xEF. Left in place, it would hide
        // the '[' of a header on the first line.
        if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF)
            line = line.substr(3);
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            section = Trim(t.substr(1, t.size() - 2));
            continue;
        }
        // Only the first '=' separates, so "a=b=c" has the key "a" and the value "b=c".
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        // The first of several equal keys in a section wins; later ones are dropped.
        if (!ini[section].count(key))
            ini[section][key] = Trim(line.substr(equals + 1));
    }
    return ini;
}

// The fallback serves a missing section or key only; a key present without a value returns that
// empty value.
std::string IniValue(const IniFile& ini, const std::string& section, const std::string& key, const std::string& fallback)
{
    auto s = ini.find(section);
    if (s == ini.end())
        return fallback;
    auto k = s->second.find(key);
    return k == s->second.end() ? fallback : k->second;
}

// The four numbers are edges, not a position and size. Any other count gives a default Rect.
Rect IniRect(const IniFile& ini, const std::string& section, const std::string& key)
{
    const std::vector<int> n = Numbers(IniValue(ini, section, key));
    return n.size() == 4 ? Rect{n[0], n[1], n[2], n[3]} : Rect{};
}

// "255,128,0" becomes 0xFF8000 with a zero top byte, which does no harm in ChannelDistance. A
// missing key reads as black.
uint32_t IniColour(const IniFile& ini, const std::string& section, const std::string& key)
{
    const std::vector<int> n = Numbers(IniValue(ini, section, key, "0,0,0"));
    if (n.size() != 3)
        return 0;
    return (uint32_t(n[0] & 0xFF) << 16) | (uint32_t(n[1] & 0xFF) << 8) | uint32_t(n[2] & 0xFF);
}

Skin::Skin(const std::filesystem::path& programFolder) : m_folder(programFolder)
{
    // Controls.xml: the positions of picture 1, read line by line (the file is ours and
    // keeps one element a line).
    std::ifstream xml(programFolder / "Skin/CtrlCfg/100/Controls.xml");
    const std::regex picture(R"re(<Picture\s+Id="([^"]*)")re");
    const std::regex control(R"re(<Control\s+Name="([^"]*)")re");
    const std::regex position(
        R"re(<Position\s+Name="([^"]*)"\s+X="(-?\d+)"\s+Y="(-?\d+)"\s+Width="(\d+)"\s+Height="(\d+)")re");
    // Both values carry over from line to line, so a Position belongs to the Control and Picture
    // last seen above it.
    std::string pictureId, controlName;
    for (std::string line; std::getline(xml, line);) {
        std::smatch m;
        if (std::regex_search(line, m, picture))
            pictureId = m[1];
        else if (std::regex_search(line, m, control))
            controlName = m[1];
        else if (pictureId == "1" && std::regex_search(line, m, position)) {
            const int x = std::stoi(m[2]), y = std::stoi(m[3]);
            // The file gives a size, Rect holds edges: X 10 with Width 50 ends at 60.
            m_positions[controlName + "/" + std::string(m[1])] = {x, y, x + std::stoi(m[4]), y + std::stoi(m[5])};
        }
    }
    m_colours = ReadIni(programFolder / "Skin/Silver/skin.cfg");
    m_language = ReadIni(programFolder / "Languages/1English.ini");
    // The images are multiplied by alpha once here, because BlendOver in the Face methods expects
    // that form.
    m_background = Premultiplied(ReadPng((programFolder / "Skin/Silver/100/images/Background.png").string()));
    m_controls = Premultiplied(ReadPng((programFolder / "Skin/Silver/100/images/Controls.png").string()));
    m_childBackground = Premultiplied(ReadPng((programFolder / "Skin/Silver/100/images/ChildBackground.png").string()));
}

Rect Skin::Position(const std::string& controlName, const std::string& positionName) const
{
    auto it = m_positions.find(controlName + "/" + positionName);
    return it == m_positions.end() ? Rect{} : it->second;
}

// The result is cached, also when the file couldn't be read, so later changes on disk go
// unnoticed.
const IniFile& Skin::Control(const std::string& name) const
{
    auto it = m_controlFiles.find(name);
    if (it == m_controlFiles.end())
        it = m_controlFiles.emplace(name, ReadIni(m_folder / "Skin/CtrlCfg/100" / (name + ".cfg"))).first;
    return it->second;
}

// The caller needn't know the section: the first one holding the key is used.
Rect Skin::MainRect(const std::string& key) const
{
    for (const auto& [section, keys] : Control("QXKVDlg"))
        if (keys.count(key))
            return IniRect(Control("QXKVDlg"), section, key);
    return {};
}

Picture Skin::Face(const Rect& at, const Rect& element, int row) const
{
    Picture face = Crop(m_background, at);
    // Cells lie one below another, each as high as the target: top 100, height 20 and row 2 read
    // from 140 to 160. Only the element's left and top matter.
    const Rect source = Rect{element.left, element.top + row * at.Height(), element.left + at.Width(),
                             element.top + (row + 1) * at.Height()};
    BlendOver(face, Crop(m_controls, source), 0, 0);
    return face;
}

Picture Skin::ToolbarFace(const Rect& at, const Rect& element, int row, int rowGap) const
{
    Picture face = Crop(m_childBackground, at);
    // Here a gap separates the cells: top 100, height 20, gap 4 and row 2 start at 148.
    const int top = element.top + row * (at.Height() + rowGap);
    BlendOver(face, Crop(m_controls, Rect{element.left, top, element.left + at.Width(), top + at.Height()}), 0, 0);
    return face;
}

} // namespace road
