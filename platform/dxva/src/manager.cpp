// The Direct3D device manager: one device shared by handles, locked by one at a time.
#include "service.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace dxva {

namespace {

// Shares one Direct3D device among callers through numbered handles and lends it to one handle at
// a time. ResetDevice supplies the device and starts a new generation; OpenDeviceHandle stamps a
// handle with the generation of that moment, and Check compares the two before the device is lent
// or a service is made. LockDevice can wait on a condition variable, which an unlock, a reset or
// the closing of the owning handle signals. One mutex guards the manager's changing state, and a
// device must be set before a handle can be opened.
std::atomic<UINT> g_nextToken{0x5EED0001};

class DeviceManager final : public com::RefObject<IDirect3DDeviceManager9> {
public:
    explicit DeviceManager(UINT token) : m_token(token) {}

    // A new device makes every open handle stale; a waiting LockDevice wakes and learns it.
    HRESULT ResetDevice(IDirect3DDevice9* device, UINT token) override
    {
        // Refusing null here means m_device stays set after the first success, so code that passed
        // Check may use it without a test.
        if (!device || token != m_token)
            return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        m_device = device;
        ++m_generation;
        // The lock ends with the old device: its holder's later UnlockDevice finds no owner and
        // gets E_INVALIDARG.
        m_lockedBy = nullptr;
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT OpenDeviceHandle(HANDLE* handle) override
    {
        if (!handle)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        if (!m_device)
            return DXVA2_E_NOT_INITIALIZED;
        *handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(m_nextHandle++));
        m_handles[*handle] = m_generation;
        return S_OK;
    }
    HRESULT CloseDeviceHandle(HANDLE handle) override
    {
        std::lock_guard guard(m_lock);
        if (!m_handles.erase(handle))
            return E_HANDLE;
        // Closing the owning handle also unlocks; otherwise the waiters would wait for an owner
        // that can no longer unlock.
        if (m_lockedBy == handle) {
            m_lockedBy = nullptr;
            m_changed.notify_all();
        }
        return S_OK;
    }
    HRESULT TestDevice(HANDLE handle) override
    {
        std::lock_guard guard(m_lock);
        return Check(handle);
    }
    HRESULT LockDevice(HANDLE handle, IDirect3DDevice9** device, BOOL block) override
    {
        if (!device)
            return E_POINTER;
        *device = nullptr;
        std::unique_lock guard(m_lock);
        // The wait gives up the mutex, so the handle is checked afresh after each wake. A handle
        // opened at generation 1 that wakes after a reset to 2 returns DXVA2_E_NEW_VIDEO_DEVICE.
        for (;;) {
            HRESULT hr = Check(handle);
            if (FAILED(hr))
                return hr;
            // Ownership goes by handle, not by thread, and isn't counted: after two locks by one
            // handle, a single UnlockDevice frees the device.
            if (!m_lockedBy || m_lockedBy == handle)
                break;
            if (!block)
                return DXVA2_E_VIDEO_DEVICE_LOCKED;
            m_changed.wait(guard);
        }
        m_lockedBy = handle;
        *device = m_device.Get();
        m_device->AddRef();
        return S_OK;
    }
    HRESULT UnlockDevice(HANDLE handle, BOOL) override
    {
        std::lock_guard guard(m_lock);
        if (!m_handles.count(handle))
            return E_HANDLE;
        if (m_lockedBy != handle)
            return E_INVALIDARG;
        m_lockedBy = nullptr;
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT GetVideoService(HANDLE handle, REFIID riid, void** service) override
    {
        if (!service)
            return E_POINTER;
        *service = nullptr;
        com::ComPtr<IDirect3DDevice9> device;
        {
            std::lock_guard guard(m_lock);
            HRESULT hr = Check(handle);
            if (FAILED(hr))
                return hr;
            // This reference keeps the device alive once the mutex is released, even if a reset
            // replaces it meanwhile.
            device = m_device;
        }
        return CreateDecoderService(device.Get(), riid, service);
    }

private:
    HRESULT Check(HANDLE handle) const
    {
        auto it = m_handles.find(handle);
        if (it == m_handles.end())
            return E_HANDLE;
        return it->second == m_generation ? S_OK : DXVA2_E_NEW_VIDEO_DEVICE;
    }

    const UINT m_token;
    std::mutex m_lock;
    std::condition_variable m_changed;
    com::ComPtr<IDirect3DDevice9> m_device;
    unsigned m_generation = 0;
    // Starts at 1 because a null handle in m_lockedBy means unlocked.
    uintptr_t m_nextHandle = 1;
    std::map<HANDLE, unsigned> m_handles;
    HANDLE m_lockedBy = nullptr;
};

} // namespace

} // namespace dxva

extern "C" HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* resetToken, IDirect3DDeviceManager9** manager)
{
    if (!resetToken || !manager)
        return E_POINTER;
    *resetToken = dxva::g_nextToken++;
    *manager = new dxva::DeviceManager(*resetToken);
    return S_OK;
}

extern "C" HRESULT DXVA2CreateVideoService(IDirect3DDevice9* device, REFIID riid, void** service)
{
    return dxva::CreateDecoderService(device, riid, service);
}
