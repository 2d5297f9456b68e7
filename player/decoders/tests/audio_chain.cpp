/*
 * Builds a small DirectShow chain by hand, without a filter graph, and moves packets through it
 * into a list the test can read. A test connects, starts, pushes packets, signals the end of
 * stream and then reads what the sink recorded. Push, EndOfStream and NewSegment work through the
 * chain's own source pin, which ConnectFrom leaves unconnected. The sink's record is the state
 * shared between the streaming side and the test, and it is guarded by a mutex of its own.
 */
#include "audio_chain.h"

#include <cstring>
#include <mutex>

namespace audio_test {

namespace {

constexpr CLSID kSourceClass = {0x5E0A77C1, 0x0001, 0x4A48, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr CLSID kSinkClass = {0x5E0A77C1, 0x0002, 0x4A48, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

class PacketPin final : public CBaseOutputPin {
public:
    PacketPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr) : CBaseOutputPin(L"PacketPin", filter, lock, hr, L"Out") {}
    // Compares the whole type, format block included, so the connection is made with exactly the
    // test's type or fails. m_type must therefore be set before the pin connects.
    HRESULT CheckMediaType(const CMediaType* type) override { return *type == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        // The buffer size set here is what Push measures a packet against; a larger packet is
        // refused with E_FAIL.
        request->cBuffers = 2;
        request->cbBuffer = 1 << 20;
        request->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(request, &actual);
    }
    CMediaType m_type;
};

} // namespace

class PacketSourceFilter final : public CBaseFilter {
public:
    PacketSourceFilter() : CBaseFilter(L"PacketSource", nullptr, &m_lock, kSourceClass)
    {
        HRESULT hr = S_OK;
        m_pin = new PacketPin(this, &m_lock, &hr);
    }
    // Pins share their filter's reference count in the DirectShow base classes, so the filter owns
    // the pin and deletes it.
    ~PacketSourceFilter() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    PacketPin* Pin() { return m_pin; }

private:
    CCritSec m_lock;
    PacketPin* m_pin = nullptr;
};

class SinkPin final : public CBaseInputPin {
public:
    SinkPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr) : CBaseInputPin(L"SinkPin", filter, lock, hr, L"In") {}
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // The length is checked before the block is read as a WAVEFORMATEX. Tag 0x0092 lets in the
        // type that CreateBurstMediaType makes.
        if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
            type->FormatLength() < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const WORD tag = reinterpret_cast<const WAVEFORMATEX*>(type->Format())->wFormatTag;
        return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_EXTENSIBLE || tag == 0x0092
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override
    {
        // The base class checks the streaming state and fills m_SampleProps, which is read below,
        // so it must run first. While the pin is flushing it returns S_FALSE, and the sample is
        // passed over without being recorded.
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        Delivered d;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The bytes are copied because the buffer goes back to its allocator once the sample is
        // released.
        d.bytes.assign(data, data + sample->GetActualDataLength());
        // A sample without a time leaves both values at 0, so in the record it looks like one that
        // starts at 0.
        sample->GetTime(&d.start, &d.stop);
        d.discontinuity = sample->IsDiscontinuity() == S_OK;
        if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED)
            d.newFormat = std::vector<uint8_t>(m_mt.Format(), m_mt.Format() + m_mt.FormatLength());
        std::lock_guard lock(m_recordLock);
        m_samples.push_back(std::move(d));
        return S_OK;
    }
    HRESULT EndOfStream() override
    {
        std::lock_guard lock(m_recordLock);
        ++m_endOfStreams;
        return S_OK;
    }
    std::mutex m_recordLock;
    std::vector<Delivered> m_samples;
    int m_endOfStreams = 0;
};

class SinkFilter final : public CBaseFilter {
public:
    SinkFilter() : CBaseFilter(L"Sink", nullptr, &m_lock, kSinkClass)
    {
        HRESULT hr = S_OK;
        m_pin = new SinkPin(this, &m_lock, &hr);
    }
    ~SinkFilter() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    SinkPin* Pin() { return m_pin; }

private:
    CCritSec m_lock;
    SinkPin* m_pin = nullptr;
};

