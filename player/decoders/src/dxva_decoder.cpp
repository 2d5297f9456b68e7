/*
 * Drives hardware video decoding through DXVA 1 (IAMVideoAccelerator) or DXVA 2
 * (IDirectXVideoDecoder), chosen by m_engine, and keeps decoded pictures in m_store until they are
 * shown. A picture passes through FindFreeSurface, BeginFrame, QueueDecodeBuffer, Execute,
 * EndFrame, StorePicture and DeliverNextPicture, in that order. Its slot becomes free once it is
 * both displayed and no longer a reference, whichever comes last. Slots and the pending field own
 * a COM reference to their sample. Flushing and draining take the store lock themselves, while
 * picture methods such as StorePicture leave locking to the caller.
 */
#include "decoders/dxva_decoder.h"

#include "mf/mfobjects.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

constexpr DWORD kTypeSpecificMask = 0x7F;
constexpr DWORD kFlagField1First = 0x04;
constexpr DWORD kFlagWeave = 0x08;
constexpr DWORD kFlagISample = 0x00;
constexpr DWORD kFlagPSample = 0x10;
constexpr DWORD kFlagBSample = 0x20;

// Maps a DXVA 2 buffer type to the DXVA 1 numbering, which starts at 1 and has a gap: 0 becomes 1,
// 6 becomes 7, 7 becomes 16 and 8 becomes 17. An unknown type gives 0. Results stay below 18, the
// number of entries requested for m_compBufferInfo.
DWORD Dxva1TypeIndex(UINT type)
{
    if (type <= 6)
        return type + 1;
    if (type == 7)
        return 16;
    if (type == 8)
        return 17;
    return 0;
}

} // namespace

// Takes its own reference on the accelerator, given back in the destructor. A zero or negative
// pictureCount yields an empty store, in which no surface index is valid.
CDXVADecoder::CDXVADecoder(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, int type, int pictureCount)
    : m_host(host), m_type(type), m_engine(kDxva1), m_accelerator(accelerator)
{
    if (m_accelerator)
        m_accelerator->AddRef();
    m_bufferIndex = 0;
    m_waitingLimit = 3;
    m_store.resize(static_cast<size_t>(pictureCount > 0 ? pictureCount : 0));
}

CDXVADecoder::CDXVADecoder(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int type, int pictureCount,
                           const DXVA2_ConfigPictureDecode& config)
    : m_host(host), m_type(type), m_engine(kDxva2), m_decoder(decoder), m_dxva2Config(config)
{
    if (m_decoder)
        m_decoder->AddRef();
    m_store.resize(static_cast<size_t>(pictureCount > 0 ? pictureCount : 0));
}

// Flush is virtual, so when a derived constructor calls this method the override of that class
// runs. The members that override touches must therefore be set up before the call.
void CDXVADecoder::InitDecoderState()
{
    m_buffersPending = 0;
    m_firstPicture = true;
    std::memset(&m_dxva1Config, 0, sizeof m_dxva1Config);
    std::memset(m_bufferInfo, 0, sizeof m_bufferInfo);
    std::memset(m_bufferDescription, 0, sizeof m_bufferDescription);
    m_dxva1Config.guidConfigBitstreamEncryption = DXVA_NoEncrypt;
    m_dxva1Config.guidConfigMBcontrolEncryption = DXVA_NoEncrypt;
    m_dxva1Config.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    m_dxva1Config.bConfigBitstreamRaw = 2;
    m_execute.NumCompBuffers = 0;
    auto lock = LockStore();
    Flush();
}

// The derived part is already gone here and a call to Flush would reach the base version, so the
// remaining references are released directly.
CDXVADecoder::~CDXVADecoder()
{
    for (PictureStoreEntry& e : m_store)
        if (e.sample) {
            e.sample->Release();
            e.sample = nullptr;
        }
    if (m_pendingFieldSample)
        m_pendingFieldSample->Release();
    if (m_accelerator)
        m_accelerator->Release();
    if (m_decoder)
        m_decoder->Release();
}

void CDXVADecoder::SetExtraData(const BYTE*, UINT) {}

// The size is both input and output: an override may write a different number of bytes than it was
// given, and QueueDecodeBuffer puts the returned value in the buffer description. False means the
// data does not fit and must not be submitted.
bool CDXVADecoder::CopyBitstream(BYTE* destination, UINT capacity, const BYTE* source, UINT& size)
{
    if (size > capacity)
        return false;
    std::memcpy(destination, source, size);
    return true;
}

