// The MP4/MOV splitter over crafted movies: which tracks get pins and how they are named,
// the duration, the timed-text companion pin, seeking to sync samples, key frames and the
// delivery of text samples.
#include "mp4_splitter_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using namespace mp4_splitter_test;
using namespace mp4_test;

// Reference times count units of 100 ns.
constexpr REFERENCE_TIME kSecond = 10000000;

// A failed query and a null string both give the marker text, so the tests can tell a missing
// property from an empty one. The string is copied before it is freed.
std::wstring Property(CBaseSplitterOutputPin* pin, LPCWSTR key)
{
    BSTR value = nullptr;
    if (FAILED(pin->GetProperty(key, &value)) || !value)
        return L"<none>";
    std::wstring text = value;
    SysFreeString(value);
    return text;
}

// A video track of `count` 4-byte samples holding their own index.
CraftTrack NumberedVideo(uint32_t id, uint32_t count, std::vector<uint32_t> sync)
{
    CraftTrack t;
    t.id = id;
    t.entry = VisualEntry("jpeg", 64, 48);
    for (uint32_t i = 0; i < count; ++i)
        t.samples.push_back(U32(i));
    t.sync = std::move(sync);
    // Each sample lasts 40 ms, or 400000 units, so sample n starts at n * 400000. The expected
    // times in the tests below rest on this: 600 samples make 24 s.
    t.movieDuration = count * 40;
    return t;
}

// With 1000 ticks a second and 1000 ticks a sample, sample n is shown from second n to second n +
// 1.
CraftTrack TextTrack(uint32_t id, std::vector<Bytes> samples, Bytes entry = Tx3gEntry("Verdana"))
{
    CraftTrack t;
    t.id = id;
    t.handler = "sbtl";
    t.handlerName = "Subtitles";
    t.language = "eng";
    t.timeScale = 1000;
    t.entry = std::move(entry);
    t.samples = std::move(samples);
    t.sampleDuration = 1000;
    t.movieDuration = 1000 * t.samples.size();
    return t;
}

