/*
 * Assembles MP4 atoms from the inside out as byte strings and runs the MP4 filters over the
 * result. CraftMovie lays the sample data straight after 'ftyp', so chunk offsets are known before
 * the 'moov' that lists them is built; the entry builders supply what goes into 'stsd'. A test
 * passes the finished bytes to Splitter::Build, which makes the output pins, and then hands some
 * of those pins to RunToEnd. Splitter and Loaded each own one filter reference for their lifetime.
 */
#include "mp4_splitter_test_support.h"

#include "win/text.h"

#include <gtest/gtest.h>

namespace mp4_splitter_test {

using namespace mp4_test;
using splitter_test::SinkFilter;

namespace {

// The length goes out as four groups of 7 bits, high group first, with the top bit set on all but
// the last. A 2-byte payload gives 80 80 80 02. The fixed four-byte form holds lengths below 2^28.
Bytes Descriptor(uint8_t tag, const Bytes& payload)
{
    const uint32_t s = static_cast<uint32_t>(payload.size());
    return Cat({U8(tag), U8(uint8_t(0x80 | ((s >> 21) & 0x7F))), U8(uint8_t(0x80 | ((s >> 14) & 0x7F))),
                U8(uint8_t(0x80 | ((s >> 7) & 0x7F))), U8(uint8_t(s & 0x7F)), payload});
}

// Identity matrix with a translation, in file order. Scale and offsets are 16.16 fixed point,
// while the last element is 2.30, which is why its 1.0 reads 0x40000000. The cast before the shift
// keeps negative offsets well defined: -1 becomes 0xFFFF0000.
Bytes Matrix(int32_t dx, int32_t dy)
{
    return Cat({U32(0x00010000), U32(0), U32(0), U32(0), U32(0x00010000), U32(0), U32(uint32_t(dx) << 16),
                U32(uint32_t(dy) << 16), U32(0x40000000)});
}

// Three letters of 5 bits each, counted from 'a' = 1. "und" is 21, 14, 4 and packs to 0x55C4. The
// code has to be lowercase, and one shorter than three letters is filled up with 'a'.
uint16_t PackLanguage(const std::string& code)
{
    uint16_t packed = 0;
    for (size_t i = 0; i < 3; ++i)
        packed = uint16_t((packed << 5) | ((i < code.size() ? code[i] : 'a') - 0x60));
    return packed;
}

} // namespace

Bytes CraftMovie(const std::vector<CraftTrack>& tracks, const Bytes& udta)
{
    const Bytes ftyp = Atom("ftyp", Cat({Text("isom"), U32(0), Text("isom")}));
    Bytes data;
    std::vector<std::vector<uint32_t>> offsets;
    for (const CraftTrack& t : tracks) {
        offsets.emplace_back();
        for (const Bytes& s : t.samples) {
            // The 8 is the header of the 'mdat' that will follow 'ftyp'. With a 20-byte 'ftyp',
            // three 4-byte samples land at 28, 32 and 36. Anything put between the two atoms later
            // would shift every offset.
            offsets.back().push_back(uint32_t(ftyp.size() + 8 + data.size()));
            data.insert(data.end(), s.begin(), s.end());
        }
    }
    Bytes traks;
    uint64_t longest = 0;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const CraftTrack& t = tracks[k];
        const uint32_t count = uint32_t(t.samples.size());
        longest = std::max(longest, t.movieDuration);
        Bytes sizes, chunks;
        for (uint32_t i = 0; i < count; ++i) {
            sizes = Cat({sizes, U32(uint32_t(t.samples[i].size()))});
            chunks = Cat({chunks, U32(offsets[k][i])});
        }
        // The last offset is cut off here and a marker of the same four bytes takes its place in
        // 'stco', so the later patch leaves the file's size unchanged. Without the count check, a
        // track with no samples would resize an empty table by -4.
        if (t.lastChunkFromEnd && count)
            chunks.resize(chunks.size() - 4); // placed once the file's size is known
        Bytes stbl = Cat({FullAtom("stsd", 0, 0, Cat({U32(1), t.entry})),
                          FullAtom("stts", 0, 0, Cat({U32(1), U32(count), U32(t.sampleDuration)})),
                          FullAtom("stsc", 0, 0, Cat({U32(1), U32(1), U32(1), U32(1)})),
                          FullAtom("stsz", 0, 0, Cat({U32(0), U32(count), sizes})),
                          FullAtom("stco", 0, 0, Cat({U32(count), chunks, t.lastChunkFromEnd && count ? U32(0xDEADBEEF) : Bytes{}}))});
        // Replaces the tables built above, placeholder included, so lastChunkFromEnd has no effect
        // together with a declared count. A nonzero size in 'stsz' means no per-sample list
        // follows, which lets a tiny file declare a huge number of samples.
        if (t.declaredCount)
            stbl = Cat({FullAtom("stsd", 0, 0, Cat({U32(1), t.entry})),
                        FullAtom("stts", 0, 0, Cat({U32(1), U32(t.declaredCount), U32(t.sampleDuration)})),
                        FullAtom("stsc", 0, 0, Cat({U32(1), U32(1), U32(t.declaredCount), U32(1)})),
                        FullAtom("stsz", 0, 0, Cat({U32(t.constantSize), U32(t.declaredCount)})),
                        FullAtom("stco", 0, 0, Cat({U32(1), U32(offsets[k].empty() ? 0 : offsets[k][0])}))});
        // The two cases differ for a reader: without an 'stss' every sample counts as a sync
        // sample, while an 'stss' with zero entries says that none is.
        if (!t.sync.empty() || t.emptyStss) {
            Bytes entries;
            for (uint32_t e : t.sync)
                entries = Cat({entries, U32(e)});
            stbl = Cat({stbl, FullAtom("stss", 0, 0, Cat({U32(uint32_t(t.sync.size())), entries}))});
        }
        // Flags 3 mark the track as enabled and used in the movie. Version 0 has 32-bit durations,
        // so movieDuration is cut to its low 32 bits; width and height are 16.16 fixed point.
        const Bytes tkhd = FullAtom("tkhd", 0, 3,
                                    Cat({U32(0), U32(0), U32(t.id), U32(0), U32(uint32_t(t.movieDuration)), Zeros(8),
                                         U16(0), U16(0), U16(0), U16(0), Matrix(t.dx, t.dy), U32(t.width << 16),
                                         U32(t.height << 16)}));
        // The media duration comes from the samples really held, even when declaredCount puts
        // another number in the sample tables.
        const Bytes mdhd = FullAtom("mdhd", 0, 0,
                                    Cat({U32(0), U32(0), U32(t.timeScale), U32(count * t.sampleDuration),
                                         U16(PackLanguage(t.language)), U16(0)}));
        const Bytes hdlr =
            FullAtom("hdlr", 0, 0, Cat({U32(0), Text(t.handler), Zeros(12), Text(t.handlerName), U8(0)}));
        const Bytes edts = t.edts.empty() ? Bytes{} : Atom("edts", t.edts);
        traks = Cat({traks, Atom("trak", Cat({tkhd, edts, Atom("mdia", Cat({mdhd, hdlr, Atom("minf", Atom("stbl", stbl))}))}))});
    }
    // The movie lasts as long as its longest track header says. The final field is the next free
    // track id, which fits tracks numbered from 1 upwards.
    const Bytes mvhd = FullAtom("mvhd", 0, 0,
                                Cat({U32(0), U32(0), U32(1000), U32(uint32_t(longest)), U32(0x00010000), U16(0x0100),
                                     Zeros(10), Matrix(0, 0), Zeros(24), U32(uint32_t(tracks.size() + 1))}));
    Bytes moov = Cat({mvhd, traks});
    if (!udta.empty())
        moov = Cat({moov, Atom("udta", udta)});
    Bytes file = Cat({ftyp, Atom("mdat", data), Atom("moov", moov)});
    // The placeholder chunk offset, now that the file's size is known.
    const uint8_t mark[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    // The whole file is searched, sample data included, so samples must not contain the marker
    // bytes. Every match takes the value of the first track that sets lastChunkFromEnd, hence one
    // such track per movie. In a 1000-byte file, -10 gives offset 990.
    for (size_t at = 0; at + 4 <= file.size(); ++at) {
        if (std::equal(mark, mark + 4, file.begin() + long(at))) {
            for (const CraftTrack& t : tracks)
                if (t.lastChunkFromEnd) {
                    const Bytes where = U32(uint32_t(int64_t(file.size()) + *t.lastChunkFromEnd));
                    std::copy(where.begin(), where.end(), file.begin() + long(at));
                    break;
                }
        }
    }
    return file;
}

CraftTrack PcmAudio(uint32_t id, uint64_t movieDuration)
{
    CraftTrack t;
    t.id = id;
    t.handler = "soun";
    t.timeScale = 8000;
    t.entry = AudioEntry("sowt", 1, 16, 8000);
    t.samples = {Zeros(400), Zeros(400)};
    // 400 bytes of 16-bit mono are 200 samples, or 25 ms at 8 kHz. Both chunks together last 50
    // ms, whatever movieDuration claims in the track header.
    t.sampleDuration = 200;
    t.movieDuration = movieDuration;
    return t;
}

Bytes AvcRecord()
{
    // The low bits of 0xFF announce 4-byte NAL lengths and those of 0xE1 one sequence parameter
    // set. The sets themselves are a repeated NAL header byte, so only the record's framing can be
    // parsed, not the picture size.
    return Cat({Bytes{1, 0x64, 0, 0x1F, 0xFF, 0xE1}, U16(25), Bytes(25, 0x67), U8(1), U16(4), Bytes(4, 0x68)});
}

Bytes VisualEntry(const std::string& type, uint16_t width, uint16_t height, const Bytes& children)
{
    // The fixed fields take 78 bytes, and child atoms such as 'avcC' must start right after them.
    // The two 0x00480000 values are 72 dpi in 16.16.
    return Atom(type, Cat({Zeros(6), U16(1), U16(0), U16(0), Zeros(12), U16(width), U16(height), U32(0x00480000),
                           U32(0x00480000), U32(0), U16(1), Zeros(32), U16(24), U16(0xFFFF), children}));
}

Bytes AudioEntry(const std::string& type, uint16_t channels, uint16_t bits, uint32_t rate, const Bytes& children,
                 uint16_t version, const Bytes& v1Fields)
{
    // `version` is only written down; the extra fields a version 1 entry needs must come in
    // through v1Fields, which sit between the fixed part and the child atoms. The rate is 16.16
    // fixed point, so it has to stay below 65536.
    return Atom(type, Cat({Zeros(6), U16(1), U16(version), U16(0), U32(0), U16(channels), U16(bits), U16(0), U16(0),
                           U32(rate << 16), v1Fields, children}));
}

Bytes Esds(uint8_t objectType, uint8_t streamType, const Bytes& decoderInfo, uint32_t avgBitrate)
{
    // Descriptors nest: decoder info (5) inside the decoder configuration (4) inside the stream
    // descriptor (3). The stream type sits above two low bits, the last one reserved as 1, so type
    // 5 is stored as 0x15. avgBitrate fills both the maximum and the average.
    Bytes config = Cat({U8(objectType), U8(uint8_t((streamType << 2) | 1)), U24(0), U32(avgBitrate), U32(avgBitrate)});
    if (!decoderInfo.empty())
        config = Cat({config, Descriptor(5, decoderInfo)});
    return FullAtom("esds", 0, 0,
                    Descriptor(3, Cat({U16(1), U8(0), Descriptor(4, config), Descriptor(6, U8(2))})));
}

Bytes Tx3gEntry(const std::string& font, uint8_t backgroundAlpha)
{
    // The font name's length is a single byte, so names must stay under 256 bytes.
    const Bytes ftab = Atom("ftab", Cat({U16(1), U16(1), U8(uint8_t(font.size())), Text(font)}));
    return Atom("tx3g", Cat({Zeros(6), U16(1), U32(0), U8(1), U8(0xFF), U8(1), U8(2), U8(3), U8(backgroundAlpha),
                             U16(0), U16(0), U16(60), U16(400), U16(0), U16(0), U16(1), U8(0), U8(18), U32(0xFFFFFFFF),
                             ftab}));
}

Bytes TextSample(const Bytes& text, const Bytes& boxes)
{
    // The length counts the text alone, which is how a reader finds where the boxes begin: "Hi"
    // gives 00 02 48 69.
    return Cat({U16(uint16_t(text.size())), text, boxes});
}

Splitter::Splitter()
{
    HRESULT hr = S_OK;
    filter = new CMP4SplitterFilter(nullptr, &hr);
    // DirectShow objects start with a reference count of zero, so this takes the one reference
    // that the destructor gives back.
    filter->NonDelegatingAddRef();
    EXPECT_EQ(hr, S_OK);
}

Splitter::~Splitter()
{
    filter->NonDelegatingRelease();
}

HRESULT Splitter::Build(const Bytes& file)
{
    // Held in the member so that it outlives this call. The destructor releases the filter in its
    // body, before the members go, so the reader is still there at that moment.
    reader = com::ComPtr<splitter_test::MemoryReader>(new splitter_test::MemoryReader(file));
    return filter->BuildOutputPins(reader.Get());
}

CBaseSplitterOutputPin* Splitter::Pin(int i)
{
    return static_cast<CBaseSplitterOutputPin*>(filter->GetPin(i));
}

std::vector<std::vector<splitter_test::Received>> RunToEnd(CBaseSplitterFilter& filter,
                                                          const std::vector<CBaseSplitterOutputPin*>& pins,
                                                          REFERENCE_TIME start)
{
    std::vector<std::unique_ptr<SinkFilter>> sinks;
    for (CBaseSplitterOutputPin* pin : pins) {
        sinks.push_back(std::make_unique<SinkFilter>());
        EXPECT_EQ(splitter_test::Connect(pin, *sinks.back()), S_OK);
    }
    if (start != 0) {
        // Seeks while the filter is stopped, so streaming begins at the new place. SetPositions
        // takes a pointer it may write through, hence the local copy; the stop position stays as
        // it was.
        LONGLONG at = start;
        filter.SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    }
    // Sinks go first, since a stopped input pin refuses samples. Pausing the filter is enough to
    // start delivery, without a Run.
    for (auto& sink : sinks)
        sink->Pause();
    EXPECT_EQ(filter.Pause(), S_OK);
    std::vector<std::vector<splitter_test::Received>> received;
    for (auto& sink : sinks) {
        EXPECT_TRUE(sink->WaitForEndOfStream());
        received.push_back(sink->Samples());
    }
    filter.Stop();
    // Disconnect drops only the caller's own side of a connection, so both ends are called.
    for (size_t i = 0; i < sinks.size(); ++i) {
        sinks[i]->Stop();
        sinks[i]->Input()->Disconnect();
        pins[i]->Disconnect();
    }
    return received;
}

Loaded::Loaded(const std::string& path)
{
    HRESULT hr = S_OK;
    filter = new CMP4SourceFilter(nullptr, &hr);
    filter->NonDelegatingAddRef();
    // The outcome is stored and not checked, so a test can also expect a load to fail.
    result = filter->Load(win::FromUtf8(path).c_str(), nullptr);
}

Loaded::~Loaded()
{
    filter->NonDelegatingRelease();
}

REFERENCE_TIME ToRefTime(int64_t ticks, AVRational base)
{
    // The order of the double operations affects rounding, and the cast truncates: 3003 ticks of
    // 1/90000 s give 333666, not 333667.
    return static_cast<REFERENCE_TIME>((10000000.0 / base.den) * static_cast<double>(ticks) * base.num);
}

std::string AsText(const std::vector<BYTE>& data)
{
    return std::string(data.begin(), data.end());
}

} // namespace mp4_splitter_test
