/*
 * Passes the active input's audio to the output, optionally remixing channels by a speaker matrix,
 * lowering the rate to 44100 Hz and adjusting the level. ProposeOutputType works out the output
 * format and buffer size and fills the channel mapping, OutputTypeChanged prepares one resampler
 * per channel, and Transform uses both for each block. Transform mixes first, resamples next and
 * applies gain last, directly in the output buffer. The tracked peak carries over between blocks
 * and is reset when the stream breaks or the input or format changes.
 */
#include "decoders/audio_switcher.h"

#include "dshow/errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The fields of a wave format that matter here, with `subformat` and `mask` filled only for a
// complete extensible header. Some accepted formats are neither integer nor float; Transform hands
// those to the base class.
struct PcmFormat {
    WORD tag = 0;
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    GUID subformat = GUID_NULL;
    DWORD mask = 0;
    bool extensible = false;

    int Bytes() const { return bits / 8; }
    bool IsInteger() const { return tag == WAVE_FORMAT_PCM || (extensible && subformat == KSDATAFORMAT_SUBTYPE_PCM); }
    bool IsFloat() const
    {
        return tag == WAVE_FORMAT_IEEE_FLOAT || (extensible && subformat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    }
};

// Accepts a header that lacks cbSize. An extensible tag on a block too short for the full
// structure leaves `extensible` false, so the sample kind stays unknown.
bool ReadFormat(const CMediaType& mt, PcmFormat& f)
{
    if (*mt.FormatType() != FORMAT_WaveFormatEx || !mt.Format() || mt.FormatLength() < sizeof(WAVEFORMATEX) - 2)
        return false;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, mt.Format(), std::min<size_t>(mt.FormatLength(), sizeof(wfx)));
    f.tag = wfx.wFormatTag;
    f.channels = wfx.nChannels;
    f.rate = wfx.nSamplesPerSec;
    f.bits = wfx.wBitsPerSample;
    if (wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.FormatLength() >= sizeof(WAVEFORMATEXTENSIBLE)) {
        WAVEFORMATEXTENSIBLE ext{};
        std::memcpy(&ext, mt.Format(), sizeof(ext));
        f.extensible = true;
        f.subformat = ext.SubFormat;
        f.mask = ext.dwChannelMask;
    }
    return true;
}

// 8-bit samples come back unsigned as 0..255, while the wider sizes are signed.
int32_t ReadInt(const uint8_t* p, int bytes)
{
    switch (bytes) {
    case 1:
        return p[0];
    case 2: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3:
        // Loading the bytes into the upper 24 bits and shifting back extends the sign: 00 00 80
        // becomes -8388608.
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                    static_cast<uint32_t>(p[2]) << 24) >> 8;
    default: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Saturates instead of wrapping, so a 16-bit sum of 40000 is stored as 32767 and not as a negative
// number.
void WriteInt(uint8_t* p, int bytes, int64_t v)
{
    switch (bytes) {
    case 1:
        p[0] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        break;
    case 2: {
        const int16_t s = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
        std::memcpy(p, &s, 2);
        break;
    }
    case 3: {
        const int32_t s = static_cast<int32_t>(std::clamp<int64_t>(v, -8388608, 8388607));
        p[0] = static_cast<uint8_t>(s);
        p[1] = static_cast<uint8_t>(s >> 8);
        p[2] = static_cast<uint8_t>(s >> 16);
        break;
    }
    default: {
        const int32_t s = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        std::memcpy(p, &s, 4);
        break;
    }
    }
}

// Frames of interleaved input mixed into the output layout: output channel k is the
// saturated sum of the input channels in masks[k]; a channel without a mask is silent.
void Mix(const uint8_t* in, int inChannels, uint8_t* out, const std::vector<DWORD>& masks, int outChannels,
         size_t frames, int bytes, bool isFloat)
{
    // Input channels beyond kChannels have no place in the masks and are left out.
    const int used = std::min(inChannels, CAudioSwitcherFilter::kChannels);
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* src = in + f * static_cast<size_t>(inChannels) * bytes;
        uint8_t* dst = out + f * static_cast<size_t>(outChannels) * bytes;
        for (int k = 0; k < outChannels; ++k) {
            const DWORD m = k < static_cast<int>(masks.size()) ? masks[static_cast<size_t>(k)] : 0;
            uint8_t* d = dst + static_cast<size_t>(k) * bytes;
            if (isFloat) {
                float sum = 0;
                for (int j = 0; j < used; ++j)
                    if (m & (1u << j)) {
                        float v;
                        std::memcpy(&v, src + static_cast<size_t>(j) * bytes, 4);
                        sum += v;
                    }
                sum = std::clamp(sum, -1.0f, 1.0f);
                std::memcpy(d, &sum, 4);
                continue;
            }
            // A 64-bit sum leaves room for adding many 32-bit channels; the limit is applied only
            // when it is stored.
            int64_t sum = 0;
            for (int j = 0; j < used; ++j)
                if (m & (1u << j))
                    sum += ReadInt(src + static_cast<size_t>(j) * bytes, bytes);
            if (bytes == 1 && m == 0)
                sum = 128; // unsigned silence
            WriteInt(d, bytes, sum);
        }
    }
}