// Empties the store without delivering anything. Setting displayOrder to 0 and restarting the
// counter at 1 ranks slots unused since the flush before those released later, which
// FindFreeSurface relies on for DXVA 1.
void CDXVADecoder::Flush()
{
    for (PictureStoreEntry& e : m_store) {
        e.reference = e.inUse = e.displayed = false;
        if (e.sample) {
            e.sample->Release();
            e.sample = nullptr;
        }
        e.codecSpecific = -1;
        e.displayOrder = 0;
    }
    m_waitingPictures = 0;
    m_flushed = true;
    m_pendingFieldSurface = -1;
    if (m_pendingFieldSample) {
        m_pendingFieldSample->Release();
        m_pendingFieldSample = nullptr;
    }
    m_displayCounter = 1;
}

void CDXVADecoder::FlushStore()
{
    // The flag goes up before the lock is requested, because a decoding thread can hold that lock
    // throughout the sleeps of BeginFrame. It comes down only after the store has been emptied.
    m_abort = true;
    {
        auto lock = LockStore();
        Flush();
    }
    m_abort = false;
}

void CDXVADecoder::SetStopping(bool stopping)
{
    m_stopping = stopping;
}

void CDXVADecoder::SetVideoDecoder(IDirectXVideoDecoder* decoder)
{
    auto lock = LockStore();
    // The new decoder gains its reference before the old one loses its own, so passing the current
    // pointer again cannot destroy the object in between. Null is accepted and leaves no decoder
    // set.
    if (decoder)
        decoder->AddRef();
    if (m_decoder)
        m_decoder->Release();
    m_decoder = decoder;
}

// DXVA 2 holds this setting as a UINT where DXVA 1 has a byte, so the low 8 bits are taken to give
// both engines one return type.
BYTE CDXVADecoder::GetConfigIntraResidUnsigned() const
{
    if (m_engine == kDxva1)
        return m_dxva1Config.bConfigIntraResidUnsigned;
    if (m_engine == kDxva2)
        return static_cast<BYTE>(m_dxva2Config.ConfigIntraResidUnsigned & 0xFF);
    return 0;
}

BYTE CDXVADecoder::GetConfigResidDiffAccelerator() const
{
    if (m_engine == kDxva1)
        return m_dxva1Config.bConfigResidDiffAccelerator;
    if (m_engine == kDxva2)
        return static_cast<BYTE>(m_dxva2Config.ConfigResidDiffAccelerator & 0xFF);
    return 0;
}

// The count is the largest number of buffers one DXVA 2 Execute can carry; QueueDecodeBuffer
// refuses a further one. m_execute keeps a raw pointer into the vector, so a resize elsewhere
// would leave it dangling.
void CDXVADecoder::AllocateBufferDescriptions(int count)
{
    m_bufferDescs.assign(static_cast<size_t>(count), DXVA2_DecodeBufferDesc{});
    m_execute.NumCompBuffers = 0;
    m_execute.pCompressedBuffers = m_bufferDescs.data();
    m_execute.pExtensionData = nullptr;
}

