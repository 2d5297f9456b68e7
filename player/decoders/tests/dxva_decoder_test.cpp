// The DXVA decoder base on both engines: the display delay and start-time order, pictures
// without a time, field pairs in one surface, the DXVA-1 surface choice after a flush and
// the bounded waits on a busy accelerator; the DXVA-2 allocator's samples.
#include "decoders/dxva_h264.h"
#include "support/dxva_rig.h"
#include "support/h264_units.h"

#include <gtest/gtest.h>

#include "mf/evr.h"

#include <memory>
#include <set>

using namespace vdec_test;

namespace {

// A derived decoder in its simplest form: byte 0 of a sample is the picture type (3 B, not
// a reference), byte 1 the field flag; the sample itself is the bitstream.
class ProbeDecoder final : public CDXVADecoder {
public:
    ProbeDecoder(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int count, const DXVA2_ConfigPictureDecode& config)
        : CDXVADecoder(host, decoder, kDxvaVc1, count, config)
    {
        // Three pictures may wait in the store, so the fourth decode is the first that can deliver
        // one.
        m_waitingLimit = 3;
        AllocateBufferDescriptions(1);
        InitDecoderState();
    }
    HRESULT DecodeFrame(const BYTE* data, UINT size, REFERENCE_TIME start, REFERENCE_TIME stop) override
    {
        // The lock is held from the surface choice to the delivery, so the store cannot change
        // between these steps.
        auto lock = LockStore();
        int surface = 0;
        IMediaSample* sample = nullptr;
        HRESULT hr = FindFreeSurface(surface, sample, start, stop);
        if (FAILED(hr))
            return hr;
        hr = BeginFrame(surface, sample);
        if (SUCCEEDED(hr))
            hr = QueueDecodeBuffer(DXVA2_BitStreamDateBufferType, size, data);
        if (SUCCEEDED(hr))
            hr = Execute();
        // The frame is ended even when queueing or executing failed, so a begun frame is not left
        // open on the accelerator.
        EndFrame(surface);
        lastSurface = surface;
        // Storing is skipped after a failure because of the short circuit. The field flag gives
        // structure 1 for a field and 3 for a whole frame. When StorePicture answers false,
        // nothing is delivered and the call still returns S_OK.
        const bool whole = SUCCEEDED(hr) && StorePicture(surface, sample, data[0] != 3, start, stop, data[1] != 0,
                                                          data[1] ? 1 : 3, data[0], 0);
        // Our reference is dropped only after StorePicture has used the sample, and before the
        // error return, so a failed decode does not leak it.
        if (sample)
            sample->Release();
        if (FAILED(hr))
            return hr;
        return whole ? DeliverNextPicture() : S_OK;
    }
    int lastSurface = -1;
};

// The probe keeps using the rig as its host. Members are destroyed in reverse order, so declaring
// the rig first makes the probe go before it.
struct ProbeRig {
    ProbeRig() : rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE), DXVA2_ModeH264_E, 64, 48, 8)
    {
        // The rig's own decoder only serves to open the video decoder; the probe shares it.
        EXPECT_EQ(rig.CommitResult(), S_OK);
        probe = std::make_unique<ProbeDecoder>(&rig, rig.Decoder()->VideoDecoder(), 8, rig.Decoder()->Dxva2Config());
    }
    HRESULT Decode(int type, bool field, REFERENCE_TIME start)
    {
        const BYTE data[4] = {BYTE(type), BYTE(field), 0xAA, 0x55};
        return probe->DecodeFrame(data, sizeof data, start, start + 10);
    }
    DxvaRig rig;
    std::unique_ptr<ProbeDecoder> probe;
};

TEST(DxvaDecoderBase, DisplayDelayThenEarliestStart)
{
    ProbeRig r;
    // With three pictures waiting, the fourth decode sees 400, 100, 300 and 200 and delivers 100.
    // Adding 600 then releases 200, and adding 500 releases 300, while 400, 500 and 600 stay in
    // the store.
    const REFERENCE_TIME starts[] = {400, 100, 300, 200, 600, 500};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(SUCCEEDED(r.Decode(3, false, starts[i])));
        if (i < 3) {
            EXPECT_TRUE(r.rig.delivered.empty()) << "nothing before the fourth picture";
        }
    }
    ASSERT_EQ(r.rig.delivered.size(), 3u);
    EXPECT_EQ(r.rig.delivered[0].start, 100);
    EXPECT_EQ(r.rig.delivered[1].start, 200);
    EXPECT_EQ(r.rig.delivered[2].start, 300);
    EXPECT_EQ(r.rig.delivered[0].typeFlags & 0x7F, 0x08u | 0x20u) << "a woven B picture";
    EXPECT_EQ(r.rig.frameStructure, 3);
}

