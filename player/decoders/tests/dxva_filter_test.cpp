// The video decoder filter itself on the hardware path: a renderer pin offering the
// platform's recording decoder service (DXVA-2) or recording accelerator (DXVA-1) gets the
// same buffers the decoder objects give for the same packets; without hardware the filter
// keeps decoding in software.
#include "decoders/dxva_h264.h"
#include "decoders/dxva_records.h"
#include "decoders/video_decoder.h"
#include "support/decoder_chain.h"
#include "support/dxva_renderer.h"
#include "support/dxva_rig.h"
#include "support/vc1_samples.h"

#include "com/com_ptr.h"
#include "dshow/base_filter.h"
#include "dshow/base_pins.h"
#include "dshow/graph.h"
#include "mf/evr.h"
#include "mf/mfobjects.h"
#include "graph/fg_manager.h"
#include "testing/gui_test_support.h"
#include "testing/media_temp_folder.h"
#include "testing/media_writer.h"
#include "testing/process.h"
#include "testing/packet_source.h"
#include "testing/stream_packets.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>
#include <set>

using namespace vdec_test;
using com::ComPtr;

namespace {

test_dshow::StreamPackets Clip(test_media::TempFolder& folder, const char* encoder = "libx264")
{
    const std::string path = folder.File("clip.mp4");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.audio.present = false;
    recipe.video.encoder = encoder;
    recipe.video.width = 176;
    recipe.video.height = 144;
    if (std::string(encoder) == "libx264")
        recipe.video.encoder_options = {{"bf", "2"}, {"g", "8"}, {"x264-params", "ref=3:keyint_min=8:scenecut=0"}};
    else
        recipe.video.encoder_options = {{"bf", "2"}, {"g", "6"}};
    recipe.duration = 0.8;
    test_media::WriteMedia(path, recipe);
    return test_dshow::ReadVideoPackets(path);
}

test_dshow::StreamPackets H264Clip(test_media::TempFolder& folder)
{
    return Clip(folder);
}

int PictureCount(const CMediaType& type)
{
    return DxvaProfileOf(VideoCodecTable[FindVideoCodecRow(*type.Subtype())])->pictureCount;
}

// What the decoder object alone gives for the packets (its DXVA-2 frames), through a rig
// over the installed service; the frames recorded after `before`.
std::vector<dxvatest::RecordedFrame> Tail(size_t before)
{
    auto frames = dxvatest::RecordedFrames();
    return {frames.begin() + long(std::min(before, frames.size())), frames.end()};
}

void ExpectEqualFrames(const std::vector<dxvatest::RecordedFrame>& got, const std::vector<dxvatest::RecordedFrame>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        EXPECT_EQ(got[i].targetIndex, want[i].targetIndex);
        ASSERT_EQ(got[i].buffers.size(), want[i].buffers.size());
        for (size_t b = 0; b < got[i].buffers.size(); ++b) {
            EXPECT_EQ(got[i].buffers[b].type, want[i].buffers[b].type);
            EXPECT_EQ(got[i].buffers[b].dataSize, want[i].buffers[b].dataSize);
            EXPECT_TRUE(got[i].buffers[b].bytes == want[i].buffers[b].bytes) << "buffer " << b;
        }
    }
}

bool HaveX264()
{
    return test_media::HasEncoder("libx264") && test_media::HasMuxer("mp4");
}

// An H.264 clip and a rig over the recording service (NVIDIA, short slices) with the
// profile's surfaces.
struct H264Fixture {
    explicit H264Fixture(const char* name)
        : folder(name), clip(H264Clip(folder)),
          rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE), DXVA2_ModeH264_E, clip.width, clip.height,
              PictureCount(clip.type))
    {
    }
    test_media::TempFolder folder;
    test_dshow::StreamPackets clip;
    DxvaRig rig;
};

// The decoder object fed the packets directly: the reference for the filter's buffers.
std::vector<dxvatest::RecordedFrame> DecoderObjectFrames(DxvaRig& rig, const test_dshow::StreamPackets& clip)
{
    const size_t before = dxvatest::RecordedFrames().size();
    CDXVADecoder* decoder = rig.Decoder();
    if (!decoder)
        return {};
    const uint32_t tag = clip.codecId == AV_CODEC_ID_H264 ? MAKEFOURCC('a', 'v', 'c', '1') : 0;
    const std::vector<uint8_t> extra = CNuvoVideoDecFilter::PrepareCodecExtraData(clip.type, clip.codecId, tag, nullptr);
    decoder->SetExtraData(extra.data(), UINT(extra.size()));
    for (const auto& p : clip.packets)
        decoder->DecodeFrame(p.data.data(), UINT(p.data.size()), p.start, p.stop);
    decoder->FlushStore();
    return Tail(before);
}