// Divides by the largest positive value, so the most negative integer lands slightly below -1:
// -32768 gives about -1.00003. Transform caps the magnitude for its peak, and FromDouble clamps
// before storing.
double ToDouble(const uint8_t* p, int bytes, bool isFloat)
{
    if (isFloat) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    switch (bytes) {
    case 1:
        return p[0] / 255.0;
    case 2:
        return ReadInt(p, 2) / 32767.0;
    case 3:
        return ReadInt(p, 3) / 8388607.0;
    default:
        return ReadInt(p, 4) / 2147483647.0;
    }
}

void FromDouble(uint8_t* p, int bytes, bool isFloat, double x)
{
    x = std::clamp(x, -1.0, 1.0);
    if (isFloat) {
        const float v = static_cast<float>(x);
        std::memcpy(p, &v, 4);
        return;
    }
    const double scale = bytes == 1 ? 255.0 : bytes == 2 ? 32767.0 : bytes == 3 ? 8388607.0 : 2147483647.0;
    WriteInt(p, bytes, static_cast<int64_t>(std::trunc(x * scale)));
}

} // namespace

CAudioSwitcherFilter::CAudioSwitcherFilter(IUnknown* outer, HRESULT* hr)
    : CStreamSwitcherFilter(L"Audio Switcher", outer, hr, CLSID_AudioSwitcherFilter)
{
}

HRESULT CAudioSwitcherFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IAudioSwitcherFilter)
        return GetInterface(static_cast<IAudioSwitcherFilter*>(this), ppv);
    return CStreamSwitcherFilter::NonDelegatingQueryInterface(riid, ppv);
}

// More than two channels are accepted only with an extensible header, the form that can name its
// speakers. That case has its own error code and is tested before the general checks.
HRESULT CAudioSwitcherFilter::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    PcmFormat f;
    const bool wave = ReadFormat(*type, f);
    if (wave && f.channels > 2 && f.tag != WAVE_FORMAT_EXTENSIBLE)
        return VFW_E_INVALIDMEDIATYPE;
    if (type->majortype != MEDIATYPE_Audio || !wave)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const bool bitsOk = f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
    const bool tagOk = f.tag == WAVE_FORMAT_PCM || f.tag == WAVE_FORMAT_IEEE_FLOAT || f.tag == 0x0092 ||
                       f.tag == WAVE_FORMAT_EXTENSIBLE;
    return bitsOk && tagOk ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Lists the output speakers that have something to play for this input channel count, as pairs of
