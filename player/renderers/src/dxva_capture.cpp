/*
 * Notes which DXVA generation and decoder GUID were last chosen, by standing between a decoder and
 * the real service or accelerator. Installing a hook clears the record and returns a wrapper,
 * which forwards its calls and writes the record at the one call that names the GUID. The two
 * query functions at the end read it back as text. There is a single record for the whole process,
 * guarded by its own lock, so the latest writer wins when several presenters exist.
 */
#include "dxva_capture.h"

#include "api/name_tables.h"

#include <atomic>
#include <mutex>

namespace renderers {
namespace {

// mode and guid are written together under the lock, so a writer cannot leave the GUID of one
// decoder beside the mode of another.
struct Capture {
    std::mutex lock;
    int mode = 0; // 0 none, 1 DXVA 1, 2 DXVA 2
    GUID guid = GUID_NULL;
};

// Built on first use; the language makes that initialisation thread-safe.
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

// Hands every call to the wrapped object; the interfaces it answers itself are I's.
template <class I> class Wrapper : public I {
public:
    explicit Wrapper(I* inner) : m_inner(inner) {}
    virtual ~Wrapper() = default;

    // Keeps the caller on the wrapper for the interfaces it records. Others come from the inner
    // object directly, so calls made through those pointers bypass the wrapper.
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // IUnknown must be answered here, as COM identity requires the same pointer each time and
        // the inner object would give its own.
        if (riid == IID_IUnknown || Answers(riid)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(riid, out);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is copied to a local because the member is gone after the delete.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

protected:
    virtual bool Answers(REFIID riid) const = 0;
    com::ComPtr<I> m_inner;

private:
    // Starts at 1 for the creator's reference, which Attach takes over in the install functions.
    std::atomic<ULONG> m_refs{1};
};

// Pure forwarding except for CreateVideoDecoder, where the decoder commits to a GUID; merely
// listing GUIDs or configurations records nothing.
class RecordingDecoderService final : public Wrapper<IDirectXVideoDecoderService> {
public:
    using Wrapper::Wrapper;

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
        // Written before the call and cleared if it fails. The mode stays 2 after a failure, so
        // GetDXVAVersion still answers DXVA2 while the GUID is GUID_NULL.
        Record(2, guid);
        const HRESULT hr = m_inner->CreateVideoDecoder(guid, videoDesc, config, renderTargets, numRenderTargets, decode);
        if (FAILED(hr))
            Record(2, GUID_NULL);
        return hr;
    }

private:
    // The decoder service derives from the acceleration service, so one pointer is valid for both.
    bool Answers(REFIID riid) const override
    {
        return riid == IID_IDirectXVideoAccelerationService || riid == IID_IDirectXVideoDecoderService;
    }
};

// DXVA 1 has no separate decoder object to create here, so the request for compressed buffer
// information serves as the sign of the chosen GUID.
class RecordingVideoAccelerator final : public Wrapper<IAMVideoAccelerator> {
public:
    using Wrapper::Wrapper;

    HRESULT GetVideoAcceleratorGUIDs(DWORD* count, GUID* guids) override
    {
        return m_inner->GetVideoAcceleratorGUIDs(count, guids);
    }
    HRESULT GetUncompFormatsSupported(const GUID* guid, DWORD* count, DDPIXELFORMAT* formats) override
    {
        return m_inner->GetUncompFormatsSupported(guid, count, formats);
    }
    HRESULT GetInternalMemInfo(const GUID* guid, const AMVAUncompDataInfo* info, AMVAInternalMemInfo* memory) override
    {
        return m_inner->GetInternalMemInfo(guid, info, memory);
    }
    HRESULT GetCompBufferInfo(const GUID* guid, const AMVAUncompDataInfo* info, DWORD* count,
                              AMVACompBufferInfo* buffers) override
    {
        // Recorded whatever the inner call returns. A null pointer is stored as GUID_NULL instead
        // of being dereferenced, and a later query replaces an earlier one.
        Record(1, guid ? *guid : GUID_NULL);
        return m_inner->GetCompBufferInfo(guid, info, count, buffers);
    }
    HRESULT GetInternalCompBufferInfo(DWORD* count, AMVACompBufferInfo* buffers) override
    {
        return m_inner->GetInternalCompBufferInfo(count, buffers);
    }
    HRESULT BeginFrame(const AMVABeginFrameInfo* info) override { return m_inner->BeginFrame(info); }
    HRESULT EndFrame(const AMVAEndFrameInfo* info) override { return m_inner->EndFrame(info); }
    HRESULT GetBuffer(DWORD typeIndex, DWORD bufferIndex, BOOL readOnly, void** buffer, LONG* stride) override
    {
        return m_inner->GetBuffer(typeIndex, bufferIndex, readOnly, buffer, stride);
    }
    HRESULT ReleaseBuffer(DWORD typeIndex, DWORD bufferIndex) override
    {
        return m_inner->ReleaseBuffer(typeIndex, bufferIndex);
    }
    HRESULT Execute(DWORD function, void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD bufferCount,
                    const AMVABUFFERINFO* buffers) override
    {
        return m_inner->Execute(function, input, inputSize, output, outputSize, bufferCount, buffers);
    }
    HRESULT QueryRenderStatus(DWORD typeIndex, DWORD bufferIndex, DWORD flags) override
    {
        return m_inner->QueryRenderStatus(typeIndex, bufferIndex, flags);
    }
    HRESULT DisplayFrame(DWORD flipToIndex, IMediaSample* sample) override
    {
        return m_inner->DisplayFrame(flipToIndex, sample);
    }

private:
    bool Answers(REFIID riid) const override { return riid == IID_IAMVideoAccelerator; }
};

} // namespace

com::ComPtr<IDirectXVideoDecoderService> InstallDecoderServiceHook(IDirectXVideoDecoderService* service)
{
    // Cleared before the null test, so passing null is also a way to forget the previous decoder.
    Record(0, GUID_NULL);
    if (!service)
        return nullptr;
    // Attach adopts the reference the wrapper was born with; adding another would leave the
    // wrapper alive for good.
    return com::ComPtr<IDirectXVideoDecoderService>::Attach(new RecordingDecoderService(service));
}

com::ComPtr<IAMVideoAccelerator> InstallVideoAcceleratorHook(IAMVideoAccelerator* accelerator)
{
    // The record is shared with DXVA 2, so this also forgets a decoder recorded through the other
    // hook.
    Record(0, GUID_NULL);
    if (!accelerator)
        return nullptr;
    return com::ComPtr<IAMVideoAccelerator>::Attach(new RecordingVideoAccelerator(accelerator));
}

std::wstring GetDXVAVersion()
{
    Capture& c = TheCapture();
    std::lock_guard guard(c.lock);
    return c.mode == 2 ? L"DXVA2" : c.mode == 1 ? L"DXVA1" : L"DXVA ";
}

// Copies the GUID under the lock and looks up the name after releasing it. A GUID without a known
// name gives an empty string.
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