// vdec_run --dxva h264 over the folder's clip.mp4 as a second process: its text; its files
// go to `record`, its pictures to `output`.
std::string RunVdecDxva(test_media::TempFolder& folder, const std::string& record, const std::string& output)
{
    const auto program = testing_process::FindTestProgram("vdec_run");
    EXPECT_FALSE(program.empty());
    std::string text;
    const std::string command = program.string() + " --dxva h264 --record '" + record + "' '" + folder.File("clip.mp4") +
                                "' '" + output + "' 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            text += buffer;
        EXPECT_EQ(pclose(pipe), 0) << text;
    }
    return text;
}

// Each frame's buffers cut to their data size.
std::vector<dxvatest::RecordedFrame> Trimmed(std::vector<dxvatest::RecordedFrame> frames)
{
    for (auto& f : frames)
        for (auto& b : f.buffers)
            b.bytes.resize(std::min<size_t>(b.dataSize, b.bytes.size()));
    return frames;
}

// The files vdec_run --dxva wrote to `record`, read back under the names of `frames`'
// buffers (each file as its buffer's bytes); a missing file fails.
std::vector<dxvatest::RecordedFrame> FilesLike(const std::string& record, std::vector<dxvatest::RecordedFrame> frames)
{
    for (size_t n = 0; n < frames.size(); ++n)
        for (auto& b : frames[n].buffers) {
            char name[64];
            std::snprintf(name, sizeof name, "%05zu-%u.bin", n, b.type);
            std::ifstream file(std::filesystem::path(record) / name, std::ios::binary);
            EXPECT_TRUE(file) << name;
            b.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            b.dataSize = UINT(b.bytes.size());
        }
    return frames;
}

// One file per buffer of `frames`, and no other.
void ExpectOneFilePerBuffer(const std::string& record, const std::vector<dxvatest::RecordedFrame>& frames)
{
    size_t files = 0, buffers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(record))
        files += entry.is_regular_file();
    for (const auto& f : frames)
        buffers += f.buffers.size();
    EXPECT_EQ(files, buffers);
}

// The files are exactly the buffers of `frames`.
void ExpectRecordedFiles(const std::string& record, const std::vector<dxvatest::RecordedFrame>& frames)
{
    ExpectOneFilePerBuffer(record, frames);
    ExpectEqualFrames(FilesLike(record, Trimmed(frames)), Trimmed(frames));
}

// H.264 picture parameters with each surface index replaced by the decode number of the
// picture last decoded into that surface: which surface a picture gets depends on when the
// renderer gives surfaces back, the pictures named must not.
std::vector<dxvatest::RecordedFrame> SurfacesAsDecodeNumbers(std::vector<dxvatest::RecordedFrame> frames)
{
    std::map<int, int> lastInto;
    for (size_t n = 0; n < frames.size(); ++n) {
        frames[n].targetIndex = -1;
        for (auto& b : frames[n].buffers) {
            if (b.type != DXVA2_PictureParametersBufferType || b.bytes.size() != sizeof(DXVA_PicParams_H264))
                continue;
            DXVA_PicParams_H264 params = As<DXVA_PicParams_H264>(b);
            for (auto& ref : params.RefFrameList)
                if (ref.bPicEntry != 0xFF) {
                    const auto known = lastInto.find(ref.Index7Bits());
                    ref.Set(known == lastInto.end() ? 0x7F : known->second, ref.AssociatedFlag());
                }
            lastInto[params.CurrPic.Index7Bits()] = int(n);
            params.CurrPic.Set(int(n), params.CurrPic.AssociatedFlag());
            std::memcpy(b.bytes.data(), &params, sizeof params);
        }
    }
    return frames;
}