// Asks the accelerator for its configuration, mirrors the reply into m_dxva2Config so that codec
// classes can read one structure for both engines, and then fetches the buffer sizes
// QueueDecodeBuffer checks against. Without an accelerator it returns S_FALSE, which SUCCEEDED
// treats as success.
HRESULT CDXVADecoder::ProbeDxva1Configuration()
{
    if (!m_accelerator)
        return S_FALSE;
    DXVA_ConfigPictureDecode request{};
    request.dwFunction = DXVA_CONFIG_PROBE_QUERY_FUNCTION;
    request.guidConfigBitstreamEncryption = DXVA_NoEncrypt;
    request.guidConfigMBcontrolEncryption = DXVA_NoEncrypt;
    request.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    request.bConfigBitstreamRaw = 2;
    HRESULT hr = m_accelerator->Execute(request.dwFunction, &request, sizeof request, &m_dxva1Config, sizeof m_dxva1Config,
                                        0, nullptr);
    if (FAILED(hr))
        return hr;
    m_dxva2Config.guidConfigBitstreamEncryption = m_dxva1Config.guidConfigBitstreamEncryption;
    m_dxva2Config.guidConfigMBcontrolEncryption = m_dxva1Config.guidConfigMBcontrolEncryption;
    m_dxva2Config.guidConfigResidDiffEncryption = m_dxva1Config.guidConfigResidDiffEncryption;
    // The twelve settings lie one after another in the same order in both structures, as BYTE in
    // DXVA 1 and as UINT in DXVA 2. Walking two pointers widens them one by one; a field added or
    // moved in either structure would shift the values after it.
    const BYTE* settings = &m_dxva1Config.bConfigBitstreamRaw;
    UINT* fields = &m_dxva2Config.ConfigBitstreamRaw;
    for (int i = 0; i < 12; ++i)
        fields[i] = settings[i];
    // The lock query sends the reply back.
    m_dxva1Config.dwFunction = 0xFFFFF501u;
    m_accelerator->Execute(m_dxva1Config.dwFunction, &m_dxva1Config, sizeof m_dxva1Config, &request, sizeof request, 0,
                           nullptr);
    // This hook must come after the copy above, since an override may read m_dxva2Config.
    ConfigurationKnown();
    // Sizes are rounded up to whole macroblocks of 16 pixels: a height of 1080 becomes 1095 & ~15
    // = 1088, while 720 stays 720.
    AMVAUncompDataInfo info{static_cast<DWORD>((m_host->PictureWidth() + 15) & ~15),
                            static_cast<DWORD>((m_host->PictureHeight() + 15) & ~15), m_host->Dxva1PixelFormat()};
    DWORD count = 18;
    const GUID guid = m_host->DecoderGuid();
    return m_accelerator->GetCompBufferInfo(&guid, &info, &count, m_compBufferInfo);
}

// Obtains a buffer from the driver, fills it and adds its description to the batch that the next
// Execute submits. On success the buffer stays held until Execute or AbandonPicture releases it.
// When the data does not fit, the buffer is released here and the batch is unchanged, so the
// caller only has to abandon what was queued before.
HRESULT CDXVADecoder::QueueDecodeBuffer(UINT type, UINT size, const void* data, UINT* written)
{
    HRESULT hr = S_OK;
    if (m_engine == kDxva2) {
        if (!m_decoder)
            return E_UNEXPECTED;
        if (m_execute.NumCompBuffers >= m_bufferDescs.size())
            return E_UNEXPECTED;
        void* buffer = nullptr;
        UINT bufferSize = 0;
        hr = m_decoder->GetBuffer(type, &buffer, &bufferSize);
        if (FAILED(hr))
            return hr;
        // CopyBitstream may change this value, for example by adding start codes and padding, so
        // the description below uses finalSize and not the requested size.
        UINT finalSize = size;
        bool fits = false;
        if (type == DXVA2_BitStreamDateBufferType)
            fits = CopyBitstream(static_cast<BYTE*>(buffer), bufferSize, static_cast<const BYTE*>(data), finalSize);
        else if (bufferSize >= size) {
            std::memcpy(buffer, data, size);
            fits = true;
        }
        if (!fits) {
            // Not submitted: the buffer goes back at once and the picture fails.
            m_decoder->ReleaseBuffer(type);
            m_host->Log("DXVA buffer " + std::to_string(type) + " of " + std::to_string(bufferSize) +
                        " bytes is too small for " + std::to_string(size));
            return E_OUTOFMEMORY;
        }
        m_heldBuffers.push_back(type);
        DXVA2_DecodeBufferDesc& d = m_bufferDescs[m_execute.NumCompBuffers++];
        d = {};
        d.CompressedBufferType = type;
        d.DataSize = finalSize;
        if (written)
            *written = finalSize;
        return S_OK;
    }
    if (m_engine == kDxva1) {
        // One DXVA 1 batch holds at most six buffers; the counter also serves as the index into
        // m_bufferInfo and m_bufferDescription.
        if (!m_accelerator || m_buffersPending >= 6)
            return E_UNEXPECTED;
        const DWORD typeIndex = Dxva1TypeIndex(type);
        void* buffer = nullptr;
        LONG stride = 0;
        hr = m_accelerator->GetBuffer(typeIndex, static_cast<DWORD>(m_bufferIndex), FALSE, &buffer, &stride);
        if (FAILED(hr))
            return hr;
        DWORD capacity = typeIndex < 18 ? m_compBufferInfo[typeIndex].dwBytesToAllocate : 0;
        if (capacity == 0)
            capacity = size; // an accelerator that gives no sizes: trust the request
        UINT finalSize = size;
        bool fits = false;
        if (type == DXVA2_BitStreamDateBufferType)
            fits = CopyBitstream(static_cast<BYTE*>(buffer), capacity, static_cast<const BYTE*>(data), finalSize);
        else if (capacity >= size) {
            std::memcpy(buffer, data, size);
            fits = true;
        }
        if (!fits) {
            m_accelerator->ReleaseBuffer(typeIndex, static_cast<DWORD>(m_bufferIndex));
            m_host->Log("DXVA buffer " + std::to_string(type) + " is too small for " + std::to_string(size));
            return E_OUTOFMEMORY;
        }
        // DXVA 1 wants two parallel records for a buffer: the AMVABUFFERINFO passed as the buffer
        // list and the DXVA_BufferDescription passed as input data. Both must sit at the same
        // index and agree on type, buffer index and size.
        AMVABUFFERINFO& info = m_bufferInfo[m_buffersPending];
        info = {typeIndex, static_cast<DWORD>(m_bufferIndex), 0, finalSize};
        DXVA_BufferDescription& d = m_bufferDescription[m_buffersPending];
        d = {};
        d.dwTypeIndex = typeIndex;
        d.dwBufferIndex = static_cast<DWORD>(m_bufferIndex);
        d.dwDataSize = finalSize;
        ++m_buffersPending;
        if (written)
            *written = finalSize;
        return S_OK;
    }
    return E_INVALIDARG;
}