CMediaType AudioInputType(const GUID& subtype, DWORD rate, WORD channels, WORD bits, const std::vector<uint8_t>& extra,
                          WORD blockAlign, WORD tag, const GUID& major)
{
    CMediaType type;
    type.majortype = major;
    type.subtype = subtype;
    type.formattype = FORMAT_WaveFormatEx;
    std::vector<uint8_t> block(sizeof(WAVEFORMATEX) + extra.size());
    WAVEFORMATEX wfx{};
    // Without an explicit tag the low 16 bits of the subtype's first field serve, which is where
    // wave subtypes keep their format tag.
    wfx.wFormatTag = tag ? tag : static_cast<WORD>(subtype.Data1 & 0xFFFF);
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    // Bits are rounded up to whole bytes: 2 channels of 18 bits give 2 * 3 = 6. With 0 bits, as
    // for MP3 input, both the alignment and the byte rate become 0.
    wfx.nBlockAlign = blockAlign ? blockAlign : static_cast<WORD>(channels * ((bits + 7) / 8));
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    wfx.cbSize = static_cast<WORD>(extra.size());
    std::memcpy(block.data(), &wfx, sizeof(wfx));
    if (!extra.empty())
        std::memcpy(block.data() + sizeof(wfx), extra.data(), extra.size());
    type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return type;
}

AudioChain::AudioChain()
{
    m_source = new PacketSourceFilter();
    // A new filter starts with a reference count of zero. This reference is the chain's own, and
    // the release in the destructor gives it back.
    m_source->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    m_decoder = new CMpaDecFilter(nullptr, &hr);
    m_decoder->NonDelegatingAddRef();
    m_sink = new SinkFilter();
    m_sink->NonDelegatingAddRef();
}

AudioChain::~AudioChain()
{
    // Pins refuse to disconnect while their filter is active, so the chain stops first. Disconnect
    // clears only the side it is called on, hence the call on both ends of each link. The
    // decoder's peer is fetched before its input pin lets go of it. A link left in place would
    // keep a reference on the other filter and stop it from being destroyed.
    Stop();
    m_source->Pin()->Disconnect();
    if (IPin* upstream = m_decoder->GetPin(0)->GetConnected())
        upstream->Disconnect();
    m_decoder->GetPin(0)->Disconnect();
    m_decoder->GetPin(1)->Disconnect();
    m_sink->Pin()->Disconnect();
    m_source->NonDelegatingRelease();
    m_decoder->NonDelegatingRelease();
    m_sink->NonDelegatingRelease();
    if (m_upstream)
        m_upstream->Release();
}

HRESULT AudioChain::Connect(const CMediaType& input, const std::function<void(IMpaDecFilter&)>& settings)
{
    // Settings come before the pins connect because the output type is chosen during the
    // connection.
    if (settings)
        settings(*m_decoder);
    m_source->Pin()->m_type = input;
    HRESULT hr = m_source->Pin()->Connect(m_decoder->GetPin(0), &input);
    if (FAILED(hr))
        return hr;
    return m_decoder->GetPin(1)->Connect(m_sink->Pin(), nullptr);
}

HRESULT AudioChain::ConnectFrom(IBaseFilter* filter, IPin* upstream)
{
    HRESULT hr = upstream->Connect(m_decoder->GetPin(0), nullptr);
    if (FAILED(hr))
        return hr;
    // The filter is kept, with a reference of its own, only once its pin has connected. From then
    // on a non-null m_upstream makes Start and Stop drive it.
    m_upstream = filter;
    m_upstream->AddRef();
    return m_decoder->GetPin(1)->Connect(m_sink->Pin(), nullptr);
}

CMediaType AudioChain::OutputType() { return m_sink->Pin()->CurrentMediaType(); }

HRESULT AudioChain::Start()
{
    // Filters are activated from the sink upwards, so that whatever the source sends on becoming
    // active finds the filters below it ready. Pausing is enough, since the sink records samples
    // without waiting for a clock.
    HRESULT hr = m_sink->Pause();
    if (SUCCEEDED(hr))
        hr = m_decoder->Pause();
    if (SUCCEEDED(hr))
        hr = m_upstream ? m_upstream->Pause() : m_source->Pause();
    m_running = SUCCEEDED(hr);
    return hr;
}