// Two video tracks compete for one pin. The first one with sync samples wins, and when neither has
// any, the first track does.
TEST(Mp4SplitterPins, OnlyOneVideoTrackIsExposed)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> firstSync, secondSync;
        // Asks for a sync table without entries, as opposed to having no table at all.
        bool secondEmptyStss;
        DWORD exposed;
    };
    const Case cases[] = {
        {"only the second has sync samples", {}, {1}, false, 2},
        {"neither has sync samples", {}, {}, false, 1},
        {"both have", {1}, {1}, false, 1},
        {"an empty sync table counts as none", {}, {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftTrack second = NumberedVideo(2, 3, c.secondSync);
        second.emptyStss = c.secondEmptyStss;
        Splitter s;
        ASSERT_EQ(s.Build(CraftMovie({NumberedVideo(1, 3, c.firstSync), second})), S_OK);
        ASSERT_EQ(s->GetPinCount(), 2); // the pin and the input
        // The single output must be the pin of the expected track, so the lookup by id and the
        // lookup by position have to agree.
        EXPECT_EQ(s->FindOutputPin(c.exposed), s.Pin(0));
    }
}

// The pin name joins the trimmed handler name and the language, but leaves out a language of und.
// Without a handler name the pin is named after the track id and has no NAME property, while LANG
// still says und.
TEST(Mp4SplitterPins, NamesLanguagesAndProperties)
{
    struct Case {
        std::string handlerName, language;
        std::wstring pin, name, lang;
    };
    // The counted name is written as two literals because C is a hex digit and would otherwise
    // become part of the escape. Its leading byte, 0x13, must not show up in the name, though its
    // value of 19 does not match the 7 letters that follow.
    const Case cases[] = {
        {"SoundHandler", "fra", L"SoundHandler (fra)", L"SoundHandler", L"fra"},
        {"", "und", L"Output 7", L"<none>", L"und"},
        {"Stereo", "und", L"Stereo", L"Stereo", L"und"},
        {"\x13" "Counted", "eng", L"Counted (eng)", L"Counted", L"eng"},
        {"  Spaced  ", "jpn", L"Spaced (jpn)", L"Spaced", L"jpn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handlerName);
        CraftTrack t = PcmAudio(7);
        t.handlerName = c.handlerName;
        t.language = c.language;
        Splitter s;
        ASSERT_EQ(s.Build(CraftMovie({t})), S_OK);
        CBaseSplitterOutputPin* pin = s.Pin(0);
        EXPECT_EQ(std::wstring(pin->Name()), c.pin);
        EXPECT_EQ(Property(pin, L"NAME"), c.name);
        EXPECT_EQ(Property(pin, L"LANG"), c.lang);
    }
}

TEST(Mp4SplitterPins, DurationFollowsTheVideoUnlessItIsMuchShorter)
{
    struct Case {
        uint64_t videoMs, audioMs;
        REFERENCE_TIME duration;
    };
    // A video of 180 s beside audio of 600 s gives 180 s, one of 360 s beside the same audio gives
    // 600 s, and a video duration of 0 leaves the 5 s of the audio.
    for (Case c : {Case{180000, 600000, 180000 * 10000LL}, Case{360000, 600000, 600000 * 10000LL},
                   Case{0, 5000, 5000 * 10000LL}}) {
        CraftTrack video = NumberedVideo(1, 3, {1});
        // Replaces the 120 ms that the three samples add up to, so the result shows that the
        // declared duration counts and not the sum of the samples.
        video.movieDuration = c.videoMs;
        Splitter s;
        ASSERT_EQ(s.Build(CraftMovie({video, PcmAudio(2, c.audioMs)})), S_OK);
        LONGLONG duration = 0, stop = 0;
        s->GetDuration(&duration);
        // A freshly built splitter has its stop position at the end of the movie. A null pointer
        // skips the current position.
        s->GetPositions(nullptr, &stop);
        EXPECT_EQ(duration, c.duration) << c.videoMs;
        EXPECT_EQ(stop, c.duration) << c.videoMs;
    }
}

// Returns the script text that follows the fixed part of the format block. A block shorter than
// that part gives an empty string; without the check the unsigned subtraction would wrap to a huge
// length.
std::string SubtitleHeader(const CMediaType& mt)
{
    if (mt.FormatLength() < kSubtitleInfoSize)
        return {};
    return std::string(reinterpret_cast<const char*>(mt.Format()) + kSubtitleInfoSize,
                       mt.FormatLength() - kSubtitleInfoSize);
}

// Reads the track name from a fixed array of 16-bit units that ends at a zero or at the array's
// full length. The format block must hold the whole fixed part, since its length is not checked
// here.
std::wstring SubtitleName(const CMediaType& mt)
{
    std::wstring name;
    for (size_t i = 0; i < kSubtitleInfoNameUnits; ++i) {
        uint16_t unit = 0;
        // Copied byte by byte because the format block is a plain byte array with no promise of
        // alignment for 16-bit reads.
        std::memcpy(&unit, mt.Format() + kSubtitleInfoNameOffset + 2 * i, 2);
        if (!unit)
            break;
        name += wchar_t(unit);
    }
    return name;
}

// One timed-text track yields two pins, one with styled script lines and one with plain UTF-8.
// Both share the language, while the plain one adds a suffix to its names.
TEST(Mp4SplitterPins, TimedTextGetsAPlainTextCompanion)
{
    struct Case {
        bool videoFirst;
        const char* playRes;
    };
    // The script resolution follows the video when there is one, 64 by 48 here, and is 640 by 480
    // without one.
    for (Case c : {Case{false, "PlayResX: 640\nPlayResY: 480\n"}, Case{true, "PlayResX: 64\nPlayResY: 48\n"}}) {
        std::vector<CraftTrack> tracks = {TextTrack(3, {TextSample(Text("Hi"))})};
        if (c.videoFirst)
            tracks.insert(tracks.begin(), NumberedVideo(1, 3, {1}));
        Splitter s;
        ASSERT_EQ(s.Build(CraftMovie(tracks)), S_OK);
        CBaseSplitterOutputPin* ssa = s->FindOutputPin(3);
        // Flipping the mask's bits turns id 3 into 0x80402013, far away from the small ids of the
        // crafted tracks.
        CBaseSplitterOutputPin* plain = s->FindOutputPin(3 ^ 0x80402010);
        ASSERT_NE(ssa, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(std::wstring(ssa->Name()), L"Subtitles (eng)");
        EXPECT_EQ(std::wstring(plain->Name()), L"Subtitles (eng) (plain text)");
        EXPECT_EQ(Property(plain, L"NAME"), L"Subtitles (plain text)");
        EXPECT_EQ(Property(plain, L"LANG"), L"eng");
        CMediaType a, b;
        ASSERT_EQ(ssa->GetMediaType(0, &a), S_OK);
        ASSERT_EQ(plain->GetMediaType(0, &b), S_OK);
        EXPECT_EQ(a.majortype, SubtitleMajorType);
        EXPECT_EQ(a.subtype, SsaSubtitleSubtype);
        EXPECT_EQ(a.formattype, SubtitleInfoFormat);
        EXPECT_EQ(b.subtype, Utf8SubtitleSubtype);
        // Exactly the fixed part: the plain-text type carries no script header.
        EXPECT_EQ(b.FormatLength(), kSubtitleInfoSize);
        // The language code sits at byte 4 of the format block and is read up to its terminating
        // zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.Format()) + 4), "eng");
        EXPECT_EQ(SubtitleName(a), L"Subtitles");
        EXPECT_EQ(SubtitleName(b), L"Subtitles (plain text)");
        const std::string header = SubtitleHeader(a);
        EXPECT_EQ(header.rfind("[Script Info]\nScriptType: v4.00++\nScaledBorderAndShadow: yes\n", 0), 0u) << header;
        EXPECT_NE(header.find(c.playRes), std::string::npos) << header;
    }
}

// Each file is refused for one reason of its own, and a refused file must leave the splitter with
// its input pin alone.
TEST(Mp4SplitterPins, FilesWithoutUsableTracksGiveNoPins)
{
    CraftTrack hint = PcmAudio(1);
    hint.handler = "hint";
    CraftTrack noScale = PcmAudio(2);
    noScale.timeScale = 0;
    CraftTrack noSamples = PcmAudio(3);
    noSamples.samples.clear();
    CraftTrack tinyAvc = NumberedVideo(4, 2, {1});
    // Six bytes: the record ends right after the count of sequence parameter sets, which is 0
    // here, so the count of picture parameter sets is missing.
    tinyAvc.entry = VisualEntry("avc1", 64, 48, Atom("avcC", Bytes{1, 0x42, 0, 0x1E, 0xFF, 0xE0}));
    struct Case {
        const char* name;
        Bytes file;
        HRESULT result;
    };
    // The first four rows give the general failure. The short avcC has its own code, which sets a
    // track that cannot be described apart from a movie with no track to offer.
    const Case cases[] = {
        {"not a movie", Text("this is not a movie at all"), E_FAIL},
        {"a hint track", CraftMovie({hint}), E_FAIL},
        {"a media time scale of 0", CraftMovie({noScale}), E_FAIL},
        {"no samples", CraftMovie({noSamples}), E_FAIL},
        {"an avcC shorter than 7 bytes", CraftMovie({tinyAvc}), VFW_E_UNSUPPORTED_STREAM},
    };
    for (const Case& c : cases) {
        Splitter s;
        EXPECT_EQ(s.Build(c.file), c.result) << c.name;
        EXPECT_EQ(s->GetPinCount(), 1) << c.name;
    }
    Splitter s;
    // The null reader has to be turned down with an error code before anything is read through it.
    EXPECT_EQ(s->BuildOutputPins(nullptr), E_POINTER);
}

TEST(Mp4SplitterPins, FilterNames)
{
    HRESULT hr = S_OK;
    auto* source = new CMP4SourceFilter(nullptr, &hr);
    // A new object of the DirectShow base classes starts with a count of zero. This takes the
    // first reference, and the matching release at the end destroys the filter.
    source->NonDelegatingAddRef();
    EXPECT_EQ(hr, S_OK);
    CLSID clsid{};
    source->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_MP4SourceFilter);
    // The source has no input pin, so before a file is loaded it has no pins at all, unlike the
    // splitter.
    EXPECT_EQ(source->GetPinCount(), 0);
    IFileSourceFilter* files = nullptr;
    EXPECT_EQ(source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&files)), S_OK);
    if (files)
        files->Release();
    // The rows run in order on the same filter. The row without a join must come first, because a
    // name given by a join stays in place for the rows after it.
    struct Case {
        const wchar_t* joined; // null: never joined
        std::wstring shown;
    };
    for (Case c : {Case{nullptr, L"Nuvo MP4/MOV Source"}, Case{L"Nuvo MP4/MOV Splitter", L"Nuvo MP4/MOV Splitter"},
                   Case{L"clip.mp4", L"Nuvo MP4/MOV Source"}}) {
        if (c.joined)
            source->JoinFilterGraph(nullptr, c.joined);
        FILTER_INFO info{};
        ASSERT_EQ(source->QueryFilterInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.achName), c.shown);
        EXPECT_EQ(info.pGraph, nullptr);
    }
    EXPECT_EQ(source->QueryFilterInfo(nullptr), E_POINTER);
    source->NonDelegatingRelease();

    Splitter splitter;
    splitter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_MP4SplitterFilter);
}

