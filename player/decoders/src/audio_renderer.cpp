/*
 * Plays PCM audio through a looping DirectSound buffer that serves as a ring. Connecting stores
 * the format and creates the buffer; each sample is then scheduled against the clock, sped up by
 * SoundTouch when the rate is above 1, trimmed of any part before time zero and copied in at
 * m_writeOffset. That offset and the buffer's play cursor together tell how much sound is still to
 * be heard, which the end-of-stream wait relies on. Pause, Stop and the destructor set
 * m_abortPlayOut to end that wait early. User settings sit under m_settingsLock and reach the
 * profile file only through Apply.
 */
#include "decoders/audio_renderer.h"

#include "api/app_settings.h"
#include "dshow/errors.h"
#include "dshow/reference_clock.h"
#include "dshow/stream_select.h"
#include "gui/window.h"
#include "win/ini_profile.h"
#include "win/sync.h"

#include <SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

constexpr const wchar_t* kSection = L"Filters\\Nuvo Audio Renderer";

// The device chosen by the last enumeration, for every instance of the process.
GUID g_deviceId = DSDEVID_DefaultPlayback;

// Carries the wanted description into the enumeration callback and the matching GUID back out. The
// caller keeps the string behind `wanted` alive for the whole enumeration.
struct DeviceMatch {
    const std::wstring* wanted;
    bool found = false;
    GUID id{};
};

// Compares whole descriptions, case included. An entry without a GUID is passed over. Returning
// TRUE keeps the enumeration going after a match, so with two devices of the same description the
// last one wins.
BOOL MatchDevice(GUID* guid, LPCWSTR description, LPCWSTR, LPVOID context)
{
    auto* match = static_cast<DeviceMatch*>(context);
    if (guid && description && *match->wanted == description) {
        match->found = true;
        match->id = *guid;
    }
    return TRUE;
}

// Accepts 16 bytes, which is a WAVEFORMATEX without its trailing cbSize, and gives null for less,
// as before a type has been set. The result points into `format` and dies when that vector is
// reassigned.
const WAVEFORMATEX* Wave(const std::vector<BYTE>& format)
{
    return format.size() >= sizeof(WAVEFORMATEX) - 2 ? reinterpret_cast<const WAVEFORMATEX*>(format.data()) : nullptr;
}

// Maps a sample to -1..1 by dividing by the magnitude of the most negative value, so -32768
// becomes exactly -1.0. 8-bit PCM is unsigned with its midpoint at 128, hence the subtraction.
float ReadPcm(const BYTE* p, int bytes)
{
    switch (bytes) {
    case 1:
        return (p[0] - 128) / 128.0f;
    case 2: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v / 32768.0f;
    }
    case 3: {
        // The three bytes go into the top of the word, and the arithmetic shift right then copies
        // the sign down. FF FF FF becomes 0xFFFFFF00 and then -1; without the detour it would read
        // as 16777215.
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                               static_cast<uint32_t>(p[2]) << 24) >> 8;
        return v / 8388608.0f;
    }
    default: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v / 2147483648.0);
    }
    }
}

// The inverse of ReadPcm. The second clamp after scaling is needed because the positive end is one
// step short: 1.0 * 32768 gives 32768, which must become 32767 to fit 16 bits.
void WritePcm(BYTE* p, int bytes, float x)
{
    const double v = std::clamp(static_cast<double>(x), -1.0, 1.0);
    switch (bytes) {
    case 1:
        p[0] = static_cast<BYTE>(std::clamp(std::lround(v * 128.0) + 128, 0L, 255L));
        break;
    case 2: {
        const int16_t s = static_cast<int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
        std::memcpy(p, &s, 2);
        break;
    }
    case 3: {
        const int32_t s = static_cast<int32_t>(std::clamp(std::llround(v * 8388608.0), -8388608LL, 8388607LL));
        p[0] = static_cast<BYTE>(s);
        p[1] = static_cast<BYTE>(s >> 8);
        p[2] = static_cast<BYTE>(s >> 16);
        break;
    }
    default: {
        const int32_t s = static_cast<int32_t>(std::clamp(std::llround(v * 2147483648.0), -2147483648LL, 2147483647LL));
        std::memcpy(p, &s, 4);
        break;
    }
    }
}

} // namespace