// speaker bit and input mask. `channels` must lie in 1..kChannels because it indexes the arrays.
void CAudioSwitcherFilter::RebuildMapping(int channels)
{
    auto& list = m_mapping[static_cast<size_t>(channels - 1)];
    list.clear();
    // One bit for each existing input channel: 6 channels give 0x3F. A matrix row that names only
    // absent channels produces no output channel.
    const DWORD inputs = channels >= 32 ? 0xFFFFFFFF : (1u << channels) - 1;
    // Going up through the bits puts the list in the channel order that an extensible format
    // requires, lowest speaker bit first.
    for (int i = 0; i < kChannels; ++i) {
        const DWORD m = m_matrix[channels - 1][i];
        if (m & inputs)
            list.emplace_back(1u << i, m);
    }
}

// On entry `length` is the input's size in bytes, on return the size needed for the output. A type
// that cannot be processed is returned as it came, with the length untouched.
CMediaType CAudioSwitcherFilter::ProposeOutputType(const CMediaType& in, long& length)
{
    PcmFormat f;
    if (!GetActiveInput() || !GetOutputPin() || !ReadFormat(in, f) || f.tag == 0x0092 || f.channels < 1 ||
        f.bits < 8)
        return in;
    CMediaType out(in);
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, in.Format(), std::min<size_t>(in.FormatLength(), sizeof(wfx)));
    int outChannels = f.channels;
    if (m_custom && f.channels <= kChannels) {
        // Transform later reads this same list for its masks, so the mapping and the proposed
        // channel count come from one source.
        RebuildMapping(f.channels);
        const auto& list = m_mapping[static_cast<size_t>(f.channels - 1)];
        if (!list.empty()) {
            WAVEFORMATEXTENSIBLE ext{};
            ext.Format = wfx;
            ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
            // 22 is the number of bytes that WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX.
            ext.Format.cbSize = 22;
            ext.Samples.wValidBitsPerSample = f.bits;
            ext.SubFormat = f.tag == WAVE_FORMAT_IEEE_FLOAT ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
                            : f.tag == WAVE_FORMAT_EXTENSIBLE ? f.subformat
                                                              : KSDATAFORMAT_SUBTYPE_PCM;
            DWORD mask = 0;
            for (const auto& e : list)
                mask |= e.first;
            ext.dwChannelMask = mask;
            ext.Format.nChannels = static_cast<WORD>(list.size());
            ext.Format.nBlockAlign = static_cast<WORD>(ext.Format.nChannels * f.bits / 8);
            ext.Format.nAvgBytesPerSec = ext.Format.nBlockAlign * ext.Format.nSamplesPerSec;
            out.SetFormat(reinterpret_cast<const BYTE*>(&ext), sizeof(ext));
            outChannels = ext.Format.nChannels;
        }
    }
    DWORD outRate = f.rate;
    // Limited to 16 bits because CAudioResampler handles samples of one or two bytes.
    if (m_downsample && f.rate > 44100 && f.bits <= 16) {
        outRate = 44100;
        auto* w = reinterpret_cast<WAVEFORMATEX*>(out.Format());
        WAVEFORMATEX cur{};
        std::memcpy(&cur, w, sizeof(cur));
        cur.nSamplesPerSec = 44100;
        cur.nAvgBytesPerSec = cur.nBlockAlign * 44100u;
        std::memcpy(w, &cur, sizeof(cur));
    }
    const int64_t inFrame = int64_t{f.channels} * f.Bytes();
    // Whole input frames are scaled by rate and then by the output frame size. For 4800 bytes of
    // 48000 Hz 16-bit stereo going to 44100 Hz, 1200 frames become 1102, or 4408 bytes, and the
    // extra frame below makes it 4412.
    length = static_cast<long>(length / inFrame * outRate / f.rate * outChannels * f.Bytes());
    if (outRate != f.rate)
        length += outChannels * f.Bytes(); // room for the frame a block's carried fraction adds
    return out;
}

// Starts the conversion anew. Each output channel gets its own resampler, since its window holds
// that channel's recent samples, and the running frame totals return to zero together with them.
void CAudioSwitcherFilter::OutputTypeChanged(const CMediaType& in, const CMediaType& out)
{
    PcmFormat fi, fo;
    m_resamplers.clear();
    m_resampledIn = m_resampledOut = 0;
    if (ReadFormat(in, fi) && ReadFormat(out, fo))
        for (int i = 0; i < fo.channels; ++i)
            m_resamplers.push_back(std::make_unique<CAudioResampler>(fo.Bytes(), static_cast<int>(fi.rate),
                                                                     static_cast<int>(fo.rate), true));
    ResetPeak();
}