TEST(DxvaDecoderBase, APictureWithoutATimeIsFreedUnseen)
{
    ProbeRig r;
    // The negative start marks a picture without a time. It also sorts before the others, so the
    // fourth decode picks it and uses up that turn without a delivery.
    ASSERT_TRUE(SUCCEEDED(r.Decode(3, false, -100)));
    for (REFERENCE_TIME t : {100, 200, 300})
        ASSERT_TRUE(SUCCEEDED(r.Decode(3, false, t)));
    EXPECT_TRUE(r.rig.delivered.empty()) << "the untimed picture was the earliest";
    for (int i = 0; i < r.probe->PictureCount(); ++i) {
        if (r.probe->Entry(i).start == -100) {
            EXPECT_FALSE(r.probe->Entry(i).inUse) << "its entry went back to the free ones";
        }
    }
    // The store now holds 100, 200, 300 and 400, one over the limit again, so the earliest timed
    // picture comes out.
    ASSERT_TRUE(SUCCEEDED(r.Decode(3, false, 400)));
    ASSERT_EQ(r.rig.delivered.size(), 1u);
    EXPECT_EQ(r.rig.delivered[0].start, 100);
}

TEST(DxvaDecoderBase, SecondFieldSharesTheFirstFieldsSurfaceAndTimes)
{
    ProbeRig r;
    ASSERT_TRUE(SUCCEEDED(r.Decode(1, true, 1000)));
    const int first = r.probe->lastSurface;
    ASSERT_TRUE(SUCCEEDED(r.Decode(1, true, 2000)));
    EXPECT_EQ(r.probe->lastSurface, first);
    // Each field is submitted as a frame of its own, so a pair leaves two records that name one
    // target surface.
    const auto frames = dxvatest::RecordedFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].targetIndex, frames[1].targetIndex);
    const PictureStoreEntry& e = r.probe->Entry(first);
    EXPECT_TRUE(e.inUse);
    EXPECT_EQ(e.start, 1000) << "the pair keeps the first field's times";
    EXPECT_EQ(e.fieldStructure, 1);
}

TEST(DxvaDecoderBase, SamplesCarryTheirSurfaces)
{
    ProbeRig r;
    std::set<int> ids;
    std::vector<IMediaSample*> samples;
    // The samples are kept until the end of the test. If one were released inside the loop, the
    // allocator could hand it out again and the set would not reach eight different numbers.
    for (int i = 0; i < 8; ++i) {
        IMediaSample* sample = nullptr;
        ASSERT_EQ(r.rig.GetOutputBuffer(&sample), S_OK);
        INuvoDXVA2Sample* dxva = nullptr;
        ASSERT_EQ(sample->QueryInterface(IID_INuvoDXVA2Sample, reinterpret_cast<void**>(&dxva)), S_OK);
        ids.insert(dxva->GetDXSurfaceId());
        dxva->Release();
        IMFGetService* service = nullptr;
        ASSERT_EQ(sample->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service)), S_OK);
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(service->GetService(MR_BUFFER_SERVICE, IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface)), S_OK);
        EXPECT_NE(surface, nullptr);
        if (surface)
            surface->Release();
        // The surface is offered under the buffer service alone; asking for the same interface
        // under another service has to fail.
        EXPECT_NE(service->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DSurface9,
                                      reinterpret_cast<void**>(&surface)),
                  S_OK);
        service->Release();
        samples.push_back(sample);
    }
    EXPECT_EQ(ids, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (IMediaSample* s : samples)
        s->Release();
}

// ---- DXVA-1 ----