// Reads the settings, then picks the device, then opens it; the order matters because the saved
// name decides g_deviceId. An empty or unmatched name leaves g_deviceId as it was, either the
// default or the device found by an earlier instance. The result of opening DirectSound goes to
// `hr`.
CNuvoAudioRenderer::CNuvoAudioRenderer(IUnknown* outer, HRESULT* hr)
    : CBaseRenderer(CLSID_NuvoAudioRenderer, L"Nuvo Audio Renderer", outer, hr)
{
    const std::wstring profile = ProfilePath();
    m_wasapiAfterRestart = GetPrivateProfileIntW(kSection, L"UseWasapi", 1, profile.c_str()) != 0;
    m_muteFastForward = GetPrivateProfileIntW(kSection, L"MuteFastForward", 0, profile.c_str()) != 0;
    WCHAR device[512] = {};
    GetPrivateProfileStringW(kSection, L"SoundDevice", L"", device, 512, profile.c_str());
    m_soundDevice = device;
    // There is no "avrt.dll" to load, so WASAPI mode is never chosen.
    m_useWasapi = false;

    DeviceMatch match{&m_soundDevice};
    if (!m_soundDevice.empty())
        DirectSoundEnumerateW(MatchDevice, &match);
    if (match.found)
        g_deviceId = match.id;
    m_stretcher = std::make_unique<soundtouch::SoundTouch>();
    const HRESULT made = DirectSoundCreate8(&g_deviceId, &m_sound, nullptr);
    if (hr)
        *hr = made;
}

// Ends a play-out wait and silences the buffer before the base is stopped, and only then frees
// what rendering uses. The buffer goes before the DirectSound object that made it, and the clock
// is detached from the filter before its reference is dropped.
CNuvoAudioRenderer::~CNuvoAudioRenderer()
{
    m_abortPlayOut = true;
    if (m_buffer)
        m_buffer->Stop();
    CBaseRenderer::Stop();
    m_stretcher.reset();
    if (m_buffer)
        m_buffer->Release();
    if (m_sound)
        m_sound->Release();
    if (m_clock) {
        SetSyncSource(nullptr);
        m_clock->Release();
    }
}