// Produces one output block. Missing pins, unreadable formats and sample kinds that are neither
// integer nor float go to the base class's version.
HRESULT CAudioSwitcherFilter::Transform(IMediaSample* inSample, IMediaSample* outSample)
{
    CStreamSwitcherInputPin* pin = GetActiveInput();
    CStreamSwitcherOutputPin* outPin = GetOutputPin();
    PcmFormat fi, fo;
    if (!pin || !outPin || !ReadFormat(pin->CurrentMediaType(), fi) || !ReadFormat(outPin->CurrentMediaType(), fo) ||
        fi.channels < 1 || fi.bits < 8 || fo.channels < 1 || fo.bits < 8 || fi.rate == 0)
        return CStreamSwitcherFilter::Transform(inSample, outSample);

    const int64_t inLength = inSample->GetActualDataLength();
    const uint64_t frames = inLength > 0 ? static_cast<uint64_t>(inLength) / (fi.Bytes() * fi.channels) : 0;
    uint64_t outFrames = frames * fo.rate / fi.rate;
    // In units of 100 ns: 4800 frames at 48000 Hz give 1000000, which is 100 ms.
    const REFERENCE_TIME duration = static_cast<REFERENCE_TIME>(frames * 10000000ull / fi.rate);

    REFERENCE_TIME start = 0, stop = 0;
    // A sample without times gets those predicted from the one before it. The prediction already
    // contains m_timeShift, so the shift is not added twice.
    if (SUCCEEDED(inSample->GetTime(&start, &stop))) {
        start += m_timeShift;
        stop += m_timeShift;
        outSample->SetTime(&start, &stop);
        m_nextStart = start;
        m_nextStop = stop;
    } else {
        outSample->SetTime(&m_nextStart, &m_nextStop);
    }
    m_nextStart += duration;
    m_nextStop += duration;

    if (inSample->IsDiscontinuity() == S_OK)
        ResetPeak();

    const bool integer = fi.IsInteger();
    const bool isFloat = fi.IsFloat();
    if (!integer && !isFloat)
        return CStreamSwitcherFilter::Transform(inSample, outSample);

    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    if (FAILED(inSample->GetPointer(&src)) || FAILED(outSample->GetPointer(&dst)) || !src || !dst || inLength < 0)
        return S_FALSE;
    // Less than one full frame yields an empty sample and leaves the resamplers and totals
    // untouched.
    if (frames == 0) {
        outSample->SetActualDataLength(0);
        return S_OK;
    }
    const int bytes = fo.Bytes();
    const size_t capacity = static_cast<size_t>(std::max<long>(outSample->GetSize(), 0));
    // Tests the formats actually in use as well as the setting, so a changed setting has no effect
    // here until the output type is 44100 Hz too.
    const bool downsample = m_downsample && fi.rate > 44100 && fo.rate == 44100 && integer && fi.bits <= 16 &&
                            m_resamplers.size() == fo.channels;
    // When resampling, the count comes from running totals, so fractions are carried instead of
    // lost. With blocks of 1200 frames from 48000 to 44100 Hz, the first gives 1102 and the second
    // 2205 - 1102 = 1103.
    if (!downsample)
        outFrames = frames;
    else
        outFrames = (m_resampledIn + frames) * fo.rate / fi.rate - m_resampledOut;
    // Never more than the buffer holds.
    outFrames = std::min<uint64_t>(outFrames, capacity / (static_cast<size_t>(fo.channels) * bytes));

    // The input's frames in the output's layout, at the input's rate: straight into the
    // output when no resampling follows, else into a scratch buffer.
    std::vector<uint8_t> scratch;
    uint8_t* mixed = dst;
    size_t mixedFrames = frames;
    if (downsample) {
        scratch.resize(frames * fo.channels * bytes);
        mixed = scratch.data();
    } else {
        mixedFrames = outFrames;
    }
    if (m_custom && fi.channels <= kChannels) {
        std::vector<DWORD> masks;
        // The position in the list is the output channel number, matching the order in which
        // ProposeOutputType counted the channels.
        for (const auto& e : m_mapping[static_cast<size_t>(fi.channels - 1)])
            masks.push_back(e.second);
        Mix(src, fi.channels, mixed, masks, fo.channels, mixedFrames, bytes, isFloat);
    } else {
        std::memcpy(mixed, src, std::min<size_t>(mixedFrames * fo.channels * bytes, static_cast<size_t>(inLength)));
    }

    if (downsample) {
        m_resampledIn += frames;
        m_resampledOut += outFrames;
        std::vector<uint8_t> channel(frames * bytes), converted(outFrames * bytes);
        // Each channel is pulled out of the interleaved frames, converted alone and put back in
        // its place. All channels get the same frame counts, which keeps them aligned.
        for (int c = 0; c < fo.channels; ++c) {
            for (size_t f = 0; f < frames; ++f)
                std::memcpy(&channel[f * bytes], &mixed[(f * fo.channels + c) * bytes], bytes);
            int got = m_resamplers[static_cast<size_t>(c)]->Resample(channel.data(), static_cast<int>(frames),
                                                                     converted.data(), static_cast<int>(outFrames));
            // A short block repeats its last sample (silence when it has none).
            for (size_t f = static_cast<size_t>(got); f < outFrames; ++f) {
                if (got > 0)
                    std::memcpy(&converted[f * bytes], &converted[(f - 1) * bytes], bytes);
                else if (bytes == 1)
                    converted[f] = 128;
                else
                    std::memset(&converted[f * bytes], 0, bytes);
            }
            for (size_t f = 0; f < outFrames; ++f)
                std::memcpy(&dst[(f * fo.channels + c) * bytes], &converted[f * bytes], bytes);
        }
    }

    // Both are read once, so a change through SetLevelSettings during the block cannot alter its
    // gain halfway.
    const bool normalize = m_normalize;
    const float boost = m_boost;
    const size_t samples = outFrames * fo.channels;
    if (normalize || boost > 1.0f) {
        double gain = 1.0;
        if (normalize) {
            // The search starts from the peak kept from earlier blocks, so a quieter passage does
            // not raise the gain at once. The gain brings the loudest sample seen so far to full
            // scale: a peak of 0.5 gives 2.
            double peak = m_peak;
            for (size_t i = 0; i < samples; ++i)
                peak = std::max(peak, std::min(std::fabs(ToDouble(dst + i * bytes, bytes, isFloat)), 1.0));
            gain = 1.0 / peak;
            // 200000000 units are 20 seconds, so the remembered peak sinks by 1.0 in that time; a
            // block of 100 ms lowers it by 0.005. Without recovery the gain stays down until
            // ResetPeak.
            if (m_recover)
                peak -= static_cast<double>(duration) / 200000000.0;
            // The floor of 0.1 limits the normalizing gain that follows from a stored peak to 10,
            // and keeps decay from driving the divisor to zero.
            m_peak = std::max(peak, 0.1);
        }
        if (boost > 1.0f)
            gain *= boost;
        for (size_t i = 0; i < samples; ++i)
            FromDouble(dst + i * bytes, bytes, isFloat, gain * ToDouble(dst + i * bytes, bytes, isFloat));
    }
    outSample->SetActualDataLength(static_cast<long>(samples * bytes));
    return S_OK;
}