// Submits the queued batch and leaves it empty whether or not the driver accepts it, so a picture
// can be sent in several batches between BeginFrame and EndFrame.
HRESULT CDXVADecoder::Execute()
{
    HRESULT hr = E_INVALIDARG;
    if (m_engine == kDxva2) {
        // DXVA 2 requires buffers to be unlocked before Execute, so they are released first. In
        // the DXVA 1 branch the release follows the call, and the pending count may be cleared
        // only after the loop that uses it.
        for (UINT type : m_heldBuffers)
            m_decoder->ReleaseBuffer(type);
        m_heldBuffers.clear();
        hr = m_decoder->Execute(&m_execute);
        m_execute.NumCompBuffers = 0;
    } else if (m_engine == kDxva1) {
        DWORD result = 0;
        hr = m_accelerator->Execute(DXVA_PICTURE_DECODING_FUNCTION, m_bufferDescription,
                                    static_cast<DWORD>(sizeof(DXVA_BufferDescription) * m_buffersPending), &result,
                                    sizeof result, static_cast<DWORD>(m_buffersPending), m_bufferInfo);
        for (int i = 0; i < m_buffersPending; ++i)
            m_accelerator->ReleaseBuffer(m_bufferInfo[i].dwTypeIndex, m_bufferInfo[i].dwBufferIndex);
        m_buffersPending = 0;
    }
    return hr;
}

// Gives back buffers that were queued but not executed. After a successful BeginFrame the caller
// passes frameBegun as true, so that the frame is closed and the next BeginFrame does not meet an
// open one. Calling it with an empty batch releases nothing.
void CDXVADecoder::AbandonPicture(int surface, bool frameBegun)
{
    if (m_engine == kDxva2 && m_decoder) {
        for (UINT type : m_heldBuffers)
            m_decoder->ReleaseBuffer(type);
        m_heldBuffers.clear();
        m_execute.NumCompBuffers = 0;
    } else if (m_engine == kDxva1 && m_accelerator) {
        for (int i = 0; i < m_buffersPending; ++i)
            m_accelerator->ReleaseBuffer(m_bufferInfo[i].dwTypeIndex, m_bufferInfo[i].dwBufferIndex);
        m_buffersPending = 0;
    }
    if (frameBegun)
        EndFrame(surface);
}

// Polls the accelerator every 3 ms while it reports E_PENDING. If the wait is aborted or the polls
// run out, E_PENDING itself is returned, which counts as a failure.
HRESULT CDXVADecoder::WaitDxva1BufferFree()
{
    m_bufferIndex = 0;
    HRESULT hr = E_PENDING;
    for (int poll = 0; poll < kPendingPolls && !Aborted(); ++poll) {
        hr = m_accelerator->QueryRenderStatus(0xFFFFFFFFu, 0, 0);
        if (hr != E_PENDING)
            break;
        Sleep(3);
    }
    return hr;
}

