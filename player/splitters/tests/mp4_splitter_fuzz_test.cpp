// Damaged movies through the whole splitter: building pins and media types, key-frame
// queries and, for some, delivery of every sample. Nothing may crash, hang or read
// outside the data (also run under the asan preset).
#include "mp4_splitter_test_support.h"

#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace mp4_splitter_test;
using namespace mp4_test;

// Three movies that between them cover H.264, AAC, PCM, timed text, mp4s subtitles, E-AC-3 and
// ADPCM entries. Only the first has user data, and the third puts its text track before its video.
// Edits to sizes or counts here change which parsing paths the damaged copies can reach.
std::vector<Bytes> CraftedSeeds()
{
    CraftTrack video;
    video.id = 1;
    // A whole avcC record: a 4-byte NAL length size (0xFF & 3, plus 1), one sequence parameter set
    // of 4 bytes (0xE1 & 0x1F is 1) and one picture parameter set of 2 bytes.
    video.entry = VisualEntry("avc1", 64, 48,
                              Cat({Atom("avcC", Cat({Bytes{1, 0x64, 0, 0x1F, 0xFF, 0xE1}, U16(4), Bytes(4, 0x67), U8(1),
                                                     U16(2), Bytes(2, 0x68)})),
                                   Atom("pasp", Cat({U32(4), U32(3)}))}));
    for (uint32_t i = 0; i < 30; ++i)
        video.samples.push_back(U32(i));
    // Sync tables count samples from 1, so these are samples 0, 10 and 20 of the 30.
    video.sync = {1, 11, 21};
    video.movieDuration = 1200;

    CraftTrack audio;
    audio.id = 2;
    audio.handler = "soun";
    audio.timeScale = 8000;
    audio.entry = AudioEntry("mp4a", 2, 16, 8000, Esds(0x40, 5, {0x15, 0x90}));
    audio.samples = {Zeros(20), Zeros(30), Zeros(4)};
    audio.sampleDuration = 1024;
    audio.movieDuration = 400;

    // A copy keeps the handler, the 8000 Hz time scale and the movie duration; whatever differs
    // has to be set again below.
    CraftTrack pcm = audio;
    pcm.id = 3;
    pcm.entry = AudioEntry("sowt", 1, 16, 8000);
    pcm.samples = std::vector<Bytes>(40, Zeros(2));
    pcm.sampleDuration = 1;

    CraftTrack text;
    text.id = 4;
    text.handler = "sbtl";
    text.timeScale = 1000;
    const Bytes ftab = Atom("ftab", Cat({U16(1), U16(1), U8(5), Text("Sans1")}));
    text.entry = Atom("tx3g", Cat({Zeros(6), U16(1), U32(0), U8(1), U8(0xFF), U8(0), U8(0), U8(0), U8(0xFF), U16(0),
                                   U16(0), U16(60), U16(400), U16(0), U16(0), U16(1), U8(1), U8(18), U32(0xFFFFFFFF),
                                   ftab}));
    // One sample with a style box over its first character, one in big-endian UTF-16 with its byte
    // order mark, and one without text.
    text.samples = {TextSample(Text("a\r\nb"), Atom("styl", Cat({U16(1), U16(0), U16(1), U16(1), U8(1), U8(20),
                                                                  U32(0xFF0000FF)}))),
                    TextSample(Bytes{0xFE, 0xFF, 0, 0x41}), TextSample({})};
    text.sampleDuration = 500;
    text.movieDuration = 1500;

    CraftTrack vobsub;
    vobsub.id = 5;
    vobsub.handler = "subp";
    vobsub.entry = Atom("mp4s", Cat({Zeros(6), U16(1), Esds(0xE0, 0x38, Bytes(64, 0x80))}));
    vobsub.samples = {Zeros(8)};

    CraftTrack eac3 = audio;
    eac3.id = 6;
    eac3.entry = AudioEntry("ec-3", 2, 16, 48000);
    // The first sample has no AC-3 sync word, the second starts with one (0x0B77).
    eac3.samples = {Zeros(8), Cat({Bytes{0x0B, 0x77, 0x01, 0x7F, 0x3F}, Zeros(8)})};

    CraftTrack adpcm = audio;
    adpcm.id = 7;
    // The explicit length of 4 keeps the zero byte inside the code; a plain literal would end
    // after "ms".
    adpcm.entry = AudioEntry(std::string("ms\0\x02", 4), 2, 4, 22050, {}, 1,
                             Cat({U32(64), U32(32), U32(64), U32(2)}));

    const Bytes udta = Cat({Atom("chpl", Cat({U8(1), U24(0), U32(0), U8(1), U64(0), U8(2), Text("C1")})),
                            FullAtom("meta", 0, 0,
                                     Cat({FullAtom("hdlr", 0, 0, Cat({U32(0), Text("mdir"), Zeros(13)})),
                                          Atom("ilst", Cat({Atom("trkn", Atom("data", Cat({U32(0), U32(0), U32(7)}))),
                                                            Atom("\xA9" "nam", Atom("data", Cat({U32(1), U32(0), Text("T")})))}))}))});
    return {CraftMovie({video, audio, pcm, text}, udta), CraftMovie({vobsub, eac3, adpcm}), CraftMovie({text, video})};
}

