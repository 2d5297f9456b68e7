/*
 * Turns decoded floats or coded frames into timed samples on the output pin. DeliverSamples and
 * DeliverBurst build a media type, have PrepareOutput size the allocator and fetch a buffer, fill
 * that buffer and pass it to DeliverOutput, which stamps, sends and releases it. m_runningStart
 * carries the stream time from one sample to the next in 100 ns units, and m_discontinuity stays
 * set until a sample goes out. The allocator has to be resized before a buffer is taken from it.
 */
#include "decoders/audio_decoder.h"

#include "audio_convert.h"

#include <cstdio>
#include <cstring>

using namespace mpadec;

CMediaType CMpaDecFilter::CreatePcmMediaType(int format, DWORD rate, WORD channels, DWORD mask)
{
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = format == Float32 ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    type.formattype = FORMAT_WaveFormatEx;
    const WORD bits = static_cast<WORD>(OutputBits(format));
    WAVEFORMATEXTENSIBLE wfe{};
    WAVEFORMATEX& wfx = wfe.Format;
    wfx.wFormatTag = format == Float32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    // Six channels of 24 bits make 18 bytes a frame, so 864000 bytes a second at 48 kHz.
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    // The short WAVEFORMATEX cannot carry a channel mask or a valid-bits count, so it serves just
    // 16-bit and float output without a mask; the rest goes out as WAVEFORMATEXTENSIBLE.
    const bool plain = mask == 0 && (bits == 16 || format == Float32);
    if (plain) {
        type.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(WAVEFORMATEX));
    } else {
        wfx.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        wfx.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        wfe.Samples.wValidBitsPerSample = bits;
        wfe.dwChannelMask = mask ? mask : channels == 2 ? 0x3 : 0x4;
        wfe.SubFormat = format == Float32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        type.SetFormat(reinterpret_cast<const BYTE*>(&wfe), sizeof(WAVEFORMATEXTENSIBLE));
    }
    type.SetSampleSize(wfx.nBlockAlign);
    return type;
}

CMediaType CMpaDecFilter::CreateBurstMediaType(DWORD rate)
{
    // A zero mask with 16 bits takes the plain branch, so the format block is a bare WAVEFORMATEX
    // and its tag can be patched in place. Two 16-bit channels give the 4-byte frames DeliverBurst
    // counts in.
    CMediaType type = CreatePcmMediaType(Pcm16, rate, 2, 0);
    reinterpret_cast<WAVEFORMATEX*>(type.Format())->wFormatTag = 0x0092;
    return type;
}

// S_FALSE means the pin's current type and buffers both serve as they are. S_OK means the next
// sample must carry the type, which includes the case of a reallocation under an unchanged type.
HRESULT CMpaDecFilter::ResizeOutputBuffers(size_t frames, const CMediaType& type)
{
    IPin* connected = m_pOutput->GetConnected();
    if (!connected)
        return E_NOINTERFACE;
    IMemInputPin* memInput = nullptr;
    HRESULT hr = connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput));
    if (FAILED(hr) || !memInput)
        return E_NOINTERFACE;
    IMemAllocator* allocator = nullptr;
    hr = memInput->GetAllocator(&allocator);
    memInput->Release();
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES props{};
    hr = allocator->GetProperties(&props);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    const WAVEFORMATEX* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
    const long needed = static_cast<long>(frames * wfx->nBlockAlign);
    const bool sameType = type == m_pOutput->CurrentMediaType();
    if (props.cbBuffer >= needed) {
        allocator->Release();
        return sameType ? S_FALSE : S_OK;
    }
    ALLOCATOR_PROPERTIES request = props;
    request.cBuffers = 4;
    // Half as much again is asked for, so that slightly longer frames need no new flush: 6144
    // bytes needed become 9216.
    request.cbBuffer = needed * 3 / 2;
    ALLOCATOR_PROPERTIES actual{};
    // The flush makes downstream give back the samples it holds; an allocator with buffers
    // outstanding refuses new properties, and it must be decommitted before they are set.
    m_pOutput->DeliverBeginFlush();
    m_pOutput->DeliverEndFlush();
    hr = allocator->Decommit();
    if (SUCCEEDED(hr))
        hr = allocator->SetProperties(&request, &actual);
    if (SUCCEEDED(hr))
        hr = allocator->Commit();
    allocator->Release();
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the granted figures are
    // checked, and the graph is told to stop if they fall short.
    if (actual.cBuffers < 4 || actual.cbBuffer < request.cbBuffer) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CMpaDecFilter::GetOutputBuffer(IMediaSample** sample, BYTE** data)
{
    *sample = nullptr;
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr) || !out)
        return FAILED(hr) ? hr : E_FAIL;
    hr = out->GetPointer(data);
    if (FAILED(hr)) {
        out->Release();
        return hr;
    }
    // Downstream can ask for another format by attaching a type to the buffer it hands out. The
    // pin takes it over, and the attached copy is freed here.
    AM_MEDIA_TYPE* changed = nullptr;
    if (out->GetMediaType(&changed) == S_OK && changed) {
        const CMediaType type(*changed);
        m_pOutput->SetMediaType(&type);
        DeleteMediaType(changed);
    }
    *sample = out;
    return S_OK;
}