// Opens a frame on the target surface, with two levels of waiting: the inner loops poll while the
// driver answers E_PENDING, and the outer one starts over after other failures. DXVA 2 finds its
// target through the sample, DXVA 1 through the surface index. Callers hold the store lock
// meanwhile, hence the checks of Aborted().
HRESULT CDXVADecoder::BeginFrame(int surface, IMediaSample* sample)
{
    HRESULT hr = E_INVALIDARG;
    for (int attempt = 0; attempt < kBeginAttempts; ++attempt) {
        // E_INVALIDARG is still the starting value if no attempt has been made, and is then
        // reported as E_ABORT. Later the error of the last attempt is kept.
        if (Aborted())
            return hr == E_INVALIDARG ? E_ABORT : hr;
        if (m_engine == kDxva2) {
            IMFGetService* service = nullptr;
            IDirect3DSurface9* target = nullptr;
            hr = sample ? sample->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service)) : E_POINTER;
            if (SUCCEEDED(hr)) {
                hr = service->GetService(MR_BUFFER_SERVICE, IID_IDirect3DSurface9, reinterpret_cast<void**>(&target));
                service->Release();
            }
            if (SUCCEEDED(hr)) {
                for (int poll = 0; poll < kPendingPolls; ++poll) {
                    hr = m_decoder->BeginFrame(target, nullptr);
                    if (hr != E_PENDING || Aborted())
                        break;
                    Sleep(3);
                }
                // The reference from GetService is needed only for the BeginFrame calls and is
                // returned whether they succeeded or not.
                target->Release();
            }
            if (SUCCEEDED(hr))
                return hr;
        } else if (m_engine == kDxva1) {
            DWORD index = static_cast<DWORD>(surface);
            AMVABeginFrameInfo info{index, &index, sizeof index, nullptr, 0};
            for (int poll = 0; poll < kPendingPolls; ++poll) {
                hr = m_accelerator->BeginFrame(&info);
                if (hr != E_PENDING || Aborted())
                    break;
                Sleep(3);
            }
            if (SUCCEEDED(hr)) {
                hr = WaitDxva1BufferFree();
                if (SUCCEEDED(hr))
                    return hr;
            }
        } else {
            return E_INVALIDARG;
        }
        Sleep(1);
    }
    return hr;
}

HRESULT CDXVADecoder::EndFrame(int surface)
{
    if (m_engine == kDxva2)
        return m_decoder->EndFrame(nullptr);
    if (m_engine == kDxva1) {
        DWORD index = static_cast<DWORD>(surface);
        AMVAEndFrameInfo info{sizeof index, &index};
        return m_accelerator->EndFrame(&info);
    }
    return E_INVALIDARG;
}

// Gets an output sample from the host and stamps its times; the caller owns the returned
// reference. m_firstPicture is cleared in DeliverNextPicture, so with DXVA 2 PrepareFirstPicture
// can run for several samples before the first picture is shown.
HRESULT CDXVADecoder::GetDeliverySample(REFERENCE_TIME start, REFERENCE_TIME stop, IMediaSample** sample)
{
    if (m_engine == kDxva2 && m_firstPicture)
        m_host->PrepareFirstPicture();
    HRESULT hr = m_host->GetOutputBuffer(sample);
    if (SUCCEEDED(hr) && *sample) {
        (*sample)->SetTime(&start, &stop);
        (*sample)->SetMediaTime(nullptr, nullptr);
    }
    return hr;
}

