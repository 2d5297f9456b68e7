// Sample tables, sample entries and tracks from crafted atoms.
#include "atom_builder.h"

#include <gtest/gtest.h>

#include <array>

using namespace mp4_test;

namespace
{

// Builds an stts body as a count followed by (sample count, delta) runs. {{3, 1000}, {2, 500}}
// describes five samples, the first three lasting 1000 units and the last two 500.
Bytes Stts(std::initializer_list<std::pair<uint32_t, uint32_t>> entries)
{
    // The count comes from the list itself, so tables made here agree with their contents. Tests
    // that need a false count build the body by hand with FullAtom.
    Bytes body = U32(uint32_t(entries.size()));
    for (auto [count, delta] : entries)
        body = Cat({body, U32(count), U32(delta)});
    return FullAtom("stts", 0, 0, body);
}

// Entries are {first chunk, samples per chunk, description index}, with chunks and descriptions
// numbered from 1. An entry holds until the first chunk of the next one, so the entries must be in
// rising chunk order.
Bytes Stsc(std::initializer_list<std::array<uint32_t, 3>> entries)
{
    Bytes body = U32(uint32_t(entries.size()));
    for (const auto& e : entries)
        body = Cat({body, U32(e[0]), U32(e[1]), U32(e[2])});
    return FullAtom("stsc", 0, 0, body);
}

Bytes Stco(std::initializer_list<uint32_t> offsets)
{
    Bytes body = U32(uint32_t(offsets.size()));
    for (uint32_t o : offsets)
        body = Cat({body, U32(o)});
    return FullAtom("stco", 0, 0, body);
}

// A nonzero constant gives the size of all count samples and needs no list. With a constant of 0
// the sizes follow one by one. The count is not checked against the list, so a caller must keep
// the two in step.
Bytes Stsz(uint32_t constant, uint32_t count, std::initializer_list<uint32_t> sizes = {})
{
    Bytes body = Cat({U32(constant), U32(count)});
    for (uint32_t s : sizes)
        body = Cat({body, U32(s)});
    return FullAtom("stsz", 0, 0, body);
}

// Offsets are passed as raw 32-bit values, so a negative one has to be given in two's complement,
// such as 0xFFFFFC18 for -1000.
Bytes Ctts(std::initializer_list<std::pair<uint32_t, uint32_t>> entries)
{
    Bytes body = U32(uint32_t(entries.size()));
    for (auto [count, offset] : entries)
        body = Cat({body, U32(count), U32(offset)});
    return FullAtom("ctts", 0, 0, body);
}

// The entries are already serialized atoms, so their number cannot be derived here. A caller
// passing more than one must also pass the matching count.
Bytes Stsd(const Bytes& entries, uint32_t count = 1)
{
    return FullAtom("stsd", 0, 0, Cat({U32(count), entries}));
}

// Writes the 28 fixed bytes of a sound entry, then extra, then children. The order matters: extra
// holds the fields that a version 1 entry has between the fixed part and its child atoms.
Bytes AudioEntry(const std::string& type, uint16_t version, uint16_t channels, uint16_t bits, uint32_t rate,
                 const Bytes& extra = {}, const Bytes& children = {})
{
    // The rate is 16.16 fixed point, so the shift leaves room for whole rates up to 65535. 44100
    // fits, but 96000 would lose its upper bits.
    return Atom(type, Cat({Zeros(6), U16(1), U16(version), U16(0), U32(0), U16(channels), U16(bits), U16(0), U16(0),
                           U32(rate << 16), extra, children}));
}

// The fixed part comes to 78 bytes only if name32 is exactly 32 bytes: one length byte and 31 for
// the text. A shorter or longer name would shift the fields after it and the children.
Bytes VisualEntry(const std::string& type, uint16_t w, uint16_t h, const Bytes& name32, const Bytes& children = {})
{
    return Atom(type, Cat({Zeros(6), U16(1), U16(0), U16(0), Zeros(12), U16(w), U16(h), U32(0x480000), U32(0x480000),
                           U32(0), U16(1), name32, U16(24), U16(0xFFFF), children}));
}

// Builds the descriptors from the inside out, because each one's length byte must count the
// finished bytes nested in it: tag 5 goes into tag 4, which goes into tag 3.
Bytes Esds(uint8_t oti, uint8_t stream_type, const Bytes& info)
{
    // Lengths are written as a single byte, whose top bit would mean that another length byte
    // follows. The outermost payload is info plus 20 bytes, so info must stay at 107 bytes or
    // fewer.
    Bytes dsi = Cat({U8(5), U8(uint8_t(info.size())), info});
    // The stream type sits above two low bits, the last of which is set: type 5 gives 5 << 2 | 1 =
    // 0x15.
    Bytes config_payload = Cat({U8(oti), U8(uint8_t(stream_type << 2 | 1)), U24(0), U32(1000), U32(500), dsi});
    Bytes config = Cat({U8(4), U8(uint8_t(config_payload.size())), config_payload});
    Bytes es_payload = Cat({U16(1), U8(0), config});
    return FullAtom("esds", 0, 0, Cat({U8(3), U8(uint8_t(es_payload.size())), es_payload}));
}

// Wraps the given stbl children in a one-track moov and parses it at once. The track has id 1,
// which is what track() looks up. Tests use the returned pointers without deleting them and keep
// the Movie in scope meanwhile.
struct Movie
{
    explicit Movie(const Bytes& stbl_children, const std::string& handler = "vide", uint32_t scale = 1000)
        : f(Atom("moov", Cat({Mvhd(600), Track(1, handler, stbl_children, scale, 1000)})))
    {
    }
    // Gives null when the parser produced no movie. table() uses the result unchecked, so it is
    // meant for movies whose track is known to exist.
    MP4_Track* track() const { return f.file.GetMovie() ? f.file.GetMovie()->GetTrack(1) : nullptr; }
    MP4_AtomSampleTable* table() const { return track()->GetSampleTable(); }
    ParsedFile f;
};

TEST(Mp4Tables, ChunkLookupTable)
{
    // Chunks 1 and 2 hold 10 samples each and chunks 3 and 4 hold 5, which accounts for the 30
    // samples: 1-10, 11-20, 21-25 and 26-30.
    Movie m(Cat({Stsc({{1, 10, 1}, {3, 5, 1}}), Stco({100, 200, 300, 400}), Stsz(1000, 30), Stts({{30, 1}})}));
    struct Case
    {
        // Samples and chunks count from 1 here, and skip is the number of samples before this one
        // in its chunk. Sample 27 is the second in chunk 4 (26-30), so skip is 1. The cases jump
        // back from 27 to 18 and from 20 to 1, so a lookup that can just move forward would fail.
        uint32_t sample, chunk, skip;
    } cases[] = {{21, 3, 0}, {27, 4, 1}, {18, 2, 7}, {20, 2, 9}, {1, 1, 0}};
    for (const Case& c : cases)
    {
        uint32_t chunk = 0, skip = 0, description = 0;
        ASSERT_EQ(m.table()->FindChunkOfSample(c.sample, chunk, skip, description), 0) << c.sample;
        EXPECT_EQ(chunk, c.chunk) << c.sample;
        EXPECT_EQ(skip, c.skip) << c.sample;
        EXPECT_EQ(description, 1u);
    }
    // Index 20 then 19: the cache restarts from the first entry for the earlier sample.
    MP4_SampleInfo a, b;
    ASSERT_EQ(m.track()->GetSample(20, a), 0);
    ASSERT_EQ(m.track()->GetSample(19, b), 0);
    // GetSample counts from 0, so index 20 is sample 21, the first of chunk 3, at that chunk's
    // offset. Index 19 is the tenth sample of chunk 2, with nine samples of 1000 bytes before it.
    EXPECT_EQ(a.GetOffset(), 300u);
    EXPECT_EQ(b.GetOffset(), 200u + 9 * 1000);
    // The stsc index 1 becomes 0 here, since sample infos number the descriptions from 0.
    EXPECT_EQ(b.GetDescriptionIndex(), 0u);
}

TEST(Mp4Tables, DecodingTimesTable)
{
    // The samples start at 0, 1000, 2000, 3000 and 3500, and the last one ends at 4000.
    Movie m(Cat({Stsc({{1, 5, 1}}), Stco({0}), Stsz(1, 5), Stts({{3, 1000}, {2, 500}})}));
    // Constant size 1 without an audio entry stays as it is.
    MP4_SampleInfo s;
    ASSERT_EQ(m.track()->GetSample(3, s), 0);
    EXPECT_EQ(s.GetDts(), 3000u);
    EXPECT_EQ(s.GetDuration(), 500u);
    EXPECT_EQ(s.GetCts(), 3000u); // no ctts
    uint32_t index = 0;
    // Sample 3 covers 3000 up to but not including 3500, so 3499 still belongs to it. 4000 is the
    // end of the track and lies in no sample, so that lookup fails.
    EXPECT_EQ(m.table()->FindSampleAtTime(3499, index), 0);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(m.table()->FindSampleAtTime(4000, index), MP4_RESULT_FAILED);
    EXPECT_EQ(m.track()->GetSample(5, s), MP4_RESULT_OUT_OF_RANGE);
}

TEST(Mp4Tables, NegativeDeltasAndSignedCompositionOffsets)
{
    // The first delta, 0xFFFFFFFF, is -1 when read as signed. It must count as a duration of 0, or
    // the second sample would start about 4 billion units late.
    Movie m(Cat({Stsc({{1, 2, 1}}), Stco({0}), Stsz(1, 2), Stts({{1, 0xFFFFFFFF}, {1, 2000}}),
                 Ctts({{1, 500}, {1, 0xFFFFFC18}})}));
    MP4_SampleInfo first, second;
    ASSERT_EQ(m.track()->GetSample(0, first), 0);
    ASSERT_EQ(m.track()->GetSample(1, second), 0);
    EXPECT_EQ(first.GetDuration(), 0u);
    EXPECT_EQ(first.GetCts(), 500u);
    EXPECT_EQ(second.GetDts(), 0u);
    // 1000 units before the decoding time (the unsigned value wraps).
    EXPECT_EQ(second.GetCts(), uint64_t(-1000));
}

TEST(Mp4Tables, DamagedCountsHoldWhatTheBytesHold)
{
    // An stco of 1,000,000 entries in 40 bytes holds 6.
    auto stco = ReadOne(FullAtom("stco", 0, 0, Cat({U32(1000000), Zeros(24)})));
    // The header, version and flags, and count take 16 of the 40 bytes. The other 24 hold six
    // 4-byte offsets here, and three 8-byte ones in the co64 below.
    EXPECT_EQ(dynamic_cast<MP4_StcoAtom*>(stco.get())->GetChunkCount(), 6u);
    auto co64 = ReadOne(FullAtom("co64", 0, 0, Cat({U32(0xFFFFFFFF), Zeros(24)})));
    EXPECT_EQ(dynamic_cast<MP4_Co64Atom*>(co64.get())->GetChunkCount(), 3u);
    // Counts of 4 billion in tiny tables, followed by bytes of another atom.
    Bytes neighbour = Atom("free", Zeros(64));
    struct Case
    {
        // The held values follow from whole entries: four words make two stts pairs, but just one
        // stsc entry of three words, with the fourth left over.
        const char* name;
        Bytes table;
        uint32_t held;
    } cases[] = {
        {"stsz", Cat({FullAtom("stsz", 0, 0, Cat({U32(0), U32(0xFFFFFFFF), U32(7), U32(8), U32(9)}))}), 3},
        {"stts", FullAtom("stts", 0, 0, Cat({U32(0xFFFFFFFF), U32(1), U32(2), U32(3), U32(4)})), 2},
        {"stsc", FullAtom("stsc", 0, 0, Cat({U32(0xFFFFFFFF), U32(1), U32(2), U32(1), U32(5)})), 1},
        {"stss", FullAtom("stss", 0, 0, Cat({U32(0xFFFFFFFF), U32(1), U32(5)})), 2},
    };
    for (const Case& c : cases)
    {
        ParsedFile f(Cat({c.table, neighbour}));
        MP4_Atom* atom = f.file.GetOtherAtoms().FirstItem()->GetData();
        uint32_t held = 0;
        // The stsz atom is measured by probing sizes 1 to 5, numbered from 1. The three stored
        // sizes are nonzero, so samples 4 and 5 stay out of the count whether the call fails or
        // gives 0.
        if (auto* stsz = dynamic_cast<MP4_StszAtom*>(atom))
        {
            uint32_t size = 0;
            for (uint32_t i = 1; i <= 5; ++i)
                if (stsz->GetSampleSize(i, size) == 0 && size)
                    ++held;
        }
        else if (auto* stts = dynamic_cast<MP4_SttsAtom*>(atom))
            held = stts->Entries().ItemCount();
        else if (auto* stsc = dynamic_cast<MP4_StscAtom*>(atom))
            held = stsc->Entries().ItemCount();
        else if (auto* stss = dynamic_cast<MP4_StssAtom*>(atom))
            held = stss->GetEntries().ItemCount();
        EXPECT_EQ(held, c.held) << c.name;
    }
}

TEST(Mp4Tables, SyncSamples)
{
    // 252 falls between two entries and 1000 lies past the last one, so a search has to handle
    // both a gap and the end of the list.
    auto stss = ReadOne(FullAtom("stss", 0, 0, Cat({U32(3), U32(1), U32(251), U32(501)})));
    auto* sync = dynamic_cast<MP4_StssAtom*>(stss.get());
    EXPECT_TRUE(sync->IsSyncSample(251));
    EXPECT_FALSE(sync->IsSyncSample(252));
    EXPECT_FALSE(sync->IsSyncSample(1000));
}

TEST(Mp4Tables, StsdBelowSixteenBytesHasNoEntries)
{
    // An atom header, version and flags, and the entry count need 16 bytes, so none of these sizes
    // has room for a full count.
    for (uint32_t size = 8; size < 16; ++size)
    {
        // The mp4a atom starts right after the declared end of the stsd. Reading past that end
        // would find it and wrongly make it an entry.
        Bytes stsd = Cat({U32(size), Text("stsd"), Zeros(size - 8), Atom("mp4a", Zeros(28))});
        ParsedFile f(stsd);
        auto* atom = dynamic_cast<MP4_StsdAtom*>(f.file.GetOtherAtoms().FirstItem()->GetData());
        ASSERT_NE(atom, nullptr) << size;
        EXPECT_EQ(atom->GetSampleDescriptionCount(), 0u) << size;
        EXPECT_EQ(atom->GetSampleDescription(0), nullptr) << size;
    }
}

TEST(Mp4Tables, DescriptionsAreMadeOnceAndOnlyForEntries)
{
    Movie m(Cat({Stsd(AudioEntry("mp4a", 0, 2, 16, 44100, {}, Esds(0x40, 5, {0x12, 0x10})))}), "soun", 44100);
    EXPECT_EQ(m.track()->GetType(), MP4_TRACK_TYPE_AUDIO);
    MP4_SampleDescription* first = m.track()->GetSampleDescription(0);
    ASSERT_NE(first, nullptr);
    // Equal pointers show that the second call hands back the stored description instead of making
    // a new one. Index 1 is past the single entry and gives null.
    EXPECT_EQ(m.track()->GetSampleDescription(0), first);
    EXPECT_EQ(m.track()->GetSampleDescription(1), nullptr);
    auto* audio = dynamic_cast<MP4_MpegAudioSampleDescription*>(first);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetSampleRate(), 44100u);
    EXPECT_EQ(audio->GetChannelCount(), 2);
    EXPECT_EQ(audio->GetObjectTypeId(), 0x40);
    ASSERT_NE(audio->GetDecoderInfo(), nullptr);
    EXPECT_EQ(audio->GetDecoderInfo()->GetDataSize(), 2u);
    // Without esds: no description.
    Movie bare(Cat({Stsd(AudioEntry("mp4a", 0, 2, 16, 44100))}), "soun");
    EXPECT_EQ(bare.track()->GetSampleDescription(0), nullptr);
}