// Takes over the caller's reference to the sample and releases it on both paths.
HRESULT CMpaDecFilter::DeliverOutput(IMediaSample* sample, bool typeChanged, const CMediaType& type,
                                     REFERENCE_TIME duration, long length)
{
    REFERENCE_TIME start = m_runningStart;
    REFERENCE_TIME stop = start + duration;
    // The clock moves on before the test below, so dropped samples still count: a start of -200000
    // with a duration of 320000 is dropped and the next sample starts at 120000. The drop leaves
    // m_discontinuity set for the first sample that is sent.
    m_runningStart = stop;
    if (start < 0) {
        sample->Release();
        return S_OK;
    }
    if (typeChanged) {
        m_pOutput->SetMediaType(&type);
        sample->SetMediaType(const_cast<CMediaType*>(&type));
    }
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(nullptr, nullptr);
    sample->SetPreroll(FALSE);
    sample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
    m_discontinuity = false;
    sample->SetSyncPoint(TRUE);
    sample->SetActualDataLength(length);
    HRESULT hr = m_pOutput->Deliver(sample);
    sample->Release();
    return hr;
}

HRESULT CMpaDecFilter::PrepareOutput(const CMediaType& type, size_t frames, long length, IMediaSample** sample,
                                     BYTE** data, bool* typeChanged)
{
    HRESULT hr = ResizeOutputBuffers(frames, type);
    if (FAILED(hr))
        return hr;
    *typeChanged = hr == S_OK;
    if (FAILED(GetOutputBuffer(sample, data)))
        return E_FAIL;
    // The callers write `length` bytes without further checks, so a buffer that is too small is
    // given back here.
    if (length > (*sample)->GetSize()) {
        (*sample)->Release();
        *sample = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CMpaDecFilter::DeliverSamples(const float* samples, size_t count, DWORD rate, WORD channels, DWORD mask)
{
    if (count == 0 || channels == 0 || rate == 0)
        return S_OK;
    const int format = GetSampleFormat();
    const CMediaType type = CreatePcmMediaType(format, rate, channels, mask);
    // A trailing part of a frame is cut off: 7 samples in 2 channels give 3 frames and 6 samples
    // used.
    const size_t frames = count / channels;
    const size_t used = frames * channels;
    const long length = static_cast<long>(used * static_cast<size_t>(OutputBits(format)) / 8);
    IMediaSample* sample = nullptr;
    BYTE* data = nullptr;
    bool typeChanged = false;
    HRESULT hr = PrepareOutput(type, frames, length, &sample, &data, &typeChanged);
    if (FAILED(hr))
        return hr;
    ConvertSamples(samples, used, format, data);
    // Multiplied in 64 bits before dividing, to keep the precision: 1024 frames at 48000 Hz last
    // 213333 units.
    const REFERENCE_TIME duration = static_cast<REFERENCE_TIME>(frames) * 10000000 / rate;
    return DeliverOutput(sample, typeChanged, type, duration, length);
}

HRESULT CMpaDecFilter::DeliverBurst(const uint8_t* frame, size_t length, DWORD rate, int samplesPerFrame, int dataType)
{
    // A DTS frame padded to its full 44.1 kHz period goes out as it stands.
    const bool raw = dataType != 1 && length == 4096 && rate == 44100 && samplesPerFrame == 1024;
    const size_t burstBytes = raw ? 4096 : BurstLength(dataType, length, samplesPerFrame);
    // A frame that cannot be wrapped is skipped with S_OK, so the stream goes on.
    if (burstBytes == 0 || rate == 0) {
        std::fprintf(stderr, "audio decoder: a %zu-byte frame does not fit its burst; dropped\n", length);
        return S_OK;
    }
    const CMediaType type = CreateBurstMediaType(raw ? rate : 48000);
    IMediaSample* sample = nullptr;
    BYTE* data = nullptr;
    bool typeChanged = false;
    HRESULT hr = PrepareOutput(type, burstBytes / 4, static_cast<long>(burstBytes), &sample, &data, &typeChanged);
    if (FAILED(hr))
        return hr;
    if (raw)
        std::memcpy(data, frame, length);
    else
        WriteBurst(frame, length, dataType, data, burstBytes);
    // The duration follows the coded frame and not the burst's size: 1536 samples at 48000 Hz last
    // 320000 units, or 32 ms.
    const REFERENCE_TIME duration = static_cast<REFERENCE_TIME>(samplesPerFrame) * 10000000 / rate;
    return DeliverOutput(sample, typeChanged, type, duration, static_cast<long>(burstBytes));
}
