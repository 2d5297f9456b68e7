// subtitle_read: what one reader makes of a file, as tab-separated UTF-8 lines.
//   subtitle_read --reader NAME [--charset N] [--dump-fonts DIR] FILE
// Exit 0 whatever the reader's result; 2 when FILE cannot be read, 1 for bad arguments.
#include "renderers/subtitles.h"

#include "gui/charset_info.h"
#include "sfnt_names.h"
#include "win/code_pages.h"
#include "win/text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

// The keys are the values --reader accepts. The map is built at the first call and shared after
// that.
const std::map<std::string, SubtitleReader>& Readers()
{
    static const std::map<std::string, SubtitleReader> readers = {
        {"srt", ReadSubRip}, {"srt-braced", ReadSubRipBraced}, {"subviewer", ReadSubViewer},
        {"microdvd", ReadMicroDvd}, {"sami", ReadSami}, {"vplayer", ReadVPlayer}, {"ssa", ReadSsa},
        {"xombie", ReadXombie}, {"usf", ReadUsf}, {"mpl2", ReadMpl2}, {"realtext", ReadRealText},
    };
    return readers;
}

// An entry's text as UTF-8: Unicode as it is, code-page bytes through the charset's code page.
std::string Utf8Of(const SubtitleEntry& entry, int charset)
{
    if (entry.unicode)
        return win::ToUtf8(entry.text);
    CHARSETINFO info{};
    // Stays in force when the charset is not one the system can translate.
    UINT codePage = 1252;
    // With TCI_SRCCHARSET the function takes the charset number itself in its pointer argument,
    // which explains the casts. Going through uint32_t keeps a negative number from being
    // sign-extended to 64 bits.
    if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(static_cast<uint32_t>(charset))), &info,
                             TCI_SRCCHARSET))
        codePage = info.ciACP;
    // Text that is not Unicode carries one code-page byte in each wide character. Narrowing brings
    // the bytes back so that they can be decoded properly.
    const std::string bytes = TruncateWideToNarrow(entry.text);
    // MultiByteToWideChar treats a length of zero as an error.
    if (bytes.empty())
        return {};
    // The first call measures and the second converts. The length is passed explicitly, so no
    // terminator is counted, and a failed measurement gives an empty text.
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return win::ToUtf8(wide);
}

// Returns the exit code for bad arguments, so main can return the call directly.
int Usage()
{
    std::fprintf(stderr, "usage: subtitle_read --reader NAME [--charset N] [--dump-fonts DIR] FILE\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string readerName, fontDir, path;
    int charset = 1;
    // Options and the file may come in any order. An option that lacks its value fails its own
    // test, and its leading dash keeps it from being taken as the path, so it ends in the usage
    // text. A second file name does too.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--reader") && i + 1 < argc)
            readerName = argv[++i];
        else if (!std::strcmp(argv[i], "--charset") && i + 1 < argc)
            charset = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--dump-fonts") && i + 1 < argc)
            fontDir = argv[++i];
        else if (path.empty() && argv[i][0] != '-')
            path = argv[i];
        else
            return Usage();
    }
    // The name is checked before the file is opened, so an unknown reader gives 1 even when the
    // file is unreadable.
    auto reader = Readers().find(readerName);
    if (reader == Readers().end() || path.empty())
        return Usage();
    CSubtitleTextFile file;
    if (!file.Open(win::FromUtf8(path))) {
        std::fprintf(stderr, "subtitle_read: cannot read %s\n", path.c_str());
        return 2;
    }
    CTextSubtitles document;
    // The document is printed even when the reader reports failure, which shows what it had stored
    // up to then.
    const bool result = reader->second(file, document, charset);
    std::printf("result\t%d\n", result ? 1 : 0);
    std::printf("doc\t%d\t%d\t%d\t%d\n", document.playResX, document.playResY, document.wrapStyle,
                document.scaledBorderAndShadow ? 1 : 0);
    // The colour is masked to 24 bits, so a high byte cannot widen the six-digit column.
    for (const auto& [name, s] : document.styles)
        std::printf("style\t%s\t%s\t%g\t%d\t%d\t%06X\t%u\t%d\n", win::ToUtf8(name).c_str(),
                    win::ToUtf8(s->fontName).c_str(), s->fontSize, s->weight, s->italic ? 1 : 0,
                    static_cast<unsigned>(s->colors[0] & 0xFFFFFF), static_cast<unsigned>(s->alphas[0]),
                    s->alignment);
    // The text is the last column, so a tab inside it cannot shift the others. It is decoded with
    // the same charset the reader was given.
    for (const SubtitleEntry& e : document.entries)
        std::printf("entry\t%d\t%d\t%s\t%s\n", e.start, e.end, win::ToUtf8(e.style).c_str(),
                    Utf8Of(e, charset).c_str());
    for (const SubtitleSegment& s : document.segments) {
        // Joins the entry indexes with commas: 0 and 2 print as "0,2".
        std::string list;
        for (int32_t index : s.entries)
            list += (list.empty() ? "" : ",") + std::to_string(index);
        std::printf("segment\t%d\t%d\t%s\n", s.start, s.end, list.c_str());
    }
    for (size_t i = 0; i < document.embeddedFonts.size(); ++i) {
        const std::vector<uint8_t>& bytes = document.embeddedFonts[i];
        // The name column is empty when the font has no readable family name, and the size is
        // still printed.
        std::printf("font\t%s\t%zu\n", win::ToUtf8(sfnt::FamilyName(bytes)).c_str(), bytes.size());
        if (!fontDir.empty()) {
            // The index in the name keeps fonts of the same family apart. The folder must already
            // exist, because opening a stream does not create one.
            std::ofstream out(fontDir + "/font" + std::to_string(i) + ".ttf", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // Out before the leak checker of a sanitizer build can end the process at exit.
    std::fflush(stdout);
    return 0;
}
