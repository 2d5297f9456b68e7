// Tracks the library has no media type for never vanish without a word: the log and the
// load report name them, the rest of the file still plays, and a file with nothing playable
// (or made of movie fragments) fails with a report saying why.
#include "mp4_splitter_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace mp4_splitter_test;
using namespace mp4_test;

CraftTrack Video(uint32_t id, const Bytes& entry)
{
    CraftTrack t;
    t.id = id;
    t.entry = entry;
    t.samples = {U32(0), U32(1), U32(2)};
    t.sync = {1};
    t.movieDuration = 120;
    return t;
}

CraftTrack Hevc(uint32_t id)
{
    return Video(id, VisualEntry("hvc1", 64, 48, Atom("hvcC", Zeros(23))));
}

CraftTrack Avc(uint32_t id)
{
    return Video(id, VisualEntry("avc1", 64, 48, Atom("avcC", AvcRecord())));
}

// The movie atom is the file's last: `atom` goes in at its end.
Bytes AppendToMoov(Bytes file, const Bytes& atom)
{
    const size_t moov = file.size() - [&] {
        for (size_t at = file.size() - 8;; --at)
            if (std::equal(file.begin() + long(at) + 4, file.begin() + long(at) + 8, "moov"))
                return file.size() - at;
    }();
    file.insert(file.end(), atom.begin(), atom.end());
    const Bytes size = U32(uint32_t(file.size() - moov));
    std::copy(size.begin(), size.end(), file.begin() + long(moov));
    return file;
}

std::vector<DWORD> PinTracks(Splitter& s)
{
    std::vector<DWORD> tracks;
    for (DWORD id = 1; id < 8; ++id)
        if (s->FindOutputPin(id))
            tracks.push_back(id);
    return tracks;
}

} // namespace

TEST(Mp4SplitterTracks, ATrackWithoutAMediaTypeIsNamedAndTheRestPlays)
{
    struct Case {
        const char* name;
        std::vector<CraftTrack> tracks;
        std::vector<DWORD> pins;
    };
    // The HEVC track comes first and has sync samples: it would have taken the video pin.
    const Case cases[] = {
        {"HEVC and sound", {Hevc(1), PcmAudio(2)}, {2}},
        {"HEVC beside H.264", {Hevc(1), Avc(2), PcmAudio(3)}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Splitter s;
        ::testing::internal::CaptureStderr();
        const HRESULT built = s.Build(CraftMovie(c.tracks));
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(built, S_OK);
        EXPECT_EQ(PinTracks(s), c.pins);
        EXPECT_EQ(s->GetLoadReport(), L"video track 1: sample entry 'hvc1' is not supported");
        EXPECT_NE(log.find("MP4 track 1 (handler 'vide', \"Handler\"): sample entry 'hvc1'"), std::string::npos) << log;
    }
    // What plays still plays: the sound of the first case reaches its sink.
    Splitter s;
    ASSERT_EQ(s.Build(CraftMovie({Hevc(1), PcmAudio(2)})), S_OK);
    const auto received = RunToEnd(*s.filter, {s->FindOutputPin(2)});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FALSE(received[0].empty());
}

TEST(Mp4SplitterTracks, NothingPlayableOrMovieFragmentsFailWithTheReason)
{
    const Bytes plain = CraftMovie({Avc(1), PcmAudio(2)});
    struct Case {
        const char* name;
        Bytes file;
        std::wstring report;
    };
    const Case cases[] = {
        {"HEVC only", CraftMovie({Hevc(1)}), L"video track 1: sample entry 'hvc1' is not supported"},
        {"moof atoms", Cat({plain, Atom("moof", FullAtom("mfhd", 0, 0, U32(1)))}),
         L"fragmented MP4 (movie fragments) is not supported"},
        {"mvex in the movie", AppendToMoov(plain, Atom("mvex", FullAtom("mehd", 0, 0, U32(100)))),
         L"fragmented MP4 (movie fragments) is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Splitter s;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(s.Build(c.file), VFW_E_UNSUPPORTED_STREAM);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(s->GetLoadReport(), c.report);
        EXPECT_TRUE(PinTracks(s).empty());
    }
    Splitter s;
    EXPECT_EQ(s.Build(plain), S_OK);
    EXPECT_EQ(s->GetLoadReport(), L"");
}
