// libFuzzer target for one subtitle reader: the row ORV_FUZZ_READER of the reader table
// reads the input as a file; the USF row also parses it from memory.
#include "renderers/subtitles.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const SubtitleReaderRow& row = SubtitleReaderTable().at(ORV_FUZZ_READER);
    CSubtitleTextFile file;
    file.OpenMemory(bytes);
    CTextSubtitles document;
    row.reader(file, document, 128);
    if (row.reader == &ReadUsf) {
        CUSFSubtitles usf;
        if (usf.LoadMemory(bytes))
            usf.ConvertToTextSubtitles(document);
    }
    return 0;
}
