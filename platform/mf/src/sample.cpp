// Samples and the Direct3D surface buffer.
#include "attributes.h"
#include "service_buffer.h"

#include "com/ref_object.h"

#include <atomic>

namespace mf {

namespace {

// Implements media samples and a media buffer over a Direct3D 9 surface.
// MFCreateVideoSampleFromSurface ties the two together: it wraps the surface through
// MFCreateDXSurfaceBuffer and adds that buffer to a new sample, or returns a sample without
// buffers when the surface is null. A consumer takes the buffer from the sample and either locks
// its bytes or asks it for the surface itself through the buffer service. The sample's times and
// buffer list share the lock inherited from Attributes, while its flags are atomic and need none.
class SurfaceBuffer final : public ServiceBuffer {
public:
    explicit SurfaceBuffer(IDirect3DSurface9* surface) : m_surface(surface)
    {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        m_desc = desc;
    }
    // The surface locked whole: one contiguous run of its rows (and planes) at its pitch.
    HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override
    {
        if (!buffer)
            return E_POINTER;
        D3DLOCKED_RECT locked{};
        HRESULT hr = m_surface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
            return hr;
        *buffer = static_cast<BYTE*>(locked.pBits);
        DWORD length = Length(locked.Pitch);
        if (maxLength)
            *maxLength = length;
        if (currentLength)
            *currentLength = length;
        return S_OK;
    }
    HRESULT Unlock() override { return m_surface->UnlockRect(); }
    // A surface has no notion of being partly filled, so the current length is the full one and
    // SetCurrentLength accepts a value and drops it.
    HRESULT GetCurrentLength(DWORD* length) override { return GetMaxLength(length); }
    HRESULT SetCurrentLength(DWORD) override { return S_OK; }
    HRESULT GetMaxLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        // The pitch is known only from a lock, so the surface is locked for reading and let go at
        // once; `locked` is a local copy and its Pitch stays valid after the unlock.
        D3DLOCKED_RECT locked{};
        HRESULT hr = m_surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        if (FAILED(hr))
            return hr;
        m_surface->UnlockRect();
        *length = Length(locked.Pitch);
        return S_OK;
    }
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The buffer service is the way from a buffer back to its surface, so a consumer can work
        // on the surface without locking it.
        if (service != MR_BUFFER_SERVICE)
            return E_NOINTERFACE;
        return m_surface->QueryInterface(riid, object);
    }

private:
    DWORD Length(INT pitch) const
    {
        // The 4:2:0 formats carry chroma planes of half the luma's size below it. An NV12 surface
        // of 64 rows at pitch 80 counts 64 * 3 / 2 = 96 rows, so 7680 bytes.
        DWORD rows = m_desc.Height;
        if (m_desc.Format == D3DFMT_NV12 || m_desc.Format == D3DFMT_YV12)
            rows = rows * 3 / 2;
        return static_cast<DWORD>(pitch) * rows;
    }

    com::ComPtr<IDirect3DSurface9> m_surface;
    D3DSURFACE_DESC m_desc{};
};