// The container visits entries in bucket order, neither by insertion nor by id: 37 comes before 20
// and 3, although 3 was added first. The comparison is exact, so another number of buckets or
// another order within a bucket may break it.
TEST(Mp4SplitterPins, TrackPositionsVisitBucketsInOrder)
{
    MP4TrackPositions positions;
    for (uint32_t id : {3u, 20u, 5u, 37u, 16u, 1u})
        positions[id].index = id;
    positions[20].index = 99; // found, not added again
    std::vector<uint32_t> order;
    positions.ForEach([&](uint32_t id, MP4TrackPosition&) { order.push_back(id); });
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 37, 20, 3, 5, 16}));
    EXPECT_EQ(positions[20].index, 99u);
    positions.Clear();
    EXPECT_TRUE(positions.Empty());
}

// Delivery has to begin at a sync sample so that a decoder can start there. The times it delivers
// are relative to the requested start.
TEST(Mp4SplitterDelivery, SeeksStartAtTheSyncSampleBefore)
{
    struct Case {
        REFERENCE_TIME start;
        std::vector<uint32_t> sync;
        uint32_t first;
    };
    // Sample 250 starts at exactly 10 s, so the first row begins there. At 9.96 s, sample 249, the
    // sync sample before is sample 0. Where no sync sample comes early enough, the first one in
    // the table is used, and without a table 3 s is simply sample 75.
    const Case cases[] = {
        {10 * kSecond, {1, 251, 501}, 250},
        {99600000, {1, 251, 501}, 0},
        {20 * kSecond + 1, {1, 251, 501}, 500},
        {1000000, {10, 20}, 9},
        {0, {10, 20}, 9},
        {3 * kSecond, {}, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Splitter s;
        ASSERT_EQ(s.Build(CraftMovie({NumberedVideo(1, 600, c.sync)})), S_OK);
        auto received = RunToEnd(*s.filter, {s.Pin(0)}, c.start);
        ASSERT_EQ(received.size(), 1u);
        ASSERT_EQ(received[0].size(), 600u - c.first);
        EXPECT_EQ(received[0][0].data, U32(c.first));
        EXPECT_TRUE(received[0][0].sync);
        // Negative when the sync sample lies before the requested time: a start at 20 s plus one
        // unit begins at -1, and the second row begins at -99600000.
        EXPECT_EQ(received[0][0].start, c.first * 400000LL - c.start);
        EXPECT_EQ(received[0][0].stop, (c.first + 1) * 400000LL - c.start);
    }
}

TEST(Mp4SplitterDelivery, SyncFlagsAndKeyFrames)
{
    Splitter s;
    ASSERT_EQ(s.Build(CraftMovie({NumberedVideo(1, 600, {1, 251, 501}), PcmAudio(2)})), S_OK);
    // Only the video pin is run here; the audio track is there so that the key-frame queries face
    // a movie with more than one track.
    auto received = RunToEnd(*s.filter, {s.Pin(0)});
    ASSERT_EQ(received[0].size(), 600u);
    for (size_t i = 0; i < 600; ++i)
        ASSERT_EQ(received[0][i].sync, i == 0 || i == 250 || i == 500) << i;

    UINT count = 0;
    ASSERT_EQ(s->GetKeyFrameCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
    REFERENCE_TIME times[4] = {};
    // The count goes in as the room in the array and comes back as the number of times written: 4
    // becomes 3, and with room for 2 only two are written.
    count = 4;
    ASSERT_EQ(s->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, &count), S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::vector<REFERENCE_TIME>(times, times + 3), (std::vector<REFERENCE_TIME>{0, 10 * kSecond, 20 * kSecond}));
    count = 2;
    ASSERT_EQ(s->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, &count), S_OK);
    EXPECT_EQ(count, 2u);
    // Key frames are given as media times only; a request for frame numbers is refused.
    EXPECT_EQ(s->GetKeyFrames(&TIME_FORMAT_FRAME, times, &count), E_INVALIDARG);
    EXPECT_EQ(s->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, nullptr, &count), E_POINTER);
    EXPECT_EQ(s->GetKeyFrameCount(nullptr), E_POINTER);

    // The two failures differ: nothing built yet is an unexpected call, while a movie without
    // video is a plain failure.
    Splitter unbuilt;
    EXPECT_EQ(unbuilt->GetKeyFrameCount(&count), E_UNEXPECTED);
    Splitter audioOnly;
    ASSERT_EQ(audioOnly.Build(CraftMovie({PcmAudio(2)})), S_OK);
    EXPECT_EQ(audioOnly->GetKeyFrameCount(&count), E_FAIL);
}