HRESULT CNuvoAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The clock is made on the first request and kept in m_clock, so later callers share one
    // object. It also becomes the filter's own sync source; if that fails, everything is undone
    // and m_clock is null again, so the next request starts afresh.
    if (riid == IID_IReferenceClock) {
        if (!m_clock) {
            HRESULT hr = S_OK;
            auto* clock = new CSystemClock(L"Nuvo Audio Renderer clock", nullptr, &hr);
            clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&m_clock));
            hr = SetSyncSource(m_clock);
            if (FAILED(hr)) {
                SetSyncSource(nullptr);
                m_clock->Release();
                m_clock = nullptr;
                *ppv = nullptr;
                return hr;
            }
        }
        return GetInterface(m_clock, ppv);
    }
    if (riid == IID_IDispatch || riid == IID_IBasicAudio)
        return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages || riid == IID_ISpecifyPropertyPages2)
        return GetInterface(static_cast<ISpecifyPropertyPages2*>(this), ppv);
    if (riid == IID_INuvoAudioRendererFilter)
        return GetInterface(static_cast<INuvoAudioRendererFilter*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// Accepts only the plain PCM tag, so extensible and float formats are refused at connection. The
// header is copied into a zeroed struct, which lets a format block shorter than WAVEFORMATEX be
// read without running past its end.
HRESULT CNuvoAudioRenderer::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_INVALIDARG;
    if (!type->Format() || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, type->Format(), std::min<size_t>(type->FormatLength(), sizeof(wfx)));
    return wfx.wFormatTag == WAVE_FORMAT_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Keeps a private copy of the format, which the rest of the class reads through Wave.
HRESULT CNuvoAudioRenderer::SetMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    m_format.assign(type->Format(), type->Format() + type->FormatLength());
    // Padding with zeros gives a 16-byte format a cbSize of 0, so DirectSound can later be handed
    // a complete WAVEFORMATEX.
    if (m_format.size() < sizeof(WAVEFORMATEX))
        m_format.resize(sizeof(WAVEFORMATEX), 0);
    const WAVEFORMATEX* wfx = Wave(m_format);
    // SoundTouch is set up only for 1 to 16 channels and a nonzero rate. Stretch has the same
    // channel limit and returns data outside it unchanged.
    if (m_stretcher && wfx->nChannels >= 1 && wfx->nChannels <= 16 && wfx->nSamplesPerSec > 0) {
        m_stretcher->setSampleRate(wfx->nSamplesPerSec);
        m_stretcher->setChannels(wfx->nChannels);
        m_stretcher->setRateChange(0);
        m_stretcher->setPitchSemiTones(0);
    }
    return CBaseRenderer::SetMediaType(type);
}

// The cooperative level has to be set before CreateSoundBuffer, since DirectSound lets an
// application change the primary buffer's format only at priority level or above.
HRESULT CNuvoAudioRenderer::CompleteConnect(IPin* pin)
{
    if (!m_sound)
        return E_FAIL;
    HRESULT hr = CBaseRenderer::CompleteConnect(pin);
    if (FAILED(hr))
        return hr;
    // The platform's graph has no video window of its own; DirectSound takes any window.
    m_sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY);
    return CreateSoundBuffer();
}

// Builds the secondary buffer for the current format and replaces an older one. Setting the
// primary buffer's format comes first and is only an attempt: a failure there is ignored, and
// playback depends on the secondary buffer alone.
HRESULT CNuvoAudioRenderer::CreateSoundBuffer()
{
    const WAVEFORMATEX* wfx = Wave(m_format);
    if (!m_sound || !wfx)
        return E_FAIL;
    DSBUFFERDESC primary{};
    primary.dwSize = sizeof(primary);
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primaryBuffer = nullptr;
    if (SUCCEEDED(m_sound->CreateSoundBuffer(&primary, &primaryBuffer, nullptr)) && primaryBuffer) {
        primaryBuffer->SetFormat(wfx);
        primaryBuffer->Release();
    }
    if (m_buffer) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    // Run and the volume and balance calls need the three control flags, without which DirectSound
    // refuses them. Global focus keeps the sound audible while another application's window is in
    // front.
    desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                   DSBCAPS_GETCURRENTPOSITION2;
    // Four seconds of sound. For 44100 Hz 16-bit stereo that is 4 * 176400 = 705600 bytes.
    desc.dwBufferBytes = 4 * wfx->nAvgBytesPerSec;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(wfx);
    HRESULT hr = m_sound->CreateSoundBuffer(&desc, &m_buffer, nullptr);
    if (FAILED(hr) || !m_buffer)
        return FAILED(hr) ? hr : E_FAIL;
    DSBCAPS caps{};
    caps.dwSize = sizeof(caps);
    m_buffer->GetCaps(&caps);
    // The size is taken from the finished buffer instead of the request, because the wrap-around
    // arithmetic on m_writeOffset must match the real length.
    m_bufferSize = caps.dwBufferBytes;
    ClearBuffer();
    m_buffer->SetFrequency(static_cast<DWORD>(wfx->nSamplesPerSec * m_rate));
    return S_OK;
}

