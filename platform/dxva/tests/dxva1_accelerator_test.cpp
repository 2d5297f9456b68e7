// The recording DXVA 1 accelerator driven the way a hardware decoder drives a renderer's:
// mode and format discovery, the configuration probe, busy answers, buffers, frames.
#include "dxva/dxva_test_support.h"

#include "com/com_ptr.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dxvatest;

namespace {

// The one mode the script offers. The test expects it back from the GUID query and uses it as the
// key for formats and buffer sizes.
constexpr GUID kMode = {0x1B81BE68, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};

// The value-initialisation leaves every other field zero. DDPF_FOURCC tells a reader that
// dwFourCC, rather than the RGB masks, carries the format.
DDPIXELFORMAT FourCCFormat(DWORD fourcc)
{
    DDPIXELFORMAT f{};
    f.dwSize = sizeof(f);
    f.dwFlags = DDPF_FOURCC;
    f.dwFourCC = fourcc;
    return f;
}

// Builds the behaviour the test later checks number by number, so a change here means a change in
// its expectations.
Dxva1Script Script()
{
    Dxva1Script s;
    Dxva1Mode mode{kMode, {FourCCFormat(D3DFourCC('Y', 'V', '1', '2')), FourCCFormat(D3DFourCC('N', 'V', '1', '2'))}, {}};
    // The index into this list is the buffer type, so types 1 and 7 need at least eight entries.
    // GetCompBufferInfo reports all eight, including those whose size stays zero.
    mode.compressedBuffers.resize(8);
    mode.compressedBuffers[1].dwBytesToAllocate = 1024; // picture parameters
    mode.compressedBuffers[7].dwBytesToAllocate = 64;   // bitstream
    s.modes = {mode};
    // These count busy answers: with 2, the third BeginFrame is the first to succeed, and with 1,
    // the second render-status query does.
    s.pendingBeginFrames = 2;
    s.pendingRenderStatus = 1;
    s.probeReply.dwFunction = 0xFFFFF101;
    s.probeReply.bConfigBitstreamRaw = 2;
    // The test's request leaves this field zero, so reading 1 shows that the answer came from the
    // script and is no echo of the request.
    s.probeReply.bConfigIntraResidUnsigned = 1;
    return s;
}

} // namespace