// What follows a flush need not resemble what came before, so the old peak must not hold its level
// down.
HRESULT CAudioSwitcherFilter::DeliverEndFlush()
{
    ResetPeak();
    return CStreamSwitcherFilter::DeliverEndFlush();
}

HRESULT CAudioSwitcherFilter::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    ResetPeak();
    return CStreamSwitcherFilter::DeliverNewSegment(start, stop, rate);
}

// The peak belongs to the previous selection and is dropped only if the base reports S_OK.
HRESULT CAudioSwitcherFilter::Enable(LONG index, DWORD flags)
{
    const HRESULT hr = CStreamSwitcherFilter::Enable(index, flags);
    if (hr == S_OK)
        ResetPeak();
    return hr;
}

// Gives 0 for a connected input whose format names no speakers, and fails only when `mask` is null
// or no active input is connected.
HRESULT CAudioSwitcherFilter::GetInputLayout(DWORD* mask)
{
    if (!mask)
        return E_POINTER;
    *mask = 0;
    CStreamSwitcherInputPin* pin = GetActiveInput();
    if (!pin || !pin->IsConnected())
        return E_UNEXPECTED;
    PcmFormat f;
    if (ReadFormat(pin->CurrentMediaType(), f))
        *mask = f.mask;
    return S_OK;
}

