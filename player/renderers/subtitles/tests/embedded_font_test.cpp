// Fonts embedded in a script: decoded byte for byte, installed for this process only, and
// drawn by their family name exactly as the same outlines installed on the system draw.
#include "subtitle_test_support.h"

#include "gui/font_resources.h"
#include "gui/gdi.h"
#include "sfnt_names.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace subtitle_tests;

namespace {

// Tests embedded fonts from script text to drawn pixels. A system font is given a family name of
// its own, encoded into a script and read; text drawn under the new name must then match the same
// text drawn with the system font. TMPDIR points to a temporary folder so that the installed files
// can be counted and their permissions checked. The order of steps matters: the fallback is drawn
// before anything is installed, and the corrupt font is tried before the good one.
const char* const kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const wchar_t* const kRenamed = L"OrvEmbedded Sample";

// A file that cannot be opened gives an empty vector, which the test catches with its first
// assertion.
std::vector<uint8_t> ReadBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// SSA's embedded-file encoding: three bytes as four characters of 6 bits from '!'.
std::string Encode(const std::vector<uint8_t>& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // A last group of n bytes is filled up with zeros and written as n + 1 characters, so its
        // length tells the decoder how many bytes to keep. The single byte 0xFF gives the values
        // 63 and 48, written as characters 96 and 81.
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? bytes[i + k] : 0);
        for (size_t k = 0; k < n + 1; ++k)
            out.push_back(static_cast<char>(((v >> (18 - 6 * k)) & 0x3F) + 33));
    }
    return out;
}

std::string ScriptWithFont(const std::string& encoded)
{
    std::string script = "[Script Info]\nScriptType: v4.00+\n\n[Fonts]\nfontname: sample_0.ttf\n";
    // The data is broken into lines of 80 characters, so the reader has to join them before
    // decoding.
    for (size_t i = 0; i < encoded.size(); i += 80)
        script += encoded.substr(i, 80) + "\n";
    return script + "\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\n";
}