class Sample final : public Attributes<com::RefObject<IMFSample, IMFAttributes>> {
public:
    HRESULT GetSampleFlags(DWORD* flags) override
    {
        if (!flags)
            return E_POINTER;
        *flags = m_flags;
        return S_OK;
    }
    HRESULT SetSampleFlags(DWORD flags) override
    {
        m_flags = flags;
        return S_OK;
    }
    HRESULT GetSampleTime(LONGLONG* time) override
    {
        if (!time)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        // Zero is a valid time, so a separate flag tells a sample stamped 0 from one never
        // stamped.
        if (!m_hasTime)
            return MF_E_NO_SAMPLE_TIMESTAMP;
        *time = m_time;
        return S_OK;
    }
    HRESULT SetSampleTime(LONGLONG time) override
    {
        std::lock_guard guard(m_lock);
        m_time = time;
        m_hasTime = true;
        return S_OK;
    }
    HRESULT GetSampleDuration(LONGLONG* duration) override
    {
        if (!duration)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        if (!m_hasDuration)
            return MF_E_NO_SAMPLE_DURATION;
        *duration = m_duration;
        return S_OK;
    }
    HRESULT SetSampleDuration(LONGLONG duration) override
    {
        std::lock_guard guard(m_lock);
        m_duration = duration;
        m_hasDuration = true;
        return S_OK;
    }
    HRESULT GetBufferCount(DWORD* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        *count = static_cast<DWORD>(m_buffers.size());
        return S_OK;
    }
    HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        // The reference for the caller is taken under the lock, so a concurrent removal cannot
        // free the buffer in between.
        std::lock_guard guard(m_lock);
        if (index >= m_buffers.size())
            return E_INVALIDARG;
        *buffer = m_buffers[index].Get();
        (*buffer)->AddRef();
        return S_OK;
    }
    HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override
    {
        std::lock_guard guard(m_lock);
        // Just one buffer is contiguous as it stands. None gives E_UNEXPECTED, and several give
        // E_NOTIMPL because nothing here joins them.
        if (m_buffers.size() != 1)
            return m_buffers.empty() ? E_UNEXPECTED : E_NOTIMPL;
        return GetBufferByIndex(0, buffer);
    }
    HRESULT AddBuffer(IMFMediaBuffer* buffer) override
    {
        if (!buffer)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        m_buffers.emplace_back(buffer);
        return S_OK;
    }
    HRESULT RemoveBufferByIndex(DWORD index) override
    {
        std::lock_guard guard(m_lock);
        if (index >= m_buffers.size())
            return E_INVALIDARG;
        // The buffers behind the removed one move down by one index.
        m_buffers.erase(m_buffers.begin() + index);
        return S_OK;
    }
    HRESULT RemoveAllBuffers() override
    {
        std::lock_guard guard(m_lock);
        m_buffers.clear();
        return S_OK;
    }
    HRESULT GetTotalLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        *length = 0;
        for (auto& b : m_buffers) {
            // Starts at zero so that a buffer which fails without writing a length adds nothing to
            // the total.
            DWORD one = 0;
            b->GetCurrentLength(&one);
            *length += one;
        }
        return S_OK;
    }
    HRESULT CopyToBuffer(IMFMediaBuffer*) override { return E_NOTIMPL; }

private:
    std::atomic<DWORD> m_flags{0};
    LONGLONG m_time = 0;
    LONGLONG m_duration = 0;
    bool m_hasTime = false;
    bool m_hasDuration = false;
    std::vector<com::ComPtr<IMFMediaBuffer>> m_buffers;
};

class AttributeStore final : public Attributes<com::RefObject<IMFAttributes>> {};

} // namespace

} // namespace mf

// The second argument, the expected number of attributes, is ignored; the caller owns the store's
// first reference.
extern "C" HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32)
{
    if (!attributes)
        return E_POINTER;
    *attributes = new mf::AttributeStore;
    return S_OK;
}

extern "C" HRESULT MFCreateDXSurfaceBuffer(REFIID riid, IUnknown* surface, BOOL, IMFMediaBuffer** buffer)
{
    if (!surface || !buffer)
        return E_POINTER;
    *buffer = nullptr;
    if (riid != IID_IDirect3DSurface9)
        return E_INVALIDARG;
    com::ComPtr<IDirect3DSurface9> d3dSurface;
    if (FAILED(surface->QueryInterface(IID_IDirect3DSurface9, reinterpret_cast<void**>(&d3dSurface))) || !d3dSurface)
        return E_INVALIDARG;
    *buffer = new mf::SurfaceBuffer(d3dSurface.Get());
    return S_OK;
}

extern "C" HRESULT MFCreateVideoSampleFromSurface(IUnknown* surface, IMFSample** sample)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    // A null surface is allowed and leaves the sample empty, for callers that add a buffer of
    // their own.
    auto* made = new mf::Sample;
    if (surface) {
        IMFMediaBuffer* buffer = nullptr;
        HRESULT hr = MFCreateDXSurfaceBuffer(IID_IDirect3DSurface9, surface, FALSE, &buffer);
        if (FAILED(hr)) {
            // The half-made sample is dropped, and the caller's pointer stays null as set above.
            made->Release();
            return hr;
        }
        made->AddBuffer(buffer);
        // The sample keeps its own reference, so giving up the creator's leaves the buffer living
        // as long as the sample needs it.
        buffer->Release();
    }
    *sample = made;
    return S_OK;
}