TEST(Mp4Tables, RegroupsConstantSizeAudio)
{
    // The tables claim 44100 samples of 1 byte, and the sound entry decides how they are regrouped
    // into packets. count, size and duration are the values after regrouping.
    struct Case
    {
        const char* name;
        Bytes entry;
        uint32_t count, size, first_stts_count, first_stts_duration;
    } cases[] = {
        // Version 1, 1 sample per packet, 4 bytes per frame.
        {"v1", AudioEntry("twos", 1, 2, 16, 44100, Cat({U32(1), U32(2), U32(4), U32(2)})), 44100, 4, 44100, 1},
        // Version 2: 1024 frames and 4096 bytes per packet.
        {"v2", Atom("lpcm", Cat({Zeros(6), U16(1), U16(2), U16(0), U32(0), U16(3), U16(16), U16(0xFFFE), U16(0),
                                 U32(0x10000), U32(72), U64(0x40E5888000000000ull), U32(2), U32(0x7F000000),
                                 U32(16), U32(12), U32(4096), U32(1024)})),
         43, 4096, 43, 1024},
        // Version 0 twos: 1 sample per packet, 2 bytes per packet, 4 per frame.
        {"v0", AudioEntry("twos", 0, 2, 16, 8000), 44100, 4, 44100, 1},
    };
    for (const Case& c : cases)
    {
        // One chunk at offset 0 holds everything, so sample 1 begins exactly one regrouped packet
        // into the file. That is why its expected offset equals its size.
        Movie m(Cat({Stsd(c.entry), Stsc({{1, 44100, 1}}), Stco({0}), Stsz(1, 44100), Stts({{44100, 1}})}), "soun");
        ASSERT_NE(m.track(), nullptr);
        EXPECT_EQ(m.track()->GetSampleCount(), c.count) << c.name;
        MP4_SampleInfo s;
        ASSERT_EQ(m.track()->GetSample(1, s), 0) << c.name;
        EXPECT_EQ(s.GetSize(), c.size) << c.name;
        EXPECT_EQ(s.GetOffset(), c.size) << c.name;
        EXPECT_EQ(s.GetDuration(), c.first_stts_duration) << c.name;
        // The stts table itself must be rewritten along with the sizes. Otherwise the times would
        // still count the old 1-byte samples.
        EXPECT_EQ(m.table()->GetSttsAtom()->Entries()[0].sample_count, c.first_stts_count) << c.name;
    }
}

