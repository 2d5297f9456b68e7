// The MPEG-2 DXVA decoder against the recording accelerator: every buffer of mpeg2video
// clips checked against libavcodec's trace_headers and the packets, the I B B P references
// and the delivered order; crafted streams for a seek into field pictures and 1025 slices.
#include "decoders/dxva_mpeg2.h"
#include "support/dxva_rig.h"
#include "support/header_trace.h"
#include "testing/bit_writer.h"
#include "testing/media_temp_folder.h"
#include "testing/media_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace vdec_test;

namespace {

// Table 7-6 row by row, and the scan that sends it.
const uint8_t kDefaultIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                   19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                   22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                   26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
// Entry k is the raster index, 8 * row + column, of the k-th weight sent. kZigzag[2] is 8, the
// start of the second row, so the third weight sent is kDefaultIntra[8] = 16.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The name becomes part of the generated test name, so it keeps to letters, digits and
// underscores. The options go unchanged to the encoder.
struct Mpeg2Case {
    const char* name;
    test_media::NamedValues options;
};

// Both cases use B pictures, so decoding order differs from display order. Each also turns on one
// coding extension flag that must reach the picture parameters: alternate_scan in bit 6, intra_vlc
// in bit 7 of wBitstreamPCEelements.
const Mpeg2Case kMpeg2Cases[] = {
    {"ibbp_alternate_scan", {{"bf", "2"}, {"g", "9"}, {"alternate_scan", "1"}}},
    {"ibbp_intra_vlc", {{"bf", "2"}, {"g", "6"}, {"intra_vlc", "1"}}},
};

class DxvaMpeg2Recording : public ::testing::TestWithParam<Mpeg2Case> {};

TEST_P(DxvaMpeg2Recording, EveryBufferMatchesTheStreamAndFramesLeaveInTimeOrder)
{
    // A build without this encoder or muxer cannot make the clip, so the test is skipped instead
    // of failed.
    if (!test_media::HasEncoder("mpeg2video") || !test_media::HasMuxer("mpegts"))
        GTEST_SKIP() << "no mpeg2video or mpegts in this FFmpeg build";
    test_media::TempFolder folder("dxvampeg2");
    const std::string path = folder.File("clip.ts");
    test_media::MediaRecipe recipe;
    recipe.container = "mpegts";
    recipe.audio.present = false;
    recipe.video.encoder = "mpeg2video";
    recipe.video.width = 176;
    recipe.video.height = 144;
    recipe.video.encoder_options = GetParam().options;
    recipe.duration = 0.8;
    ASSERT_TRUE(test_media::WriteMedia(path, recipe));
    const RawStream stream = ReadRawVideo(path);
    ASSERT_TRUE(stream) << stream.error;
    const auto traced = TraceHeaders(stream);
    ASSERT_FALSE(traced.empty());
    // The first unit of each kind is kept. Only the extension's progressive_sequence is read
    // later; the header just has to be there.
    const TracedUnit* sequence = nullptr;
    const TracedUnit* extension = nullptr;
    for (const auto& u : traced) {
        if (u.kind == "Sequence Header" && !sequence)
            sequence = &u;
        if (u.kind == "Sequence Extension" && !extension)
            extension = &u;
    }
    ASSERT_TRUE(sequence && extension);

    DxvaRig rig(DxvaRig::Script(DXVA2_ModeMPEG2_VLD, 1, 0x10DE), DXVA2_ModeMPEG2_VLD, stream.width, stream.height, 9);
    ASSERT_EQ(rig.CommitResult(), S_OK);
    auto* decoder = dynamic_cast<CDXVADecoderMpeg2*>(rig.Decoder());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->WaitingLimit(), 5);
    decoder->SetExtraData(stream.extradata.data(), UINT(stream.extradata.size()));
    // 6.3.3: an interlaced sequence counts its rows in pairs.
    const int mbWidth = (stream.width + 15) / 16;
    // For the 176x144 clip the width is 191 / 16 = 11 macroblocks. The height is 159 / 16 = 9 rows
    // if progressive, but 2 * (175 / 32) = 10 if interlaced, since each field needs whole
    // macroblock rows.
    const int mbHeight = extension->Get("progressive_sequence") ? (stream.height + 15) / 16 : 2 * ((stream.height + 31) / 32);
    // Surface indexes of the last two reference pictures in decoding order. 0xFFFF stands for no
    // reference, the same value the picture parameters are expected to carry.
    WORD older = 0xFFFF, newer = 0xFFFF;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "packet " << i);
        const RawPacket& p = stream.packets[i];
        ASSERT_TRUE(SUCCEEDED(decoder->DecodeFrame(p.data.data(), UINT(p.data.size()), p.pts, p.pts + rig.avgTimePerFrame)));
        const auto frames = dxvatest::RecordedFrames();
        // The record grows by one for each packet, so a picture must reach the accelerator within
        // its own DecodeFrame call, even when its delivery waits for reordering.
        ASSERT_EQ(frames.size(), i + 1);
        const auto& f = frames.back();
        ASSERT_EQ(f.buffers.size(), 4u);
        EXPECT_EQ(f.buffers[0].type, UINT(DXVA2_PictureParametersBufferType));
        EXPECT_EQ(f.buffers[1].type, UINT(DXVA2_InverseQuantizationMatrixBufferType));
        EXPECT_EQ(f.buffers[2].type, UINT(DXVA2_SliceControlBufferType));
        EXPECT_EQ(f.buffers[3].type, UINT(DXVA2_BitStreamDateBufferType));
        const TracedUnit* header = nullptr;
        const TracedUnit* coding = nullptr;
        std::vector<const TracedUnit*> slices;
        for (const auto& u : traced) {
            // The trace covers the whole clip; only the units of this packet describe the picture
            // just recorded.
            if (u.packet != int(i))
                continue;
            if (u.kind == "Picture Header")
                header = &u;
            else if (u.kind == "Picture Coding Extension")
                coding = &u;
            else if (u.kind == "Slice Header")
                slices.push_back(&u);
        }
        ASSERT_TRUE(header && coding);
        const int type = int(header->Get("picture_coding_type"));

        ASSERT_EQ(f.buffers[0].dataSize, 44u);
        const auto pp = As<DXVA_PictureParameters>(f.buffers[0]);
        EXPECT_EQ(pp.wDecodedPictureIndex, f.targetIndex);
        EXPECT_EQ(pp.wPicWidthInMBminus1, mbWidth - 1);
        EXPECT_EQ(pp.wPicHeightInMBminus1, mbHeight - 1);
        EXPECT_EQ(pp.bMacroblockWidthMinus1, 15);
        EXPECT_EQ(pp.bBlockWidthMinus1, 7);
        EXPECT_EQ(pp.bBPPminus1, 7);
        EXPECT_EQ(pp.bPicStructure, coding->Get("picture_structure"));
        EXPECT_EQ(pp.bPicIntra, type == 1);
        EXPECT_EQ(pp.bPicBackwardPrediction, type == 3);
        EXPECT_EQ(pp.bChromaFormat, 1);
        // Four codes of four bits each, the forward pair in the high byte and the backward pair in
        // the low one. Forward codes of 1 with unused backward codes of 15 give 0x11FF.
        const int fcodes = int(coding->Get("f_code[0][0]") << 12 | coding->Get("f_code[0][1]") << 8 |
                               coding->Get("f_code[1][0]") << 4 | coding->Get("f_code[1][1]"));
        EXPECT_EQ(pp.wBitstreamFcodes, fcodes);
        // The flags keep their stream order from bit 15 down to bit 3, and the low three bits stay
        // zero. A frame picture (structure 3) with only frame_pred_frame_dct, chroma_420_type and
        // progressive_frame set gives 0x3000 + 0x400 + 0x10 + 0x8 = 0x3418.
        const int pce = int(coding->Get("intra_dc_precision") << 14 | coding->Get("picture_structure") << 12 |
                            coding->Get("top_field_first") << 11 | coding->Get("frame_pred_frame_dct") << 10 |
                            coding->Get("concealment_motion_vectors") << 9 | coding->Get("q_scale_type") << 8 |
                            coding->Get("intra_vlc_format") << 7 | coding->Get("alternate_scan") << 6 |
                            coding->Get("repeat_first_field") << 5 | coding->Get("chroma_420_type") << 4 |
                            coding->Get("progressive_frame") << 3);
        EXPECT_EQ(pp.wBitstreamPCEelements, pce);
        EXPECT_EQ(pp.bPicScanFixed, 1);
        EXPECT_EQ(pp.bPicScanMethod, coding->Get("alternate_scan"));
        // References: I and P pictures move the pair along; B refers to both.
        if (type != 3) {
            older = newer;
            newer = WORD(f.targetIndex);
        }
        EXPECT_EQ(pp.wForwardRefPictureIndex, type == 1 ? 0xFFFF : older);
        EXPECT_EQ(pp.wBackwardRefPictureIndex, type == 3 ? newer : 0xFFFF);

        // Four flag bytes and four matrices of 64 two-byte weights: 4 + 4 * 64 * 2 = 516.
        ASSERT_EQ(f.buffers[1].dataSize, 516u);
        const auto qm = As<DXVA_QmatrixData>(f.buffers[1]);
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(qm.bNewQmatrix[m], 1);
        // The weights are expected in zigzag order in both cases, also with alternate_scan, which
        // reorders the coefficients but not the matrices. Matrices 0 and 2 are the intra ones for
        // luma and chroma; matrix 1 is the flat non-intra default.
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(qm.Qmatrix[0][k], kDefaultIntra[kZigzag[k]]) << k;
            EXPECT_EQ(qm.Qmatrix[2][k], kDefaultIntra[kZigzag[k]]) << k;
            EXPECT_EQ(qm.Qmatrix[1][k], 16);
        }

        // Slice records against the trace and the start codes of the packet.
        std::vector<size_t> starts;
        // Slice start codes run from 0x01 to 0xAF, which leaves out the picture, sequence and
        // extension codes. The bound k + 3 keeps the fourth byte inside the packet.
        for (size_t k = 0; k + 3 < p.data.size(); ++k)
            if (p.data[k] == 0 && p.data[k + 1] == 0 && p.data[k + 2] == 1 && p.data[k + 3] >= 1 && p.data[k + 3] <= 0xAF)
                starts.push_back(k);
        // The byte scan and the trace must agree on the count first, because the loop below uses n
        // as an index into both.
        ASSERT_EQ(starts.size(), slices.size());
        ASSERT_EQ(f.buffers[2].dataSize, 22u * slices.size());
        int mbs = 0;
        for (size_t n = 0; n < slices.size(); ++n) {
            DXVA_SliceInfo s;
            // Records are 22 bytes apart, so the second one starts at an offset that is not a
            // multiple of four. Copying it out avoids a misaligned access.
            std::memcpy(&s, f.buffers[2].bytes.data() + 22 * n, sizeof s);
            // The stream numbers macroblock rows from 1, the slice record from 0.
            EXPECT_EQ(s.wVerticalPosition, slices[n]->Get("slice_vertical_position") - 1);
            EXPECT_EQ(s.wHorizontalPosition, 0);
            EXPECT_EQ(s.wQuantizerScaleCode, slices[n]->Get("quantiser_scale_code"));
            // The first macroblock follows 32 bits of start code, 5 of quantiser_scale_code and 1
            // zero extra bit: 38.
            EXPECT_EQ(s.wMBbitOffset, 38);
            // Locations count from the first slice, where the submitted bitstream begins. If the
            // first slice is at packet byte 40 and this one at 60, the location is 20.
            EXPECT_EQ(s.dwSliceDataLocation, starts[n] - starts[0]);
            // A slice runs up to the next slice start code, and the last one to the end of the
            // packet.
            const size_t end = n + 1 < starts.size() ? starts[n + 1] : p.data.size();
            EXPECT_EQ(s.dwSliceBitsInBuffer, 8 * (end - starts[n]));
            mbs += s.wNumberMBsInSlice;
        }
        // Together the slices must cover the picture exactly: 11 * 9 = 99 macroblocks for a
        // progressive 176x144 clip.
        EXPECT_EQ(mbs, mbWidth * mbHeight);
        // The bitstream from the first slice start code.
        const auto& bits = f.buffers[3];
        // The size has to match before the bytes are compared, because std::equal takes its length
        // from the recorded buffer alone and could otherwise run past the packet.
        ASSERT_EQ(bits.dataSize, p.data.size() - starts[0]);
        EXPECT_TRUE(std::equal(bits.bytes.begin(), bits.bytes.end(), p.data.begin() + long(starts[0])));
    }
    std::vector<int64_t> times;
    for (const auto& p : stream.packets)
        times.push_back(p.pts);
    // Packets come in decoding order. Sorting their timestamps gives the display order in which
    // the frames should leave: times 0, 3, 1, 2 become 0, 1, 2, 3.
    std::sort(times.begin(), times.end());
    // The clip ends without a flush, so the last reference may still be held back, waiting for a
    // later one to release it.
    ASSERT_GE(rig.delivered.size(), stream.packets.size() - 1) << "all but the last reference";
    for (size_t k = 0; k < rig.delivered.size(); ++k) {
        EXPECT_EQ(rig.delivered[k].start, times[k]) << k;
        EXPECT_EQ(rig.delivered[k].stop, times[k] + rig.avgTimePerFrame) << k;
    }
    EXPECT_TRUE(rig.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Mpeg2Video, DxvaMpeg2Recording, ::testing::ValuesIn(kMpeg2Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- crafted streams ----

void StartCode(std::vector<uint8_t>& out, uint8_t code)
{
    // Start codes must begin on a byte boundary. That holds because the bit fields go through
    // Append, which pads them to whole bytes first.
    out.insert(out.end(), {0, 0, 1, code});
}

// The padding is written into w itself, so a writer is used for one header and not continued
// afterwards.
void Append(std::vector<uint8_t>& out, test_media::BitWriter& w)
{
    w.AlignZero();
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
}

// Builds a sequence header and its extension, 8 and 6 bytes of fields behind two start codes, 22
// bytes in all. Width and height must fit in 12 bits, since the extension's high size bits are
// written as zero.
std::vector<uint8_t> SequenceHeaders(int width, int height)
{
    std::vector<uint8_t> out;
    StartCode(out, 0xB3);
    test_media::BitWriter s;
    s.Bits(uint32_t(width), 12);
    s.Bits(uint32_t(height), 12);
    s.Bits(1, 4);
    s.Bits(3, 4);
    s.Bits(0x3FFFF, 18);
    // Marker bits are always 1 in the syntax; they keep long runs of zeros from looking like a
    // start code.
    s.Bits(1, 1);
    s.Bits(0, 10);
    // The last two of these three zeros say that no matrices follow, so the default ones apply.
    s.Bits(0, 3);
    Append(out, s);
    StartCode(out, 0xB5);
    test_media::BitWriter e;
    e.Bits(1, 4);
    e.Bits(0x48, 8);
    // Field pictures are allowed only in an interlaced sequence, and some tests below need them.
    e.Bits(0, 1); // interlaced sequence
    e.Bits(1, 2);
    e.Bits(0, 4);
    e.Bits(0, 12);
    e.Bits(1, 1);
    e.Bits(0, 8);
    e.Bits(0, 1);
    e.Bits(0, 7);
    Append(out, e);
    return out;
}

// One picture: header, coding extension and `slices` slices of one macroblock row each.
std::vector<uint8_t> Picture(int temporalReference, int type, int structure, int slices, int rows)
{
    std::vector<uint8_t> out;
    StartCode(out, 0x00);
    test_media::BitWriter h;
    h.Bits(uint32_t(temporalReference), 10);
    h.Bits(uint32_t(type), 3);
    h.Bits(0xFFFF, 16);
    // P pictures carry four old-style forward vector bits here, and B pictures four more for
    // backward. Leaving them out would shift the bits that follow. The vector ranges in use come
    // from the coding extension.
    if (type >= 2)
        h.Bits(0x7, 4);
    if (type == 3)
        h.Bits(0x7, 4);
    h.Bits(0, 1);
    Append(out, h);
    StartCode(out, 0xB5);
    test_media::BitWriter c;
    c.Bits(8, 4);
    for (int k = 0; k < 4; ++k)
        c.Bits(type == 1 ? 15 : 1, 4);
    c.Bits(0, 2);
    // Structure 1 is a top field, 2 a bottom field and 3 a whole frame.
    c.Bits(uint32_t(structure), 2);
    c.Bits(1, 1); // top_field_first
    c.Bits(0, 8);
    c.Bits(0, 1); // composite_display_flag
    Append(out, c);
    for (int i = 0; i < slices; ++i) {
        // The row wraps, so any number of slices fits in a small picture. With rows = 4 the codes
        // go 1, 2, 3, 4, 1 and so on, and stay inside the slice range.
        StartCode(out, uint8_t(1 + i % rows));
        test_media::BitWriter sl;
        sl.Bits(8, 5);
        sl.Bits(0, 1);
        sl.Bits(1, 1); // macroblock_address_increment 1
        // Filler that completes 5 + 1 + 1 + 25 = 32 bits, so each slice takes 8 bytes with its
        // start code. The alternating bits cannot form a start code by accident.
        sl.Bits(0x2AAAAAA, 25);
        Append(out, sl);
    }
    return out;
}

TEST(DxvaMpeg2Decoder, AfterASeekFieldPicturesStartAtAnIntraFirstField)
{
    DxvaRig rig(DxvaRig::Script(DXVA2_ModeMPEG2_VLD, 1, 0x10DE), DXVA2_ModeMPEG2_VLD, 64, 64, 9);
    auto* decoder = dynamic_cast<CDXVADecoderMpeg2*>(rig.Decoder());
    ASSERT_TRUE(decoder);
    auto sample = SequenceHeaders(64, 64);
    // A 64x64 frame has fields of 32 rows, so each field picture takes two slices, one per
    // macroblock row.
    const auto first = Picture(0, 1, 1, 2, 2);
    sample.insert(sample.end(), first.begin(), first.end());
    auto decode = [&](const std::vector<uint8_t>& s, REFERENCE_TIME t) {
        return decoder->DecodeFrame(s.data(), UINT(s.size()), t, t + 400000);
    };
    ASSERT_EQ(decode(sample, 0), S_OK);
    ASSERT_TRUE(SUCCEEDED(decode(Picture(0, 2, 2, 2, 2), 0)));
    ASSERT_EQ(dxvatest::RecordedFrames().size(), 2u);
    EXPECT_EQ(dxvatest::RecordedFrames()[0].targetIndex, dxvatest::RecordedFrames()[1].targetIndex)
        << "both fields in one surface";
    EXPECT_EQ(decoder->PicParams().bSecondField, 1);

    decoder->FlushStore(); // a seek
    // The pictures after the flush bring no sequence header, so the decoder has to keep the
    // sequence parameters while it drops its references. This P field has nothing left to predict
    // from and must not be submitted.
    EXPECT_EQ(decode(Picture(3, 2, 2, 2, 2), 800000), S_FALSE) << "a P field after the seek";
    EXPECT_EQ(decode(Picture(4, 1, 1, 2, 2), 1200000), S_OK) << "the intra first field";
    EXPECT_TRUE(SUCCEEDED(decode(Picture(4, 2, 2, 2, 2), 1200000)));
    const auto frames = dxvatest::RecordedFrames();
    // Two fields before the seek and two after it; the refused P field adds no record.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].targetIndex, frames[3].targetIndex);
    EXPECT_TRUE(rig.log.empty());
}

TEST(DxvaMpeg2Decoder, MoreThan1024SlicesAreRefused)
{
    DxvaRig rig(DxvaRig::Script(DXVA2_ModeMPEG2_VLD, 1, 0x10DE), DXVA2_ModeMPEG2_VLD, 64, 64, 9);
    auto* decoder = dynamic_cast<CDXVADecoderMpeg2*>(rig.Decoder());
    ASSERT_TRUE(decoder);
    // Both sides of the limit run on one decoder, the accepted count first. Its check for an empty
    // log makes the single message found at 1025 belong to the refused picture.
    for (int slices : {1024, 1025}) {
        SCOPED_TRACE(slices);
        auto sample = SequenceHeaders(64, 64);
        // 64 rows make 4 macroblock rows, so 1024 slices repeat each row 256 times and only the
        // number of slices tells the two samples apart.
        const auto picture = Picture(0, 1, 3, slices, 4);
        sample.insert(sample.end(), picture.begin(), picture.end());
        const size_t before = dxvatest::RecordedFrames().size();
        const HRESULT hr = decoder->DecodeFrame(sample.data(), UINT(sample.size()), 0, 400000);
        if (slices == 1024) {
            EXPECT_TRUE(SUCCEEDED(hr));
            EXPECT_EQ(dxvatest::RecordedFrames().size(), before + 1);
            EXPECT_TRUE(rig.log.empty());
        } else {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(dxvatest::RecordedFrames().size(), before);
            ASSERT_EQ(rig.log.size(), 1u);
            EXPECT_NE(rig.log[0].find("1025 slices"), std::string::npos);
        }
    }
}

TEST(DxvaMpeg2Decoder, CutAndDamagedSamplesNeverReadPastThem)
{
    DxvaRig rig(DxvaRig::Script(DXVA2_ModeMPEG2_VLD, 1, 0x10DE), DXVA2_ModeMPEG2_VLD, 64, 64, 9);
    auto* decoder = dynamic_cast<CDXVADecoderMpeg2*>(rig.Decoder());
    ASSERT_TRUE(decoder);
    auto whole = SequenceHeaders(64, 64);
    const auto picture = Picture(0, 1, 3, 4, 4);
    whole.insert(whole.end(), picture.begin(), picture.end());
    // Runs from an empty sample up to the complete one, so every header and slice is cut at each
    // of its bytes. Results are not checked, as a cut may or may not leave a decodable picture.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        // Each piece gets its own allocation, so a read past the cut leaves the block and a memory
        // checker can catch it.
        std::vector<uint8_t> piece(whole.begin(), whole.begin() + long(cut));
        decoder->DecodeFrame(piece.data(), UINT(piece.size()), 0, 400000);
    }
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> damaged = whole;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Position and value come from overlapping but different bits of the seed. Positions
            // may coincide, so up to four bytes change in a round.
            damaged[(seed >> 8) % damaged.size()] = uint8_t(seed >> 16);
        }
        decoder->DecodeFrame(damaged.data(), UINT(damaged.size()), round, round + 1);
    }
    Mpeg2HeaderParser parser;
    // The damage went into copies, so the untouched sample must still be accepted.
    EXPECT_TRUE(DxvaMpeg2IsSupported(whole.data(), whole.size()));
}

