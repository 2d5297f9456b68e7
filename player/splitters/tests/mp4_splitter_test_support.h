// For the MP4 splitter tests: whole movies crafted byte by byte (one chunk per sample, each
// track's samples in one 'mdat'), a splitter built over them, and a run of the splitter
// into recording sinks.
#pragma once

#include "atom_builder.h"
#include "splitter_test_support.h"
#include "splitters/mp4_splitter.h"
#include "testing/ffmpeg_types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mp4_splitter_test {

using mp4_test::Bytes;

struct CraftTrack {
    uint32_t id = 1;
    std::string handler = "vide"; // handler type
    std::string handlerName = "Handler";
    std::string language = "und";
    uint32_t timeScale = 25;
    Bytes entry;                 // the one sample entry atom of 'stsd'
    std::vector<Bytes> samples;  // each its own chunk
    uint32_t sampleDuration = 1; // media units, the same for every sample
    std::vector<uint32_t> sync;  // 'stss' entries; none when empty and !emptyStss
    bool emptyStss = false;
    uint64_t movieDuration = 0;  // tkhd duration in movie units (1000 per second)
    uint32_t width = 0, height = 0; // tkhd, whole pixels
    int32_t dx = 0, dy = 0;         // tkhd translation, whole pixels
    // With a declared count: one chunk at the first sample, every sample `constantSize`
    // bytes, and that many samples declared whatever the data holds.
    uint32_t declaredCount = 0, constantSize = 1;
    // The last sample's chunk placed this many bytes from the end of the file (negative:
    // before it).
    std::optional<int32_t> lastChunkFromEnd;
    // The track's 'edts' payload (an 'elst' atom); none when empty.
    Bytes edts;
};

// ftyp, mdat, moov (movie time scale 1000) with `udta` appended to the moov when given.
Bytes CraftMovie(const std::vector<CraftTrack>& tracks, const Bytes& udta = {});

// Sample entries.
Bytes VisualEntry(const std::string& type, uint16_t width, uint16_t height, const Bytes& children = {});
Bytes AudioEntry(const std::string& type, uint16_t channels, uint16_t bits, uint32_t rate,
                 const Bytes& children = {}, uint16_t version = 0, const Bytes& v1Fields = {});
// An 'esds' with one decoder configuration.
Bytes Esds(uint8_t objectType, uint8_t streamType, const Bytes& decoderInfo, uint32_t avgBitrate = 0);
// A 3GPP timed-text entry with default style font id 1 and a font table naming it.
Bytes Tx3gEntry(const std::string& font = "Serif", uint8_t backgroundAlpha = 0);
// A text sample: 16-bit length, the bytes, then `boxes`.
Bytes TextSample(const Bytes& text, const Bytes& boxes = {});

// A track of two 400-byte samples of 16-bit mono PCM at 8 kHz ('sowt').
CraftTrack PcmAudio(uint32_t id, uint64_t movieDuration = 1000);
// An avcC record with one 25-byte sequence and one 4-byte picture parameter set.
Bytes AvcRecord();

// A splitter holding its reference; released at the end.
struct Splitter {
    Splitter();
    ~Splitter();
    CMP4SplitterFilter* operator->() const { return filter; }
    HRESULT Build(const Bytes& file);
    CBaseSplitterOutputPin* Pin(int i);
    CMP4SplitterFilter* filter;
    com::ComPtr<splitter_test::MemoryReader> reader;
};

// The MP4 source filter loaded from a file, holding its reference.
struct Loaded {
    explicit Loaded(const std::string& path);
    ~Loaded();
    CMP4SourceFilter* filter;
    HRESULT result;
};

// A time of libavformat's in `base` units as 100 ns, as the splitter converts media times.
REFERENCE_TIME ToRefTime(int64_t ticks, AVRational base);

// Connects the listed pins to sinks, runs the filter from `start` to the end and returns
// what each sink received.
std::vector<std::vector<splitter_test::Received>> RunToEnd(CBaseSplitterFilter& filter,
                                                          const std::vector<CBaseSplitterOutputPin*>& pins,
                                                          REFERENCE_TIME start = 0);

std::string AsText(const std::vector<BYTE>& data);

} // namespace mp4_splitter_test