// Rewinds both the play cursor and m_writeOffset and fills the whole ring with silence, so old
// sound cannot be heard again when playback loops over places not yet written.
void CNuvoAudioRenderer::ClearBuffer()
{
    if (!m_buffer)
        return;
    m_buffer->SetCurrentPosition(0);
    m_writeOffset = 0;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    if (SUCCEEDED(m_buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER))) {
        const WAVEFORMATEX* wfx = Wave(m_format);
        // 8-bit PCM is unsigned, so its silence is 128; zero bytes there would be a full negative
        // level.
        const int silence = wfx && wfx->wBitsPerSample == 8 ? 128 : 0;
        if (first)
            std::memset(first, silence, firstBytes);
        if (second)
            std::memset(second, silence, secondBytes);
        m_buffer->Unlock(first, firstBytes, second, secondBytes);
    }
}

// Takes the playback rate from IMediaSeeking and applies it in one of two ways before the base
// starts. A rate that cannot be read, or is not positive, leaves m_rate unchanged.
HRESULT CNuvoAudioRenderer::Run(REFERENCE_TIME start)
{
    if (m_State == State_Running)
        return S_OK;
    m_abortPlayOut = false;
    const WAVEFORMATEX* wfx = Wave(m_format);
    if (m_buffer && wfx) {
        com::ComPtr<IMediaSeeking> seeking;
        NonDelegatingQueryInterface(IID_IMediaSeeking, seeking.AsVoid());
        double rate = 1.0;
        if (seeking && SUCCEEDED(seeking->GetRate(&rate)) && rate > 0)
            m_rate = rate;
        // Slow playback lowers the buffer's frequency, so the pitch drops too: 0.5 at 44100 Hz
        // plays at 22050. Faster playback keeps the normal frequency and shortens the sound with
        // SoundTouch, whose tempo change is a percentage: 1.5 gives 50.
        if (m_rate < 1.0) {
            const HRESULT hr = m_buffer->SetFrequency(static_cast<DWORD>(m_rate * wfx->nSamplesPerSec));
            if (FAILED(hr))
                return hr;
        } else {
            m_buffer->SetFrequency(wfx->nSamplesPerSec);
            m_tempoChange = (m_rate - 1.0) * 100.0;
            if (m_stretcher)
                m_stretcher->setTempoChange(m_tempoChange);
            bool mute;
            {
                CAutoLock lock(&m_settingsLock);
                mute = m_muteFastForward;
            }
            // With the option on, any rate above 1 is silenced, and a return to exactly 1.0 brings
            // m_volume back.
            if (mute)
                m_buffer->SetVolume(m_rate != 1.0 ? DSBVOLUME_MIN : m_volume);
        }
    }
    // The ring is emptied before the base runs, so samples arriving afterwards start at offset 0.
    ClearBuffer();
    return CBaseRenderer::Run(start);
}

// The flag is raised before the base call so that a thread waiting in WaitForPlayOut leaves within
// about one poll; Run lowers it again.
HRESULT CNuvoAudioRenderer::Pause()
{
    m_abortPlayOut = true;
    if (m_buffer)
        m_buffer->Stop();
    return CBaseRenderer::Pause();
}

HRESULT CNuvoAudioRenderer::Stop()
{
    // Ends a play-out wait first: it holds the locks the base needs.
    m_abortPlayOut = true;
    if (m_buffer)
        m_buffer->Stop();
    return CBaseRenderer::Stop();
}

