// The thirteen exports over a real player graph: a test source registered for ".orvt"
// renders to the EVR presenter and the DirectSound renderer.
#include "api/library_state.h"
#include "api/orvmp.h"
#include "renderers/presenter.h"
#include "support/media_source.h"
#include "testing/gui_test_support.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <jpeglib.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A headless window for the presenter (one for the process: it holds nothing a test reads).
HWND FakeWindow()
{
    // The static is filled on the first call, with the headless display chosen before the window
    // is made; later calls return the same handle.
    static HWND window = [] {
        guitest::UseHeadless();
        return guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                   [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    }();
    return window;
}

CString Wide(const fs::path& path)
{
    return CString(path.wstring().c_str());
}

// Waits (generously) until the graph reports `state`.
bool WaitForState(long state)
{
    // Up to 1000 polls with 10 ms between them give the graph about ten seconds.
    for (int i = 0; i < 1000; ++i) {
        if (ORVGetMediaState() == state)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class PlayerApi : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        // The sink is chosen before a test loads anything. The optional keeps the setting in place
        // until the fixture is destroyed.
        m_sink.emplace("ORV_AUDIO_SINK", "null");
        // Source options outlive a test, so they go back to their defaults here.
        player_test::SetSourceOptions({});
        m_source.emplace();
        m_file = TempPath() / "clip.orvt";
        std::ofstream(m_file) << "test media";
    }
    void TearDown() override
    {
        // The graph goes first, while the source it was built on is still registered.
        ORVClose();
        m_source.reset();
    }
    bool Load(const fs::path& file, std::wstring* error = nullptr)
    {
        wchar_t text[1024];
        // The question mark tells a buffer that ORVLoad left alone from an empty error text.
        text[0] = L'?';
        int ok = ORVLoad(FakeWindow(), Wide(file), text);
        if (error)
            *error = text;
        return ok == 1;
    }
    void Play()
    {
        RECT window{0, 0, 640, 480}, video{0, 0, 640, 480};
        ORVPlay(Wide(m_file), window, video);
    }

    std::optional<testing_env::ScopedEnv> m_sink;
    std::optional<player_test::ScopedTestSource> m_source;
    fs::path m_file;
};

// A failed load must leave the same state as no load, so the missing file comes first and the
// session state is read both before and after the other calls.
TEST_F(PlayerApi, WithoutAGraphEveryExportIsHarmless)
{
    ORVClose();
    EXPECT_FALSE(Load(TempPath() / "missing.orvt"));
    EXPECT_EQ(ORVSessionState(), 0);
    ORVRun();
    ORVPause();
    ORVStop();
    ORVSnap(Wide(TempPath() / "shot.bmp"));
    EXPECT_FALSE(fs::exists(TempPath() / "shot.bmp"));
    REFERENCE_TIME at = 0;
    LONGLONG position = 0, duration = 0;
    EXPECT_EQ(ORVSeek(&at), E_UNEXPECTED);
    EXPECT_EQ(ORVGetTmValue(&position, &duration), E_UNEXPECTED);
    EXPECT_EQ(ORVVolume(50), E_UNEXPECTED);
    EXPECT_EQ(ORVGetMediaState(), -1);
    EXPECT_EQ(std::wstring(ORVGetTmInfo().GetString()), L"00:00:00/00:00:00");
    EXPECT_EQ(ORVSessionState(), 0);
}

TEST_F(PlayerApi, LoadPlayAndTheStateTable)
{
    std::wstring error;
    ASSERT_TRUE(Load(m_file, &error));
    EXPECT_EQ(error, L"");
    EXPECT_EQ(ORVSessionState(), 1);
    Play();
    // ORVPlay starts the graph but leaves the session state at 1. The session state is read at
    // once, while the graph's own state is polled because it changes later.
    EXPECT_EQ(ORVSessionState(), 1);
    EXPECT_TRUE(WaitForState(State_Running));
    ORVPause();
    EXPECT_EQ(ORVSessionState(), 3);
    EXPECT_TRUE(WaitForState(State_Paused));
    // The loaded path in another case does not reload (a reload would make the state 1).
    std::wstring upper = m_file.wstring();
    for (auto& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    RECT r{0, 0, 640, 480};
    ORVPlay(CString(upper.c_str()), r, r);
    // Play resumes the graph, yet the session state stays at 3 until ORVRun makes it 2.
    EXPECT_EQ(ORVSessionState(), 3);
    EXPECT_TRUE(WaitForState(State_Running));
    ORVRun();
    EXPECT_EQ(ORVSessionState(), 2);
    ORVStop();
    EXPECT_EQ(ORVSessionState(), 4);
    EXPECT_TRUE(WaitForState(State_Stopped));
    // Starting at -1 shows that the position of 0 was really written.
    LONGLONG position = -1, duration = 0;
    EXPECT_EQ(ORVGetTmValue(&position, &duration), S_OK);
    EXPECT_EQ(position, 0);
    // Times count units of 100 ns, so the default ten seconds are 100000000.
    EXPECT_EQ(duration, 10 * 10000000LL);
}

TEST_F(PlayerApi, SeekAndTimeText)
{
    player_test::SourceOptions options;
    // 3723.9 s is 1 h 2 min 3.9 s and must read 01:02:03: the fraction is dropped, not rounded.
    options.duration = 37239000000LL; // 3723.9 s
    player_test::SetSourceOptions(options);
    ASSERT_TRUE(Load(m_file));
    Play();
    // The clip is paused so that the position stays where the seek puts it.
    ORVPause();
    ASSERT_TRUE(WaitForState(State_Paused));
    REFERENCE_TIME at = 619000000LL; // 61.9 s
    EXPECT_EQ(ORVSeek(&at), S_OK);
    EXPECT_EQ(std::wstring(ORVGetTmInfo().GetString()), L"00:01:01/01:02:03");
}

TEST_F(PlayerApi, ALongPresenterErrorArrivesCutTo1023Characters)
{
    // 1100 characters do not fit the 1024 places of Load's buffer, which hold 1023 and the
    // terminator.
    std::wstring text(1100, L'x');
    renderers::SetEvrPresenterFailure(text);
    std::wstring error;
    bool loaded = Load(m_file, &error);
    // The failure is cleared before the checks, because a failed ASSERT would return early and
    // leave it set for later tests.
    renderers::SetEvrPresenterFailure(L"");
    // The audio pin still renders.
    EXPECT_TRUE(loaded);
    ASSERT_EQ(error.size(), 1023u);
    EXPECT_EQ(error, text.substr(0, 1023));
}

TEST_F(PlayerApi, SkinFlagIsStored)
{
    ORVChangeSkin(1);
    EXPECT_EQ(g_SkinChangeFlag.load(), 1);
    ORVChangeSkin(0);
    EXPECT_EQ(g_SkinChangeFlag.load(), 0);
}

// The peak of a WAV file's samples.
int WavPeak(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    int peak = 0;
    // Samples start after a 44-byte header and are 16-bit little-endian. A missing file or a bare
    // header gives a peak of 0.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        // Going through uint8_t stops a negative char from spreading its sign over the high byte:
        // 0x80, 0x3E gives 0x3E80, which is 16000.
        int16_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
}

// Volumes 1, 50 and 100 lie on a line of 50 hundredths of a decibel per step, while 0 drops to
// -10000 instead of -5000.
TEST_F(PlayerApi, VolumeFollowsTheDecibelMapping)
{
    struct Case {
        int volume;
        LONG hundredthsDb;
    };
    const int amplitude = 16000;
    for (const Case& c : {Case{0, -10000}, Case{1, -4950}, Case{50, -2500}, Case{100, 0}}) {
        fs::path wav = TempPath() / ("volume" + std::to_string(c.volume) + ".wav");
        // This value covers the fixture's "null" for one turn, and each volume writes its own
        // file.
        testing_env::ScopedEnv sink("ORV_AUDIO_SINK", "wav:" + wav.string());
        player_test::SourceOptions options;
        options.video = false;
        options.duration = 3 * 10000000LL;
        options.amplitude = amplitude;
        player_test::SetSourceOptions(options);
        ASSERT_TRUE(Load(m_file));
        // The volume is set before the graph runs, since one louder sample at the start would
        // decide the peak.
        EXPECT_EQ(ORVVolume(c.volume), S_OK);
        ORVRun();
        ASSERT_TRUE(WaitForState(State_Running));
        LONGLONG position = 0, duration = 0;
        // Half a second of the three-second clip (5000000 units) is enough to measure.
        for (int i = 0; i < 1000 && position < 5000000; ++i) {
            std::this_thread::sleep_for(10ms);
            ORVGetTmValue(&position, &duration);
        }
        ORVClose();
        // The ratio is 10^(dB/20), with dB in hundredths: -2500 gives 16000 * 0.0562, about 900.
        // The extra 2 in the tolerance below matters for volume 0, where about 0.16 is expected.
        double expected = amplitude * std::pow(10.0, c.hundredthsDb / 2000.0);
        int peak = WavPeak(wav);
        EXPECT_NEAR(peak, expected, expected * 0.05 + 2) << c.volume;
    }
}

TEST_F(PlayerApi, SnapshotsByExtension)
{
    ASSERT_TRUE(Load(m_file));
    Play();
    ORVPause();
    ASSERT_TRUE(WaitForState(State_Paused));
    // GetState answers "paused" while the pause is still completing: snapshots are taken
    // until the held frame has reached the presenter.
    fs::path bmp = TempPath() / "shot.BMP";
    for (int i = 0; i < 1000 && !fs::exists(bmp); ++i) {
        ORVSnap(Wide(bmp));
        if (!fs::exists(bmp))
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(bmp));
    // 54 header bytes plus 640 * 480 * 4 pixel bytes.
    EXPECT_EQ(fs::file_size(bmp), 1228854u);
    std::ifstream in(bmp, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    uint32_t offset;
    std::memcpy(&offset, &bytes[10], 4);
    EXPECT_EQ(offset, 54u);
    size_t mismatches = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint32_t pixel;
            // Rows are stored bottom-up, so picture row 0 is read from stored row 479.
            std::memcpy(&pixel, &bytes[54 + (static_cast<size_t>(479 - y) * 640 + x) * 4], 4);
            // The fourth byte is masked off, and mismatches are counted so that a wrong picture
            // gives one failure instead of thousands.
            mismatches += (pixel & 0xFFFFFF) != player_test::TestPixel(x, y);
        }
    EXPECT_EQ(mismatches, 0u);

    fs::path jpg = TempPath() / "shot.jpg";
    ORVSnap(Wide(jpg));
    ASSERT_TRUE(fs::exists(jpg));
    FILE* file = std::fopen(jpg.string().c_str(), "rb");
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    // The error handler is attached before the decompressor is created, because creating it can
    // already report errors.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.image_width, 640u);
    EXPECT_EQ(info.image_height, 480u);
    jpeg_destroy_decompress(&info);
    std::fclose(file);

    for (const char* name : {"shot.jpeg", "shot.png"}) {
        ORVSnap(Wide(TempPath() / name));
        EXPECT_FALSE(fs::exists(TempPath() / name)) << name;
    }
    // A full disk leaves no file.
    fs::create_symlink("/dev/full", TempPath() / "full.bmp");
    fs::create_symlink("/dev/full", TempPath() / "full.jpg");
    ORVSnap(Wide(TempPath() / "full.bmp"));
    ORVSnap(Wide(TempPath() / "full.jpg"));
    // symlink_status looks at the link itself; following it would find /dev/full, which exists
    // whether or not the link was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(TempPath() / "full.bmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(TempPath() / "full.jpg")));
}

} // namespace