// Chooses where the next picture is decoded. S_FALSE means the second field of a frame, which must
// go to the surface of the first; S_OK means a new surface. A non-null sample carries a reference
// that the caller must release, separate from the one StorePicture takes.
HRESULT CDXVADecoder::FindFreeSurface(int& surface, IMediaSample*& sample, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    sample = nullptr;
    if (m_pendingFieldSurface >= 0) {
        surface = m_pendingFieldSurface;
        sample = m_pendingFieldSample;
        if (sample)
            sample->AddRef();
        return S_FALSE;
    }
    if (m_engine == kDxva1) {
        // DXVA 1 picks the free slot released longest ago, leaving recently shown surfaces alone
        // as long as possible. With free slots of displayOrder 5, 0 and 3 the second is taken;
        // equal values go to the lowest index.
        int best = -1;
        for (int i = 0; i < static_cast<int>(m_store.size()); ++i)
            if (!m_store[i].inUse && (best < 0 || m_store[i].displayOrder < m_store[best].displayOrder))
                best = i;
        if (best < 0) {
            Flush();
            return E_UNEXPECTED;
        }
        surface = best;
        return S_OK;
    }
    HRESULT hr = GetDeliverySample(start, stop, &sample);
    if (FAILED(hr))
        return hr;
    if (!sample)
        return E_UNEXPECTED;
    surface = 0;
    INuvoDXVA2Sample* dxvaSample = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_INuvoDXVA2Sample, reinterpret_cast<void**>(&dxvaSample)))) {
        surface = dxvaSample->GetDXSurfaceId();
        dxvaSample->Release();
    }
    // The index comes from the sample, outside this class, and is used directly on m_store later,
    // so it is checked before the sample is handed on.
    if (surface < 0 || surface >= static_cast<int>(m_store.size())) {
        sample->Release();
        sample = nullptr;
        return E_UNEXPECTED;
    }
    return hr;
}

// Records a decoded picture and returns true once a whole frame is present. A first field is only
// remembered as pending: its slot is not yet marked inUse, and FindFreeSurface sends the next
// field to it. False therefore tells the caller not to deliver yet, and also covers an invalid
// surface.
bool CDXVADecoder::StorePicture(int surface, IMediaSample* sample, bool reference, REFERENCE_TIME start,
                                REFERENCE_TIME stop, bool field, int fieldStructure, int pictureType, int codecSpecific)
{
    if (surface < 0 || surface >= static_cast<int>(m_store.size()))
        return false;
    PictureStoreEntry& e = m_store[surface];
    if (field && m_pendingFieldSurface < 0) {
        m_pendingFieldSurface = surface;
        if (sample)
            sample->AddRef();
        if (m_pendingFieldSample)
            m_pendingFieldSample->Release();
        m_pendingFieldSample = sample;
        e.fieldStructure = fieldStructure;
        e.start = start;
        e.stop = stop;
        e.codecSpecific = codecSpecific;
        return false;
    }
    const bool second = m_pendingFieldSurface >= 0;
    e.reference = reference;
    e.inUse = true;
    e.displayed = false;
    // The new sample is referenced before the old one is released, because both can be the same
    // object.
    if (sample)
        sample->AddRef();
    if (e.sample)
        e.sample->Release();
    e.sample = sample;
    e.pictureType = pictureType;
    // For a second field the times, field structure and codecSpecific of the first stay in place,
    // so the frame is shown and looked up by its first field.
    if (!second) {
        e.start = start;
        e.stop = stop;
        e.fieldStructure = fieldStructure;
        e.codecSpecific = codecSpecific;
    }
    ++m_waitingPictures;
    m_pendingFieldSurface = -1;
    if (m_pendingFieldSample) {
        m_pendingFieldSample->Release();
        m_pendingFieldSample = nullptr;
    }
    return true;
}

void CDXVADecoder::UpdateStoreTimes(int index, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    if (index >= 0 && index < static_cast<int>(m_store.size())) {
        m_store[index].start = start;
        m_store[index].stop = stop;
    }
}

// Returns the undisplayed picture with the lowest start time, or -1 while there are too few to be
// sure of the order. With a limit of 3 the fourth waiting picture releases the first. Shown
// pictures still kept as references count too, since m_waitingPictures falls only when a slot is
// released.
int CDXVADecoder::FindEarliestPicture()
{
    if (m_waitingPictures <= m_waitingLimit)
        return -1;
    int best = -1;
    for (int i = 0; i < static_cast<int>(m_store.size()); ++i)
        if (m_store[i].inUse && !m_store[i].displayed && (best < 0 || m_store[i].start < m_store[best].start))
            best = i;
    return best;
}

