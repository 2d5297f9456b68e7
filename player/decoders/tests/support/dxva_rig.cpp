/*
 * Builds a complete DXVA-2 environment around one hardware decoder and compares what two engines
 * submitted. The constructor sets up the recording service, device, manager and video service,
 * then commits the allocator, which calls back into the rig for the service and for
 * OpenDxva2Decoder. Decoded pictures come back through DeliverSample and are kept in a list. The
 * free functions make a DXVA-1 counterpart and check its recorded buffers against the DXVA-2 ones.
 */
#include "support/dxva_rig.h"

#include "com/com_ptr.h"
#include "decoders/dxva_records.h"
#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

using com::ComPtr;

namespace vdec_test {

// Holds the Direct3D objects out of the header. The allocator is a raw pointer whose single
// reference is taken in the constructor and given back in the destructor.
struct DxvaRig::Impl {
    HWND window = nullptr;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DDeviceManager9> manager;
    HANDLE handle = nullptr;
    ComPtr<IDirectXVideoDecoderService> service;
    CVideoDecDXVAAllocator* allocator = nullptr;
};

dxvatest::DecoderScript DxvaRig::Script(const GUID& mode, UINT bitstreamRaw, DWORD vendor)
{
    dxvatest::DecoderScript script;
    DXVA2_ConfigPictureDecode config{};
    config.guidConfigBitstreamEncryption = DXVA_NoEncrypt;
    config.guidConfigMBcontrolEncryption = DXVA_NoEncrypt;
    config.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    config.ConfigBitstreamRaw = bitstreamRaw;
    script.modes = {{mode, {D3DFMT_NV12}, {config}}};
    d3d9test::AdapterIdentity adapter;
    adapter.vendorId = vendor;
    adapter.deviceId = 0x1234;
    script.adapter = adapter;
    return script;
}

DxvaRig::DxvaRig(const dxvatest::DecoderScript& script, const GUID& mode, int width, int height, int surfaces)
    : m_impl(std::make_unique<Impl>()), m_mode(mode), m_vendor(script.adapter ? script.adapter->vendorId : 0),
      m_width(width), m_height(height)
{
    guitest::UseHeadless();
    dxvatest::InstallRecordingDecoderService(script);
    // Takes the first configuration listed for the mode; if the script has none, m_config stays
    // zeroed and is passed to CreateVideoDecoder like that.
    for (const auto& m : script.modes)
        if (m.guid == mode && !m.configurations.empty())
            m_config = m.configurations[0];
    m_impl->window =
        guitest::MakeWindow(WS_POPUP, 0, 0, 64, 64, nullptr, [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    m_impl->d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = m_impl->window;
    IDirect3DDevice9* device = nullptr;
    m_impl->d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_impl->window, D3DCREATE_MULTITHREADED, &pp, &device);
    // Attach takes over the reference that CreateDevice returned, without adding one; the raw
    // pointer stays usable for ResetDevice below.
    m_impl->device = ComPtr<IDirect3DDevice9>::Attach(device);
    UINT token = 0;
    IDirect3DDeviceManager9* manager = nullptr;
    DXVA2CreateDirect3DDeviceManager9(&token, &manager);
    m_impl->manager = ComPtr<IDirect3DDeviceManager9>::Attach(manager);
    // Binds the device to the manager under the token made with it. Until this is done the manager
    // has no device from which to give out a video service.
    m_impl->manager->ResetDevice(device, token);
    m_impl->manager->OpenDeviceHandle(&m_impl->handle);
    IDirectXVideoDecoderService* service = nullptr;
    m_impl->manager->GetVideoService(m_impl->handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service));
    m_impl->service = ComPtr<IDirectXVideoDecoderService>::Attach(service);

    HRESULT hr = S_OK;
    m_impl->allocator = new CVideoDecDXVAAllocator(this, &hr);
    m_impl->allocator->NonDelegatingAddRef();
    // Only the buffer count matters here: with surfaces = 5 the request is five buffers of one
    // byte, alignment 1, no prefix. The pictures live in Direct3D surfaces, not in those bytes.
    ALLOCATOR_PROPERTIES request{surfaces, 1, 1, 0}, actual{};
    m_impl->allocator->SetProperties(&request, &actual);
    // The decoder is created inside this call, so everything OpenDxva2Decoder uses, m_config and
    // the service included, must be set before it. A constructor cannot return the result, so
    // tests read it from CommitResult.
    m_commit = m_impl->allocator->Commit();
}

// The order matters: the decoder's store is flushed while the allocator is still committed, the
// decoder is deleted before the rig gives up its allocator reference, and the device objects go
// last.
DxvaRig::~DxvaRig()
{
    if (m_decoder)
        m_decoder->FlushStore();
    m_impl->allocator->Decommit();
    m_decoder.reset();
    m_impl->allocator->NonDelegatingRelease();
    m_impl->service.Reset();
    // The handle belongs to the manager, so it is closed while the manager still exists.
    if (m_impl->handle)
        m_impl->manager->CloseDeviceHandle(m_impl->handle);
    m_impl->manager.Reset();
    m_impl->device.Reset();
    m_impl->d3d.Reset();
    DestroyWindow(m_impl->window);
    // The recording service and the adapter identity are set outside the rig and would otherwise
    // outlast it into the next test.
    dxvatest::UninstallRecordingDecoderService();
    d3d9test::SetAdapterIdentity({});
}

IDirect3DDeviceManager9* DxvaRig::Manager() const
{
    return m_impl->manager.Get();
}

HRESULT DxvaRig::GetOutputBuffer(IMediaSample** sample)
{
    // With AM_GBF_NOWAIT an exhausted pool fails at once. A blocking wait could hang a test whose
    // only thread is the one that would free a surface.
    return m_impl->allocator->GetBuffer(sample, nullptr, nullptr, AM_GBF_NOWAIT);
}

int SampleSurface(IMediaSample* sample)
{
    int surface = -1;
    INuvoDXVA2Sample* dxva = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_INuvoDXVA2Sample, reinterpret_cast<void**>(&dxva)))) {
        surface = dxva->GetDXSurfaceId();
        dxva->Release();
    }
    return surface;
}

