// The video decoder over whole streams: a join of two sizes renegotiates the output at the
// join, a start inside a group of pictures shows the next key picture first, and MPEG video
// cut into pieces of pictures, as a program stream's packs carry it, decodes whole.
#include "support/av_oracle.h"
#include "support/decoder_chain.h"

#include "splitters/splitter_filters.h"
#include "testing/media_fixture.h"
#include "testing/stream_packets.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using namespace vdec_test;

// Each test encodes a short clip into a temporary folder, reads its video packets back, and
// decodes the same file with libav to get reference pictures. The packets, joined, entered midway
// or cut up, then go through a DecoderChain whose sink collects the output for comparison with the
// reference. The chain has to be connected and paused before packets are pushed, and the sink is
// read only after PushAll returns. Encoding at run time keeps packets and reference tied to the
// same file.
std::string Write(test_media::TempFolder& folder, const std::string& name,
                  const std::string& encoder, const std::string& container, int width, int height,
                  test_media::NamedValues options = {}, double duration = 0.4)
{
    const std::string path = folder.File(name);
    test_media::MediaRecipe recipe;
    recipe.container = container;
    recipe.audio.present = false;
    recipe.video.encoder = encoder;
    recipe.video.width = width;
    recipe.video.height = height;
    recipe.video.encoder_options = std::move(options);
    recipe.duration = duration;
    auto written = test_media::WriteMedia(path, recipe);
    // A failed encode is recorded here but does not stop the caller, which still gets the path;
    // the tests' own ASSERTs on the packets read back end them.
    EXPECT_TRUE(written) << written.error;
    return path;
}

TEST(VideoDecoderStream, JoinedAnnexBStreamsOfTwoSizesRenegotiateAtTheJoin)
{
    if (!test_media::HasEncoder("libx264"))
        GTEST_SKIP() << "no libx264";
    test_media::TempFolder folder("vdec");
    const std::string first = Write(folder, "first.h264", "libx264", "h264", 160, 120);
    const std::string second = Write(folder, "second.h264", "libx264", "h264", 176, 144);
    test_dshow::StreamPackets a = test_dshow::ReadVideoPackets(first);
    test_dshow::StreamPackets b = test_dshow::ReadVideoPackets(second);
    ASSERT_TRUE(a && b);
    std::vector<test_dshow::StreamPacket> joined = a.packets;
    joined.insert(joined.end(), b.packets.begin(), b.packets.end());

    // Each file is decoded on its own, so the reference does not depend on how a decoder handles
    // the join; firstCount is the index of the first picture that has the second size.
    std::vector<OraclePicture> expected = DecodeWithLibav(first, MEDIASUBTYPE_NV12);
    const size_t firstCount = expected.size();
    for (auto& p : DecodeWithLibav(second, MEDIASUBTYPE_NV12))
        expected.push_back(std::move(p));

    // The chain is connected with the first file's type only, so 176x144 is not announced by any
    // media type and has to be found in the pushed data.
    DecoderChain chain(a.type);
    ASSERT_TRUE(chain.Connected());
    ASSERT_TRUE(SUCCEEDED(chain.Pause()));
    chain.PushAll(joined);
    const auto pictures = chain.sink->Pictures();
    ASSERT_EQ(pictures.size(), expected.size());
    // Exactly one reconnection and one size event: a second would mean the output was negotiated
    // again for a size it already had.
    EXPECT_EQ(chain.sink->Reconnections(), 1);
    const auto sizes = chain.TakeEvents(EC_VIDEO_SIZE_CHANGED);
    ASSERT_EQ(sizes.size(), 1u);
    // The event's first parameter packs the height in the high word and the width in the low word:
    // 144 * 65536 + 176 = 9437360.
    EXPECT_EQ(sizes[0].first, (144 << 16) | 176);
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        SCOPED_TRACE(i);
        const bool later = i >= firstCount;
        // The pitch must follow the size at the join itself; a picture still laid out for 160
        // after it, or for 176 before it, fails here as well as in the byte comparison.
        EXPECT_EQ(pictures[i].pitch, later ? 176 : 160);
        EXPECT_EQ(pictures[i].height, later ? 144 : 120);
        EXPECT_TRUE(pictures[i].data == expected[i].data);
    }
}

