// Why a file did not load, in ORVLoad's error text: a missing file, a source's own report
// (movie fragments, a sample entry the library has no type for), and every pin nothing
// took with its types; cut at a line end. A file whose sound plays still loads, and only the
// log names the track it left out.
#include "api/orvmp.h"
#include "support/media_source.h"
#include "testing/gui_test_support.h"
#include "testing/media_writer.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace test_media;

struct LoadResult {
    int loaded;
    std::wstring text;
};

// The 'avc1' code of the sample entry (the last before its 'avcC') becomes 'hvc1': an HEVC track as
// far as the splitter can tell, whether or not an HEVC encoder is at hand.
bool RelabelAvcAsHevc(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t config = bytes.find("avcC");
    const size_t at = config == std::string::npos ? config : bytes.rfind("avc1", config);
    if (at == std::string::npos)
        return false;
    bytes[at] = 'h';
    bytes[at + 1] = 'v';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

class PlayerLoadReport : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        m_sink.emplace("ORV_AUDIO_SINK", "null");
        player_test::SetSourceOptions({});
        m_source.emplace();
    }
    void TearDown() override
    {
        ORVClose();
        m_source.reset();
    }
    static LoadResult Load(const fs::path& file)
    {
        wchar_t text[1024];
        std::fill(std::begin(text), std::end(text), L'?');
        // The video presenter needs a real window (a headless one, for the process).
        static HWND window = [] {
            guitest::UseHeadless();
            return guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                       [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
        }();
        const int loaded = ORVLoad(window, CString(file.wstring().c_str()), text);
        return {loaded, text};
    }
    fs::path Write(const std::string& name, MediaRecipe recipe)
    {
        const fs::path path = TempPath() / name;
        recipe.duration = 0.4;
        WriteResult written = WriteMedia(path.string(), recipe);
        EXPECT_TRUE(written) << written.error;
        return path;
    }
    fs::path FakeSourceFile(int fakePins)
    {
        player_test::SourceOptions options;
        options.video = options.audio = false;
        options.fakePins = fakePins;
        player_test::SetSourceOptions(options);
        const fs::path path = TempPath() / "clip.orvt";
        std::ofstream(path) << "test media";
        return path;
    }

    std::optional<testing_env::ScopedEnv> m_sink;
    std::optional<player_test::ScopedTestSource> m_source;
};

MediaRecipe H264Only()
{
    MediaRecipe r;
    r.audio.present = false;
    return r;
}

} // namespace

TEST_F(PlayerLoadReport, AMissingFileIsNamed)
{
    const fs::path missing = TempPath() / "missing.mp4";
    const LoadResult r = Load(missing);
    EXPECT_EQ(r.loaded, 0);
    EXPECT_EQ(r.text, L"File not found: " + missing.wstring());
}

TEST_F(PlayerLoadReport, EveryPinNothingTakesIsNamedWithItsType)
{
    const LoadResult r = Load(FakeSourceFile(2));
    EXPECT_EQ(r.loaded, 0);
    EXPECT_NE(r.text.find(L"::Fake 1: Video / Video: FAKE\n"), std::wstring::npos) << r.text;
    EXPECT_NE(r.text.find(L"::Fake 2: Video / Video: FAKE"), std::wstring::npos) << r.text;
    EXPECT_EQ(r.text.rfind(L"No filter accepts ", 0), 0u) << r.text;
}

TEST_F(PlayerLoadReport, ALongReportIsCutAfterItsLastWholeLine)
{
    const LoadResult r = Load(FakeSourceFile(40));
    EXPECT_EQ(r.loaded, 0);
    ASSERT_LE(r.text.size(), 1023u);
    EXPECT_GT(r.text.size(), 900u);
    // Whole lines only: the text ends with the end of a pin's line.
    EXPECT_EQ(r.text.substr(r.text.size() - 11), L"Video: FAKE") << r.text;
    EXPECT_NE(r.text.back(), L'\n');
}

TEST_F(PlayerLoadReport, MovieFilesThatDoNotPlaySayWhy)
{
    MediaRecipe fragmented;
    fragmented.muxer_options = {{"movflags", "frag_keyframe+empty_moov"}};
    const fs::path fragments = Write("fragments.mp4", fragmented);
    const fs::path hevc = Write("hevc.mp4", H264Only());
    ASSERT_TRUE(RelabelAvcAsHevc(hevc));
    MediaRecipe avi;
    avi.video.encoder = "mpeg4";
    avi.audio.encoder = "pcm_s16le";
    const fs::path aviFile = Write("clip.avi", avi);

    struct Case {
        fs::path file;
        std::wstring line;
    };
    const Case cases[] = {
        {fragments, L"Nuvo MP4/MOV Source: fragmented MP4 (movie fragments) is not supported"},
        {hevc, L"Nuvo MP4/MOV Source: video track 1: sample entry 'hvc1' is not supported"},
        // No splitter takes the file: the stream the file source gives is the dead end.
        {aviFile, L"::Output: Stream / "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        ::testing::internal::CaptureStderr();
        const LoadResult r = Load(c.file);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.loaded, 0);
        EXPECT_NE(r.text.find(c.line), std::wstring::npos) << r.text;
    }
}

TEST_F(PlayerLoadReport, AFileWhoseSoundPlaysLoadsAndOnlyTheLogNamesTheDroppedTrack)
{
    MediaRecipe recipe;
    recipe.audio.encoder = "pcm_s16le";
    recipe.audio.sample_rate = 48000;
    const fs::path file = Write("sound.mov", recipe);
    ASSERT_TRUE(RelabelAvcAsHevc(file));
    ::testing::internal::CaptureStderr();
    const LoadResult r = Load(file);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.loaded, 1);
    EXPECT_EQ(r.text, L"");
    EXPECT_NE(log.find("sample entry 'hvc1' has no media type"), std::string::npos) << log;
}
