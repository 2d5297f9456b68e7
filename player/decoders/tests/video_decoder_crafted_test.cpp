// Crafted input for the video decoder: format blocks that claim more than they hold and
// samples cut inside their units. Nothing may crash or read past what it was given (the
// sanitizer build checks the second).
#include "support/decoder_chain.h"

#include "testing/media_fixture.h"
#include "testing/stream_packets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace vdec_test;

// The reference to an array of five accepts just a four-character literal with its terminator; a
// tag of another length does not compile.
GUID FourCC(const char (&code)[5])
{
    return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

TEST(VideoDecoderCrafted, LyingFormatBlocksAreRefusedOrBounded)
{
    struct Case {
        const char* name;
        GUID subtype;
        GUID format;
        ULONG length;        // bytes of the block
        DWORD declared;      // cbSequenceHeader of an MPEG-2 video block
        // Whether the input pin is expected to accept the type.
        bool connects;
    };
    // The offset at which the sequence header's bytes begin. A block of mpeg2Header + 8 bytes
    // therefore holds 8 of them, whatever cbSequenceHeader claims.
    const ULONG mpeg2Header = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    // Blocks too short for their VideoInfo structure, and a missing block, must be refused. The
    // MPEG-2 video blocks must still connect: two declare far more than they hold, such as 4000
    // bytes against 8, and the last ends after VIDEOINFOHEADER2 but before the sequence header.
    const Case cases[] = {
        {"VideoInfo shorter than its header", FourCC("XVID"), FORMAT_VideoInfo, 60, 0, false},
        {"VideoInfo2 shorter than its header", FourCC("XVID"), FORMAT_VideoInfo2, 100, 0, false},
        {"no format block", FourCC("XVID"), FORMAT_None, 0, 0, false},
        {"avc1 sequence header longer than the block", FourCC("avc1"), FORMAT_MPEG2Video, mpeg2Header + 8, 4000, true},
        {"MPEG-2 sequence header longer than the block", MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, mpeg2Header + 4, 999, true},
        {"MPEG-2 block cut inside its header", MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, 120, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaType type;
        type.InitMediaType();
        type.SetType(&MEDIATYPE_Video);
        type.SetSubtype(&c.subtype);
        type.SetFormatType(&c.format);
        // With a length of 0 the type is left without a format block.
        if (c.length) {
            BYTE* block = type.AllocFormatBuffer(c.length);
            // Fields not set below keep the fill, so a 32-bit one reads as 0x41414141, a large
            // value rather than a harmless zero.
            std::memset(block, 0x41, c.length);
            // 112 is the size of VIDEOINFOHEADER2. Shorter blocks are not patched, as these writes
            // could run past their end.
            if (c.length >= 112) {
                auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(block);
                vih->bmiHeader.biWidth = 160;
                vih->bmiHeader.biHeight = 120;
                vih->bmiHeader.biCompression = c.subtype.Data1;
            }
            // The declared length is written only when the whole fixed header is there; the
            // 120-byte block goes without it.
            if (c.length >= mpeg2Header)
                reinterpret_cast<MPEG2VIDEOINFO*>(block)->cbSequenceHeader = c.declared;
        }
        ChainOptions options;
        // Just the input connection is under test, and it is made while the chain is being built.
        options.connectOutput = false;
        DecoderChain chain(type, options);
        EXPECT_EQ(SUCCEEDED(chain.inputConnect), c.connects) << std::hex << chain.inputConnect;
    }
}

TEST(VideoDecoderCrafted, SamplesCutInsideTheirUnitsDecodeWithoutHarm)
{
    test_media::TempFolder folder("vdec");
    struct Case {
        const char* file;
        const char* encoder;
    };
    for (const Case& c : {Case{"cut.mp4", "libx264"}, Case{"cut.ts", "libx264"}, Case{"cut.avi", "mpeg4"}}) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.File(c.file);
        test_media::MediaRecipe recipe;
        recipe.audio.present = false;
        recipe.video.encoder = c.encoder;
        recipe.duration = 0.4;
        ASSERT_TRUE(test_media::WriteMedia(path, recipe));
        test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(path);
        ASSERT_TRUE(packets) << packets.error;
        // Multiplying before dividing keeps the fraction: samples of 1000 bytes become 200, 400,
        // 600, 800 and then 200 again. A sample of under five bytes can shrink to nothing, as 4 *
        // 1 / 5 is 0, so empty samples are possible input too.
        for (size_t i = 0; i < packets.packets.size(); ++i) {
            auto& data = packets.packets[i].data;
            data.resize(data.size() * (i % 4 + 1) / 5); // a fifth to four fifths of each sample
        }
        // The media type is left whole, so the chain connects as usual and the damage reaches the
        // decoder through the samples alone.
        DecoderChain chain(packets.type);
        ASSERT_TRUE(chain.Connected());
        ASSERT_TRUE(SUCCEEDED(chain.Pause()));
        chain.PushAll(packets.packets);
        // No number of pictures is demanded, since cut samples may yield none. What must hold is
        // that the end of the stream still arrives, and arrives once.
        EXPECT_EQ(chain.sink->EndOfStreams(), 1);
    }
}

} // namespace
