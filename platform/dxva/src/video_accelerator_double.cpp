// The recording DXVA 1 accelerator of the tests.
#include "dxva/dxva_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace dxvatest {

namespace {

// Plays the renderer's side of DXVA 1 from a script and keeps what a decoder submits. The decoder
// looks up modes and buffer layouts, opens a frame, fills buffers, and passes them to Execute,
// which copies their bytes into the open frame; EndFrame moves that frame to the finished list,
// and DisplayFrame notes the surface shown. GetCompBufferInfo also chooses the mode that sizes
// buffers created later. One mutex guards the state that changes during decoding, and the query
// methods return copies taken under it.
bool SameGuid(const GUID* a, const GUID& b)
{
    return a && *a == b;
}

// The in/out count protocol of the enumerations: a null array asks for the count.
template <class T> HRESULT CopyList(const std::vector<T>& items, DWORD* count, T* out)
{
    if (!count)
        return E_POINTER;
    if (!out) {
        *count = static_cast<DWORD>(items.size());
        return S_OK;
    }
    // The incoming count is the room in the caller's array. With 3 items and a count of 2, two are
    // copied, the count stays 2 and the call still succeeds.
    DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(items.size()));
    if (n)
        std::memcpy(out, items.data(), sizeof(T) * n);
    *count = n;
    return S_OK;
}