struct Dxva1Rig {
    explicit Dxva1Rig(int pendingBegin = 0)
        : rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE), DXVA2_ModeH264_E, 160, 128, 8)
    {
        // The last argument sets how many BeginFrame calls are answered as pending before the
        // accelerator accepts one.
        accelerator = RecordingAccelerator(DXVA2_ModeH264_E, 2, 0, 0, pendingBegin);
        decoder.reset(CreateDxva1Decoder(&rig, accelerator, DXVA2_ModeH264_E, 10));
        auto* h264 = static_cast<CDXVADecoderH264*>(decoder.get());
        EXPECT_EQ(decoder->ProbeDxva1Configuration(), S_OK);
        h264->SetStreamFormat(true, 4);
        const auto sets = AnnexB({Sps({}), Pps()});
        // The parameter sets are in start-code form while the samples carry four-byte lengths, so
        // the parser is switched to the first form for the sets and then back before any picture
        // is decoded.
        h264->Parser().SetFormat(false, 0);
        h264->Parser().ParseExtraData(sets.data(), int(sets.size()));
        h264->Parser().SetFormat(true, 4);
    }
    ~Dxva1Rig()
    {
        // The decoder is destroyed first because it works on the accelerator, whose reference this
        // rig releases by hand.
        decoder.reset();
        accelerator->Release();
    }
    HRESULT Decode(const CraftedSlice& s, REFERENCE_TIME start)
    {
        const auto sample = LengthPrefixed({Slice(s)});
        return decoder->DecodeFrame(sample.data(), UINT(sample.size()), start, start + 400000);
    }
    DxvaRig rig;
    dxvatest::RecordingVideoAccelerator* accelerator = nullptr;
    std::unique_ptr<CDXVADecoder> decoder;
};

TEST(DxvaDecoderDxva1, PicturesGoThroughTheAcceleratorAndAFlushStartsAtEntryZero)
{
    Dxva1Rig r;
    ASSERT_TRUE(r.decoder);
    EXPECT_EQ(r.decoder->Engine(), kDxva1);
    EXPECT_EQ(r.decoder->WaitingLimit(), 3);
    auto probe = r.accelerator->LastProbeRequest();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->dwFunction, 0xFFFFF101u);
    EXPECT_EQ(probe->bConfigBitstreamRaw, 2);
    CraftedSlice s;
    s.idr = true;
    s.type = 2;
    ASSERT_TRUE(SUCCEEDED(r.Decode(s, 0)));
    for (int f = 1; f <= 5; ++f) {
        s = {};
        s.frameNum = f;
        // The picture order count rises by two per frame, so frames 1 to 5 get 2 to 10 and display
        // order follows decode order.
        s.pocLsb = 2 * f;
        ASSERT_TRUE(SUCCEEDED(r.Decode(s, f * 400000)));
    }
    const auto frames = r.accelerator->Frames();
    ASSERT_EQ(frames.size(), 6u);
    // Picture parameters alone, then bitstream, slice control and matrices: type indices 1, 7, 6, 5.
    ASSERT_EQ(frames[0].buffers.size(), 4u);
    EXPECT_EQ(frames[0].buffers[0].type, 1u);
    EXPECT_EQ(frames[0].buffers[0].dataSize, 1040u);
    EXPECT_EQ(frames[0].buffers[1].type, 7u);
    EXPECT_EQ(frames[0].buffers[2].type, 6u);
    EXPECT_EQ(frames[0].buffers[2].dataSize, 10u) << "short slices, as the probe replied bitstream raw 2";
    EXPECT_EQ(frames[0].buffers[3].type, 5u);
    // Six pictures against a waiting limit of three mean that some must have been displayed
    // already, with no flush or end of stream.
    EXPECT_FALSE(r.accelerator->DisplayedSurfaces().empty());
    r.decoder->FlushStore();
    s = {};
    s.idr = true;
    s.type = 2;
    ASSERT_TRUE(SUCCEEDED(r.Decode(s, 0)));
    // With equal display orders the choice falls on the first entry, whatever surfaces the six
    // earlier pictures used.
    EXPECT_EQ(r.accelerator->Frames().back().targetIndex, 0) << "every display order is 0 after a flush";
}

TEST(DxvaDecoderDxva1, AnAcceleratorPendingForEveryRetryGivesEPending)
{
    // The pending answers exactly match the decoder's whole budget of attempts times polls. The
    // first decode uses them up and gives up with E_PENDING, which shows that the wait is bounded,
    // and the second finds the accelerator ready.
    Dxva1Rig r(CDXVADecoder::kBeginAttempts * CDXVADecoder::kPendingPolls);
    ASSERT_TRUE(r.decoder);
    CraftedSlice s;
    s.idr = true;
    s.type = 2;
    EXPECT_EQ(r.Decode(s, 0), E_PENDING);
    EXPECT_EQ(r.accelerator->BeginFrameCalls(), CDXVADecoder::kBeginAttempts * CDXVADecoder::kPendingPolls);
    EXPECT_TRUE(SUCCEEDED(r.Decode(s, 0))) << "the next call is answered";
}

} // namespace
