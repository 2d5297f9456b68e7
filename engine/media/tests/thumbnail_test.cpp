// List thumbnails from generated files: written for good video, the other results for
// audio-only, short, refused and broken files; the buffer is touched only on success.
#include "engine/media/ffmpeg_engine.h"
#include "fixtures.h"

#include "win/text.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

// Each test writes its media into a temporary folder and passes the path to `Thumbnail`, which
// decodes on a fresh engine into a buffer pre-filled with a marker byte. The returned run holds
// the result code and the buffer, so both can be judged together. `LooksLikeAPicture` and
// `Untouched` are the two possible verdicts on the buffer, and the expected result code picks
// which one applies. The rotation test goes further and reads single pixels. No engine or buffer
// is shared between runs, so the order of the tests does not matter.
CString Wide(const std::string& text) { return CString(win::FromUtf8(text).c_str()); }

// Neither 0 nor 255, so a buffer that was cleared or filled with opaque white on a failure is
// noticed. A buffer left alone also fails the opacity check in `LooksLikeAPicture`.
constexpr uint8_t kUntouched = 0xA5;

struct ThumbnailRun {
    int32_t result;
    std::vector<uint8_t> pixels;
};

ThumbnailRun Thumbnail(const std::string& path, int32_t mode) {
    CFFmpeg engine;
    engine.Reset();
    engine.RegisterCodecs();
    ThumbnailRun run{0, std::vector<uint8_t>(kPreviewFrameBytes, kUntouched)};
    run.result = engine.DecodeThumbnail(run.pixels.data(), Wide(path), mode);
    return run;
}

bool Untouched(const ThumbnailRun& run) {
    return std::all_of(run.pixels.begin(), run.pixels.end(), [](uint8_t b) { return b == kUntouched; });
}

// Opaque and not one flat colour.
bool LooksLikeAPicture(const ThumbnailRun& run) {
    bool varies = false;
    // Four bytes make a pixel and the fourth must be 255 throughout. For variety only the first
    // byte of each pixel is compared with that of the first pixel.
    for (size_t i = 0; i < run.pixels.size(); i += 4) {
        if (run.pixels[i + 3] != 255)
            return false;
        varies = varies || run.pixels[i] != run.pixels[0];
    }
    return varies;
}

TEST(MediaThumbnail, GoodFilesGiveAPictureAndOthersTheirResult) {
    test_media::TempFolder folder("thumb");
    struct Row {
        FixtureKind kind;
        int32_t mode;
        int32_t expected;
    };
    // The same MPEG-2 kind appears under three modes: 0 and 1 refuse it and 2 writes it. The 0.6
    // second clip has about 15 pictures at 25 a second, below the usual 30 packets, so it gives no
    // picture although its video is good.
    const Row rows[] = {
        {{"h264_aac.mp4", "mp4", "libx264", "aac"}, 0, kThumbnailWritten},
        {{"mpeg4_mp3.avi", "avi", "mpeg4", "libmp3lame"}, 1, kThumbnailWritten},
        {{"vp8_vorbis.mkv", "matroska", "libvpx", "libvorbis"}, 0, kThumbnailWritten},
        {{"wmv2_wmav2.wmv", "asf", "wmv2", "wmav2"}, 0, kThumbnailWritten},
        {{"odd_size.mkv", "matroska", "mpeg4", nullptr, 178, 98}, 0, kThumbnailWritten},
        {{"mpeg2_mode0.mpg", "vob", "mpeg2video", "ac3", 352, 288, 48000}, 0, kThumbnailRefused},
        {{"mpeg2_mode1.mpg", "vob", "mpeg2video", "ac3", 352, 288, 48000}, 1, kThumbnailRefused},
        {{"mpeg2_mode2.mpg", "vob", "mpeg2video", "ac3", 352, 288, 48000}, 2, kThumbnailWritten},
        {{"audio_only.mp3", "mp3", nullptr, "libmp3lame"}, 0, kThumbnailAudioOnly},
        {{"short.mp4", "mp4", "libx264", "aac", 320, 240, 44100, 2, 0.6}, 0, kThumbnailNoPicture},
        {{"still.jpg", "image2", "mjpeg", nullptr, 200, 150}, 0, kThumbnailNoPicture},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind.name);
        const test_media::WriteResult written = WriteFixture(folder, row.kind);
        ASSERT_TRUE(written) << written.error;
        const ThumbnailRun run = Thumbnail(written.path, row.mode);
        EXPECT_EQ(run.result, row.expected);
        if (row.expected == kThumbnailWritten)
            EXPECT_TRUE(LooksLikeAPicture(run));
        else
            EXPECT_TRUE(Untouched(run));
    }
}