TEST(PlatformDxvaAccelerator, RecordsWhatADecoderSubmitsFramePerFrame)
{
    com::ComPtr<RecordingVideoAccelerator> acc = com::ComPtr<RecordingVideoAccelerator>::Attach(CreateRecordingVideoAccelerator(Script()));
    DWORD count = 0;
    // A null array asks only for the count; the second call then fills an array of that size.
    ASSERT_EQ(acc->GetVideoAcceleratorGUIDs(&count, nullptr), S_OK);
    ASSERT_EQ(count, 1u);
    GUID guid{};
    ASSERT_EQ(acc->GetVideoAcceleratorGUIDs(&count, &guid), S_OK);
    EXPECT_EQ(guid, kMode);
    ASSERT_EQ(acc->GetUncompFormatsSupported(&kMode, &count, nullptr), S_OK);
    ASSERT_EQ(count, 2u);
    DDPIXELFORMAT formats[2];
    ASSERT_EQ(acc->GetUncompFormatsSupported(&kMode, &count, formats), S_OK);
    EXPECT_EQ(formats[1].dwFourCC, D3DFourCC('N', 'V', '1', '2'));
    // An all-zero GUID is not among the scripted modes, so the query is refused and does not
    // answer with an empty list.
    GUID other{};
    EXPECT_EQ(acc->GetUncompFormatsSupported(&other, &count, nullptr), E_INVALIDARG);
    AMVAUncompDataInfo data{1920, 1088, formats[1]};
    AMVACompBufferInfo infos[30];
    // On input count is the capacity of infos, on output the number of entries filled: 30 goes in
    // and 8 comes back.
    count = 30;
    ASSERT_EQ(acc->GetCompBufferInfo(&kMode, &data, &count, infos), S_OK);
    EXPECT_EQ(count, 8u);

    DXVA_ConfigPictureDecode request{}, reply{};
    request.dwFunction = DXVA_CONFIG_PROBE_QUERY_FUNCTION;
    request.bConfigBitstreamRaw = 2;
    ASSERT_EQ(acc->Execute(DXVA_CONFIG_PROBE_QUERY_FUNCTION, &request, sizeof(request), &reply, sizeof(reply), 0, nullptr), S_OK);
    EXPECT_EQ(reply.bConfigIntraResidUnsigned, 1);
    ASSERT_TRUE(acc->LastProbeRequest());
    EXPECT_EQ(acc->LastProbeRequest()->bConfigBitstreamRaw, 2);

    // Busy twice, then the frame opens; the render status is busy once.
    DWORD surface = 3;
    // The surface index is passed twice, as the destination and as the input data with its size.
    AMVABeginFrameInfo begin{surface, &surface, sizeof(surface), nullptr, 0};
    EXPECT_EQ(acc->BeginFrame(&begin), E_PENDING);
    EXPECT_EQ(acc->BeginFrame(&begin), E_PENDING);
    ASSERT_EQ(acc->BeginFrame(&begin), S_OK);
    EXPECT_EQ(acc->QueryRenderStatus(0xFFFFFFFF, 0, 0), E_PENDING);
    EXPECT_EQ(acc->QueryRenderStatus(0xFFFFFFFF, 0, 0), S_OK);

    void* picture = nullptr;
    void* bits = nullptr;
    LONG stride = -1;
    ASSERT_EQ(acc->GetBuffer(1, 0, FALSE, &picture, &stride), S_OK);
    ASSERT_EQ(acc->GetBuffer(7, 0, FALSE, &bits, &stride), S_OK);
    EXPECT_EQ(acc->GetBuffer(7, 0, FALSE, &bits, &stride), E_UNEXPECTED) << "a held buffer is not handed out twice";
    std::memset(picture, 0xAB, 16);
    const uint8_t nal[] = {0, 0, 1, 0x65, 0x88};
    std::memcpy(bits, nal, sizeof(nal));
    // Each entry gives type, buffer index, offset and size. Only the first 16 of the 1024
    // picture-parameter bytes are submitted.
    AMVABUFFERINFO submitted[2] = {{1, 0, 0, 16}, {7, 0, 0, sizeof(nal)}};
    AMVABUFFERINFO beyond[1] = {{7, 0, 60, 8}}; // past its 64 bytes
    // Starts as a non-zero pattern so that the later check for 0 proves that Execute wrote a
    // result.
    DWORD result = 0xFFFFFFFF;
    // Bytes 60 to 67 are asked for, but the buffer ends at 63. The refusal must leave the open
    // frame usable for the valid call that follows.
    EXPECT_EQ(acc->Execute(DXVA_PICTURE_DECODING_FUNCTION, nullptr, 0, &result, 4, 1, beyond), E_INVALIDARG);
    ASSERT_EQ(acc->Execute(DXVA_PICTURE_DECODING_FUNCTION, nullptr, 0, &result, 4, 2, submitted), S_OK);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(acc->ReleaseBuffer(1, 0), S_OK);
    EXPECT_EQ(acc->ReleaseBuffer(7, 0), S_OK);
    // The first release ended the hold, so a second has nothing to give back.
    EXPECT_EQ(acc->ReleaseBuffer(7, 0), E_INVALIDARG);
    AMVAEndFrameInfo end{sizeof(surface), &surface};
    ASSERT_EQ(acc->EndFrame(&end), S_OK);
    EXPECT_EQ(acc->EndFrame(&end), E_UNEXPECTED);
    ASSERT_EQ(acc->DisplayFrame(surface, nullptr), S_OK);

    // Read after both buffers were released, so the recording has to hold its own copy of the
    // submitted bytes.
    std::vector<RecordedFrame> frames = acc->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].targetIndex, 3);
    ASSERT_EQ(frames[0].buffers.size(), 2u) << "the refused execute recorded nothing";
    EXPECT_EQ(frames[0].buffers[0].type, 1u);
    EXPECT_EQ(frames[0].buffers[0].bytes, std::vector<uint8_t>(16, 0xAB));
    EXPECT_EQ(frames[0].buffers[1].bytes, std::vector<uint8_t>(nal, nal + sizeof(nal)));
    // Busy calls count too: two E_PENDING answers plus the one that opened the frame.
    EXPECT_EQ(acc->BeginFrameCalls(), 3);
    EXPECT_EQ(acc->DisplayedSurfaces(), std::vector<DWORD>{3});
    // EndFrame has closed the only frame, so the function is refused before its empty buffer list
    // matters.
    EXPECT_EQ(acc->Execute(DXVA_PICTURE_DECODING_FUNCTION, nullptr, 0, nullptr, 0, 0, nullptr), E_UNEXPECTED)
        << "picture decoding outside a frame";
}