// Records only values and keeps no reference to the sample, so its surface can return to the pool.
// A sample without IMediaSample2 is still recorded, with typeFlags 0.
HRESULT DxvaRig::DeliverSample(IMediaSample* sample)
{
    DeliveredPicture p;
    p.surface = SampleSurface(sample);
    sample->GetTime(&p.start, &p.stop);
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
        AM_SAMPLE2_PROPERTIES props{};
        sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
        p.typeFlags = props.dwTypeSpecificFlags;
        sample2->Release();
    }
    delivered.push_back(p);
    return S_OK;
}

HRESULT DxvaRig::GetAccelerationService(IDirectXVideoAccelerationService** service)
{
    // The service is null if the manager could not provide it in the constructor; the error then
    // reaches the allocator that asked.
    if (!m_impl->service)
        return E_UNEXPECTED;
    *service = m_impl->service.Get();
    (*service)->AddRef();
    return S_OK;
}

// The first call makes the decoder through the factory. A later one keeps the same CDXVADecoder
// and only gives it the new video decoder, so pointers obtained from Decoder() stay valid across
// commits.
HRESULT DxvaRig::OpenDxva2Decoder(int count, IDirect3DSurface9** surfaces)
{
    DXVA2_VideoDesc desc{};
    // Surface sizes are the picture's rounded up to whole macroblocks: 1080 lines become (1080 +
    // 15) & ~15 = 1088.
    desc.SampleWidth = static_cast<UINT>(SurfaceWidth());
    desc.SampleHeight = static_cast<UINT>(SurfaceHeight());
    desc.Format = D3DFMT_NV12;
    desc.UABProtectionLevel = 1;
    IDirectXVideoDecoder* video = nullptr;
    HRESULT hr = m_impl->service->CreateVideoDecoder(m_mode, &desc, &m_config, surfaces, static_cast<UINT>(count), &video);
    if (FAILED(hr))
        return hr;
    if (!m_decoder)
        m_decoder.reset(CreateDxva2Decoder(this, video, m_mode, count, m_config));
    else
        m_decoder->SetVideoDecoder(video);
    // Drops the reference from CreateVideoDecoder on both paths, also when the factory returned
    // null and E_FAIL follows.
    video->Release();
    return m_decoder ? S_OK : E_FAIL;
}