// VC-1 has no encoder: a crafted stream (I, P, B, BI, P) with its sequence header (advanced)
// or WMV3 record (main) in the format block, as a splitter hands it over.
test_dshow::StreamPackets Vc1Clip(const Seq& seq, const char* fourccCode)
{
    test_dshow::StreamPackets clip;
    clip.codecId = seq.advanced ? AV_CODEC_ID_VC1 : AV_CODEC_ID_WMV3;
    clip.width = seq.width;
    clip.height = seq.height;
    const DWORD fourcc = MAKEFOURCC(fourccCode[0], fourccCode[1], fourccCode[2], fourccCode[3]);
    const GUID subtype = FourCCGuid(fourcc);
    const auto extra = ExtraData(seq);
    clip.type.InitMediaType();
    clip.type.SetType(&MEDIATYPE_Video);
    clip.type.SetSubtype(&subtype);
    clip.type.SetFormatType(&FORMAT_VideoInfo2);
    BYTE* block = clip.type.AllocFormatBuffer(ULONG(sizeof(VIDEOINFOHEADER2) + extra.size()));
    std::memset(block, 0, sizeof(VIDEOINFOHEADER2));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(block);
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = seq.width;
    vih->bmiHeader.biHeight = seq.height;
    vih->bmiHeader.biCompression = fourcc;
    vih->dwPictAspectRatioX = 4;
    vih->dwPictAspectRatioY = 3;
    std::memcpy(block + sizeof(VIDEOINFOHEADER2), extra.data(), extra.size());
    // Decode order with presentation times, as a splitter gives them: I0 P3 B1 BI2 P4.
    const struct {
        int type, shown;
    } pictures[] = {{kVc1I, 0}, {kVc1P, 3}, {kVc1B, 1}, {kVc1BI, 2}, {kVc1P, 4}};
    for (const auto& picture : pictures) {
        test_dshow::StreamPacket packet;
        const Framing framing = picture.type == kVc1I && seq.advanced ? kAllUnits : kFrameUnit;
        packet.data = Build(seq, MakePic(picture.type, framing)).sample;
        packet.start = picture.shown * 400000LL;
        packet.stop = packet.start + 400000;
        packet.timed = true;
        packet.key = picture.type == kVc1I;
        clip.packets.push_back(packet);
    }
    return clip;
}

struct Dxva2Case {
    const char* name;
    const char* encoder; // null: the crafted VC-1 stream of `vc1` under `fourcc`
    GUID mode;
    UINT bitstreamRaw;
    Seq (*vc1)() = nullptr;
    const char* fourcc = nullptr;
};

const Dxva2Case kDxva2Cases[] = {
    {"h264", "libx264", DXVA2_ModeH264_E, 2},
    {"mpeg2", "mpeg2video", DXVA2_ModeMPEG2_VLD, 1},
    {"vc1_advanced", nullptr, DXVA2_ModeVC1_D, 1, Progressive, "WVC1"},
    {"vc1_main", nullptr, DXVA2_ModeVC1_D, 1, Main, "WMV3"},
};

void PrintTo(const Dxva2Case& c, std::ostream* os) { *os << c.name; }

class DxvaOutputPinFilterDxva2 : public ::testing::TestWithParam<Dxva2Case> {};