TEST(DxvaMpeg2Decoder, TheDxva1EngineGetsTheSameBuffers)
{
    // I, P and B frames and an I field pair, decoded through each engine with the same
    // configuration (bitstream raw 1, host residual differences off).
    std::vector<std::vector<uint8_t>> samples;
    auto first = SequenceHeaders(64, 64);
    const auto intra = Picture(0, 1, 3, 4, 4);
    first.insert(first.end(), intra.begin(), intra.end());
    samples.push_back(first);
    samples.push_back(Picture(3, 2, 3, 4, 4));
    samples.push_back(Picture(1, 3, 3, 4, 4));
    // Both fields are intra and share temporal reference 6. They are samples 3 and 4, the indexes
    // compared at the end.
    samples.push_back(Picture(6, 1, 1, 2, 2));
    samples.push_back(Picture(6, 1, 2, 2, 2));

    std::vector<dxvatest::RecordedFrame> dxva2;
    {
        DxvaRig rig(DxvaRig::Script(DXVA2_ModeMPEG2_VLD, 1, 0x10DE), DXVA2_ModeMPEG2_VLD, 64, 64, 9);
        ASSERT_TRUE(rig.Decoder());
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_TRUE(SUCCEEDED(rig.Decoder()->DecodeFrame(samples[i].data(), UINT(samples[i].size()),
                                                             REFERENCE_TIME(i) * 400000, REFERENCE_TIME(i + 1) * 400000)));
        // Copied out while this rig is alive and before the second one is built.
        dxva2 = dxvatest::RecordedFrames();
    }
    DxvaRig rig(DxvaRig::Script(DXVA2_ModeMPEG2_VLD, 1, 0x10DE), DXVA2_ModeMPEG2_VLD, 64, 64, 9);
    auto* accelerator = RecordingAccelerator(DXVA2_ModeMPEG2_VLD, 1);
    {
        // The inner scope destroys the decoder before the accelerator's reference is released
        // below. The rig serves here as the filter; its own decoder takes no samples.
        std::unique_ptr<CDXVADecoder> decoder(CreateDxva1Decoder(&rig, accelerator, DXVA2_ModeMPEG2_VLD, 9));
        ASSERT_TRUE(dynamic_cast<CDXVADecoderMpeg2*>(decoder.get()));
        EXPECT_EQ(decoder->Engine(), kDxva1);
        // The configuration is probed before the first sample is decoded.
        ASSERT_EQ(decoder->ProbeDxva1Configuration(), S_OK);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_TRUE(SUCCEEDED(decoder->DecodeFrame(samples[i].data(), UINT(samples[i].size()),
                                                       REFERENCE_TIME(i) * 400000, REFERENCE_TIME(i + 1) * 400000)));
    }
    const auto dxva1 = accelerator->Frames();
    accelerator->Release();
    // Both counts are checked before frames 3 and 4 are indexed. Each field counts as a frame of
    // its own, so five samples give five records.
    ASSERT_EQ(dxva2.size(), samples.size());
    ASSERT_EQ(dxva1.size(), dxva2.size());
    EXPECT_EQ(dxva1[3].targetIndex, dxva1[4].targetIndex) << "both fields in one surface";
    ExpectSameBuffers(dxva1, dxva2, {1, 5, 6, 7}); // picture parameters, matrices, slice control, bitstream
}

} // namespace
