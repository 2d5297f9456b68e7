// A DXVA-2 rig for the hardware decoders' tests: a Direct3D 9 device and its device manager,
// the platform's recording decoder service installed with a script, the decoder's own
// allocator over its render targets, and a host standing in for the filter that records
// every delivered picture. Headless; one rig per test.
#pragma once

#include "decoders/dxva_allocator.h"
#include "decoders/dxva_decoder.h"
#include "dxva/dxva_test_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vdec_test {

// A recorded buffer read as a record (zero where the buffer is shorter).
template <class T> T As(const dxvatest::RecordedBuffer& b)
{
    T value{};
    std::memcpy(&value, b.bytes.data(), std::min(sizeof value, b.bytes.size()));
    return value;
}

// The surface a DXVA-2 sample carries, -1 for any other sample.
int SampleSurface(IMediaSample* sample);

struct DeliveredPicture {
    int surface = -1;
    REFERENCE_TIME start = 0, stop = 0;
    DWORD typeFlags = 0;
};

class DxvaRig final : public DxvaDecoderHost, public DxvaAllocatorOwner {
public:
    // A script offering `mode` with NV12 targets and one configuration of `bitstreamRaw`.
    static dxvatest::DecoderScript Script(const GUID& mode, UINT bitstreamRaw, DWORD vendor);
    DxvaRig(const dxvatest::DecoderScript& script, const GUID& mode, int width, int height, int surfaces);
    ~DxvaRig() override;

    // The decoder made by the factory at the allocator's first commit (null on failure).
    CDXVADecoder* Decoder() const { return m_decoder.get(); }
    HRESULT CommitResult() const { return m_commit; }
    IDirect3DDeviceManager9* Manager() const;
    std::vector<DeliveredPicture> delivered;
    std::vector<std::string> log;
    REFERENCE_TIME avgTimePerFrame = 400000;
    bool reorderTimes = true;

    // DxvaDecoderHost
    HRESULT GetOutputBuffer(IMediaSample** sample) override;
    HRESULT DeliverSample(IMediaSample* sample) override;
    void PrepareFirstPicture() override { ++firstPictureCalls; }
    void SetFrameStructure(int structure) override { frameStructure = structure; }
    DWORD PciVendor() const override { return m_vendor; }
    int PictureWidth() const override { return m_width; }
    int PictureHeight() const override { return m_height; }
    GUID DecoderGuid() const override { return m_mode; }
    DDPIXELFORMAT Dxva1PixelFormat() const override { return {}; }
    void EstimateFrameTime(REFERENCE_TIME& start, REFERENCE_TIME& stop, bool) override { stop = start + avgTimePerFrame; }
    void ReorderFrameTimes(REFERENCE_TIME&, REFERENCE_TIME&) override {}
    REFERENCE_TIME AvgTimePerFrame() const override { return avgTimePerFrame; }
    double Rate() const override { return 1.0; }
    bool ReorderTimes() const override { return reorderTimes; }
    bool Vc1InProgramStream() const override { return false; }
    void Log(const std::string& line) override { log.push_back(line); }

    // DxvaAllocatorOwner
    HRESULT GetAccelerationService(IDirectXVideoAccelerationService** service) override;
    int SurfaceWidth() const override { return (m_width + 15) & ~15; }
    int SurfaceHeight() const override { return (m_height + 15) & ~15; }
    D3DFORMAT SurfaceFormat() const override { return D3DFMT_NV12; }
    HRESULT OpenDxva2Decoder(int count, IDirect3DSurface9** surfaces) override;
    void FlushHardwareDecoder() override
    {
        if (m_decoder)
            m_decoder->FlushStore();
    }

    int firstPictureCalls = 0;
    int frameStructure = 0;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::unique_ptr<CDXVADecoder> m_decoder;
    GUID m_mode;
    DWORD m_vendor;
    int m_width, m_height;
    DXVA2_ConfigPictureDecode m_config{};
    HRESULT m_commit = E_FAIL;
};

// A recording DXVA-1 accelerator offering `mode` with NV12 and 64 KiB compressed buffers of
// every type; its probe reply carries the given settings. One reference for the caller.
dxvatest::RecordingVideoAccelerator* RecordingAccelerator(const GUID& mode, BYTE bitstreamRaw, BYTE intraResidUnsigned = 0,
                                                          BYTE residDiffAccelerator = 0, int pendingBeginFrames = 0);

// The frames of the two engines for the same samples: DXVA-1 buffers of `dxva1Types` in
// order, each the size and bytes of its DXVA-2 twin; the picture parameters (the first
// buffer) alike but for the surface indices, which are each engine's own.
void ExpectSameBuffers(const std::vector<dxvatest::RecordedFrame>& dxva1,
                       const std::vector<dxvatest::RecordedFrame>& dxva2, const std::vector<UINT>& dxva1Types);

} // namespace vdec_test