// Black text on white in a 32-bit memory bitmap, as BGRA bytes.
std::vector<uint8_t> Draw(const wchar_t* face)
{
    constexpr int kWidth = 240, kHeight = 64;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    // A negative height makes the first row the top one. At 32 bits per pixel the rows have no
    // padding, so the copy below can take width * height * 4 bytes.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, kWidth, kHeight};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    HFONT font = CreateFontW(-40, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, face);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, 4, 4, L"Hg@Wi1l", 7);
    // The pixels are copied out first, because the memory behind bits belongs to the bitmap and
    // goes with it.
    std::vector<uint8_t> pixels(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + kWidth * kHeight * 4);
    // The old objects go back into the device context before the deletions, since GDI objects
    // should not be deleted while selected.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(white);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// One byte per pixel is enough, as black text on white has about equal colour channels.
int Inked(const std::vector<uint8_t>& pixels)
{
    int n = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        n += pixels[i] < 128;
    return n;
}

std::vector<std::filesystem::path> FontFolders(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> folders;
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test.
    for (const auto& item : std::filesystem::directory_iterator(root))
        if (item.path().filename().string().rfind("orv-fonts-", 0) == 0)
            folders.push_back(item.path());
    return folders;
}

TEST(SsaReaderFonts, EmbeddedFontDecodesInstallsAndDraws)
{
    const std::vector<uint8_t> system = ReadBytes(kSystemFont);
    ASSERT_FALSE(system.empty()) << kSystemFont;
    const std::vector<uint8_t> renamed = sfnt::RenameFamily(system, kRenamed);
    ASSERT_EQ(sfnt::FamilyName(renamed), kRenamed);

    testing_env::TempFolder folder;
    const std::string root = folder.Path().string();
    // Has to be set before the first font is installed, so that the font folder is created inside
    // the test's own folder.
    setenv("TMPDIR", root.c_str(), 1);
    // A folder a dead process of ours left behind is swept with the first font.
    const pid_t child = fork();
    // _exit leaves without running exit handlers or flushing buffers that the child copied from
    // the test process. After waitpid the process is gone, and its id can name the stale folder.
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    const std::filesystem::path stale = folder.Path() / ("orv-fonts-" + std::to_string(child) + "-old");
    std::filesystem::create_directory(stale);
    std::ofstream(stale / "font0.ttf") << "x";

    const std::vector<uint8_t> fallback = Draw(kRenamed);
    const std::vector<uint8_t> original = Draw(L"DejaVu Sans Mono");
    // If the fallback drew the same pixels as the system font, the comparisons below could not
    // tell whether the embedded font was used.
    ASSERT_NE(fallback, original);

    // A corrupt font installs nothing.
    std::vector<uint8_t> corrupt(renamed.begin(), renamed.begin() + 64);
    corrupt[0] ^= 0xFF;
    ReadResult bad = ReadWith(ReadSsa, ScriptWithFont(Encode(corrupt)));
    // The bytes are still decoded into the document; it is the installation that fails. The stale
    // folder stays too, as sweeping waits for a font that installs.
    ASSERT_EQ(bad.document.embeddedFonts.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(stale));
    EXPECT_EQ(Draw(kRenamed), fallback);

    ReadResult r = ReadWith(ReadSsa, ScriptWithFont(Encode(renamed)));
    ASSERT_TRUE(r.result);
    ASSERT_EQ(r.document.embeddedFonts.size(), 1u);
    EXPECT_EQ(r.document.embeddedFonts[0], renamed);
    EXPECT_EQ(r.document.entries.size(), 1u); // the section head after the fonts is still read
    const std::vector<uint8_t> embedded = Draw(kRenamed);
    // Guards against the equality below passing on two blank pictures.
    EXPECT_GT(Inked(embedded), 100);
    EXPECT_EQ(embedded, original);
    EXPECT_NE(embedded, fallback);

    // The only files are in this process's own folder, readable by us alone.
    EXPECT_FALSE(std::filesystem::exists(stale));
    const std::vector<std::filesystem::path> folders = FontFolders(folder.Path());
    ASSERT_EQ(folders.size(), 1u);
    // The process id in the folder name is what lets a later process recognise folders whose owner
    // is dead.
    EXPECT_EQ(folders[0].filename().string().rfind("orv-fonts-" + std::to_string(getpid()) + "-", 0), 0u);
    struct stat info{};
    ASSERT_EQ(stat(folders[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // One file, from the good font: the corrupt one left nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders[0]), std::filesystem::directory_iterator()), 1);
    for (const auto& item : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_TRUE(item.is_directory()) << item.path();

    // subtitle_read lists the font by its family and dumps its bytes.
    const std::filesystem::path script = folder.Path() / "fonts.ass";
    std::ofstream(script, std::ios::binary) << ScriptWithFont(Encode(renamed));
    ToolRun run = RunTool("--reader ssa --dump-fonts " + root + " " + script.string());
    // The expected line has three fields separated by tabs: the word font, the family name and the
    // number of decoded bytes.
    EXPECT_EQ(Matching(run, "font"), std::vector<std::string>{"font\tOrvEmbedded Sample\t" + std::to_string(renamed.size())});
    EXPECT_EQ(ReadBytes((folder.Path() / "font0.ttf").c_str()), renamed);
    std::filesystem::remove(folder.Path() / "font0.ttf");
    std::filesystem::remove(script);

    // A handle of our own comes back out with its file.
    DWORD faces = 0;
    // The cast is needed because the function takes a non-const pointer.
    HANDLE handle = AddFontMemResourceEx(const_cast<uint8_t*>(system.data()), static_cast<DWORD>(system.size()),
                                         nullptr, &faces);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(faces, 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders[0]), std::filesystem::directory_iterator()), 2);
    EXPECT_TRUE(RemoveFontMemResourceEx(handle));
    // The first removal used the handle up, so a second one must report failure.
    EXPECT_FALSE(RemoveFontMemResourceEx(handle));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders[0]), std::filesystem::directory_iterator()), 1);
    // Removing one font must leave the other installed: the embedded family still draws the same
    // pixels.
    EXPECT_EQ(Draw(kRenamed), embedded);
    unsetenv("TMPDIR");
}

} // namespace