TEST(MediaThumbnail, BrokenFilesAreRefusedWithoutTouchingTheBuffer) {
    test_media::TempFolder folder("thumb-broken");
    const test_media::WriteResult good = WriteFixture(folder, {"good.mp4", "mp4", "libx264", "aac"});
    ASSERT_TRUE(good) << good.error;
    const std::string truncated = folder.File("truncated_header.mp4");
    const std::string empty = folder.File("zero_length.mp4");
    const std::string text = folder.File("text_renamed.mp4");
    ASSERT_TRUE(test_media::WriteTruncatedCopy(good.path, truncated, 300));
    ASSERT_TRUE(test_media::WriteEmptyFile(empty));
    ASSERT_TRUE(test_media::WriteTextFile(text));
    // The last path is never created, so a failing open is covered along with files that open but
    // hold no usable media.
    for (const std::string& path : {truncated, empty, text, folder.File("missing.mp4")}) {
        SCOPED_TRACE(path);
        const ThumbnailRun run = Thumbnail(path, 0);
        EXPECT_EQ(run.result, kThumbnailRefused);
        EXPECT_TRUE(Untouched(run));
    }
}

TEST(MediaThumbnail, UpperCaseRmvbNameWaitsForThe99thPacket) {
    test_media::TempFolder folder("thumb-rmvb");
    // 60 pictures: enough for the usual 30 packets, too few for 99.
    const test_media::WriteResult good =
        WriteFixture(folder, {"clip.mp4", "mp4", "libx264", nullptr, 320, 240, 44100, 2, 2.4});
    ASSERT_TRUE(good) << good.error;
    const std::string upper = folder.File("clip.RMVB");
    const std::string mixed = folder.File("clip.Rmvb");
    // Both copies have the same bytes, so only the spelling of the extension can make the results
    // differ. The names differ only in case and need a file system that keeps them apart, because
    // `copy_file` throws when its target exists.
    std::filesystem::copy_file(good.path, upper);
    std::filesystem::copy_file(good.path, mixed);
    // The longer wait applies to the all-capitals spelling but not to the mixed one: 60 pictures
    // fall short of 99 yet pass 30.
    EXPECT_EQ(Thumbnail(upper, 0).result, kThumbnailNoPicture);
    EXPECT_EQ(Thumbnail(mixed, 0).result, kThumbnailWritten);
}

} // namespace

#include "tagged_copy.h"

namespace {

TEST(MediaThumbnail, RotatedVideoGivesAnUprightPictureBetweenBlackBands) {
    test_media::TempFolder folder("thumb-rotate");
    const test_media::WriteResult wide =
        WriteFixture(folder, {"wide.mp4", "mp4", "libx264", nullptr, 640, 360, 44100, 2, 2.5});
    ASSERT_TRUE(wide) << wide.error;
    const std::string rotated = folder.File("rotated.mp4");
    CopyTags tags;
    tags.clockwiseDegrees = 90;
    ASSERT_TRUE(WriteTaggedCopy(wide.path, rotated, tags));

    const ThumbnailRun run = Thumbnail(rotated, 0);
    ASSERT_EQ(run.result, kThumbnailWritten);
    auto pixel = [&](int x, int y) { return &run.pixels[(y * kPreviewWidth + x) * 4]; };
    // 160 * 160 / 240 = 106 columns of picture from column 67; all-zero bands either side.
    for (int y = 0; y < kPreviewHeight; y += 16) {
        // The picture covers columns 67 to 172 (67 + 106 = 173), so these columns lie outside it
        // on both sides, while 80 and 160 below lie inside.
        for (int x : {0, 30, 64, 176, 200, 239}) {
            const uint8_t* p = pixel(x, y);
            // The OR is zero only when all four bytes are, so the bands must have zero alpha as
            // well, unlike the opaque picture.
            EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
        }
        EXPECT_EQ(pixel(80, y)[3], 255);
        EXPECT_EQ(pixel(160, y)[3], 255);
    }
    const ThumbnailRun plain = Thumbnail(wide.path, 0);
    ASSERT_EQ(plain.result, kThumbnailWritten);
    EXPECT_EQ(plain.pixels[3], 255); // the unrotated picture fills the frame
}

} // namespace
