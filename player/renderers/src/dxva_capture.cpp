#include "dxva_capture.h"

#include "api/name_tables.h"

#include <atomic>
#include <mutex>

namespace renderers {
namespace {

struct Capture {
    std::mutex lock;
    int mode = 0; // 0 none, 1 DXVA 1, 2 DXVA 2
    GUID guid = GUID_NULL;
};

Capture& TheCapture()
{
    static Capture capture;
    return capture;
}

void Record(int mode, const GUID& guid)
{
    Capture& c = TheCapture();
    std::lock_guard guard(c.lock);
    c.mode = mode;
    c.guid = guid;
}

class RecordingDecoderService final : public IDirectXVideoDecoderService {
public:
    explicit RecordingDecoderService(IDirectXVideoDecoderService* inner) : m_inner(inner) {}

    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectXVideoAccelerationService ||
            riid == IID_IDirectXVideoDecoderService) {
            *out = static_cast<IDirectXVideoDecoderService*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(riid, out);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    HRESULT CreateSurface(UINT width, UINT height, UINT backBuffers, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                          DWORD dxvaType, IDirect3DSurface9** surfaces, HANDLE* sharedHandle) override
    {
        return m_inner->CreateSurface(width, height, backBuffers, format, pool, usage, dxvaType, surfaces,
                                      sharedHandle);
    }
    HRESULT GetDecoderDeviceGuids(UINT* count, GUID** guids) override
    {
        return m_inner->GetDecoderDeviceGuids(count, guids);
    }
    HRESULT GetDecoderRenderTargets(REFGUID guid, UINT* count, D3DFORMAT** formats) override
    {
        return m_inner->GetDecoderRenderTargets(guid, count, formats);
    }
    HRESULT GetDecoderConfigurations(REFGUID guid, const DXVA2_VideoDesc* videoDesc, void* reserved, UINT* count,
                                     DXVA2_ConfigPictureDecode** configs) override
    {
        return m_inner->GetDecoderConfigurations(guid, videoDesc, reserved, count, configs);
    }
    HRESULT CreateVideoDecoder(REFGUID guid, const DXVA2_VideoDesc* videoDesc, const DXVA2_ConfigPictureDecode* config,
                               IDirect3DSurface9** renderTargets, UINT numRenderTargets,
                               IDirectXVideoDecoder** decode) override
    {
        Record(2, guid);
        const HRESULT hr = m_inner->CreateVideoDecoder(guid, videoDesc, config, renderTargets, numRenderTargets, decode);
        if (FAILED(hr))
            Record(2, GUID_NULL);
        return hr;
    }

private:
    com::ComPtr<IDirectXVideoDecoderService> m_inner;
    std::atomic<ULONG> m_refs{1};
};

} // namespace

com::ComPtr<IDirectXVideoDecoderService> InstallDecoderServiceHook(IDirectXVideoDecoderService* service)
{
    Record(0, GUID_NULL);
    if (!service)
        return nullptr;
    return com::ComPtr<IDirectXVideoDecoderService>::Attach(new RecordingDecoderService(service));
}

std::wstring GetDXVAVersion()
{
    Capture& c = TheCapture();
    std::lock_guard guard(c.lock);
    return c.mode == 2 ? L"DXVA2" : c.mode == 1 ? L"DXVA1" : L"DXVA ";
}

std::wstring DescribeDxvaDecoder()
{
    GUID guid;
    {
        Capture& c = TheCapture();
        std::lock_guard guard(c.lock);
        guid = c.guid;
    }
    const wchar_t* name = GetDxvaModeName(guid);
    return name ? name : L"";
}

} // namespace renderers
