// The decoder service: stock (no decoders) or the recording double of the tests.
#include "service.h"

#include "com/task_mem.h"

#include <cstring>
#include <mutex>

namespace dxva {

namespace {

// Answers the decoder service interfaces from a script and records what a decoder submits, or
// reports no decoder modes when nothing is installed. A test installs a Recording;
// CreateDecoderService hands the current one to a new DecoderService, which passes it on to its
// Decoders, so all of them write to the same record that the dxvatest queries read. A frame runs
// from BeginFrame through GetBuffer and Execute to EndFrame, and only EndFrame adds it to the
// record. The installed pointer, the record and each decoder's own frame state have separate
// locks.
struct Recording {
    std::mutex lock;
    // Filled in before the recording is installed and only read afterwards, which is why readers
    // of the script don't take the lock.
    dxvatest::DecoderScript script;
    std::vector<dxvatest::RecordedFrame> frames;
    int beginFrames = 0;
    // BeginFrame calls still to be answered with E_PENDING, counted across all decoders that share
    // this recording.
    int pendingLeft = 0;
    std::optional<GUID> lastGuid;
    std::optional<DXVA2_ConfigPictureDecode> lastConfig;
};

// Guards only the g_installed pointer; the contents behind it are guarded by the recording's own
// lock.
std::mutex g_installLock;
std::shared_ptr<Recording> g_installed;

// Returns a shared reference, so a caller can go on using the recording after another thread
// uninstalls or replaces it.
std::shared_ptr<Recording> Installed()
{
    std::lock_guard guard(g_installLock);
    return g_installed;
}

// Hands out a list in memory from CoTaskMemAlloc, which the caller frees. An empty list succeeds
// with a count of 0 and a null array. The count is written last, so a failed allocation still
// reports 0. The bytes are copied raw, so T must be trivially copyable.
template <class T> HRESULT CopyOut(const std::vector<T>& items, UINT* count, T** out)
{
    if (!count || !out)
        return E_POINTER;
    *count = 0;
    *out = nullptr;
    if (items.empty())
        return S_OK;
    *out = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * items.size()));
    if (!*out)
        return E_OUTOFMEMORY;
    std::memcpy(*out, items.data(), sizeof(T) * items.size());
    *count = static_cast<UINT>(items.size());
    return S_OK;
}