// Blocks until the play cursor reaches the point where writing had stopped on entry. It returns at
// once if nothing is playing, and gives up on an abort, on a DirectSound failure or at the
// deadline.
void CNuvoAudioRenderer::WaitForPlayOut()
{
    const WAVEFORMATEX* wfx = Wave(m_format);
    DWORD status = 0;
    if (!m_buffer || !wfx || m_bufferSize == 0 || FAILED(m_buffer->GetStatus(&status)) ||
        !(status & DSBSTATUS_PLAYING))
        return;
    const DWORD end = m_writeOffset;
    DWORD play = 0, write = 0;
    m_buffer->GetCurrentPosition(&play, &write);
    // Distance from the play cursor forward to the end, around the ring. Adding the size first
    // keeps the unsigned subtraction from going below zero: with size 1000, end 100 and cursor
    // 900, 200 bytes are left.
    DWORD left = (end + m_bufferSize - play) % m_bufferSize;
    // The buffer's length of sound at the slowest frequency, and a margin.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (left > 0 && !m_abortPlayOut && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (FAILED(m_buffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING) ||
            FAILED(m_buffer->GetCurrentPosition(&play, &write)))
            break;
        // The distance should only shrink. Once the cursor passes the end it jumps to nearly a
        // full buffer, so a larger value means that the last byte has been played.
        const DWORD now = (end + m_bufferSize - play) % m_bufferSize;
        if (now > left) // the play cursor went past the end
            break;
        left = now;
    }
}

// The buffer loops, so it has to be stopped after the play-out or its old contents would repeat.
// The base is told last, once the tail has been heard.
HRESULT CNuvoAudioRenderer::EndOfStream()
{
    if (m_State == State_Running)
        WaitForPlayOut();
    if (m_buffer)
        m_buffer->Stop();
    return CBaseRenderer::EndOfStream();
}

void CNuvoAudioRenderer::OnReceiveFirstSample(IMediaSample*) { ClearBuffer(); }

// Decides when a sample is played. S_OK from GetSampleTimes means now, so the event is set at
// once; otherwise the clock is asked to set it at the start time. TRUE means that the event is set
// or will be.
BOOL CNuvoAudioRenderer::ScheduleSample(IMediaSample* sample)
{
    if (!sample)
        return FALSE;
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT hr = GetSampleTimes(sample, &start, &stop);
    if (FAILED(hr))
        return FALSE;
    if (hr == S_OK) {
        m_RenderEvent.Set();
        return TRUE;
    }
    // Above a rate of 1.1 the clock is not used: the sample goes into the ring here, and FALSE
    // reports that nothing was scheduled.
    if (m_rate <= 1.1) {
        m_RenderEvent.Reset();
        return SUCCEEDED(m_pClock->AdviseTime(m_tStart, start, reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)),
                                              &m_dwAdvise));
    }
    DoRenderSample(sample);
    return FALSE;
}

// Moves a write position out of the stretch between the play and write cursors, which DirectSound
// has already committed to playing. With play 100 and write 200, offset 150 moves to 200, and so
// does offset 50 with 60 bytes, since it would run into the cursor. An offset clear of the stretch
// is kept, which joins samples without gaps.
DWORD CNuvoAudioRenderer::ChaseOffset(DWORD offset, DWORD play, DWORD write, DWORD size, DWORD bufferSize)
{
    if (play < write) {
        // Here the committed stretch wraps past the end of the ring: with play 900 and write 50 in
        // 1000 bytes, offsets 950 and 20 both move to 50.
        if ((offset >= play && offset < write) || (offset < play && offset + size >= play))
            offset = write;
    } else if (write < play) {
        if (offset >= play || offset < write)
            offset = write;
    }
    return offset >= bufferSize ? 0 : offset;
}

// Gives the bytes to skip at the front of a sample that begins before time zero, as a whole
// percentage of its length rounded down to full blocks. From -25 to 75 with 1000 bytes and 4-byte
// blocks, 25 percent is 250 and 248 are skipped. A sample that ends before zero yields over 100
// percent and is capped at its full size.
long CNuvoAudioRenderer::TrimBytes(REFERENCE_TIME start, REFERENCE_TIME stop, long size, int blockAlign)
{
    // A sample without length has nothing to trim.
    if (start >= 0 || stop <= start || blockAlign <= 0 || size <= 0)
        return 0;
    const int64_t percent = (-start * 100) / (stop - start);
    const int64_t bytes = ((int64_t{size} * percent / 100) / blockAlign) * blockAlign;
    return static_cast<long>(std::min<int64_t>(bytes, size));
}