TEST_P(DxvaOutputPinFilterDxva2, TheFilterGivesTheDecoderObjectsBuffersAndShowsEveryPicture)
{
    const Dxva2Case& c = GetParam();
    if (c.encoder && (!test_media::HasEncoder(c.encoder) || !test_media::HasMuxer("mp4")))
        GTEST_SKIP() << "no " << c.encoder << " or mp4 in this FFmpeg build";
    test_media::TempFolder folder("dxvafilter");
    const auto clip = c.encoder ? Clip(folder, c.encoder) : Vc1Clip(c.vc1(), c.fourcc);
    ASSERT_TRUE(clip) << clip.error;
    DxvaRig rig(c.vc1 ? Vc1Script() : DxvaRig::Script(c.mode, c.bitstreamRaw, 0x10DE), c.mode, clip.width,
                clip.height, PictureCount(clip.type));
    ASSERT_EQ(rig.CommitResult(), S_OK);
    if (c.vc1) {
        auto* reference = dynamic_cast<CDXVADecoderVC1*>(rig.Decoder());
        ASSERT_NE(reference, nullptr);
        reference->SetAdvanced(clip.codecId == AV_CODEC_ID_VC1);
    }
    const auto expected = DecoderObjectFrames(rig, clip);
    ASSERT_EQ(expected.size(), clip.packets.size());

    const size_t before = dxvatest::RecordedFrames().size();
    {
        HardwareChain chain(clip.type, rig.Manager(), nullptr, GUID_NULL);
        ASSERT_EQ(chain.inputConnect, S_OK);
        ASSERT_EQ(chain.outputConnect, S_OK);
        EXPECT_TRUE(chain.decoder->HardwareCompatible());
        EXPECT_EQ(chain.decoder->HardwareMode(), CNuvoVideoDecFilter::kDxva2Mode);
        EXPECT_EQ(chain.renderer->pin->surfaceType, int(DXVA2_SurfaceType_DecoderRenderTarget));
        ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
        ASSERT_TRUE(chain.decoder->HardwareDecoder());
        EXPECT_EQ(chain.decoder->HardwareDecoder()->Engine(), kDxva2);
        EXPECT_EQ(*chain.decoder->GetDxvaDecoderGuid(), c.mode);
        EXPECT_EQ(dxvatest::LastDecoderGuid(), c.mode);
        chain.source->NewSegment(0);
        for (const auto& p : clip.packets)
            chain.source->Push(p);
        const size_t beforeEnd = chain.renderer->Pictures().size();
        chain.source->EndOfStream();

        ExpectEqualFrames(Tail(before), expected);
        // Every picture reaches the renderer on its own surface sample with its packet's
        // time; those shown while streaming in time order (the end of stream drains the
        // rest in store order).
        const auto pictures = chain.renderer->Pictures();
        ASSERT_EQ(pictures.size(), clip.packets.size());
        std::vector<REFERENCE_TIME> shown, sent;
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_GE(pictures[i].surface, 0);
            EXPECT_LT(pictures[i].surface, PictureCount(clip.type));
            if (i > 0 && i < beforeEnd) {
                EXPECT_GT(pictures[i].start, pictures[i - 1].start) << i;
            }
            shown.push_back(pictures[i].start);
        }
        for (const auto& p : clip.packets)
            sent.push_back(p.start);
        std::sort(shown.begin(), shown.end());
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(shown, sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DxvaOutputPinFilterDxva2, ::testing::ValuesIn(kDxva2Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A flush in the middle of the stream releases the held surfaces; the stream played again
// from its start decodes and shows every picture.
TEST(DxvaOutputPinFilter, AFlushMidStreamThenTheWholeStreamShowsEveryPictureAgain)
{
    if (!HaveX264())
        GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
    H264Fixture f("dxvaflush");
    const auto& clip = f.clip;
    ASSERT_TRUE(clip) << clip.error;
    DxvaRig& rig = f.rig;
    HardwareChain chain(clip.type, rig.Manager(), nullptr, GUID_NULL);
    ASSERT_EQ(chain.outputConnect, S_OK);
    ASSERT_EQ(chain.decoder->HardwareMode(), CNuvoVideoDecFilter::kDxva2Mode);
    ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
    chain.source->NewSegment(0);
    for (size_t i = 0; i < clip.packets.size() / 2; ++i)
        chain.source->Push(clip.packets[i]);
    chain.decoder->InputPin()->BeginFlush();
    chain.decoder->InputPin()->EndFlush();
    const size_t framesBefore = dxvatest::RecordedFrames().size();
    const size_t picturesBefore = chain.renderer->Pictures().size();
    chain.PushAll(clip.packets);
    EXPECT_EQ(dxvatest::RecordedFrames().size() - framesBefore, clip.packets.size());
    EXPECT_EQ(chain.renderer->Pictures().size() - picturesBefore, clip.packets.size());
}

TEST(DxvaOutputPinFilter, Dxva1ThroughTheNotifyInterfaceGivesTheSameBuffersAsDxva2)
{
    if (!HaveX264())
        GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
    H264Fixture f("dxvafilter1");
    const auto& clip = f.clip;
    ASSERT_TRUE(clip) << clip.error;
    DxvaRig& rig = f.rig;
    const auto dxva2 = DecoderObjectFrames(rig, clip);
    ASSERT_EQ(dxva2.size(), clip.packets.size());

    auto* accelerator = RecordingAccelerator(DXVA2_ModeH264_E, 2);
    {
        HardwareChain chain(clip.type, nullptr, accelerator, DXVA2_ModeH264_E);
        ASSERT_EQ(chain.inputConnect, S_OK);
        ASSERT_EQ(chain.outputConnect, S_OK);
        EXPECT_EQ(chain.renderer->pin->dxva1Negotiation, S_OK);
        EXPECT_EQ(chain.renderer->pin->connectMode.guidMode, DXVA2_ModeH264_E);
        EXPECT_EQ(chain.renderer->pin->connectMode.wRestrictedMode, 0x68);
        EXPECT_EQ(chain.decoder->HardwareMode(), CNuvoVideoDecFilter::kDxva1Mode);
        ASSERT_TRUE(chain.decoder->HardwareDecoder());
        EXPECT_EQ(chain.decoder->HardwareDecoder()->Engine(), kDxva1);
        ASSERT_TRUE(accelerator->LastProbeRequest()) << "the connection probes the configuration";
        ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
        chain.PushAll(clip.packets);
    }
    const auto dxva1 = accelerator->Frames();
    const auto displayed = accelerator->DisplayedSurfaces();
    accelerator->Release();
    ASSERT_EQ(dxva1.size(), dxva2.size());
    // Each engine picks its own surfaces: the picture parameters are alike but for the
    // surface numbers (the current picture, the reference list's entries); all else byte
    // for byte.
    for (size_t f = 0; f < dxva1.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        ASSERT_EQ(dxva1[f].buffers.size(), dxva2[f].buffers.size());
        for (size_t b = 0; b < dxva1[f].buffers.size(); ++b) {
            const auto& one = dxva1[f].buffers[b];
            const auto& two = dxva2[f].buffers[b];
            ASSERT_EQ(one.dataSize, two.dataSize) << "buffer " << b;
            std::vector<uint8_t> a(one.bytes.begin(), one.bytes.begin() + long(one.dataSize));
            std::vector<uint8_t> c(two.bytes.begin(), two.bytes.begin() + long(two.dataSize));
            if (b == 0) {
                ASSERT_EQ(one.dataSize, sizeof(DXVA_PicParams_H264));
                for (size_t at : {offsetof(DXVA_PicParams_H264, CurrPic)})
                    a[at] &= 0x80, c[at] &= 0x80;
                for (size_t n = 0; n < 16; ++n) {
                    const size_t at = offsetof(DXVA_PicParams_H264, RefFrameList) + n;
                    EXPECT_EQ(a[at] == 0xFF, c[at] == 0xFF) << "reference " << n;
                    a[at] &= 0x80, c[at] &= 0x80;
                }
            }
            EXPECT_TRUE(a == c) << "buffer " << b;
        }
    }
    // Shown through the accelerator while streaming (DXVA-1 drains nothing at the end),
    // each a surface a picture was decoded into.
    EXPECT_GE(displayed.size(), clip.packets.size() - 4);
    EXPECT_LT(displayed.size(), clip.packets.size());
    std::set<int> targets;
    for (const auto& f : dxva1)
        targets.insert(f.targetIndex);
    for (DWORD surface : displayed)
        EXPECT_TRUE(targets.count(int(surface))) << surface;
}

// A mode the renderer offers but no decoder exists for fails the DXVA-1 creation instead
// of leaving the filter in DXVA-1 mode without a decoder.
TEST(DxvaOutputPinFilter, Dxva1ModeWithoutADecoderFailsItsCreation)
{
    if (!HaveX264())
        GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
    test_media::TempFolder folder("dxvafilter1b");
    const auto clip = H264Clip(folder);
    ASSERT_TRUE(clip) << clip.error;
    DxvaRig rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE), DXVA2_ModeH264_E, clip.width, clip.height, 8);
    constexpr GUID kNoDecoder = {0x1B81BE64, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
    auto* accelerator = RecordingAccelerator(kNoDecoder, 2);
    auto chain = std::make_unique<DecoderChain>(clip.type, ChainOptions{.connectOutput = false});
    ASSERT_EQ(chain->inputConnect, S_OK);
    ASSERT_TRUE(chain->decoder->HardwareCompatible());
    EXPECT_EQ(chain->decoder->OpenDxva1Decoder(accelerator, kNoDecoder, 16), E_FAIL);
    EXPECT_EQ(chain->decoder->HardwareMode(), CNuvoVideoDecFilter::kSoftwareMode);
    EXPECT_EQ(chain->decoder->HardwareDecoder(), nullptr);
    EXPECT_EQ(chain->decoder->OpenDxva1Decoder(accelerator, DXVA2_ModeH264_E, 16), S_OK);
    EXPECT_EQ(chain->decoder->HardwareMode(), CNuvoVideoDecFilter::kDxva1Mode);
    EXPECT_EQ(chain->decoder->OpenDxva1Decoder(accelerator, DXVA2_ModeH264_E, 16), S_OK) << "the same mode keeps it";
    ASSERT_TRUE(chain->decoder->HardwareDecoder());
    chain.reset(); // the decoder goes before its accelerator
    accelerator->Release();
}

// The product: the platform's own service and adapter offer no hardware, so the decision
// answers "not compatible", the software formats alone are offered and pictures decode in
// software.
TEST(DxvaOutputPinFilter, WithoutHardwareTheFilterDecodesInSoftware)
{
    if (!HaveX264())
        GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
    test_media::TempFolder folder("dxvafilter0");
    const auto clip = H264Clip(folder);
    ASSERT_TRUE(clip) << clip.error;
    DecoderChain chain(clip.type);
    ASSERT_TRUE(chain.Connected());
    EXPECT_FALSE(chain.decoder->HardwareCompatible());
    EXPECT_EQ(chain.decoder->HardwareMode(), CNuvoVideoDecFilter::kSoftwareMode);
    EXPECT_EQ(chain.decoder->GetHardwarePictureCount(), 0);
    ASSERT_TRUE(SUCCEEDED(chain.Pause()));
    chain.PushAll(clip.packets);
    EXPECT_EQ(chain.sink->PictureCount(), clip.packets.size());
}

// vdec_run --dxva as a second process: a file per submitted buffer, the bytes the decoder
// object gives for the same packets; each picture names the packet it was decoded from.
TEST(DxvaOutputPinFilter, VdecRunDxvaRecordsEveryBufferAndNamesEachPicturesDecode)
{
    if (!HaveX264())
        GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
    const auto program = testing_process::FindTestProgram("vdec_run");
    ASSERT_FALSE(program.empty());
    test_media::TempFolder folder("dxvarun");
    const auto clip = H264Clip(folder);
    ASSERT_TRUE(clip) << clip.error;
    std::vector<dxvatest::RecordedFrame> expected;
    {
        DxvaRig rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE), DXVA2_ModeH264_E, clip.width, clip.height,
                    PictureCount(clip.type));
        expected = DecoderObjectFrames(rig, clip);
    }
    ASSERT_EQ(expected.size(), clip.packets.size());

    const std::string output = folder.File("out.nv12");
    const std::string record = folder.File("record");
    const std::string text = RunVdecDxva(folder, record, output);
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(std::filesystem::file_size(output), 0u);
    ExpectRecordedFiles(record, expected);

    std::istringstream lines(text);
    std::string line;
    size_t pictures = 0;
    while (std::getline(lines, line)) {
        size_t n = 0;
        long long start = 0, stop = 0;
        int surface = -1;
        long decoded = -1;
        if (std::sscanf(line.c_str(), "picture %zu start %lld stop %lld surface %d decoded %ld", &n, &start, &stop,
                        &surface, &decoded) != 5)
            continue;
        EXPECT_EQ(n, pictures);
        ASSERT_GE(decoded, 0) << line;
        ASSERT_LT(size_t(decoded), clip.packets.size());
        EXPECT_EQ(start, clip.packets[size_t(decoded)].start) << line;
        EXPECT_EQ(expected[size_t(decoded)].targetIndex, surface) << line;
        ++pictures;
    }
    EXPECT_EQ(pictures, clip.packets.size()) << text;
}