// One decoder with its render targets and buffers. It holds references to its service, the
// recording and each target, so these outlive the caller's own references.
class Decoder final : public com::RefObject<IDirectXVideoDecoder> {
public:
    Decoder(IDirectXVideoDecoderService* service, std::shared_ptr<Recording> recording, const GUID& guid,
            const DXVA2_VideoDesc& desc, const DXVA2_ConfigPictureDecode& config, IDirect3DSurface9** targets, UINT count)
        : m_service(service), m_recording(std::move(recording)), m_guid(guid), m_desc(desc), m_config(config),
          m_targets(targets, targets + count)
    {
        // The vector holds raw pointers, so each target gets a reference here that the destructor
        // gives back.
        for (IDirect3DSurface9* t : m_targets)
            t->AddRef();
    }
    ~Decoder() override
    {
        for (IDirect3DSurface9* t : m_targets)
            t->Release();
    }
    HRESULT GetVideoDecoderService(IDirectXVideoDecoderService** service) override
    {
        if (!service)
            return E_POINTER;
        *service = m_service.Get();
        m_service->AddRef();
        return S_OK;
    }
    HRESULT GetCreationParameters(GUID* guid, DXVA2_VideoDesc* desc, DXVA2_ConfigPictureDecode* config,
                                  IDirect3DSurface9*** targets, UINT* count) override
    {
        if (guid)
            *guid = m_guid;
        if (desc)
            *desc = m_desc;
        if (config)
            *config = m_config;
        if (targets && count) {
            *count = static_cast<UINT>(m_targets.size());
            *targets = static_cast<IDirect3DSurface9**>(CoTaskMemAlloc(sizeof(IDirect3DSurface9*) * m_targets.size()));
            for (size_t i = 0; i < m_targets.size(); ++i) {
                (*targets)[i] = m_targets[i];
                // Each surface in the returned array carries its own reference, which the caller
                // must release besides freeing the array.
                m_targets[i]->AddRef();
            }
        }
        return S_OK;
    }
    HRESULT GetBuffer(UINT type, void** buffer, UINT* size) override
    {
        if (!buffer || !size)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        // Buffers are handed out only between BeginFrame and EndFrame.
        if (!m_inFrame)
            return E_FAIL;
        // The first request for a type creates its buffer, zeroed and sized by the script or the
        // default. Later requests, in later frames too, get the same memory with its old bytes
        // still in it.
        std::vector<uint8_t>& memory = m_buffers[type];
        if (memory.empty()) {
            auto sizes = m_recording->script.bufferSizes;
            auto it = sizes.find(type);
            memory.assign(it == sizes.end() ? dxvatest::kDefaultBufferSize : it->second, 0);
        }
        *buffer = memory.data();
        *size = static_cast<UINT>(memory.size());
        return S_OK;
    }
    HRESULT ReleaseBuffer(UINT type) override
    {
        std::lock_guard guard(m_lock);
        // Nothing is freed, because Execute reads the bytes after the decoder has released the
        // buffer. Only a type that was never requested is refused.
        return m_buffers.count(type) ? S_OK : E_INVALIDARG;
    }
    HRESULT BeginFrame(IDirect3DSurface9* target, void*) override
    {
        if (!target)
            return E_POINTER;
        Recording& r = *m_recording;
        {
            // This lock must be dropped before m_lock is taken: EndFrame takes m_lock first and
            // then this one, so holding both here could deadlock.
            std::lock_guard guard(r.lock);
            ++r.beginFrames;
            // A pending answer opens no frame, so the caller has to call again. With
            // pendingBeginFrames at 2, the first two calls return E_PENDING, the third opens the
            // frame, and beginFrames stands at 3.
            if (r.pendingLeft > 0) {
                --r.pendingLeft;
                return E_PENDING;
            }
        }
        std::lock_guard guard(m_lock);
        if (m_inFrame)
            return E_FAIL;
        m_inFrame = true;
        // Stays -1 for a surface that isn't among the decoder's targets; such a frame is still
        // opened and recorded.
        int index = -1;
        for (size_t i = 0; i < m_targets.size(); ++i)
            if (m_targets[i] == target)
                index = static_cast<int>(i);
        m_frame = dxvatest::RecordedFrame{target, index, {}};
        return S_OK;
    }
    HRESULT Execute(const DXVA2_DecodeExecuteParams* params) override
    {
        if (!params || (params->NumCompBuffers && !params->pCompressedBuffers))
            return E_POINTER;
        std::lock_guard guard(m_lock);
        if (!m_inFrame)
            return E_FAIL;
        // Every range is checked against the buffer it names before anything is recorded.
        for (UINT i = 0; i < params->NumCompBuffers; ++i) {
            const DXVA2_DecodeBufferDesc& d = params->pCompressedBuffers[i];
            auto it = m_buffers.find(d.CompressedBufferType);
            // The sum is made in size_t so that it can't wrap at 32 bits: offset 0xFFFFFFF0 with
            // size 0x20 gives 0x100000010, which is refused, rather than 0x10, which would pass.
            if (it == m_buffers.end() || static_cast<size_t>(d.DataOffset) + d.DataSize > it->second.size())
                return E_INVALIDARG;
        }
        for (UINT i = 0; i < params->NumCompBuffers; ++i) {
            const DXVA2_DecodeBufferDesc& d = params->pCompressedBuffers[i];
            const std::vector<uint8_t>& memory = m_buffers[d.CompressedBufferType];
            // The bytes are copied at this moment, since the decoder may refill the same buffer
            // for its next Execute. Several Execute calls in one frame append in order.
            m_frame.buffers.push_back(dxvatest::RecordedBuffer{
                d.CompressedBufferType, d.DataSize,
                std::vector<uint8_t>(memory.begin() + d.DataOffset, memory.begin() + d.DataOffset + d.DataSize)});
        }
        return S_OK;
    }
    HRESULT EndFrame(HANDLE* complete) override
    {
        // Cleared before the state check, so the caller reads null on failure too.
        if (complete)
            *complete = nullptr;
        std::lock_guard guard(m_lock);
        if (!m_inFrame)
            return E_FAIL;
        m_inFrame = false;
        // The frame is published whole here, so RecordedFrames never shows one that is still being
        // filled.
        std::lock_guard recordGuard(m_recording->lock);
        m_recording->frames.push_back(std::move(m_frame));
        return S_OK;
    }

private:
    com::ComPtr<IDirectXVideoDecoderService> m_service;
    std::shared_ptr<Recording> m_recording;
    GUID m_guid;
    DXVA2_VideoDesc m_desc;
    DXVA2_ConfigPictureDecode m_config;
    std::vector<IDirect3DSurface9*> m_targets;
    std::mutex m_lock;
    // Keyed by buffer type. Entries stay until the decoder dies, which keeps the pointers from
    // GetBuffer usable.
    std::map<UINT, std::vector<uint8_t>> m_buffers;
    bool m_inFrame = false;
    dxvatest::RecordedFrame m_frame{};
};