// Shortens the sample in place and returns its new size in bytes. The format must exist, which
// DoRenderSample checks first.
long CNuvoAudioRenderer::Stretch(BYTE* data, long size)
{
    const WAVEFORMATEX* wfx = Wave(m_format);
    const int bytes = wfx->wBitsPerSample / 8;
    const int channels = wfx->nChannels;
    if (!m_stretcher || bytes < 1 || channels < 1 || channels > 16 || wfx->nBlockAlign == 0)
        return size;
    const size_t frames = static_cast<size_t>(size) / wfx->nBlockAlign;
    std::vector<float> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = ReadPcm(data + i * bytes, bytes);
    m_stretcher->putSamples(samples.data(), static_cast<unsigned>(frames));
    // No more frames are taken than were put in, so the result fits the same memory. SoundTouch
    // keeps what it cannot deliver yet and returns it on later calls; a call may therefore yield
    // nothing.
    const unsigned got = m_stretcher->receiveSamples(samples.data(), static_cast<unsigned>(frames));
    for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i)
        WritePcm(data + i * bytes, bytes, samples[i]);
    return static_cast<long>(got) * wfx->nBlockAlign;
}

// Copies into the ring at m_writeOffset and advances it. Input larger than the ring is cut to the
// ring's size.
HRESULT CNuvoAudioRenderer::WriteToBuffer(const BYTE* data, DWORD size)
{
    if (size == 0)
        return S_OK;
    size = std::min(size, m_bufferSize);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    // DirectSound returns two pieces when the range crosses the end of the buffer. With 1000
    // bytes, offset 900 and size 300, the first piece has 100 bytes, the second 200, and the new
    // offset is 200.
    HRESULT hr = m_buffer->Lock(m_writeOffset, size, &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(hr))
        return hr;
    if (first)
        std::memcpy(first, data, firstBytes);
    if (second)
        std::memcpy(second, data + firstBytes, secondBytes);
    m_writeOffset = second && secondBytes ? secondBytes : m_writeOffset + firstBytes;
    if (m_writeOffset >= m_bufferSize)
        m_writeOffset = 0;
    return m_buffer->Unlock(first, firstBytes, second, secondBytes);
}

// Puts one sample into the ring: makes sure the buffer is usable and playing, reads the cursors,
// then stretches, trims and writes.
HRESULT CNuvoAudioRenderer::DoRenderSample(IMediaSample* sample)
{
    const WAVEFORMATEX* wfx = Wave(m_format);
    if (!m_buffer || !wfx || !sample)
        return E_FAIL;
    DWORD status = 0;
    HRESULT hr = m_buffer->GetStatus(&status);
    if (FAILED(hr))
        return hr;
    // A lost buffer must be restored before it can be locked or played.
    if (status & DSBSTATUS_BUFFERLOST) {
        hr = m_buffer->Restore();
        if (FAILED(hr))
            return hr;
    }
    if (!(status & DSBSTATUS_PLAYING)) {
        hr = m_buffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr))
            return hr;
    }
    DWORD play = 0, write = 0;
    hr = m_buffer->GetCurrentPosition(&play, &write);
    if (FAILED(hr))
        return hr;

    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_FAIL;
    long size = sample->GetActualDataLength();
    // Stretching comes before trimming. That works because TrimBytes cuts a share of the sample's
    // time, which applies equally to the shortened size.
    if (m_rate > 1.0)
        size = Stretch(data, size);
    REFERENCE_TIME start = 0, stop = 0;
    long skip = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop)))
        skip = TrimBytes(start, stop, size, wfx->nBlockAlign);
    // If playback has overtaken the writer, the new data starts at the write cursor instead of in
    // sound that is already going out.
    m_writeOffset = ChaseOffset(m_writeOffset, play, write, static_cast<DWORD>(size - skip), m_bufferSize);
    return WriteToBuffer(data + skip, static_cast<DWORD>(size - skip));
}

