// Malformed input: truncations, sizes beyond the data, deep nesting, compressed headers
// that inflate too far, and a bounded mutation run over fixture files and crafted seeds.
#include "atom_builder.h"
#include "mp4_walk.h"

#include "testing/media_fixture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

using namespace mp4_test;

namespace
{

// Walks a copy in a block of exactly the file's size, so that any read past it is caught
// by the sanitizer build.
uint64_t WalkExact(const Bytes& bytes, size_t size)
{
    // A size of zero still gets a one-byte block, while Walk is told zero. The size must not
    // exceed the vector's.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    std::copy(bytes.begin(), bytes.begin() + size, exact.get());
    return mp4_walk::Walk(exact.get(), size);
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Built from the inside out, because each descriptor writes the length of its finished payload:
// tag 4 carries 17 bytes, tag 3 carries 25. The lengths take one byte, which holds for payloads
// below 128.
Bytes Esds()
{
    Bytes dsi = Cat({U8(5), U8(2), U8(0x12), U8(0x10)});
    Bytes config_payload = Cat({U8(0x40), U8(0x15), U24(0), U32(1000), U32(500), dsi});
    Bytes config = Cat({U8(4), U8(uint8_t(config_payload.size())), config_payload});
    Bytes es_payload = Cat({U16(1), U8(0), config, U8(6), U8(1), U8(2)});
    return FullAtom("esds", 0, 0, Cat({U8(3), U8(uint8_t(es_payload.size())), es_payload}));
}

// A small movie with a video, an audio and a timed-text track, metadata and chapters,
// its tables pointing into the media data after it.
Bytes CraftedMovie()
{
    // Position of the first media byte, after the mdat header, to which the chunk offsets refer.
    const uint32_t mdat_start = 2048;
    // Chunk 1 holds two samples and the later ones hold one, so the samples lie back to back: for
    // size 20 and first 2560 they start at 2560, 2580, 2600 and 2620. Four chunk offsets are
    // written whatever count says, so count has to be 4.
    auto tables = [&](uint32_t first, uint32_t count, uint32_t size, const Bytes& stsd, bool sync) {
        Bytes body = Cat({stsd, FullAtom("stts", 0, 0, Cat({U32(1), U32(count), U32(100)})),
                          FullAtom("stsc", 0, 0, Cat({U32(2), U32(1), U32(2), U32(1), U32(2), U32(1), U32(1)})),
                          FullAtom("stsz", 0, 0, Cat({U32(size), U32(count)})),
                          FullAtom("stco", 0, 0, Cat({U32(count), U32(first), U32(first + 2 * size), U32(first + 3 * size),
                                                      U32(first + 4 * size)})),
                          FullAtom("ctts", 0, 0, Cat({U32(1), U32(count), U32(200)}))});
        // Marks samples 1 and 3 as sync samples. A track without this table counts every sample as
        // one.
        if (sync)
            body = Cat({body, FullAtom("stss", 0, 0, Cat({U32(2), U32(1), U32(3)}))});
        return body;
    };
    Bytes avc1 = Atom("avc1", Cat({Zeros(6), U16(1), Zeros(16), U16(64), U16(48), U32(0x480000), U32(0x480000), U32(0),
                                   U16(1), U8(4), Text("test"), Zeros(27), U16(24), U16(0xFFFF),
                                   Atom("avcC", Cat({U8(1), U8(0x42), U8(0), U8(0x1E), U8(0xFF), U8(0xE1), U16(4),
                                                     U32(0x67420000), U8(1), U16(2), U16(0x68CE)})),
                                   Atom("pasp", Cat({U32(1), U32(1)}))}));
    // The sample rate is 16.16 fixed point; the unsigned literal keeps 44100 << 16 from
    // overflowing a signed int.
    Bytes mp4a = Atom("mp4a", Cat({Zeros(6), U16(1), U16(0), U16(0), U32(0), U16(2), U16(16), U16(0), U16(0),
                                   U32(44100u << 16), Esds()}));
    Bytes tx3g = Atom("tx3g", Cat({Zeros(6), U16(1), U32(0), U8(1), U8(0xFF), U32(0), U16(0), U16(0), U16(100),
                                   U16(200), U16(0), U16(0), U16(1), U8(1), U8(18), U32(0xFFFFFFFF),
                                   Atom("ftab", Cat({U16(1), U16(1), U8(5), Text("Serif")}))}));
    auto stsd = [](const Bytes& entry) { return FullAtom("stsd", 0, 0, Cat({U32(1), entry})); };
    Bytes meta = FullAtom("meta", 0, 0,
                          Cat({FullAtom("hdlr", 0, 0, Cat({U32(0), Text("mdir"), Zeros(12), U8(0)})),
                               Atom("ilst", Cat({Atom("\xA9" "nam", Atom("data", Cat({U32(1), U32(0), Text("Title")}))),
                                                 Atom("trkn", Atom("data", Cat({U32(0), U32(0), U32(3), U32(9)})))}))}));
    Bytes chpl = FullAtom("chpl", 0, 0, Cat({U32(0), U8(2), U64(0), U8(3), Text("One"), U64(5000000), U8(3), Text("Two")}));
    // The tracks start 256 bytes apart in the media data: 4 x 16 video bytes and 4 x 8 audio bytes
    // stay inside their parts, and the text samples begin at 512, where the loop below writes
    // them.
    Bytes moov = Atom("moov", Cat({Mvhd(1000, 500),
                                   Track(1, "vide", tables(mdat_start, 4, 16, stsd(avc1), true), 1000, 400),
                                   Track(2, "soun", tables(mdat_start + 256, 4, 8, stsd(mp4a), false), 1000, 400),
                                   Track(3, "sbtl", tables(mdat_start + 512, 4, 20, stsd(tx3g), false), 1000, 400),
                                   Atom("udta", Cat({meta, chpl}))}));
    Bytes ftyp = Atom("ftyp", Cat({Text("isom"), U32(0), Text("isom"), Text("mp41")}));
    Bytes head = Cat({ftyp, moov});
    // The 16 bytes are the headers of this atom and of mdat, so that the media data begins at 2048
    // exactly. The atoms before it must stay within 2032 bytes, or the unsigned subtraction wraps.
    Bytes padding = Atom("free", Zeros(mdat_start - head.size() - 16));
    Bytes media(1024, 0);
    for (size_t i = 512; i + 20 <= 1024 - 8; i += 20)
    {
        // Text samples: length 2, "hi", then a style box.
        Bytes sample = Cat({U16(2), Text("hi"), Atom("styl", Cat({U16(1), U16(0), U16(2), U16(1), U8(1), U8(20)}))});
        std::copy(sample.begin(), sample.end(), media.begin() + i);
    }
    return Cat({head, padding, Cat({U32(8 + 1024), Text("mdat")}), media});
}

// Wraps the given bytes as zlib data inside a new moov. The declared size is written as given, not
// checked against the real one, so a test can state a false one.
Bytes Compressed(const Bytes& inner, uint32_t declared)
{
    uLongf size = compressBound(uLong(inner.size()));
    Bytes packed(size);
    compress(packed.data(), &size, inner.data(), uLong(inner.size()));
    packed.resize(size);
    return Atom("moov", Atom("cmov", Cat({Atom("dcom", Text("zlib")), Atom("cmvd", Cat({U32(declared), packed}))})));
}

// Shows that the seed is accepted whole; if it were rejected early, the truncation and mutation
// tests would reach little of the parser.
TEST(Mp4Fuzz, CraftedMovieParsesWhole)
{
    Bytes movie = CraftedMovie();
    ParsedFile f(movie);
    ASSERT_NE(f.file.GetMovie(), nullptr);
    EXPECT_EQ(f.file.GetMovie()->GetTracks().ItemCount(), 3u);
    MP4_Track* text = f.file.GetMovie()->GetTrack(3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetType(), MP4_TRACK_TYPE_TEXT);
    MP4_SampleInfo s;
    MP4_DataBuffer data;
    ASSERT_EQ(text->ReadSample(0, s, data), 0);
    EXPECT_EQ(data.GetDataSize(), 20u);
    EXPECT_GT(mp4_walk::Walk(movie.data(), movie.size()), 0u);
}

TEST(Mp4Fuzz, TruncatedAtEveryOffset)
{
    Bytes movie = CraftedMovie();
    // Runs through the complete file as well, 3073 walks for 3072 bytes. Nothing is expected of
    // the results: the test fails through a crash or a sanitizer report.
    for (size_t size = 0; size <= movie.size(); ++size)
        WalkExact(movie, size);
}

TEST(Mp4Fuzz, FixtureFilesTruncatedAt64Points)
{
    test_media::TempFolder folder;
    std::vector<Bytes> files;
    for (const char* name : {"a.mp4", "b.mov"})
    {
        test_media::MediaRecipe recipe;
        recipe.duration = 0.5;
        if (std::string(name) == "b.mov")
        {
            recipe.video.encoder = "mjpeg";
            recipe.video.pixel_format = AV_PIX_FMT_YUVJ420P;
            recipe.audio.encoder = "pcm_s16le";
        }
        test_media::WriteResult written = test_media::WriteMedia(folder.File(name), recipe);
        ASSERT_TRUE(written) << written.error;
        files.push_back(ReadFile(folder.File(name)));
    }
    for (const Bytes& file : files)
        for (int point = 0; point < 64; ++point)
            WalkExact(file, file.size() * point / 64);
}

TEST(Mp4Fuzz, SizesBeyondTheData)
{
    Bytes stbl_child_too_big = Atom("moov", Track(1, "vide", Cat({U32(500), Text("stsz"), Zeros(12)})));
    // In an atom header a size of 1 announces a 64-bit size after the type, which then has to
    // cover at least its own 16 header bytes, and 0 means up to the end. In the descriptor case
    // the bytes FF FF FF 7F carry seven bits each and state 268435455 bytes.
    struct Case
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"top level beyond the file", Cat({U32(100000), Text("moov"), Zeros(100)})},
        {"64-bit size beyond the file", Cat({U32(1), Text("moov"), U64(1ull << 62), Atom("trak", {})})},
        {"64-bit size below its header", Cat({U32(1), Text("udta"), U64(3), Zeros(32)})},
        {"64-bit size of zero", Cat({U32(1), Text("udta"), U64(0), Zeros(32)})},
        {"64-bit size of zero inside a container", Atom("moov", Cat({U32(1), Text("trak"), U64(0), Zeros(32)}))},
        {"size zero inside a container", Atom("moov", Cat({U32(0), Text("trak"), Zeros(40)}))},
        {"child beyond its parent", stbl_child_too_big},
        {"descriptor sizes beyond the atom",
         Atom("moov", Track(1, "soun", FullAtom("stsd", 0, 0, Cat({U32(1), Atom("mp4a", Cat({Zeros(28),
              FullAtom("esds", 0, 0, Cat({U8(3), U8(0xFF), U8(0xFF), U8(0xFF), U8(0x7F), U16(1), U8(0xE0)}))}))}))))},
        {"text lengths beyond the atom", Atom("moov", Track(1, "vide", {}, 1000, 0, 0, std::string(200, 'x')))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WalkExact(c.bytes, c.bytes.size());
        for (size_t cut = 0; cut < c.bytes.size(); cut += 7)
            WalkExact(c.bytes, cut);
    }
}

// Counts the levels of containers below the parent; other atoms add nothing, and a parent without
// containers gives 0. It recurses once per level, so it relies on the parser having limited the
// depth.
size_t TreeDepth(const MP4_AtomParent& parent)
{
    size_t deepest = 0;
    for (auto* item = parent.GetChildren().FirstItem(); item; item = item->GetNext())
        if (auto* child = dynamic_cast<MP4_ContainerAtom*>(item->GetData()))
            deepest = std::max(deepest, 1 + TreeDepth(*child));
    return deepest;
}

TEST(Mp4Fuzz, ContainersNested100000Deep)
{
    const size_t depth = 100000;
    Bytes bytes(depth * 8 + 8);
    for (size_t level = 0; level < depth; ++level)
    {
        // Each size reaches to the end of the block: 800008 at level 0, 16 at the last level,
        // which holds its own header and the free atom.
        const uint32_t size = uint32_t(bytes.size() - 8 * level);
        MP4_StoreUInt32BE(&bytes[8 * level], size);
        std::memcpy(&bytes[8 * level + 4], level % 2 ? "udta" : "dinf", 4);
    }
    // The literal is split because \x08 followed by an f would be read as one longer hex escape.
    std::memcpy(&bytes[bytes.size() - 8], "\0\0\0\x08" "free", 8);
    Bytes file = Cat({bytes, Atom("ftyp", Text("isom"))});
    ParsedFile f(file);
    ASSERT_EQ(f.file.GetOtherAtoms().ItemCount(), 2u); // reading went on after the deep atom
    auto* top = dynamic_cast<MP4_ContainerAtom*>(f.file.GetOtherAtoms().FirstItem()->GetData());
    ASSERT_NE(top, nullptr);
    EXPECT_LE(TreeDepth(*top), size_t(MP4_AtomFactory::MaxDepth));
    EXPECT_NE(f.file.GetFileType(), nullptr);
    // Deep moov, trak and stsd nesting too.
    Bytes deep_moov;
    // Each pass wraps what exists so far, adding eight bytes: 16000 in the end, with a trak
    // outermost since 1999 % 3 is 1.
    for (int i = 0; i < 2000; ++i)
        deep_moov = Atom(i % 3 == 0 ? "moov" : i % 3 == 1 ? "trak" : "stsd", deep_moov);
    WalkExact(deep_moov, deep_moov.size());
}

// The peak of the process so far, which never falls; Linux reports it in KiB.
long PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A zlib stream that inflates to `mib` MiB of zeros, built from one flushed block of 1 MiB
// repeated: blocks after a full flush stand alone.
Bytes ZerosStream(size_t mib)
{
    z_stream z{};
    deflateInit(&z, 9);
    Bytes zeros(1 << 20, 0), out(1 << 16);
    // Calls deflate until it leaves room in the output buffer; a full buffer means that more may
    // be pending.
    auto run = [&](const uint8_t* in, size_t n, int flush) {
        Bytes produced;
        z.next_in = const_cast<uint8_t*>(in);
        z.avail_in = uInt(n);
        do
        {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            produced.insert(produced.end(), out.begin(), out.begin() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        return produced;
    };
    Bytes first = run(zeros.data(), zeros.size(), Z_FULL_FLUSH); // zlib header + block
    // Without the zlib header, which the first call has put out, and without references to earlier
    // data, so this block can be repeated.
    Bytes block = run(zeros.data(), zeros.size(), Z_FULL_FLUSH);
    Bytes tail = run(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    Bytes stream = first;
    stream.reserve(first.size() + block.size() * mib + tail.size());
    // Starts at 1 because the first block already stands for one MiB, so mib must be at least 1.
    for (size_t i = 1; i < mib; ++i)
        stream.insert(stream.end(), block.begin(), block.end());
    stream.insert(stream.end(), tail.begin(), tail.end());
    return stream;
}

TEST(Mp4Fuzz, CompressedHeadersThatInflateTooFar)
{
    const Bytes gib = ZerosStream(1024);
    struct Case
    {
        const char* name;
        uint32_t declared;
    } cases[] = {{"honest size", 0x40000000u}, {"false size", 1000u}, {"size zero", 0u}};
    // Taken after the stream is built, so that the cost of building it is part of the baseline.
    const long before = PeakMiB();
    for (const Case& c : cases)
    {
        // The mvhd beside the cmov gives a movie even though the compressed header is refused;
        // cmov then stays in the tree as an ordinary child.
        Bytes moov = Atom("moov", Cat({Mvhd(1000), Atom("cmov", Cat({Atom("dcom", Text("zlib")),
                                                                      Atom("cmvd", Cat({U32(c.declared), gib}))}))}));
        ParsedFile f(moov);
        ASSERT_NE(f.file.GetMovie(), nullptr) << c.name;
        EXPECT_EQ(f.file.GetMovie()->GetTracks().ItemCount(), 0u) << c.name;
        EXPECT_NE(f.file.GetMovie()->GetMoovAtom()->GetChild(MP4_Type("cmov")), nullptr) << c.name;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks in its quarantine (256 MiB) before reusing them.
    const long allowance = 200 + 256;
#else
    const long allowance = 200;
#endif
    EXPECT_LT(PeakMiB() - before, allowance) << "peak memory grew too far";
}

TEST(Mp4Fuzz, CompressedHeaderInsideACompressedHeaderIsNotInflated)
{
    // Track 9 sits behind two layers of compression and track 2 behind one, so finding 2 without 9
    // shows that one layer was inflated and the second left alone.
    Bytes innermost = Atom("moov", Cat({Mvhd(1000), Track(9, "vide", {})}));
    Bytes middle = Atom("moov", Cat({Track(2, "soun", {}), Atom("cmov", Cat({Atom("dcom", Text("zlib")),
                                                                              Atom("cmvd", Cat({U32(1000), Compressed(innermost, 1000)}))}))}));
    ParsedFile f(Compressed(middle, 4000));
    ASSERT_NE(f.file.GetMovie(), nullptr);
    EXPECT_NE(f.file.GetMovie()->GetTrack(2), nullptr);
    EXPECT_EQ(f.file.GetMovie()->GetTrack(9), nullptr);
    // Honest sizes inflate, a declared size below the real one refuses the header.
    ParsedFile honest(Compressed(innermost, uint32_t(innermost.size())));
    EXPECT_NE(honest.file.GetMovie()->GetTrack(9), nullptr);
    ParsedFile short_size(Compressed(innermost, uint32_t(innermost.size() - 1)));
    EXPECT_EQ(short_size.file.GetMovie()->GetTrack(9), nullptr);
}

// Mutations: byte flips, special 32-bit values, cut and repeated spans.
Bytes Mutate(const Bytes& seed, std::mt19937& random, size_t region)
{
    Bytes m = seed;
    // Of six equally likely kinds two flip a bit; 5 repeats a span.
    std::uniform_int_distribution<int> kind(0, 5);
    const int rounds = 1 + int(random() % 4);
    for (int r = 0; r < rounds; ++r)
    {
        // Measured anew in every round, because cuts and insertions change the size.
        const size_t limit = std::min(region, m.size());
        if (limit <= 4)
            break;
        // Leaves room for the four-byte store below: the largest position is limit - 5.
        size_t at = random() % (limit - 4);
        switch (kind(random))
        {
        case 0:
        case 1:
            m[at] ^= uint8_t(1u << (random() % 8));
            break;
        case 2:
        {
            static const uint32_t special[] = {0, 1, 7, 8, 9, 16, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF8,
                                               0x10000, 100000};
            MP4_StoreUInt32BE(&m[at], special[random() % std::size(special)]);
            break;
        }
        case 3:
            m[at] = uint8_t(random());
            break;
        case 4:
            // Keeps between 0 and 99 percent of what follows the position, so something is always
            // cut off.
            m.resize(at + (m.size() - at) * (random() % 100) / 100);
            break;
        default:
        {
            size_t length = std::min<size_t>(1 + random() % 64, m.size() - at);
            // Copied out first, because a vector must not be given its own iterators to insert.
            Bytes span(m.begin() + at, m.begin() + at + length);
            m.insert(m.begin() + at, span.begin(), span.end());
            break;
        }
        }
    }
    return m;
}

TEST(Mp4Fuzz, TwentyThousandMutantsWalkSafely)
{
    test_media::TempFolder folder;
    test_media::MediaRecipe recipe;
    recipe.duration = 0.3;
    // Puts the movie header ahead of the media data, so that mutations in the first 4096 bytes
    // reach it.
    recipe.muxer_options = {{"movflags", "+faststart"}};
    recipe.subtitles.present = true;
    recipe.subtitles.cues = {{0.0, 0.2, "cue"}};
    test_media::WriteResult written = test_media::WriteMedia(folder.File("seed.mp4"), recipe);
    ASSERT_TRUE(written) << written.error;
    const Bytes fixture = ReadFile(folder.File("seed.mp4"));
    Bytes crafted = CraftedMovie();
    Bytes inner = Bytes(crafted.begin() + 32, crafted.begin() + 32 + MP4_LoadUInt32BE(&crafted[32]));
    const Bytes compressed = Cat({Atom("ftyp", Text("qt  ")), Compressed(inner, uint32_t(inner.size()))});
    struct Seed
    {
        const Bytes* bytes;
        size_t region; // mutations fall in the movie header
    } seeds[] = {{&fixture, 4096}, {&crafted, 2048}, {&compressed, compressed.size()}};
    // A fixed seed gives the same sequence of choices on each run with the same standard library,
    // so a failure can be repeated.
    std::mt19937 random(20261217);
    int mutants = 0;
    for (int i = 0; i < 21000; ++i)
    {
        // Takes the seeds in turn, 7000 mutants from each.
        const Seed& seed = seeds[i % std::size(seeds)];
        Bytes mutant = Mutate(*seed.bytes, random, seed.region);
        WalkExact(mutant, mutant.size());
        ++mutants;
    }
    EXPECT_GE(mutants, 20000);
}

} // namespace