// Makes surfaces on the real device and answers mode queries from the script. A null recording
// makes it the stock service: no modes are listed, and each call that names a mode is refused.
class DecoderService final : public com::RefObject<IDirectXVideoDecoderService, IDirectXVideoAccelerationService> {
public:
    DecoderService(IDirect3DDevice9* device, std::shared_ptr<Recording> recording)
        : m_device(device), m_recording(std::move(recording))
    {
    }
    HRESULT CreateSurface(UINT width, UINT height, UINT backBuffers, D3DFORMAT format, D3DPOOL pool, DWORD, DWORD type,
                          IDirect3DSurface9** surfaces, HANDLE* shared) override
    {
        if (!surfaces)
            return E_POINTER;
        if (shared || type > DXVA2_VideoSoftwareRenderTarget)
            return E_INVALIDARG;
        // Makes one surface more than backBuffers, so 3 fills four entries and the caller's array
        // must have room for them.
        for (UINT i = 0; i <= backBuffers; ++i) {
            HRESULT hr = m_device->CreateOffscreenPlainSurface(width, height, format, pool, &surfaces[i], nullptr);
            if (FAILED(hr)) {
                // On a failure at i, the surfaces before i are released and their entries cleared,
                // so the caller owns nothing. The device's own error is replaced by E_INVALIDARG.
                for (UINT j = 0; j < i; ++j) {
                    surfaces[j]->Release();
                    surfaces[j] = nullptr;
                }
                return E_INVALIDARG;
            }
        }
        return S_OK;
    }
    HRESULT GetDecoderDeviceGuids(UINT* count, GUID** guids) override
    {
        std::vector<GUID> found;
        if (m_recording)
            for (const auto& mode : m_recording->script.modes)
                found.push_back(mode.guid);
        return CopyOut(found, count, guids);
    }
    HRESULT GetDecoderRenderTargets(REFGUID guid, UINT* count, D3DFORMAT** formats) override
    {
        const dxvatest::DecoderMode* mode = Find(guid);
        if (!mode)
            return E_INVALIDARG;
        return CopyOut(mode->renderTargets, count, formats);
    }
    HRESULT GetDecoderConfigurations(REFGUID guid, const DXVA2_VideoDesc* desc, void*, UINT* count,
                                     DXVA2_ConfigPictureDecode** configs) override
    {
        const dxvatest::DecoderMode* mode = Find(guid);
        if (!mode || !desc)
            return E_INVALIDARG;
        // Configurations are given only for a format that the mode lists among its render targets.
        bool format = false;
        for (D3DFORMAT f : mode->renderTargets)
            format |= f == desc->Format;
        if (!format)
            return E_INVALIDARG;
        return CopyOut(mode->configurations, count, configs);
    }
    HRESULT CreateVideoDecoder(REFGUID guid, const DXVA2_VideoDesc* desc, const DXVA2_ConfigPictureDecode* config,
                               IDirect3DSurface9** targets, UINT count, IDirectXVideoDecoder** decoder) override
    {
        if (!decoder)
            return E_POINTER;
        *decoder = nullptr;
        // Find fails when there is no recording, so the code below may use m_recording without a
        // test.
        if (!Find(guid) || !desc || !config || !targets || !count)
            return E_INVALIDARG;
        {
            std::lock_guard guard(m_recording->lock);
            // Kept in the shared recording, so the latest creation by any service on it wins.
            m_recording->lastGuid = guid;
            m_recording->lastConfig = *config;
        }
        *decoder = new Decoder(this, m_recording, guid, *desc, *config, targets, count);
        return S_OK;
    }

private:
    // The pointer leads into the script and stays valid as long as this service holds the
    // recording.
    const dxvatest::DecoderMode* Find(REFGUID guid) const
    {
        if (!m_recording)
            return nullptr;
        for (const auto& mode : m_recording->script.modes)
            if (mode.guid == guid)
                return &mode;
        return nullptr;
    }