// The value is also stored, because the buffer may not exist yet and Run needs it to end the
// fast-forward mute.
HRESULT CNuvoAudioRenderer::put_Volume(LONG volume)
{
    m_volume = volume;
    return m_buffer ? m_buffer->SetVolume(volume) : S_OK;
}

// The stored value is the answer without a buffer; with one, the buffer's own setting overwrites
// it.
HRESULT CNuvoAudioRenderer::get_Volume(LONG* volume)
{
    if (!volume)
        return E_POINTER;
    *volume = m_volume;
    return m_buffer ? m_buffer->GetVolume(volume) : S_OK;
}

HRESULT CNuvoAudioRenderer::put_Balance(LONG balance)
{
    m_balance = balance;
    return m_buffer ? m_buffer->SetPan(balance) : S_OK;
}

HRESULT CNuvoAudioRenderer::get_Balance(LONG* balance)
{
    if (!balance)
        return E_POINTER;
    *balance = m_balance;
    return m_buffer ? m_buffer->GetPan(balance) : S_OK;
}

HRESULT CNuvoAudioRenderer::GetPages(CAUUID* pages)
{
    return ListFilterPages(pages, {CLSID_NuvoAudioRendererSettingsPage});
}

HRESULT CNuvoAudioRenderer::CreatePage(const GUID& page, IPropertyPage** out)
{
    return CreateFilterPage(page, out, {CLSID_NuvoAudioRendererSettingsPage});
}

// Writes the settings that the constructor reads, creating the profile's folder if needed. The
// error code overload keeps a failed folder creation from throwing.
HRESULT CNuvoAudioRenderer::Apply()
{
    CAutoLock lock(&m_settingsLock);
    const std::wstring path = ProfilePath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    WritePrivateProfileStringW(kSection, L"UseWasapi", m_wasapiAfterRestart ? L"1" : L"0", path.c_str());
    WritePrivateProfileStringW(kSection, L"MuteFastForward", m_muteFastForward ? L"1" : L"0", path.c_str());
    WritePrivateProfileStringW(kSection, L"SoundDevice", m_soundDevice.c_str(), path.c_str());
    return S_OK;
}

// Only the stored choice changes here; m_useWasapi is left alone, and the choice is lost unless
// Apply follows.
HRESULT CNuvoAudioRenderer::SetWasapiMode(bool use)
{
    CAutoLock lock(&m_settingsLock);
    m_wasapiAfterRestart = use;
    return S_OK;
}

bool CNuvoAudioRenderer::GetWasapiMode()
{
    CAutoLock lock(&m_settingsLock);
    return m_wasapiAfterRestart;
}

HRESULT CNuvoAudioRenderer::SetMuteFastForward(bool mute)
{
    CAutoLock lock(&m_settingsLock);
    m_muteFastForward = mute;
    return S_OK;
}

bool CNuvoAudioRenderer::GetMuteFastForward()
{
    CAutoLock lock(&m_settingsLock);
    return m_muteFastForward;
}

// A null name counts as empty, meaning no particular device. The open DirectSound object is not
// switched; the name is matched only in the constructor.
HRESULT CNuvoAudioRenderer::SetSoundDevice(LPCWSTR device)
{
    CAutoLock lock(&m_settingsLock);
    m_soundDevice = device ? device : L"";
    return S_OK;
}

// The pointer leads into m_soundDevice, so it is good only until the next SetSoundDevice or the
// end of the filter.
LPCWSTR CNuvoAudioRenderer::GetSoundDevice()
{
    CAutoLock lock(&m_settingsLock);
    return m_soundDevice.c_str();
}