// Counts its own references and starts with one, which belongs to whoever created it.
class Accelerator final : public RecordingVideoAccelerator {
public:
    explicit Accelerator(const Dxva1Script& script)
        : m_script(script), m_pendingBegin(script.pendingBeginFrames), m_pendingStatus(script.pendingRenderStatus)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IAMVideoAccelerator) {
            *out = static_cast<IAMVideoAccelerator*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The new count is kept in a local because m_refs no longer exists after the delete.
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

    HRESULT GetVideoAcceleratorGUIDs(DWORD* count, GUID* guids) override
    {
        std::vector<GUID> all;
        for (const Dxva1Mode& m : m_script.modes)
            all.push_back(m.guid);
        return CopyList(all, count, guids);
    }
    HRESULT GetUncompFormatsSupported(const GUID* guid, DWORD* count, DDPIXELFORMAT* formats) override
    {
        const Dxva1Mode* mode = Mode(guid);
        return mode ? CopyList(mode->uncompressedFormats, count, formats) : E_INVALIDARG;
    }
    HRESULT GetInternalMemInfo(const GUID* guid, const AMVAUncompDataInfo*, AMVAInternalMemInfo* memory) override
    {
        if (!Mode(guid))
            return E_INVALIDARG;
        if (!memory)
            return E_POINTER;
        memory->dwScratchMemAlloc = 0;
        return S_OK;
    }
    HRESULT GetCompBufferInfo(const GUID* guid, const AMVAUncompDataInfo*, DWORD* count, AMVACompBufferInfo* buffers) override
    {
        const Dxva1Mode* mode = Mode(guid);
        if (!mode)
            return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        // Remembered even when the caller only asks for the count. Buffers that already exist keep
        // their size.
        m_mode = mode;
        return CopyList(mode->compressedBuffers, count, buffers);
    }
    HRESULT GetInternalCompBufferInfo(DWORD* count, AMVACompBufferInfo*) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT BeginFrame(const AMVABeginFrameInfo* info) override
    {
        if (!info)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        // Counted before any refusal, so pending and out-of-order calls are included.
        ++m_beginFrames;
        if (m_pendingBegin > 0) {
            --m_pendingBegin;
            return E_PENDING;
        }
        if (m_open)
            return E_UNEXPECTED;
        // The surface pointer stays null because DXVA 1 names its target by index.
        m_open = RecordedFrame{nullptr, static_cast<int>(info->dwDestSurfaceIndex), {}};
        return S_OK;
    }
    HRESULT EndFrame(const AMVAEndFrameInfo* info) override
    {
        if (!info)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        if (!m_open)
            return E_UNEXPECTED;
        m_frames.push_back(std::move(*m_open));
        // Moving the frame out leaves the optional engaged, so without this reset the next
        // BeginFrame would fail with E_UNEXPECTED.
        m_open.reset();
        return S_OK;
    }
    HRESULT GetBuffer(DWORD typeIndex, DWORD bufferIndex, BOOL, void** buffer, LONG* stride) override
    {
        if (!buffer)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        // Each pair of type and index has its own buffer, made on first use. No open frame is
        // needed to get one.
        Buffer& b = m_buffers[{typeIndex, bufferIndex}];
        if (b.held)
            return E_UNEXPECTED;
        if (b.bytes.empty())
            b.bytes.assign(BufferSize(typeIndex), 0);
        // A second GetBuffer for the same pair fails until ReleaseBuffer clears this. The bytes
        // themselves survive the release.
        b.held = true;
        *buffer = b.bytes.data();
        if (stride)
            *stride = 0;
        return S_OK;
    }
    HRESULT ReleaseBuffer(DWORD typeIndex, DWORD bufferIndex) override
    {
        std::lock_guard guard(m_lock);
        auto it = m_buffers.find({typeIndex, bufferIndex});
        if (it == m_buffers.end() || !it->second.held)
            return E_INVALIDARG;
        it->second.held = false;
        return S_OK;
    }
    HRESULT Execute(DWORD function, void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD bufferCount,
                    const AMVABUFFERINFO* buffers) override
    {
        std::lock_guard guard(m_lock);
        // The probe is answered first and needs neither buffers nor an open frame. The request is
        // kept for LastProbeRequest and the scripted reply is returned whatever was asked.
        if (function == DXVA_CONFIG_PROBE_QUERY_FUNCTION) {
            if (!input || inputSize < sizeof(DXVA_ConfigPictureDecode) || !output ||
                outputSize < sizeof(DXVA_ConfigPictureDecode))
                return E_INVALIDARG;
            DXVA_ConfigPictureDecode request;
            // Copied bytewise, because an untyped pointer promises no alignment for the structure.
            std::memcpy(&request, input, sizeof(request));
            m_lastProbe = request;
            std::memcpy(output, &m_script.probeReply, sizeof(DXVA_ConfigPictureDecode));
            return S_OK;
        }
        if (bufferCount && !buffers)
            return E_POINTER;
        // Every range is checked before anything is recorded.
        std::vector<RecordedBuffer> submitted;
        for (DWORD i = 0; i < bufferCount; ++i) {
            const AMVABUFFERINFO& info = buffers[i];
            auto it = m_buffers.find({info.dwTypeIndex, info.dwBufferIndex});
            // A range may end exactly at the buffer's end: in 4096 bytes, offset 4000 takes a size
            // of 96 but not 100. Adding in size_t keeps large 32-bit values from wrapping.
            if (it == m_buffers.end() || static_cast<size_t>(info.dwDataOffset) + info.dwDataSize > it->second.bytes.size())
                return E_INVALIDARG;
            const uint8_t* from = it->second.bytes.data() + info.dwDataOffset;
            submitted.push_back(RecordedBuffer{info.dwTypeIndex, info.dwDataSize, std::vector<uint8_t>(from, from + info.dwDataSize)});
        }
        // Only picture decoding insists on an open frame. Other functions succeed without one, and
        // their buffers then go unrecorded.
        if (function == DXVA_PICTURE_DECODING_FUNCTION && !m_open)
            return E_UNEXPECTED;
        if (m_open)
            for (RecordedBuffer& b : submitted)
                m_open->buffers.push_back(std::move(b));
        // Only the first DWORD is written; a smaller or absent output is left alone and the call
        // still succeeds.
        if (output && outputSize >= sizeof(DWORD))
            std::memset(output, 0, sizeof(DWORD)); // the driver's result: success
        return S_OK;
    }
    HRESULT QueryRenderStatus(DWORD, DWORD, DWORD) override
    {
        std::lock_guard guard(m_lock);
        // One countdown serves all buffers, whichever is asked about. With pendingRenderStatus at
        // 2, two queries return E_PENDING and the third returns S_OK.
        if (m_pendingStatus > 0) {
            --m_pendingStatus;
            return E_PENDING;
        }
        return S_OK;
    }
    HRESULT DisplayFrame(DWORD flipToIndex, IMediaSample*) override
    {
        std::lock_guard guard(m_lock);
        // Kept in call order with repeats, so a test can check the display sequence.
        m_displayed.push_back(flipToIndex);
        return S_OK;
    }

    std::vector<RecordedFrame> Frames() const override
    {
        std::lock_guard guard(m_lock);
        return m_frames;
    }
    std::vector<DWORD> DisplayedSurfaces() const override
    {
        std::lock_guard guard(m_lock);
        return m_displayed;
    }
    int BeginFrameCalls() const override
    {
        std::lock_guard guard(m_lock);
        return m_beginFrames;
    }
    std::optional<DXVA_ConfigPictureDecode> LastProbeRequest() const override
    {
        std::lock_guard guard(m_lock);
        return m_lastProbe;
    }

private:
    struct Buffer {
        std::vector<uint8_t> bytes;
        bool held = false;
    };

    const Dxva1Mode* Mode(const GUID* guid) const
    {
        for (const Dxva1Mode& m : m_script.modes)
            if (SameGuid(guid, m.guid))
                return &m;
        return nullptr;
    }
    size_t BufferSize(DWORD typeIndex) const
    {
        // Before any GetCompBufferInfo, the script's first mode decides. The type index is used as
        // the position in that mode's buffer list, so an index past its end, or an entry of 0
        // bytes, gets the default size.
        const Dxva1Mode* mode = m_mode ? m_mode : (m_script.modes.empty() ? nullptr : &m_script.modes.front());
        if (mode && typeIndex < mode->compressedBuffers.size() && mode->compressedBuffers[typeIndex].dwBytesToAllocate)
            return mode->compressedBuffers[typeIndex].dwBytesToAllocate;
        return kDefaultBufferSize;
    }

    std::atomic<ULONG> m_refs{1};
    mutable std::mutex m_lock;
    // m_mode points into this copy, so its modes must not change after construction.
    Dxva1Script m_script;
    const Dxva1Mode* m_mode = nullptr; // the mode of the last GetCompBufferInfo
    int m_pendingBegin;
    int m_pendingStatus;
    int m_beginFrames = 0;
    // Engaged exactly while a frame is open.
    std::optional<RecordedFrame> m_open;
    std::vector<RecordedFrame> m_frames;
    std::vector<DWORD> m_displayed;
    // Entries are never erased, so a pointer from GetBuffer stays good for the accelerator's
    // lifetime.
    std::map<std::pair<DWORD, DWORD>, Buffer> m_buffers;
    std::optional<DXVA_ConfigPictureDecode> m_lastProbe;
};

} // namespace

// The caller owns the single initial reference and ends the object's life with Release.
RecordingVideoAccelerator* CreateRecordingVideoAccelerator(const Dxva1Script& script)
{
    return new Accelerator(script);
}

} // namespace dxvatest