HRESULT AudioChain::Push(const Packet& packet)
{
    IMediaSample* sample = nullptr;
    // The allocator hands out buffers only after Start has activated the source pin. With flags 0
    // the call waits when both buffers are in use.
    HRESULT hr = m_source->Pin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (static_cast<long>(packet.data.size()) > sample->GetSize()) {
        sample->Release();
        return E_FAIL;
    }
    if (!packet.data.empty())
        std::memcpy(data, packet.data.data(), packet.data.size());
    sample->SetActualDataLength(static_cast<long>(packet.data.size()));
    // A packet without a start goes out untimed, even if it has a stop. A start of 1000 without a
    // stop gives 1000 to 1001.
    REFERENCE_TIME start = packet.start.value_or(0);
    REFERENCE_TIME stop = packet.stop.value_or(start + 1);
    if (packet.start)
        sample->SetTime(&start, &stop);
    sample->SetDiscontinuity(packet.discontinuity);
    sample->SetSyncPoint(packet.syncPoint);
    hr = m_source->Pin()->Deliver(sample);
    sample->Release();
    return hr;
}

HRESULT AudioChain::EndOfStream() { return m_source->Pin()->DeliverEndOfStream(); }

HRESULT AudioChain::NewSegment() { return m_source->Pin()->DeliverNewSegment(0, 0x7FFFFFFFFFFFFFFF, 1.0); }

void AudioChain::Stop()
{
    // Makes a second call harmless, so the destructor can call Stop after a test already has.
    if (!m_running)
        return;
    if (m_upstream)
        m_upstream->Stop();
    else
        m_source->Stop();
    m_decoder->Stop();
    m_sink->Stop();
    m_running = false;
}

std::vector<Delivered> AudioChain::Samples()
{
    // Returns a copy made under the lock, so the caller can walk it while the sink goes on
    // recording.
    std::lock_guard lock(m_sink->Pin()->m_recordLock);
    return m_sink->Pin()->m_samples;
}

std::vector<uint8_t> AudioChain::Bytes()
{
    std::vector<uint8_t> all;
    for (const Delivered& d : Samples())
        all.insert(all.end(), d.bytes.begin(), d.bytes.end());
    return all;
}

int AudioChain::EndOfStreams()
{
    std::lock_guard lock(m_sink->Pin()->m_recordLock);
    return m_sink->Pin()->m_endOfStreams;
}

DWORD MaskOfFormat(const std::vector<uint8_t>& format)
{
    if (format.size() < sizeof(WAVEFORMATEXTENSIBLE))
        return 0;
    WAVEFORMATEXTENSIBLE wfe;
    std::memcpy(&wfe, format.data(), sizeof(wfe));
    return wfe.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? wfe.dwChannelMask : 0;
}

std::vector<float> ToFloats(const std::vector<uint8_t>& bytes, int sampleFormat)
{
    std::vector<float> out;
    switch (sampleFormat) {
    case 1:
        for (size_t i = 0; i + 3 <= bytes.size(); i += 3) {
            // The three little-endian bytes go into the top of a 32-bit word, and the shift back
            // by 8 extends the sign: 00 00 80 becomes -8388608, which is -1.0.
            int32_t v = static_cast<int32_t>((uint32_t(bytes[i + 2]) << 24) | (uint32_t(bytes[i + 1]) << 16) |
                                             (uint32_t(bytes[i]) << 8)) >> 8;
            out.push_back(static_cast<float>(v / 8388608.0));
        }
        break;
    case 2:
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            int32_t v;
            std::memcpy(&v, &bytes[i], 4);
            out.push_back(static_cast<float>(v / 2147483648.0));
        }
        break;
    case 3:
        // Bytes beyond the last whole sample are dropped, as in the other cases.
        out.resize(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        break;
    default:
        // An unlisted format is read as 16-bit, in line with the decoder, whose tests expect
        // 16-bit output for formats 7 and 9.
        for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
            int16_t v;
            std::memcpy(&v, &bytes[i], 2);
            out.push_back(v / 32768.0f);
        }
        break;
    }
    return out;
}

} // namespace audio_test