TEST(Mp4SplitterDelivery, SyncFlagsOfTablesInAnyOrder)
{
    struct Case {
        std::vector<uint32_t> sync;
        std::vector<size_t> flagged;
    };
    // A sample is a sync sample when the first entry at or after it, in table order, is it.
    const Case cases[] = {
        {{1, 251, 501}, {0, 250, 500}},
        {{251, 1, 501}, {250, 500}},
        {{6, 3}, {5}}, // delivery starts at sample 5 too
    };
    for (const Case& c : cases) {
        Splitter s;
        ASSERT_EQ(s.Build(CraftMovie({NumberedVideo(1, 600, c.sync)})), S_OK);
        auto received = RunToEnd(*s.filter, {s.Pin(0)});
        std::vector<size_t> flagged;
        for (const auto& r : received[0])
            if (r.sync)
                flagged.push_back(size_t(MP4_LoadUInt32BE(r.data.data())));
        EXPECT_EQ(flagged, c.flagged) << c.sync[0];
    }
}

// Six one-second samples go to both companion pins. The styled pin sends samples 0, 2, 3 and 4,
// the plain pin 0, 2 and 3.
TEST(Mp4SplitterDelivery, TextSamplesBecomeDialogueLines)
{
    const Bytes bom = {0xFE, 0xFF, 0x00, 0x41};
    const std::vector<Bytes> samples = {
        TextSample(Text("Hi")),
        Cat({U16(50), Text("ab")}), // length beyond the sample
        TextSample(bom),
        TextSample(Text("a\r\nb")),
        TextSample({}, Atom("styl", U16(0))), // no text, a style box
        TextSample({}),                       // the length field alone: nothing to show
    };
    Splitter s;
    ASSERT_EQ(s.Build(CraftMovie({TextTrack(1, samples)})), S_OK);
    auto received = RunToEnd(*s.filter, {s->FindOutputPin(1), s->FindOutputPin(1 ^ 0x80402010)});
    const auto& ssa = received[0];
    const auto& plain = received[1];
    // The samples with the bad length and with the length field alone are empty packets,
    // which the pin does not send.
    ASSERT_EQ(ssa.size(), 4u);
    for (const auto& r : ssa)
        EXPECT_EQ(AsText(r.data).rfind("0,0,Text,,", 0), 0u) << AsText(r.data);
    const std::string hi = AsText(ssa[0].data);
    EXPECT_EQ(hi.substr(hi.size() - 2), "Hi");
    EXPECT_NE(hi.find("Verdana"), std::string::npos) << hi;
    EXPECT_EQ(ssa[0].start, 0);
    EXPECT_EQ(ssa[0].stop, kSecond);
    const std::string a = AsText(ssa[1].data);
    // The UTF-16 text arrives as UTF-8 with its byte order mark kept. The literal is split because
    // A is a hex digit and would extend the last escape.
    EXPECT_EQ(a.substr(a.size() - 4), "\xEF\xBB\xBF" "A");
    EXPECT_EQ(ssa[1].start, 2 * kSecond);
    const std::string lines = AsText(ssa[2].data);
    EXPECT_EQ(lines.find('\r'), std::string::npos);
    // The line break becomes the script's own \N here, while the plain pin passes it on unchanged.
    EXPECT_EQ(lines.substr(lines.size() - 4), "a\\Nb");
    const std::string empty = AsText(ssa[3].data);
    // The sample with only a style box ends in its override tags with no text after them. The
    // plain pin has nothing to send for it.
    EXPECT_EQ(empty.back(), '}') << empty;

    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(AsText(plain[0].data), "Hi");
    EXPECT_EQ(AsText(plain[1].data), "\xEF\xBB\xBF" "A");
    EXPECT_EQ(AsText(plain[2].data), "a\r\nb");
    // Samples that send nothing still take up their second, so the text of sample 3 starts at 3 s.
    EXPECT_EQ(plain[2].start, 3 * kSecond);
}