// Writes field and picture type into the sample's properties. Types 1 and 5 count as I, 2 and 6 as
// P, the rest as B. Samples without IMediaSample2 still receive their times at the end.
void CDXVADecoder::SetStoredPictureFlags(const PictureStoreEntry& entry, IMediaSample* sample)
{
    if (!sample)
        return;
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
        AM_SAMPLE2_PROPERTIES props{};
        if (SUCCEEDED(sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)))) {
            props.dwTypeSpecificFlags &= ~kTypeSpecificMask;
            m_host->SetFrameStructure(entry.fieldStructure);
            if (entry.fieldStructure == 3)
                props.dwTypeSpecificFlags |= kFlagWeave;
            else if (entry.fieldStructure == 1)
                props.dwTypeSpecificFlags |= kFlagField1First;
            if (entry.pictureType == 1 || entry.pictureType == 5)
                props.dwTypeSpecificFlags |= kFlagISample;
            else if (entry.pictureType == 2 || entry.pictureType == 6)
                props.dwTypeSpecificFlags |= kFlagPSample;
            else
                props.dwTypeSpecificFlags |= kFlagBSample;
            sample2->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
        }
        sample2->Release();
    }
    REFERENCE_TIME start = entry.start, stop = entry.stop;
    sample->SetTime(&start, &stop);
}

// Shows at most one picture. DXVA 2 delivers the stored sample itself, while DXVA 1 asks for an
// output sample and has the accelerator display the surface into it.
HRESULT CDXVADecoder::DeliverNextPicture()
{
    const int index = FindEarliestPicture();
    if (index < 0)
        return S_FALSE;
    PictureStoreEntry& e = m_store[index];
    HRESULT hr = S_FALSE;
    // A picture with a negative start time is not delivered, yet it is marked displayed below so
    // that its slot can still be freed.
    if (e.start >= 0) {
        if (m_engine == kDxva2) {
            SetStoredPictureFlags(e, e.sample);
            hr = e.sample ? m_host->DeliverSample(e.sample) : E_UNEXPECTED;
        } else if (m_engine == kDxva1) {
            IMediaSample* sample = nullptr;
            hr = GetDeliverySample(e.start, e.stop, &sample);
            if (SUCCEEDED(hr) && sample) {
                SetStoredPictureFlags(e, sample);
                hr = m_accelerator->DisplayFrame(static_cast<DWORD>(index), sample);
                sample->Release();
            }
        }
    }
    m_firstPicture = false;
    e.displayed = true;
    if (!e.reference)
        ReleasePictureSlot(index);
    return hr;
}

// Clearing both inUse and displayed keeps a later DropReferencePicture from releasing the slot
// again and lowering m_waitingPictures twice.
void CDXVADecoder::ReleasePictureSlot(int index)
{
    PictureStoreEntry& e = m_store[index];
    e.displayOrder = m_displayCounter++;
    e.inUse = e.displayed = false;
    if (e.sample) {
        e.sample->Release();
        e.sample = nullptr;
    }
    e.codecSpecific = -1;
    --m_waitingPictures;
}

// Keeps the two latest reference surfaces, older one first, with 0xFFFF for an empty place. Given
// {3, 5} and surface 7, it drops 3 and leaves {5, 7}.
void CDXVADecoder::AdvanceReferences(WORD (&refs)[2], int surface)
{
    if (refs[0] != 0xFFFF)
        DropReferencePicture(refs[0]);
    refs[0] = refs[1];
    refs[1] = static_cast<WORD>(surface);
}

void CDXVADecoder::DropReferences(WORD (&refs)[2])
{
    for (WORD& r : refs) {
        if (r != 0xFFFF)
            DropReferencePicture(r);
        r = 0xFFFF;
    }
}

// Frees the slot at once if the picture has been shown; otherwise DeliverNextPicture frees it
// after display, because the reference flag is now off.
void CDXVADecoder::DropReferencePicture(int index)
{
    if (index < 0 || index >= static_cast<int>(m_store.size()))
        return;
    PictureStoreEntry& e = m_store[index];
    e.reference = false;
    if (e.displayed)
        ReleasePictureSlot(index);
}

// Bypasses FindEarliestPicture, so no display delay holds a picture back. It concerns DXVA 2
// alone, where FindFreeSurface supplies the sample that the slot keeps.
void CDXVADecoder::DrainPictures()
{
    auto lock = LockStore();
    if (m_engine != kDxva2)
        return;
    BeforeDrain();
    for (PictureStoreEntry& e : m_store)
        if (e.inUse && !e.displayed && e.sample) {
            SetStoredPictureFlags(e, e.sample);
            m_host->DeliverSample(e.sample);
        }
}
