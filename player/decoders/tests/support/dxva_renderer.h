// A renderer for the video decoder's hardware path: its input pin offers the acceleration
// service as the EVR's does (DXVA-2: a device manager, the memory configuration) or a
// DXVA-1 accelerator, negotiated through the decoder's notify interface while connecting;
// every surface sample it receives is recorded. With the chain that puts it behind a packet
// source and the video decoder.
#pragma once

#include "decoders/video_decoder.h"
#include "support/decoder_chain.h"

#include "com/com_ptr.h"
#include "dshow/base_filter.h"
#include "dshow/base_pins.h"
#include "dshow/graph.h"
#include "mf/evr.h"
#include "mf/mfobjects.h"
#include "testing/packet_source.h"

#include <mutex>
#include <vector>

namespace vdec_test {

constexpr CLSID kDxvaRendererClass = {0x2B7D1C40, 0x7A55, 0x4E19, {0x9C, 0x3A, 0x51, 0x0E, 0x6D, 0x22, 0x84, 0xF1}};

struct RenderedPicture {
    int surface = -1;
    REFERENCE_TIME start = 0, stop = 0;
    size_t framesRecorded = 0; // by the installed recording service when it arrived
};

class DxvaRendererFilter;

// A renderer input pin as the EVR's (DXVA-2: the acceleration service) or as a DXVA-1
// renderer's (IAMVideoAccelerator, negotiated through the decoder's notify interface).
class DxvaRendererPin final : public CBaseInputPin, public IMFGetService, public IDirectXVideoMemoryConfiguration {
public:
    DxvaRendererPin(DxvaRendererFilter* filter, CCritSec* lock, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT Receive(IMediaSample* sample) override;

    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override;
    HRESULT GetAvailableSurfaceTypeByIndex(DWORD index, DXVA2_SurfaceType* type) override
    {
        if (index > 0)
            return E_INVALIDARG;
        *type = DXVA2_SurfaceType_DecoderRenderTarget;
        return S_OK;
    }
    HRESULT SetSurfaceType(DXVA2_SurfaceType type) override
    {
        surfaceType = type;
        return S_OK;
    }

    int surfaceType = -1;
    HRESULT dxva1Negotiation = E_FAIL;
    DXVA_ConnectMode connectMode{};

private:
    DxvaRendererFilter* m_renderer;
};

class DxvaRendererFilter final : public CBaseFilter {
public:
    // DXVA-2 with `manager`, or DXVA-1 with `accelerator` offering `mode`.
    DxvaRendererFilter(IDirect3DDeviceManager9* manager, IAMVideoAccelerator* accelerator, const GUID& mode)
        : CBaseFilter(L"DXVA renderer", nullptr, &m_lock, kDxvaRendererClass), manager(manager),
          accelerator(accelerator), mode(mode)
    {
        HRESULT hr = S_OK;
        pin = new DxvaRendererPin(this, &m_lock, &hr);
    }
    ~DxvaRendererFilter() override { delete pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin : nullptr; }
    std::vector<RenderedPicture> Pictures()
    {
        std::lock_guard guard(m_pictureLock);
        return m_pictures;
    }
    void Add(const RenderedPicture& p)
    {
        std::lock_guard guard(m_pictureLock);
        m_pictures.push_back(p);
    }

    IDirect3DDeviceManager9* manager;
    IAMVideoAccelerator* accelerator;
    GUID mode;
    DxvaRendererPin* pin = nullptr;

private:
    CCritSec m_lock;
    std::mutex m_pictureLock;
    std::vector<RenderedPicture> m_pictures;
};

// Source, the video decoder, the DXVA renderer; connected, not yet paused.
struct HardwareChain {
    HardwareChain(const CMediaType& input, IDirect3DDeviceManager9* manager, IAMVideoAccelerator* accelerator,
                  const GUID& mode)
    {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid());
        source = new test_dshow::PacketSourceFilter(input, L"clip.mp4", kTestSourceClass);
        HRESULT hr = S_OK;
        decoder = new CNuvoVideoDecFilter(nullptr, &hr);
        renderer = new DxvaRendererFilter(manager, accelerator, mode);
        m_refs[0] = static_cast<IBaseFilter*>(source);
        m_refs[1] = static_cast<IBaseFilter*>(decoder);
        m_refs[2] = static_cast<IBaseFilter*>(renderer);
        graph->AddFilter(m_refs[0], L"Source");
        graph->AddFilter(m_refs[1], L"Decoder");
        graph->AddFilter(m_refs[2], L"Renderer");
        inputConnect = graph->ConnectDirect(source->OutputPin(), decoder->InputPin(), &input);
        if (SUCCEEDED(inputConnect))
            outputConnect = graph->ConnectDirect(decoder->OutputPin(), renderer->pin, nullptr);
        control = graph.As<IMediaControl>();
    }
    // New segment at 0, the packets, end of stream.
    void PushAll(const std::vector<test_dshow::StreamPacket>& packets)
    {
        source->NewSegment(0);
        for (const auto& p : packets)
            source->Push(p);
        source->EndOfStream();
    }
    ~HardwareChain()
    {
        if (control)
            control->Stop();
    }
    com::ComPtr<IGraphBuilder> graph;
    com::ComPtr<IMediaControl> control;
    test_dshow::PacketSourceFilter* source = nullptr;
    CNuvoVideoDecFilter* decoder = nullptr;
    DxvaRendererFilter* renderer = nullptr;
    HRESULT inputConnect = E_FAIL, outputConnect = E_FAIL;

private:
    com::ComPtr<IBaseFilter> m_refs[3];
};



} // namespace vdec_test
