/*
 * A DirectShow transform filter that takes compressed or packed audio and puts out PCM, float
 * samples or bursts. Receive appends the incoming bytes to m_buffer and sets the running time anew
 * after gaps; ProcessBuffer then picks a decoding path by input subtype, and the libavcodec and
 * Dolby paths remove what they used through Consume. Settings and the detected stream kind sit
 * behind m_settingsLock, so that other threads can read them. Flush end, new segment and end of
 * stream take the receive lock, because they change the same buffer and decoders as Receive.
 */
#include "decoders/audio_decoder.h"

#include "api/app_settings.h"
#include "api/dshow_util.h"
#include "api/mpeg_strip.h"
#include "api/property_pages.h"
#include "audio_formats.h"
#include "audio_paths.h"
#include "win/ini_profile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace mpadec;

namespace {

constexpr const wchar_t* kSection = L"Filters\\MPEG Audio Decoder";
constexpr REFERENCE_TIME kResyncDistance = 1000000; // 100 ms

// A missing file or key gives the fallback, so a first start needs no settings file.
int ReadSetting(const wchar_t* key, int fallback)
{
    return static_cast<int>(GetPrivateProfileIntW(kSection, key, fallback, ProfilePath().c_str()));
}

void WriteSetting(const wchar_t* key, int value)
{
    const std::wstring path = ProfilePath();
    std::error_code ec;
    // WritePrivateProfileStringW does not create folders, so the parent is made first. A failure
    // here or in the write is not reported.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    WritePrivateProfileStringW(kSection, key, std::to_wstring(value).c_str(), path.c_str());
}

struct AudioFields {
    DWORD rate = 0;
    WORD channels = 0;
    WORD bits = 0;
    WORD blockAlign = 0;
    DWORD bytesPerSecond = 0;
};

AudioFields FieldsOf(const CMediaType& type)
{
    AudioFields f;
    GetAudioFormatFields(type.Format(), *type.FormatType(), &f.rate, &f.channels, &f.bits, &f.blockAlign,
                         &f.bytesPerSecond);
    return f;
}

bool IsOneOf(const GUID& subtype, std::initializer_list<GUID> list)
{
    for (const GUID& g : list)
        if (g == subtype)
            return true;
    return false;
}

} // namespace

// --- input pin ---------------------------------------------------------------------------

CMpaDecInputPin::CMpaDecInputPin(CMpaDecFilter* filter, HRESULT* hr, LPCWSTR name)
    : CTransformInputPin(L"CMpaDecInputPin", filter, hr, name)
{
}

// The leading :: is needed, as the plain name would find this member and not the global function.
void CMpaDecInputPin::StripMpegPackHeaders(const uint8_t*& data, long& length)
{
    ::StripMpegPackHeaders(data, length, m_mt.majortype, m_mt.subtype);
}

// --- construction and interfaces ---------------------------------------------------------

CMpaDecFilter::CMpaDecFilter(IUnknown* outer, HRESULT* hr)
    : CTransformFilter(L"CMpaDecFilter", outer, CLSID_MpaDecFilter)
{
    HRESULT result = S_OK;
    // Made here so that the base class does not create its own default pins; its destructor
    // deletes both.
    m_pInput = new CMpaDecInputPin(this, &result, L"In");
    if (SUCCEEDED(result))
        m_pOutput = new CTransformOutputPin(L"CTransformOutputPin", this, &result, L"Out");
    if (hr)
        *hr = result;
    m_sampleFormat = ReadSetting(L"SampleFormat", Pcm16);
    m_ac3Config = ReadSetting(L"Ac3SpeakerConfig", 2);
    m_dtsConfig = ReadSetting(L"DtsSpeakerConfig", 2);
    m_ac3Drc = ReadSetting(L"Ac3DynamicRangeControl", 0) != 0;
    m_dtsDrc = ReadSetting(L"DtsDynamicRangeControl", 0) != 0;
}

CMpaDecFilter::~CMpaDecFilter() = default;