TEST(Mp4Entries, AudioFieldsTable)
{
    // ima4 version 0 with 2 channels: 64 samples, 34 bytes per packet, 68 per frame.
    auto ima4 = ReadOne(Stsd(AudioEntry("ima4", 0, 2, 16, 44100)));
    auto* entry = dynamic_cast<MP4_AudioSampleEntry*>(dynamic_cast<MP4_StsdAtom*>(ima4.get())->GetSampleEntry(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetQtV1SamplesPerPacket(), 64u);
    EXPECT_EQ(entry->GetQtV1BytesPerPacket(), 34u);
    EXPECT_EQ(entry->GetQtV1BytesPerFrame(), 68u);
    // This entry has no enda atom, and -1 reports that the byte order is unknown. The in32 entry
    // below carries one with the value 1.
    EXPECT_EQ(entry->GetEndianness(), -1);
    // Version 1 with sample size 16 and 4 bytes per packet reports 32.
    auto v1 = ReadOne(Stsd(AudioEntry("in32", 1, 1, 16, 48000, Cat({U32(1), U32(4), U32(4), U32(4)}),
                                      Atom("wave", Atom("enda", U16(1))))));
    entry = dynamic_cast<MP4_AudioSampleEntry*>(dynamic_cast<MP4_StsdAtom*>(v1.get())->GetSampleEntry(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetSampleSize(), 32);
    EXPECT_EQ(entry->GetEndianness(), 1);
    EXPECT_EQ(entry->GetSampleRate(), 48000u);
    // AC-3: fscod 1, acmod 7 and LFE give 44100 Hz and 6 channels.
    uint32_t bits = (1u << 22) | (7u << 11) | (1u << 10);
    auto ac3 = ReadOne(Stsd(AudioEntry("ac-3", 0, 2, 16, 48000, Cat({U32(11), Text("dac3"), U24(bits)}))));
    entry = dynamic_cast<MP4_AudioSampleEntry*>(dynamic_cast<MP4_StsdAtom*>(ac3.get())->GetSampleEntry(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetSampleRate(), 44100u);
    EXPECT_EQ(entry->GetChannelCount(), 6);
    EXPECT_EQ(entry->GetSampleSize(), 0);
    EXPECT_EQ(entry->GetChildren().ItemCount(), 0u);
}

TEST(Mp4Entries, CompressorNameTable)
{
    // Both names fill the 32-byte field. This one claims 200 characters where 31 fit, and such a
    // length gives an empty name, not a cut one.
    Bytes long_name = Cat({U8(200), Text("abcdefghijklmnopqrstuvwxyz01234")});
    Bytes five = Cat({U8(5), Text("Hello"), Zeros(26)});
    auto a = ReadOne(Stsd(VisualEntry("avc1", 320, 240, long_name)));
    auto b = ReadOne(Stsd(VisualEntry("mp4v", 320, 240, five, Esds(0x20, 4, {0, 0, 1, 0xB0}))));
    auto* entry_a = dynamic_cast<MP4_VisualSampleEntry*>(dynamic_cast<MP4_StsdAtom*>(a.get())->GetSampleEntry(0));
    auto* entry_b = dynamic_cast<MP4_VisualSampleEntry*>(dynamic_cast<MP4_StsdAtom*>(b.get())->GetSampleEntry(0));
    ASSERT_NE(entry_a, nullptr);
    ASSERT_NE(entry_b, nullptr);
    EXPECT_EQ(entry_a->GetCompressorName(), "");
    EXPECT_EQ(entry_b->GetCompressorName(), "Hello");
    EXPECT_EQ(entry_b->GetWidth(), 320);
    // MakeSampleDescription passes ownership to the caller, hence the unique_ptr. Descriptions
    // from GetSampleDescription are not deleted by the tests.
    std::unique_ptr<MP4_SampleDescription> video(entry_b->MakeSampleDescription());
    auto* d = dynamic_cast<MP4_MpegVideoSampleDescription*>(video.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetHeight(), 240);
    EXPECT_EQ(d->GetCompressorName(), "Hello");
    EXPECT_EQ(d->GetDecoderInfo()->GetDataSize(), 4u);
}

TEST(Mp4Entries, TruncatedFixedFieldsMakeNoDescription)
{
    // A visual entry of 40 bytes (78 needed) and an audio entry of 20 (28 needed).
    auto visual = ReadOne(Stsd(Atom("mp4v", Zeros(32))));
    auto audio = ReadOne(Stsd(Atom("mp4a", Zeros(12))));
    // The fixed tx3g fields take 38 bytes, as laid out in the next test, and 20 are given here.
    auto text = ReadOne(Stsd(Atom("tx3g", Zeros(20))));
    for (auto* atom : {visual.get(), audio.get(), text.get()})
    {
        auto* stsd = dynamic_cast<MP4_StsdAtom*>(atom);
        ASSERT_NE(stsd, nullptr);
        // A truncated entry still exists and can be looked up. Just its description is withheld,
        // so callers must be ready for null even at a valid index.
        ASSERT_NE(stsd->GetSampleEntry(0), nullptr);
        EXPECT_FALSE(stsd->GetSampleEntry(0)->FieldsComplete());
        EXPECT_EQ(stsd->GetSampleDescription(0), nullptr);
    }
}

TEST(Mp4Entries, TimedTextEntryAndFontTable)
{
    // After the 8 common bytes come the display flags, two signed justification bytes, the
    // background RGBA, the box as top, left, bottom and right, and the default style. 0xFF must
    // therefore read as -1, and the fourth box value, 40, is the right edge.
    Bytes fields = Cat({Zeros(6), U16(1), U32(0x800), U8(1), U8(0xFF), U8(1), U8(2), U8(3), U8(4), U16(10), U16(20),
                        U16(30), U16(40), U16(0), U16(0), U16(1), U8(5), U8(18), U8(255), U8(0), U8(0), U8(255)});
    Bytes ftab = Atom("ftab", Cat({U16(1), U16(1), U8(5), Text("Serif")}));
    auto stsd = ReadOne(Stsd(Atom("tx3g", Cat({fields, ftab}))));
    auto* entry = dynamic_cast<MP4_Tx3gSampleEntry*>(dynamic_cast<MP4_StsdAtom*>(stsd.get())->GetSampleEntry(0));
    ASSERT_NE(entry, nullptr);
    const MP4_Tx3gDescription& d = entry->GetDescription();
    EXPECT_EQ(d.display_flags, 0x800u);
    EXPECT_EQ(d.vertical_justification, -1);
    EXPECT_EQ(d.background_color.a, 4);
    EXPECT_EQ(d.default_text_box.right, 40);
    EXPECT_EQ(d.default_style.font_size, 18);
    EXPECT_EQ(d.default_style.text_color.r, 255);
    ASSERT_NE(entry->GetFontTable(), nullptr);
    std::string name;
    EXPECT_TRUE(entry->GetFontTable()->FontNameById(1, name));
    EXPECT_EQ(name, "Serif");
    // Timed text has no description class of its own here, so the entry must yield the unknown
    // kind rather than null.
    EXPECT_NE(dynamic_cast<MP4_UnknownSampleDescription*>(
                  dynamic_cast<MP4_StsdAtom*>(stsd.get())->GetSampleDescription(0)),
              nullptr);
}

TEST(Mp4Entries, ProtectedEntriesCarryTheScheme)
{
    // frma names the format before protection, schm the scheme, and schi holds the scheme's
    // details. The description of the original format is built from frma together with the esds of
    // the entry.
    Bytes sinf = Atom("sinf", Cat({Atom("frma", Text("mp4a")), FullAtom("schm", 0, 0, Cat({Text("iAEC"), U32(1)})),
                                   Atom("schi", Cat({FullAtom("iKMS", 0, 0, Cat({Text("k"), U8(0)})),
                                                     Atom("abcd", {})}))}));
    auto stsd = ReadOne(Stsd(AudioEntry("enca", 0, 2, 16, 44100, {}, Cat({Esds(0x40, 5, {1, 2}), sinf}))));
    auto* description = dynamic_cast<MP4_IsmaCrypSampleDescription*>(
        dynamic_cast<MP4_StsdAtom*>(stsd.get())->GetSampleDescription(0));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->GetKind(), MP4_SAMPLE_DESCRIPTION_TYPE_ISMACRYP);
    EXPECT_EQ(description->GetOriginalFormat(), MP4_Type("mp4a"));
    EXPECT_EQ(description->GetSchemeType(), MP4_Type("iAEC"));
    EXPECT_NE(dynamic_cast<MP4_MpegAudioSampleDescription*>(description->GetOriginalSampleDescription()), nullptr);
    EXPECT_EQ(description->GetSchemeInfo()->GetSchiAtom().GetChildren().ItemCount(), 1u); // only the clone
    // The same entry without sinf names neither an original format nor a scheme, so there is
    // nothing to build a description from.
    auto plain = ReadOne(Stsd(AudioEntry("enca", 0, 2, 16, 44100, {}, Esds(0x40, 5, {1, 2}))));
    EXPECT_EQ(dynamic_cast<MP4_StsdAtom*>(plain.get())->GetSampleDescription(0), nullptr);
}

TEST(Mp4Track, HandlerTypesTable)
{
    struct Case
    {
        const char* handler;
        MP4_TrackType type;
    } cases[] = {{"vide", MP4_TRACK_TYPE_VIDEO}, {"soun", MP4_TRACK_TYPE_AUDIO}, {"text", MP4_TRACK_TYPE_TEXT},
                 {"sbtl", MP4_TRACK_TYPE_TEXT},  {"tx3g", MP4_TRACK_TYPE_TEXT},   {"subp", MP4_TRACK_TYPE_SUBPICTURE},
                 {"hint", MP4_TRACK_TYPE_HINT},  {"meta", MP4_TRACK_TYPE_UNKNOWN}};
    for (const Case& c : cases)
    {
        // The sample table has no children, so the type must come from the handler alone.
        Movie m({}, c.handler);
        ASSERT_NE(m.track(), nullptr);
        EXPECT_EQ(m.track()->GetType(), c.type) << c.handler;
    }
}

TEST(Mp4Track, IdsDurationsNamesAndTimes)
{
    ParsedFile f(Atom("moov", Cat({Mvhd(600), Track(3, "vide", {}, 90000, 1000, 0x15C7, "\x0bVideo track"),
                                   Track(3, "soun", {}, 44100)})));
    MP4_Movie* movie = f.file.GetMovie();
    ASSERT_NE(movie, nullptr);
    MP4_Track* track = movie->GetTrack(3);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetType(), MP4_TRACK_TYPE_VIDEO); // the first of the same id
    // The track duration is in movie units: 1000 / 600 s is 1666.67 ms, cut to 1666. The media
    // scale of 90000 plays no part in it.
    EXPECT_EQ(track->GetDurationMs(), 1666u);
    // 0x15C7 packs three 5-bit letters counted from 0x60: 5, 14 and 7 give e, n and g.
    EXPECT_EQ(track->GetTrackLanguage(), "eng");
    EXPECT_EQ(track->GetTrackName(), "\x0bVideo track"); // the counted name keeps its length byte
    EXPECT_EQ(track->GetSampleCount(), 0u);
    MP4_SampleInfo s;
    // This track has a sample table without its child tables, which is a format error. The bare
    // track further down has no sample table at all and gives the general failure instead.
    EXPECT_EQ(track->GetSample(0, s), MP4_RESULT_BAD_FORMAT);
    EXPECT_EQ(movie->GetTrack(9), nullptr);
    // 10,000,001 × 100 ns at 90 kHz is media time 90000.
    Movie m(Cat({Stsc({{1, 20, 1}}), Stco({0}), Stsz(1, 20), Stts({{20, 9000}})}), "vide", 90000);
    // 99 is not a valid index here, so the check below also shows that the call wrote its result.
    uint32_t index = 99;
    ASSERT_EQ(m.track()->GetSampleIndexForRefTime(10000001, index), 0);
    EXPECT_EQ(index, 10u); // 90000 / 9000
    // A track without tables.
    ParsedFile bare(Atom("moov", Atom("trak", {})));
    // Without a tkhd there is no id to look up, so the track is taken from the list.
    MP4_Track* empty = bare.file.GetMovie()->GetTracks().FirstItem()->GetData();
    EXPECT_EQ(empty->GetType(), MP4_TRACK_TYPE_UNKNOWN);
    EXPECT_EQ(empty->GetMediaTimeScale(), 0u);
    EXPECT_EQ(empty->GetTrackName(), "");
    EXPECT_EQ(empty->GetTrackLanguage(), "");
    EXPECT_EQ(empty->GetSample(0, s), MP4_RESULT_FAILED);
    MP4_DataBuffer data;
    EXPECT_EQ(empty->ReadSample(0, s, data), MP4_RESULT_FAILED);
}

TEST(Mp4Track, SampleRunningPastTheFileFailsItsRead)
{
    Bytes moov = Atom("moov", Cat({Mvhd(600), Track(1, "vide", Cat({Stsc({{1, 1, 1}}), Stco({0}), Stsz(5000, 1),
                                                                        Stts({{1, 1}})}))}));
    ParsedFile f(moov);
    MP4_SampleInfo s;
    MP4_DataBuffer data;
    EXPECT_TRUE(MP4_FAILED(f.file.GetMovie()->GetTrack(1)->ReadSample(0, s, data)));
    // The file is just the moov, and the sample starts at offset 0 and claims 5000 bytes. The
    // failed read still leaves the bytes it got, the whole file, in the buffer, so callers must
    // check the result and not the size.
    EXPECT_EQ(data.GetDataSize(), moov.size());
}

} // namespace