// The hardware decision at the input set-up, through the filter: the software adapter
// (vendor 0) and standard definition with "DisableDXVA_SD" keep the software path and its
// formats; otherwise the DXVA-1 modes and the DXVA-2 NV12 types come first.
TEST(DxvaOutputPinFilter, TheHardwareDecisionFollowsTheAdapterAndTheSettings)
{
    if (!HaveX264())
        GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
    test_media::TempFolder folder("dxvadecide");
    const auto clip = H264Clip(folder);
    ASSERT_TRUE(clip) << clip.error;
    struct Case {
        const char* name;
        DWORD vendor;
        int disableSd;
        bool compatible;
    };
    for (const Case& c : {Case{"software adapter", 0, 0, false}, Case{"nvidia", 0x10DE, 0, true},
                          Case{"nvidia, SD disabled", 0x10DE, 1, false}, Case{"ati", 0x1002, 0, true}}) {
        SCOPED_TRACE(c.name);
        DxvaRig rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, c.vendor), DXVA2_ModeH264_E, clip.width, clip.height, 8);
        HRESULT hr = S_OK;
        auto* decoder = new CNuvoVideoDecFilter(nullptr, &hr);
        decoder->SetDisableDXVA_SD(c.disableSd);
        ChainOptions options;
        options.connectOutput = false;
        DecoderChain chain(clip.type, options, decoder);
        ASSERT_EQ(chain.inputConnect, S_OK);
        EXPECT_EQ(decoder->HardwareCompatible(), c.compatible);
        EXPECT_EQ(decoder->GetHardwarePictureCount(), c.compatible ? PictureCount(clip.type) : 0);
        CMediaType first;
        ASSERT_EQ(decoder->GetMediaType(0, &first), S_OK);
        EXPECT_EQ(*first.Subtype(), c.compatible ? DXVA2_ModeH264_E : MEDIASUBTYPE_NV12);
        if (c.compatible) {
            EXPECT_EQ(decoder->CodecContext()->thread_count, 1) << "the software decoder waits on one thread";
        }
    }
}