HRESULT CMpaDecFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMpaDecFilter)
        return GetInterface(static_cast<IMpaDecFilter*>(this), ppv);
    // One pointer answers for both ids, which holds as long as ISpecifyPropertyPages2 extends the
    // older interface.
    if (riid == IID_ISpecifyPropertyPages || riid == IID_ISpecifyPropertyPages2)
        return GetInterface(static_cast<ISpecifyPropertyPages2*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The cast relies on the constructor having put a CMpaDecInputPin there.
CMpaDecInputPin* CMpaDecFilter::InputPin() { return static_cast<CMpaDecInputPin*>(m_pInput); }

const GUID& CMpaDecFilter::InputSubtype() { return m_pInput->CurrentMediaType().subtype; }

// --- settings ----------------------------------------------------------------------------

HRESULT CMpaDecFilter::SetSampleFormat(int format)
{
    std::lock_guard lock(m_settingsLock);
    // Stored as given: OutputBits and ConvertSamples treat a number outside 1 to 3 as 16-bit.
    m_sampleFormat = format;
    return S_OK;
}

int CMpaDecFilter::GetSampleFormat()
{
    std::lock_guard lock(m_settingsLock);
    return m_sampleFormat;
}

HRESULT CMpaDecFilter::SetSpeakerConfig(int index, int config)
{
    // Index 0 is AC-3 and 1 is DTS; another index changes nothing yet returns S_OK, unlike in
    // SetDynamicRangeControl. A negative configuration asks for bursts instead of decoding.
    std::lock_guard lock(m_settingsLock);
    if (index == 0)
        m_ac3Config = config;
    else if (index == 1)
        m_dtsConfig = config;
    return S_OK;
}

int CMpaDecFilter::GetSpeakerConfig(int index)
{
    std::lock_guard lock(m_settingsLock);
    return index == 0 ? m_ac3Config : index == 1 ? m_dtsConfig : -1;
}

HRESULT CMpaDecFilter::SetDynamicRangeControl(int index, bool enable)
{
    std::lock_guard lock(m_settingsLock);
    if (index == 0)
        m_ac3Drc = enable;
    else if (index == 1)
        m_dtsDrc = enable;
    else
        return E_INVALIDARG;
    return S_OK;
}

bool CMpaDecFilter::GetDynamicRangeControl(int index)
{
    std::lock_guard lock(m_settingsLock);
    return index == 0 ? m_ac3Drc : index == 1 ? m_dtsDrc : false;
}

int CMpaDecFilter::GetAc3StreamMode()
{
    std::lock_guard lock(m_settingsLock);
    return m_streamKind;
}

HRESULT CMpaDecFilter::SaveSettings()
{
    // Held over the five writes, so the saved values belong together; a setter called meanwhile
    // waits for the file.
    std::lock_guard lock(m_settingsLock);
    WriteSetting(L"SampleFormat", m_sampleFormat);
    WriteSetting(L"Ac3SpeakerConfig", m_ac3Config);
    WriteSetting(L"DtsSpeakerConfig", m_dtsConfig);
    WriteSetting(L"Ac3DynamicRangeControl", m_ac3Drc ? 1 : 0);
    WriteSetting(L"DtsDynamicRangeControl", m_dtsDrc ? 1 : 0);
    return S_OK;
}

void CMpaDecFilter::SetStreamKind(int kind)
{
    std::lock_guard lock(m_settingsLock);
    m_streamKind = kind;
}

HRESULT CMpaDecFilter::GetPages(CAUUID* pages) { return ListFilterPages(pages, {CLSID_MpaDecSettingsPage}); }

HRESULT CMpaDecFilter::CreatePage(const GUID& page, IPropertyPage** out)
{
    return CreateFilterPage(page, out, {CLSID_MpaDecSettingsPage});
}

// --- media types -------------------------------------------------------------------------

HRESULT CMpaDecFilter::CheckInputType(const CMediaType* type)
{
    const InputType* row = nullptr;
    for (const InputType& t : InputTypes())
        if (*t.major == type->majortype && t.subtype == type->subtype) {
            row = &t;
            break;
        }
    if (!row)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const AudioFields f = FieldsOf(*type);
    if (type->subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO &&
        (f.channels < 1 || f.channels > 8 || (f.bits != 16 && f.bits != 20 && f.bits != 24)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (type->subtype == TagGuid(0xF521) || type->subtype == TagGuid(0xF522)) {
        // PS2: the interleave sits at byte 20; the channel count bounds the history.
        if (type->FormatLength() < 24)
            return VFW_E_TYPE_NOT_ACCEPTED;
        uint32_t interleave = 0;
        std::memcpy(&interleave, type->Format() + 20, 4);
        // For 0xF522 the interleave must be a multiple of 16: 2048 passes, 2040 does not. An
        // interleave of 0 is refused for both subtypes below.
        if (type->subtype == TagGuid(0xF522) && interleave % 16 != 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (interleave == 0 || f.channels < 1 || f.channels > 8)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (type->subtype == MEDIASUBTYPE_IEEE_FLOAT && f.bits != 64)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CMpaDecFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_PCM && CheckInputType(in) == S_OK)
        return S_OK;
    if (out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_IEEE_FLOAT)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpaDecFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    request->cBuffers = 4;
    request->cbBuffer = 115200;
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties can succeed and still grant less than was asked, so the actual values are
    // compared too.
    return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

bool CMpaDecFilter::ProposesBurst(const GUID& subtype)
{
    std::lock_guard lock(m_settingsLock);
    // E-AC-3 and TrueHD are always decoded, so they never propose the burst type.
    if (m_ac3Config < 0 && IsOneOf(subtype, {MEDIASUBTYPE_DOLBY_AC3, TagGuid(0x2000)}))
        return true;
    return m_dtsConfig < 0 && IsOneOf(subtype, {kSubtypeDts, TagGuid(0x2001)});
}

// Offers a single type, at position 0, built from the input type and the settings of the moment.
// Vorbis is proposed with its full channel count and mask, other input with two channels at most,
// so six channels are proposed as stereo. CheckTransform does not look at the channel count, so
// this is no limit on what may be connected.
HRESULT CMpaDecFilter::GetMediaType(int position, CMediaType* type)
{
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    const CMediaType& in = m_pInput->CurrentMediaType();
    if (position < 0 || !in.Format())
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (ProposesBurst(in.subtype)) {
        *type = CreateBurstMediaType(48000);
        return S_OK;
    }
    const AudioFields f = FieldsOf(in);
    const int format = GetSampleFormat();
    if (in.subtype == kSubtypeVorbis) {
        const ChannelLayout* row = DefaultLayout(f.channels);
        *type = CreatePcmMediaType(format, f.rate, f.channels, row ? row->mask : 0);
        return S_OK;
    }
    *type = CreatePcmMediaType(format, f.rate, static_cast<WORD>(std::min<int>(f.channels, 2)), 0);
    return S_OK;
}

HRESULT CMpaDecFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type)
{
    if (direction == PINDIR_INPUT) {
        // Closed before anything else, so a decoder of the previous type cannot outlive it, even
        // when the new type has no libavcodec decoder and the id is 0.
        CloseCodec();
        const int id = LookUpCodecId(type->subtype);
        // OpenCodec reads the type from the input pin, not from `type`; the pin stores it before
        // calling the filter. Opening here lets an unusable stream fail at connection and not at
        // its first sample.
        if (id && !OpenCodec(id))
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return CTransformFilter::SetMediaType(direction, type);
}

// --- streaming ---------------------------------------------------------------------------

HRESULT CMpaDecFilter::StartStreaming()
{
    HRESULT hr = CTransformFilter::StartStreaming();
    if (FAILED(hr))
        return hr;
    // liba52 and libdca start afresh on each run, so nothing decoded before a stop reaches the
    // next start.
    m_a52 = std::make_unique<A52Decoder>();
    m_dca = std::make_unique<DcaDecoder>();
    m_ps2Sync = false;
    // The size goes with the limit of eight channels in CheckInputType; raising that limit means
    // looking at this one too.
    m_ps2History.assign(16, 0);
    StartFlac();
    m_discontinuity = false;
    // The first timed sample sets the running time, as after a new segment.
    m_resync = true;
    return S_OK;
}

HRESULT CMpaDecFilter::StopStreaming()
{
    m_a52.reset();
    m_dca.reset();
    m_flac.reset();
    // SetMediaType is not called again for a restart on the same connection; DecodeWithCodec then
    // reopens the codec at the first data.
    CloseCodec();
    return CTransformFilter::StopStreaming();
}

HRESULT CMpaDecFilter::BeginFlush()
{
    // No lock: a flush may start while Receive runs; the buffer is emptied in EndFlush.
    return CTransformFilter::BeginFlush();
}

HRESULT CMpaDecFilter::EndFlush()
{
    // Waits for a Receive still running, which may be reading the buffer that is emptied next.
    CAutoLock lock(&m_csReceive);
    EmptyBuffer();
    return CTransformFilter::EndFlush();
}

HRESULT CMpaDecFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CAutoLock lock(&m_csReceive);
    EmptyBuffer();
    m_ps2Sync = false;
    // Without this, ProcessDolbyBuffer would go on taking bytes as TrueHD or MLP units without
    // having seen a sync in the new segment.
    SetStreamKind(KindNone);
    FlushCodec();
    FlushFlac();
    m_resync = true;
    return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CMpaDecFilter::EndOfStream()
{
    // Taken so that the last Receive has finished before the rest is decoded.
    CAutoLock lock(&m_csReceive);
    // What is left in the buffer and in the decoders is the end of the stream: decode it.
    if (m_pInput->IsConnected() && m_pOutput->IsConnected())
        ProcessBuffer(true, true);
    // Comes last, since the base class passes the end downstream and the remaining samples have to
    // arrive before it.
    return CTransformFilter::EndOfStream();
}

void CMpaDecFilter::EmptyBuffer()
{
    m_buffer.clear();
    // What libFLAC was offered is gone with the buffer.
    if (m_flac)
        m_flac->Restart();
}

// A count beyond the end clears the buffer, so 12 bytes consumed of 10 do not push the erase past
// it. What is left moves to the front, so pointers into the buffer do not survive the call.
void CMpaDecFilter::Consume(size_t bytes)
{
    if (bytes >= m_buffer.size())
        m_buffer.clear();
    else
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(bytes));
}

HRESULT CMpaDecFilter::Receive(IMediaSample* sample)
{
    const AM_SAMPLE2_PROPERTIES& props = *m_pInput->SampleProps();
    // Samples of another stream id are not audio data for this decoder and pass through unchanged.
    if (props.dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(sample);
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        // The input pin holds the new type already; the codec follows it.
        SetStreamKind(KindNone);
        // The next DecodeWithCodec opens a decoder from the new type.
        CloseCodec();
    }
    BYTE* pointer = nullptr;
    HRESULT hr = sample->GetPointer(&pointer);
    if (FAILED(hr))
        return hr;
    const uint8_t* data = pointer;
    long length = sample->GetActualDataLength();
    // Moves `data` forward and shortens `length` where pack headers precede the audio, so the
    // sample's own pointer and length must not be used after this.
    InputPin()->StripMpegPackHeaders(data, length);

    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(0x8000000000000000ULL);
    REFERENCE_TIME stop = start;
    // A sample with a start but no stop time also counts as timed, since GetTime reports that with
    // a success code.
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));

    if (sample->IsDiscontinuity() == S_OK) {
        m_discontinuity = true;
        EmptyBuffer();
        m_runningStart = start;
        m_resync = true;
        // An untimed sample right after a gap is dropped, as nothing tells where it belongs;
        // m_resync stays set for the next timed one.
        if (!timed)
            return S_OK;
    }
    const GUID subtype = InputSubtype();
    const GUID cook = CodeGuid("COOK");
    // COOK restarts at sync points, while ATRC and SIPR are left out of both tests. For these
    // interleaved formats a jump in time alone must not empty a partly gathered super block.
    if (subtype == cook) {
        if (sample->IsSyncPoint() == S_OK)
            m_resync = true;
    } else if (subtype != CodeGuid("ATRC") && subtype != CodeGuid("SIPR")) {
        // With the running time at 50000000 (5 s), a sample at 50800000 carries on, and one at
        // 51200000 is 120 ms off and restarts. An untimed sample sets the flag too, so the next
        // timed one fixes the time again.
        if (!timed || start - m_runningStart > kResyncDistance || m_runningStart - start > kResyncDistance)
            m_resync = true;
    }
    // The old bytes belong to the old time, so they go before the new start is taken over. While
    // samples stay untimed the flag remains set and data keeps gathering.
    if (timed && m_resync) {
        EmptyBuffer();
        m_runningStart = start;
        m_resync = false;
    }
    if (length > 0)
        m_buffer.insert(m_buffer.end(), data, data + length);
    return ProcessBuffer(sample->IsSyncPoint() == S_OK, false);
}

// A subtype with a libavcodec id is served first and does not reach the tests below. The last line
// takes whatever matched nothing, so a subtype newly added to InputTypes needs its own branch here
// unless it is QuickTime PCM. Just the HDMV path looks at `syncPoint`, and `endOfStream` matters
// to the codec, Dolby and FLAC paths, whose decoders may still hold data.
HRESULT CMpaDecFilter::ProcessBuffer(bool syncPoint, bool endOfStream)
{
    const GUID subtype = InputSubtype();
    if (const int id = LookUpCodecId(subtype))
        return ProcessCodecBuffer(id, endOfStream);
    if (subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO)
        return ProcessDvdLpcm();
    if (subtype == kSubtypeHdmvLpcm)
        return ProcessHdmvLpcm(syncPoint);
    if (IsOneOf(subtype, {MEDIASUBTYPE_DOLBY_AC3, TagGuid(0x2000), CodeGuid("DNET")}))
        return ProcessDolbyBuffer(endOfStream);
    if (IsOneOf(subtype, {kSubtypeDts, TagGuid(0x2001)}))
        return ProcessDtsBuffer();
    if (subtype == TagGuid(0xF521))
        return ProcessPs2(false);
    if (subtype == TagGuid(0xF522))
        return ProcessPs2(true);
    if (subtype == kSubtypeFlacFramed)
        return ProcessFlac(endOfStream);
    return ProcessQuickTimePcm(subtype);
}