// Writes a real movie with one subtitle cue to path and reads it back. An empty result means that
// writing failed, which the tests must check before they use the seed.
Bytes FixtureSeed(const std::string& path)
{
    test_media::MediaRecipe recipe;
    recipe.duration = 0.4;
    recipe.video.width = 64;
    recipe.video.height = 48;
    recipe.subtitles.present = true;
    recipe.subtitles.cues = {{0.0, 0.2, "x"}};
    if (!test_media::WriteMedia(path, recipe))
        return {};
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds, asks every pin for its types, asks for key frames and, when `deliver`, plays it all.
void Exercise(const Bytes& file, bool deliver)
{
    // A refused file is a valid outcome for damaged input, so a failed build just ends the run.
    Splitter s;
    if (s.Build(file) != S_OK)
        return;
    std::vector<CBaseSplitterOutputPin*> pins;
    // GetPinCount includes the input pin, which has no place among the outputs.
    const int outputs = s->GetPinCount() - (s->HasInputPin() ? 1 : 0);
    for (int i = 0; i < outputs; ++i) {
        CBaseSplitterOutputPin* pin = s.Pin(i);
        CMediaType mt;
        // Ends at the first position without a type; a pin that never ran out of types would hang
        // here.
        for (int k = 0; pin->GetMediaType(k, &mt) == S_OK; ++k) {
        }
        pins.push_back(pin);
    }
    UINT count = 0;
    if (s->GetKeyFrameCount(&count) == S_OK) {
        // The cap keeps a damaged count from asking for a huge array, and the extra slot keeps the
        // array non-empty: a count of 0 gives 1 slot, a count of 5000000 gives 4097.
        std::vector<REFERENCE_TIME> times(std::min<UINT>(count, 4096) + 1);
        UINT room = UINT(times.size());
        s->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), &room);
        EXPECT_LE(room, UINT(times.size()));
    }
    if (deliver)
        RunToEnd(*s.filter, pins);
}

// Applies one to four edits to a copy: a flipped bit, a random byte, four bytes of extreme values,
// or a cut.
Bytes Mutate(const Bytes& seed, std::mt19937& random)
{
    Bytes b = seed;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        // Taken from the current size, since an earlier cut may have shortened the data. A cut at
        // 0 empties it, and the loop then stops before a division by zero.
        const size_t at = random() % b.size();
        switch (random() % 5) {
        case 0: b[at] ^= uint8_t(1u << (random() % 8)); break;
        case 1: b[at] = uint8_t(random()); break;
        case 2:
            for (size_t k = 0; k < 4 && at + k < b.size(); ++k)
                b[at + k] = (random() % 2) ? 0xFF : 0x00;
            break;
        case 3:
            for (size_t k = 0; k < 4 && at + k < b.size(); ++k)
                b[at + k] = uint8_t(random() % 3 == 0 ? 0x7F : 0x00);
            break;
        case 4: b.resize(at); break;
        }
    }
    return b;
}

TEST(Mp4SplitterFuzz, TruncatedSeedsAtSixtyFourPoints)
{
    test_media::TempFolder folder;
    std::vector<Bytes> seeds = CraftedSeeds();
    seeds.push_back(FixtureSeed(folder.File("seed.mp4")));
    ASSERT_FALSE(seeds.back().empty());
    for (const Bytes& seed : seeds) {
        for (size_t k = 0; k < 64; ++k) {
            // Multiplying before dividing spreads the cuts evenly: 1000 bytes at k = 1 leave 15. k
            // = 0 gives an empty file, and the whole seed follows after the loop.
            Bytes cut(seed.begin(), seed.begin() + long(seed.size() * k / 64));
            Exercise(cut, k % 8 == 0);
        }
        Exercise(seed, true);
    }
}

TEST(Mp4SplitterFuzz, SeededMutantsBuildAndPlaySafely)
{
    test_media::TempFolder folder;
    std::vector<Bytes> seeds = CraftedSeeds();
    seeds.push_back(FixtureSeed(folder.File("seed.mp4")));
    ASSERT_FALSE(seeds.back().empty());
    // The fixed seed repeats the same random sequence on each run, so a failing mutant can be
    // found again while the seed files stay the same.
    std::mt19937 random(20261217);
    for (int i = 0; i < 6000; ++i)
        Exercise(Mutate(seeds[size_t(i) % seeds.size()], random), i % 48 == 0);
}

} // namespace