// The recording service installed as a platform with a graphics adapter would have it, and
// the clip played through the player's own graph: the decoder meets the EVR presenter's
// input pin, takes its device manager, negotiates DXVA-2 and submits the very buffers that
// vdec_run --dxva records for the same file.
TEST(DxvaOutputPinPlayerGraph, ThePlayersEvrGetsTheBuffersVdecRunRecords)
{
    if (!HaveX264())
        GTEST_SKIP() << "no libx264 or mp4 in this FFmpeg build";
    test_media::TempFolder folder("dxvaplayer");
    const auto clip = H264Clip(folder);
    ASSERT_TRUE(clip) << clip.error;
    const std::string record = folder.File("record");
    RunVdecDxva(folder, record, folder.File("out.nv12"));

    struct Installed {
        Installed() { dxvatest::InstallRecordingDecoderService(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE)); }
        ~Installed() { dxvatest::UninstallRecordingDecoderService(); }
    } installed;
    guitest::UseHeadless();
    const HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 176, 144, nullptr,
                                            [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    ASSERT_TRUE(window);
    {
        auto* manager = new CFGManagerPlayer(window);
        manager->NonDelegatingAddRef();
        ComPtr<IGraphBuilder2> graph;
        manager->NonDelegatingQueryInterface(IID_IGraphBuilder2, graph.AsVoid());
        manager->NonDelegatingRelease();
        ASSERT_TRUE(graph);
        ASSERT_TRUE(SUCCEEDED(graph->RenderFile(std::filesystem::path(folder.File("clip.mp4")).wstring().c_str(), nullptr)));

        CNuvoVideoDecFilter* decoder = nullptr;
        ComPtr<IEnumFilters> filters;
        ASSERT_EQ(graph->EnumFilters(&filters), S_OK);
        for (ComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter = nullptr) {
            ComPtr<INuvoVideoDecFilter> settings;
            if (SUCCEEDED(filter->QueryInterface(IID_INuvoVideoDecFilter, settings.AsVoid())))
                decoder = static_cast<CNuvoVideoDecFilter*>(settings.Get());
        }
        ASSERT_NE(decoder, nullptr);
        ComPtr<IPin> renderer;
        ASSERT_EQ(decoder->OutputPin()->ConnectedTo(&renderer), S_OK);
        PIN_INFO info{};
        ASSERT_EQ(renderer->QueryPinInfo(&info), S_OK);
        if (info.pFilter)
            info.pFilter->Release();
        EXPECT_STREQ(info.achName, L"EVR Input0");
        EXPECT_EQ(decoder->HardwareMode(), CNuvoVideoDecFilter::kDxva2Mode);

        ComPtr<IMediaControl> control = graph.As<IMediaControl>();
        ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
        ASSERT_TRUE(control && events);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        EXPECT_EQ(dxvatest::LastDecoderGuid(), DXVA2_ModeH264_E);
        LONG code = 0;
        EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        control->Stop();
    }
    const auto frames = Trimmed(dxvatest::RecordedFrames());
    EXPECT_EQ(frames.size(), clip.packets.size());
    ExpectOneFilePerBuffer(record, frames);
    ExpectEqualFrames(SurfacesAsDecodeNumbers(frames), SurfacesAsDecodeNumbers(FilesLike(record, frames)));
}

} // namespace