    com::ComPtr<IDirect3DDevice9> m_device;
    std::shared_ptr<Recording> m_recording;
};

} // namespace

HRESULT CreateDecoderService(IDirect3DDevice9* device, REFIID riid, void** service)
{
    if (!service)
        return E_POINTER;
    *service = nullptr;
    if (!device)
        return E_INVALIDARG;
    // Video processing is turned down before anything is created, so callers can tell it from a
    // bad argument.
    if (riid == IID_IDirectXVideoProcessorService)
        return E_NOINTERFACE;
    // The recording is picked once, here. A service made earlier keeps its own when a test
    // installs another or uninstalls.
    auto* made = new DecoderService(device, Installed());
    HRESULT hr = made->QueryInterface(riid, service);
    // Drops the creation reference. After a successful query the caller's reference remains; after
    // a failed one this destroys the service.
    made->Release();
    return hr;
}

} // namespace dxva

namespace dxvatest {

// Starts a fresh record each time; frames and counts of an earlier installation are no longer
// reachable through the queries below. The recording is complete before it is published under the
// lock.
void InstallRecordingDecoderService(const DecoderScript& script)
{
    auto recording = std::make_shared<dxva::Recording>();
    recording->script = script;
    recording->pendingLeft = script.pendingBeginFrames;
    if (script.adapter)
        d3d9test::SetAdapterIdentity(*script.adapter);
    std::lock_guard guard(dxva::g_installLock);
    dxva::g_installed = recording;
}

// Only the global reference goes. Services and decoders already made keep recording into theirs,
// while the queries below answer as if nothing had been recorded.
void UninstallRecordingDecoderService()
{
    std::lock_guard guard(dxva::g_installLock);
    dxva::g_installed.reset();
}

// Returns a copy of the finished frames taken under the lock, so the caller can examine it while
// decoding goes on.
std::vector<RecordedFrame> RecordedFrames()
{
    auto r = dxva::Installed();
    if (!r)
        return {};
    std::lock_guard guard(r->lock);
    return r->frames;
}

// Counts each call that named a target, including those answered with E_PENDING or refused because
// a frame was already open.
int BeginFrameCalls()
{
    auto r = dxva::Installed();
    if (!r)
        return 0;
    std::lock_guard guard(r->lock);
    return r->beginFrames;
}

// Empty when nothing is installed, and also until a first decoder has been created.
std::optional<GUID> LastDecoderGuid()
{
    auto r = dxva::Installed();
    if (!r)
        return std::nullopt;
    std::lock_guard guard(r->lock);
    return r->lastGuid;
}

std::optional<DXVA2_ConfigPictureDecode> LastDecoderConfiguration()
{
    auto r = dxva::Installed();
    if (!r)
        return std::nullopt;
    std::lock_guard guard(r->lock);
    return r->lastConfig;
}

} // namespace dxvatest