dxvatest::RecordingVideoAccelerator* RecordingAccelerator(const GUID& mode, BYTE bitstreamRaw, BYTE intraResidUnsigned,
                                                          BYTE residDiffAccelerator, int pendingBeginFrames)
{
    dxvatest::Dxva1Script script;
    DDPIXELFORMAT nv12{};
    nv12.dwSize = sizeof nv12;
    nv12.dwFlags = DDPF_FOURCC;
    nv12.dwFourCC = MAKEFOURCC('N', 'V', '1', '2');
    std::vector<AMVACompBufferInfo> buffers(18);
    for (auto& b : buffers) {
        b.dwNumCompBuffers = 1;
        b.dwBytesToAllocate = 65536;
    }
    script.modes = {{mode, {nv12}, buffers}};
    script.pendingBeginFrames = pendingBeginFrames;
    // Just these three reply fields are chosen by the caller; the others keep the script's
    // defaults.
    script.probeReply.bConfigBitstreamRaw = bitstreamRaw;
    script.probeReply.bConfigIntraResidUnsigned = intraResidUnsigned;
    script.probeReply.bConfigResidDiffAccelerator = residDiffAccelerator;
    return dxvatest::CreateRecordingVideoAccelerator(script);
}

// The ASSERT macros leave only this function, so after a fatal mismatch the calling test goes on
// unless it checks for it.
void ExpectSameBuffers(const std::vector<dxvatest::RecordedFrame>& dxva1,
                       const std::vector<dxvatest::RecordedFrame>& dxva2, const std::vector<UINT>& dxva1Types)
{
    ASSERT_EQ(dxva1.size(), dxva2.size());
    for (size_t f = 0; f < dxva1.size(); ++f) {
        ASSERT_EQ(dxva1[f].buffers.size(), dxva1Types.size());
        ASSERT_EQ(dxva2[f].buffers.size(), dxva1Types.size());
        for (size_t b = 0; b < dxva1Types.size(); ++b) {
            SCOPED_TRACE("frame " + std::to_string(f) + " buffer " + std::to_string(b));
            const auto& one = dxva1[f].buffers[b];
            const auto& two = dxva2[f].buffers[b];
            EXPECT_EQ(one.type, dxva1Types[b]);
            ASSERT_EQ(one.dataSize, two.dataSize);
            if (b == 0) {
                auto pp1 = As<DXVA_PictureParameters>(one);
                auto pp2 = As<DXVA_PictureParameters>(two);
                // Indices may differ between the engines, but whether a reference exists may not:
                // 3 against 7 passes, 0xFFFF (no reference) against 7 fails.
                EXPECT_EQ(pp1.wForwardRefPictureIndex == 0xFFFF, pp2.wForwardRefPictureIndex == 0xFFFF);
                EXPECT_EQ(pp1.wBackwardRefPictureIndex == 0xFFFF, pp2.wBackwardRefPictureIndex == 0xFFFF);
                // With the engine-specific indices cleared in both copies, one memcmp covers all
                // the remaining fields.
                for (auto* pp : {&pp1, &pp2})
                    pp->wDecodedPictureIndex = pp->wDeblockedPictureIndex = pp->wForwardRefPictureIndex =
                        pp->wBackwardRefPictureIndex = 0;
                EXPECT_EQ(std::memcmp(&pp1, &pp2, sizeof pp1), 0);
            } else {
                // The declared size must lie within the recorded bytes, or the comparison below
                // would read past the end. Bytes beyond dataSize are not compared.
                ASSERT_GE(one.bytes.size(), one.dataSize);
                ASSERT_GE(two.bytes.size(), two.dataSize);
                EXPECT_TRUE(std::equal(one.bytes.begin(), one.bytes.begin() + long(one.dataSize), two.bytes.begin()));
            }
        }
    }
}

} // namespace vdec_test
