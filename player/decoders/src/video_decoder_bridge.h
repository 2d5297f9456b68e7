// The filter as its DXVA decoder and DXVA-2 allocator see it. Internal to the decoder's
// sources.
#pragma once

#include "decoders/video_decoder.h"
#include "decoders/video_frame_times.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>

// Rounds up to a multiple of 16: 1080 becomes 1088, and 1088 stays as it is.
inline int Align16(int value)
{
    return (value + 15) & ~15;
}

// What the DXVA decoder and the DXVA-2 allocator reach of the filter.
class CNuvoVideoDecFilter::HardwareBridge final : public DxvaDecoderHost, public DxvaAllocatorOwner {
public:
    explicit HardwareBridge(CNuvoVideoDecFilter* filter) : m_f(filter) {}

    HRESULT GetOutputBuffer(IMediaSample** sample) override
    {
        return m_f->m_pOutput->GetDeliveryBuffer(sample, nullptr, nullptr, 0);
    }
    HRESULT DeliverSample(IMediaSample* sample) override { return m_f->m_pOutput->Deliver(sample); }
    void PrepareFirstPicture() override
    {
        // The aspect ratio is refreshed before the output is renegotiated. For a 1920x1080 picture
        // the renegotiation gets 1920x1088 as the aligned size and 1920x1080 as the picture's own.
        m_f->RefreshSampleAspect();
        m_f->RenegotiateOutput(Align16(m_f->m_pictureWidth), Align16(m_f->m_pictureHeight), true, m_f->m_pictureWidth,
                               m_f->m_pictureHeight);
    }
    void SetFrameStructure(int structure) override
    {
        // The same lock guards m_frameStructure in SetFrameFlags, the software path's writer.
        CAutoLock lock(&m_f->m_settingsLock);
        m_f->m_frameStructure = structure;
    }
    DWORD PciVendor() const override { return m_f->m_pciVendor; }
    int PictureWidth() const override { return m_f->m_pictureWidth; }
    int PictureHeight() const override { return m_f->m_pictureHeight; }
    GUID DecoderGuid() const override { return m_f->m_decoderGuid; }
    DDPIXELFORMAT Dxva1PixelFormat() const override { return m_f->m_dxva1PixelFormat; }
    // The leading :: in the body picks the free function; without it the name would resolve to
    // this member.
    void EstimateFrameTime(REFERENCE_TIME& start, REFERENCE_TIME& stop, bool pullDown) override
    {
        ::EstimateFrameTime(m_f->m_estimate, m_f->m_codecId == AV_CODEC_ID_VC1, pullDown, m_f->m_avgTimePerFrame, start,
                            stop);
    }
    void ReorderFrameTimes(REFERENCE_TIME& start, REFERENCE_TIME& stop) override
    {
        // Transform flips m_pairIndex after storing, so the index points at the older pair, the
        // times of the sample before the current one. When the conditions fail, the caller's times
        // stay untouched.
        if (m_f->m_context && m_f->m_context->has_b_frames && m_f->m_reorderTimes) {
            start = m_f->m_pairs[m_f->m_pairIndex][0];
            stop = m_f->m_pairs[m_f->m_pairIndex][1];
        }
    }
    REFERENCE_TIME AvgTimePerFrame() const override { return m_f->m_avgTimePerFrame; }
    double Rate() const override { return m_f->m_estimate.rate; }
    bool ReorderTimes() const override { return m_f->m_reorderTimes; }
    bool Vc1InProgramStream() const override { return m_f->m_vc1InProgramStream; }
    void Log(const std::string& line) override { std::fprintf(stderr, "video decoder: %s\n", line.c_str()); }

    // The result is cleared before the manager is checked, so a caller never sees a stale pointer
    // on that failure. On success the caller owns a reference.
    HRESULT GetAccelerationService(IDirectXVideoAccelerationService** service) override
    {
        if (!service)
            return E_POINTER;
        *service = nullptr;
        if (!m_f->m_dxva2.manager)
            return E_UNEXPECTED;
        return m_f->m_dxva2.manager->GetVideoService(m_f->m_dxva2.handle, IID_IDirectXVideoAccelerationService,
                                                      reinterpret_cast<void**>(service));
    }
    int SurfaceWidth() const override { return Align16(m_f->m_pictureWidth); }
    int SurfaceHeight() const override { return Align16(m_f->m_pictureHeight); }
    D3DFORMAT SurfaceFormat() const override { return m_f->m_dxva2.description.Format; }
    // Creates a DXVA-2 decoder over the given surfaces. The first call also builds the filter's
    // hardware decoder; later calls keep that one and hand it the new video decoder.
    HRESULT OpenDxva2Decoder(int count, IDirect3DSurface9** surfaces) override
    {
        CNuvoVideoDecFilter& f = *m_f;
        if (!f.m_dxva2.service)
            return E_UNEXPECTED;
        IDirectXVideoDecoder* video = nullptr;
        HRESULT hr = f.m_dxva2.service->CreateVideoDecoder(f.m_dxva2.mode, &f.m_dxva2.description, &f.m_dxva2.config,
                                                           surfaces, static_cast<UINT>(count), &video);
        if (FAILED(hr))
            return hr;
        if (!f.m_hardwareDecoder) {
            f.m_hardwareDecoder.reset(CreateDxva2Decoder(this, video, f.m_dxva2.mode, f.GetHardwarePictureCount(),
                                                         f.m_dxva2.config));
            if (!f.m_hardwareDecoder) {
                // Nothing has taken over the new decoder yet, so the local reference must be
                // released here.
                video->Release();
                return E_FAIL;
            }
            // Done just once, right after the hardware decoder is built.
            f.GiveStreamToDecoder();
        }
        f.m_hardwareDecoder->SetVideoDecoder(video);
        // Drops the local reference, so the hardware decoder needs one of its own to go on using
        // the object.
        video->Release();
        return S_OK;
    }
    void FlushHardwareDecoder() override
    {
        // The allocator may ask for a flush before OpenDxva2Decoder has built a decoder.
        if (m_f->m_hardwareDecoder)
            m_f->m_hardwareDecoder->FlushStore();
    }

private:
    // Borrowed, not owned: the filter must outlive the bridge. Being a nested class, the bridge
    // can reach the filter's private members through it.
    CNuvoVideoDecFilter* m_f;
};