HRESULT CAudioSwitcherFilter::GetSpeakerConfig(bool* custom, DWORD matrix[18][18])
{
    if (custom)
        *custom = m_custom;
    // The size is taken from m_matrix because an array parameter is really a pointer, and its
    // sizeof would cover only the first row.
    if (matrix)
        std::memcpy(matrix, m_matrix, sizeof(m_matrix));
    return S_OK;
}

// Replaces the channel mapping settings; a null matrix keeps the current one. An identical
// configuration is skipped unless the filter is stopped.
HRESULT CAudioSwitcherFilter::SetSpeakerConfig(bool custom, const DWORD matrix[18][18])
{
    const bool same = custom == m_custom && (!matrix || std::memcmp(matrix, m_matrix, sizeof(m_matrix)) == 0);
    if (!IsStopped() && same)
        return S_OK;
    CStreamSwitcherInputPin* previous = GetActiveInput();
    ChangeWhilePaused([&] {
        // The input is taken out of use while the settings change and is activated again
        // afterwards, so it does not stay active across a half-changed configuration.
        ActivateInput(nullptr);
        m_custom = custom;
        if (matrix)
            std::memcpy(m_matrix, matrix, sizeof(m_matrix));
        ActivateInput(previous);
    });
    return S_OK;
}

// Returns 0 when there is no active input or its format cannot be read.
int CAudioSwitcherFilter::GetInputChannelCount()
{
    CStreamSwitcherInputPin* pin = GetActiveInput();
    PcmFormat f;
    return pin && ReadFormat(pin->CurrentMediaType(), f) ? f.channels : 0;
}

// Setting the current value again returns early, which spares the stream the pause.
HRESULT CAudioSwitcherFilter::SetDownsampleTo44100(bool enable)
{
    if (enable == m_downsample)
        return S_OK;
    ChangeWhilePaused([&] { m_downsample = enable; });
    return S_OK;
}

// The shift is in 100 ns units and is added to the times of each stamped sample that Transform
// handles from then on.
HRESULT CAudioSwitcherFilter::SetTimeShift(REFERENCE_TIME shift)
{
    m_timeShift = shift;
    return S_OK;
}

HRESULT CAudioSwitcherFilter::GetLevelSettings(bool* normalize, bool* recover, float* boostDb)
{
    if (normalize)
        *normalize = m_normalize;
    if (recover)
        *recover = m_recover;
    if (boostDb)
        *boostDb = static_cast<float>(20.0 * std::log10(static_cast<double>(m_boost.load())));
    // The stored factor is turned back into decibels: 1.0 gives 0 dB and 2.0 about 6.02 dB.
    return S_OK;
}

// Switching normalization on or off discards the old peak, so measuring starts afresh.
HRESULT CAudioSwitcherFilter::SetLevelSettings(bool normalize, bool recover, float boostDb)
{
    if (normalize != m_normalize)
        ResetPeak();
    m_normalize = normalize;
    m_recover = recover;
    // Decibels become an amplitude factor: 6 dB gives about 1.995. Transform uses only factors
    // above 1, so zero or negative decibels leave the level as it is.
    m_boost = static_cast<float>(std::pow(10.0, boostDb / 20.0));
    return S_OK;
}