TEST(VideoDecoderStream, StartInsideAGroupOfPicturesShowsTheNextKeyPictureFirst)
{
    struct Case
    {
        const char* file;
        const char* encoder;
        const char* container;
    };
    // The cases differ in how key pictures are marked and in whether B-frames reorder the output,
    // so the entry point is tried with three codecs.
    const Case cases[] = {
        {"gops.vob", "mpeg2video", "vob"},
        {"gops.avi", "mpeg4", "avi"},
        {"gops.flv", "h263", "avi"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        test_media::TempFolder folder("vdec");
        const bool h263 = std::string(c.encoder) == "h263";
        // Baseline H.263 allows only a fixed set of picture sizes; 176x144 is one of them and
        // 160x120 is not. The clip lasts 1.2 s instead of the default 0.4 so that, with groups of
        // at most 12 pictures, another key picture follows the starting point.
        const std::string path =
            Write(folder, c.file, c.encoder, c.container, h263 ? 176 : 160, h263 ? 144 : 120,
                  {{"g", "12"}, {"bf", h263 ? "0" : "2"}}, 1.2);
        test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(path);
        ASSERT_TRUE(packets) << packets.error;
        const std::vector<OraclePicture> expected = DecodeWithLibav(path, MEDIASUBTYPE_NV12);
        std::vector<const OraclePicture*> keys;
        for (const auto& p : expected)
            if (p.key)
                keys.push_back(&p);
        // The AVI index marks every H.263 packet a key packet; without B-frames the pictures
        // come in packet order, so the decoded pictures tell which packets are.
        if (h263 && expected.size() == packets.packets.size())
            for (size_t i = 0; i < expected.size(); ++i)
                packets.packets[i].key = expected[i].key;
        const size_t seekTo = 5;
        // If the key packets are 0, 12 and 24, a start at 5 gives keysBefore = 1 and nextKey = 12,
        // so the first picture shown must equal keys[1]. These counts need the real key flags and
        // must be taken before the loop below sets them all.
        size_t nextKey = seekTo, keysBefore = 0;
        for (size_t i = 0; i < seekTo; ++i)
            keysBefore += packets.packets[i].key;
        while (nextKey < packets.packets.size() && !packets.packets[nextKey].key)
            ++nextKey;
        // Both checks guard the comparison at the end: there must be a key packet at or after the
        // start, and a decoded key picture at index keysBefore.
        ASSERT_LT(nextKey, packets.packets.size());
        ASSERT_LT(keysBefore, keys.size());
        // The MPEG splitter flags every timed sample as a sync point.
        for (auto& p : packets.packets)
            p.key = true;

        ChainOptions options;
        options.sourceClass = CLSID_MpegSplitterFilter;
        DecoderChain chain(packets.type, options);
        ASSERT_TRUE(chain.Connected());
        ASSERT_TRUE(SUCCEEDED(chain.Pause()));
        chain.PushAll(packets.packets, seekTo);
        const auto pictures = chain.sink->Pictures();
        ASSERT_FALSE(pictures.empty());
        // Key pictures keep their relative order through decoding, so the number of key packets
        // skipped is also the index of the expected picture. Only this first picture is compared.
        EXPECT_TRUE(pictures[0].data == keys[keysBefore]->data);
    }
}

// A program stream's packs cut pictures anywhere: each sample holds a piece, the piece that
// begins a picture carries its time, and the MPEG splitter flags every sample as a sync point.
TEST(VideoDecoderStream, MpegVideoInPiecesOfPicturesDecodesEveryPictureWhole)
{
    test_media::TempFolder folder("vdec");
    for (const char* encoder : {"mpeg2video", "mpeg1video"}) {
        SCOPED_TRACE(encoder);
        const std::string path = Write(folder, std::string(encoder) + ".vob", encoder, "vob", 160, 120, {{"bf", "2"}});
        test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(path);
        ASSERT_TRUE(packets) << packets.error;
        const std::vector<OraclePicture> expected = DecodeWithLibav(path, MEDIASUBTYPE_NV12);
        // The picture count is checked first, so that a nearly empty reference cannot let the
        // comparisons pass on almost nothing.
        ASSERT_GE(expected.size(), 8u);
        std::vector<test_dshow::StreamPacket> pieces;
        for (const test_dshow::StreamPacket& whole : packets.packets)
            for (size_t at = 0; at < whole.data.size(); at += 333) {
                test_dshow::StreamPacket piece;
                // A packet of 800 bytes becomes pieces of 333, 333 and 134 bytes; std::min keeps
                // the last one from running past the packet.
                piece.data.assign(whole.data.begin() + long(at),
                                  whole.data.begin() + long(std::min(whole.data.size(), at + 333)));
                // Later pieces hold the packet's start and stop too, but timed is false for them,
                // so the time counts once per packet.
                piece.timed = at == 0 && whole.timed;
                piece.start = whole.start;
                piece.stop = whole.stop;
                piece.key = true;
                pieces.push_back(std::move(piece));
            }
        ChainOptions options;
        options.sourceClass = CLSID_MpegSplitterFilter;
        DecoderChain chain(packets.type, options);
        ASSERT_TRUE(chain.Connected());
        ASSERT_TRUE(SUCCEEDED(chain.Pause()));
        chain.PushAll(pieces);
        const auto pictures = chain.sink->Pictures();
        ASSERT_EQ(pictures.size(), expected.size());
        // A picture of a timed packet keeps its time; the others are the estimator's.
        std::set<REFERENCE_TIME> timed;
        for (const test_dshow::StreamPacket& whole : packets.packets)
            if (whole.timed)
                timed.insert(whole.start);
        size_t kept = 0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(pictures[i].pitch, 160);
            // The comparison runs over the length of the reference picture; bytes a delivered
            // picture may have after that are not looked at.
            EXPECT_TRUE(std::equal(expected[i].data.begin(), expected[i].data.end(), pictures[i].data.begin()));
            if (timed.count(expected[i].start)) {
                EXPECT_EQ(pictures[i].start, expected[i].start);
                ++kept;
            }
        }
        // Without this floor the time check could pass by never matching a timed packet. With 10
        // pictures, at least 5 must have kept a packet's time.
        EXPECT_GE(kept, expected.size() / 2);
    }
}

} // namespace