// A QuickTime text entry gives one line with four-digit margin fields. A timed-text entry with a
// background gives two packets for each sample, first the box on layer -1, then the text on layer
// 0.
TEST(Mp4SplitterDelivery, TextEntriesOtherThanTimedTextAndBackgrounds)
{
    struct Case {
        const char* name;
        Bytes entry;
        std::vector<std::string> ssa;
    };
    const Bytes qtText = Atom("text", Cat({Zeros(6), U16(1), Zeros(40)}));
    const Case cases[] = {
        {"QuickTime text", qtText, {"0,0,Text,,0000,0000,0000,0000,,Hi"}},
        {"a background", Tx3gEntry("Verdana", 0x40),
         {"0,-1,Text,,0,0,0,0,,{\\an7\\pos(", "0,0,Text,,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Splitter s;
        ASSERT_EQ(s.Build(CraftMovie({TextTrack(1, {TextSample(Text("Hi"))}, c.entry)})), S_OK);
        auto received = RunToEnd(*s.filter, {s->FindOutputPin(1)});
        // Checked before the loop, which indexes the received packets by the expected ones.
        ASSERT_EQ(received[0].size(), c.ssa.size());
        for (size_t i = 0; i < c.ssa.size(); ++i)
            EXPECT_EQ(AsText(received[0][i].data).rfind(c.ssa[i], 0), 0u) << AsText(received[0][i].data);
    }
}

// Samples of a few bytes are joined into larger packets. Both the packet sizes and the joined
// bytes are compared, so a right size with wrong contents fails too.
TEST(Mp4SplitterDelivery, SmallAudioSamplesAreGathered)
{
    struct Case {
        const char* name;
        uint16_t channels;
        size_t sampleSize, count;
        std::vector<size_t> packets;
    };
    // The totals show where each last packet comes from: 1000 samples of 2 bytes are 1200 + 800,
    // 1200 samples are 1000 + 1000 + 400, and 10 samples of 16 bytes are five packets of two, as
    // one sample alone does not fill a block of 20.
    const Case cases[] = {
        // No block size in the format: up to 1200 bytes.
        {"no block size", 0, 2, 1000, {1200, 800}},
        // A block of 2 bytes at 8 kHz: 500 frames, 1000 bytes.
        {"mono 16-bit", 1, 2, 1200, {1000, 1000, 400}},
        // A block (20 bytes) larger than a sample: one block's worth a packet, and no
        // sample twice.
        {"a block larger than a sample", 10, 16, 10, {32, 32, 32, 32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftTrack t = PcmAudio(1);
        t.entry = AudioEntry("sowt", c.channels, 16, 8000);
        t.samples.clear();
        Bytes all;
        for (size_t i = 0; i < c.count; ++i) {
            // Each sample is filled with its own number, modulo 256, so a repeated or missing
            // neighbour shows in the joined bytes.
            Bytes sample(c.sampleSize, uint8_t(i));
            all = Cat({all, sample});
            t.samples.push_back(sample);
        }
        t.sampleDuration = 1;
        Splitter s;
        ASSERT_EQ(s.Build(CraftMovie({t})), S_OK);
        auto received = RunToEnd(*s.filter, {s.Pin(0)});
        std::vector<size_t> sizes;
        Bytes delivered;
        for (const auto& r : received[0]) {
            sizes.push_back(r.data.size());
            delivered = Cat({delivered, r.data});
        }
        EXPECT_EQ(sizes, c.packets);
        EXPECT_EQ(delivered, all);
        ASSERT_FALSE(received[0].empty());
        const auto& first = received[0].front();
        // One sample lasts one tick of 1/8000 s, or 1250 units: 1200 bytes in samples of 2 make
        // 600 samples and 750000 units.
        EXPECT_EQ(first.stop - first.start, REFERENCE_TIME(c.packets[0] / c.sampleSize) * 1250);
    }
}

// A second thread asks for key frames during the whole delivery and has to get the same complete
// answer each time.
TEST(Mp4SplitterDelivery, KeyFrameQueriesWhileDelivering)
{
    Splitter s;
    ASSERT_EQ(s.Build(CraftMovie({NumberedVideo(1, 3000, {1, 251, 501, 751, 1001})})), S_OK);
    std::atomic<bool> done{false};
    // The asking thread only counts its failures in atomics; the checks are made on the main
    // thread after the join.
    std::atomic<int> wrong{0}, asked{0};
    std::thread asker([&] {
        while (!done) {
            REFERENCE_TIME times[8] = {};
            UINT count = 8;
            if (s->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, &count) != S_OK || count != 5 ||
                times[4] != 40 * kSecond)
                ++wrong;
            ++asked;
        }
    });
    auto received = RunToEnd(*s.filter, {s.Pin(0)});
    // Has to come before the join, since the loop of the other thread ends only on this flag.
    done = true;
    asker.join();
    EXPECT_EQ(received[0].size(), 3000u);
    EXPECT_EQ(wrong, 0);
    // Without this the test could pass although not one query was made.
    EXPECT_GT(asked, 0);
}

// Tables that promise more than the file holds must end the track early, with the samples before
// that point delivered whole and intact.
TEST(Mp4SplitterDelivery, SamplesBeyondTheDataEndTheTrack)
{
    struct Case {
        const char* name;
        CraftTrack track;
        size_t first, atMost; // the first samples delivered whole; at most this many
    };
    CraftTrack declared = NumberedVideo(1, 8, {});
    declared.declaredCount = 0xFFFFFFF0; // four billion one-byte samples in 8 bytes
    CraftTrack pastEnd = NumberedVideo(1, 8, {});
    pastEnd.lastChunkFromEnd = 0; // the last sample starts at the end
    CraftTrack runsOver = NumberedVideo(1, 8, {});
    runsOver.lastChunkFromEnd = -2; // the last sample runs past the end: never half sent
    // With the last chunk at or over the end, exactly seven of the eight samples arrive. The huge
    // declared count has no exact result, only a lower and an upper bound.
    const Case cases[] = {
        {"a declared count beyond the tables", declared, 8, 4096},
        {"a sample placed at the end", pastEnd, 7, 7},
        {"a sample running past the end", runsOver, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Splitter s;
        const Bytes file = CraftMovie({c.track});
        ASSERT_EQ(s.Build(file), S_OK);
        auto received = RunToEnd(*s.filter, {s.Pin(0)});
        ASSERT_GE(received[0].size(), c.first);
        // The samples of the first row are one byte each, so more packets than the file has bytes
        // would mean reading past its end.
        EXPECT_LE(received[0].size(), std::min(c.atMost, file.size()));
        for (size_t i = 0; i < c.first; ++i)
            EXPECT_EQ(received[0][i].data, c.track.declaredCount ? Bytes{uint8_t(i % 4 == 3 ? i / 4 : 0)}
                                                                 : U32(uint32_t(i)));
    }
}

} // namespace
