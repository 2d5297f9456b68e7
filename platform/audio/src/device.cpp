/*
 * Plays sound buffers in software: a DirectSound object owns a share of one Device, whose thread
 * mixes the playing secondary buffers into 16-bit frames for an audio sink. Callers write straight
 * into a buffer's memory through Lock, and on each period the mixer pulls frames from the play
 * position, converts them to the mix rate and channels as floats, applies volume and pan, and adds
 * them up. The Device's lock guards the buffer list and each buffer's play state, so setters and
 * mixer never overlap there. A cooperative level must be set before buffers can be created, and
 * the sink starts at the first Play.
 */
#include "audio/dsound.h"
#include "sink.h"

#include "com/com_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The extensible form carries its real sample type in SubFormat, which may be read only when
// cbSize says the 22 extra bytes are there.
bool IsFloat(const WAVEFORMATEX& f)
{
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22)
        return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return false;
}

// The formats a buffer may hold; the S/PDIF tag is framed as 16-bit stereo.
bool Supported(const WAVEFORMATEX& f)
{
    // The block size must match channels and bits exactly, as 6 channels of 24 bits give 18 bytes.
    // Together with the bit depths accepted below this keeps nBlockAlign above zero, which the
    // divisions in GetCurrentPosition, SetCurrentPosition and ReadInput rely on.
    if (f.nChannels == 0 || f.nChannels > 8 || f.nSamplesPerSec < DSBFREQUENCY_MIN ||
        f.nSamplesPerSec > DSBFREQUENCY_MAX || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return false;
    switch (f.wFormatTag) {
    case WAVE_FORMAT_PCM:
        return f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24 || f.wBitsPerSample == 32;
    case WAVE_FORMAT_IEEE_FLOAT:
        return f.wBitsPerSample == 32;
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
        return f.wBitsPerSample == 16 && f.nChannels == 2;
    case WAVE_FORMAT_EXTENSIBLE: {
        // Checked before the cast, since a shorter structure has no SubFormat to read.
        if (f.cbSize < 22)
            return false;
        const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
        if (x.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            return f.wBitsPerSample == 32;
        return x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM &&
               (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24 || f.wBitsPerSample == 32);
    }
    default:
        return false;
    }
}

// Names the interleaved sample layout handed to the converter. It must agree with what ReadInput
// delivers, so 24-bit input counts as 32-bit here.
AVSampleFormat SampleFormatOf(const WAVEFORMATEX& f)
{
    if (IsFloat(f))
        return AV_SAMPLE_FMT_FLT;
    switch (f.wBitsPerSample) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32; // 24-bit samples are widened before conversion
    }
}

// Turns hundredths of a decibel into an amplitude factor: dividing by 2000 is the usual dB / 20
// with the hundredths folded in. So 0 gives 1.0 and -600 gives 10^-0.3, about 0.5. The minimum is
// made true silence instead of a very small gain.
double GainOfVolume(LONG hundredthsOfDb)
{
    return hundredthsOfDb <= DSBVOLUME_MIN ? 0.0 : std::pow(10.0, hundredthsOfDb / 2000.0);
}

class Device;

// One buffer object in either of two roles. A secondary buffer has its own samples, format and
// converter and is registered with the mixer; a primary one holds no samples and passes format
// calls to the Device.
class SoundBuffer final : public IDirectSoundBuffer8 {
public:
    SoundBuffer(std::shared_ptr<Device> device, const DSBUFFERDESC& desc, bool primary);
    ~SoundBuffer();

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // A primary buffer does not offer the version 8 interface.
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || (riid == IID_IDirectSoundBuffer8 && !m_primary)) {
            *ppv = static_cast<IDirectSoundBuffer8*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT GetCaps(DSBCAPS* caps) override;
    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override;
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override;
    HRESULT GetVolume(LPLONG volume) override;
    HRESULT GetPan(LPLONG pan) override;
    HRESULT GetFrequency(LPDWORD frequency) override;
    HRESULT GetStatus(LPDWORD status) override;
    HRESULT Initialize(IDirectSound*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second, LPDWORD secondBytes,
                 DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    // Lock hands out pointers into m_data itself, so there is nothing to copy back and written
    // samples are already in place.
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return m_primary ? DSERR_INVALIDCALL : S_OK; }
    HRESULT Restore() override { return S_OK; }
    HRESULT SetFX(DWORD, DSEFFECTDESC*, LPDWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT AcquireResources(DWORD, DWORD, LPDWORD) override { return S_OK; }
    HRESULT GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID* out) override
    {
        if (out)
            *out = nullptr;
        return DSERR_CONTROLUNAVAIL;
    }

    // Adds this buffer's next `frames` output frames into `mix` (device lock held).
    void MixInto(float* mix, size_t frames, uint32_t rate, uint16_t channels);
    // Source bytes taken by the mixer since creation. Unlike the play cursor it neither wraps nor
    // goes back on SetCurrentPosition, and being atomic it needs no device lock.
    ULONGLONG TotalPlayed() const { return m_totalPlayed.load(); }

private:
    bool PrepareConverter(uint32_t rate, uint16_t channels);
    // Reads up to `frames` input frames at the play position as the converter's input;
    // returns the frames read.
    size_t ReadInput(size_t frames, std::vector<uint8_t>* into);

    // Shared ownership keeps the Device and its thread alive while a buffer exists, even after the
    // DirectSound object is released.
    std::shared_ptr<Device> m_device;
    bool m_primary;
    DWORD m_flags;
    std::vector<BYTE> m_data;
    std::vector<BYTE> m_format; // the WAVEFORMATEX(EXTENSIBLE) bytes
    std::atomic<ULONG> m_refs{1};

    // Shared with the mixer (under the device lock).
    bool m_playing = false;
    bool m_looping = false;
    // Byte offset of the next frame to be read, kept on a frame boundary.
    DWORD m_playPos = 0;
    // Hundredths of a decibel, 0 being full volume.
    LONG m_volume = 0;
    // Hundredths of a decibel taken off one side: positive values lower the left channel, negative
    // ones the right.
    LONG m_pan = 0;
    DWORD m_frequency = 0; // 0: the format's own
    std::atomic<ULONGLONG> m_totalPlayed{0};
    SwrContext* m_swr = nullptr;
    // The settings m_swr was built for; PrepareConverter compares them to tell whether it can be
    // kept.
    uint32_t m_swrInRate = 0;
    uint32_t m_swrOutRate = 0;
    uint16_t m_swrOutChannels = 0;
    std::vector<float> m_pending; // converted output not mixed yet
    double m_inFraction = 0;      // input frames owed between mixer periods
    // Set once a read finds no input and the converter gives nothing more; Play clears it.
    bool m_drained = false;

    friend class Device;
};

// The mixer and its output. It is held by shared pointers from the DirectSound object and from its
// buffers, and the last one to go stops the thread.
class Device : public std::enable_shared_from_this<Device> {
public:
    Device() : m_sink(audio::MakeSink())
    {
        m_sink->Open(m_rate, m_channels);
    }
    ~Device() { StopMixer(); }

    // The thread captures a plain pointer and so holds no share of the Device; otherwise the
    // destructor that ends the loop could never run.
    void StartMixer()
    {
        m_thread = std::thread([this] { MixLoop(); });
    }
    void StopMixer()
    {
        // The flag has to be set before the join, because MixLoop looks at it once per pass and
        // has no other way out.
        m_exit = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    HRESULT SetFormat(const WAVEFORMATEX& f)
    {
        if (f.wFormatTag != WAVE_FORMAT_PCM && f.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
            return DSERR_BADFORMAT;
        if (f.nChannels < 1 || f.nChannels > 8 || f.nSamplesPerSec < 8000 || f.nSamplesPerSec > 192000)
            return DSERR_BADFORMAT;
        std::lock_guard lock(m_lock);
        // The mix is always 16 bits; rate and channels follow the request.
        m_rate = f.nSamplesPerSec;
        m_channels = f.nChannels;
        // The sink is reopened and the clock and frame count restart together. MixLoop derives the
        // frames due from elapsed time times rate, so keeping the old count would skew it: after
        // 10 s at 48000 Hz, 480000 frames are mixed, but at 96000 Hz 960000 would be due. Each
        // buffer's converter is rebuilt when PrepareConverter next sees the new rate or channels.
        m_sink->Open(m_rate, m_channels);
        m_mixedSinceStart = 0;
        m_start = Clock::now();
        return S_OK;
    }
    WAVEFORMATEX Format()
    {
        std::lock_guard lock(m_lock);
        // Byte rate and block size follow from two bytes per sample: 48000 Hz stereo gives 192000
        // bytes a second in blocks of 4.
        WAVEFORMATEX f{WAVE_FORMAT_PCM, m_channels, m_rate, m_rate * m_channels * 2u,
                       static_cast<WORD>(m_channels * 2), 16, 0};
        return f;
    }
    void Add(SoundBuffer* buffer)
    {
        std::lock_guard lock(m_lock);
        m_buffers.push_back(buffer);
    }
    // Once this returns the mixer can no longer reach the buffer, since it walks the list under
    // the same lock.
    void Remove(SoundBuffer* buffer)
    {
        std::lock_guard lock(m_lock);
        m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
    }
    void FirstPlay()
    {
        // The exchange lets just the first caller start the sink, even when two buffers begin to
        // play at once.
        if (!m_started.exchange(true))
            m_sink->Start();
    }
    // Not recursive: a method that holds it must not call another one that takes it.
    std::mutex& Lock() { return m_lock; }
    uint32_t Rate() const { return m_rate; }

private:
    // Runs on the mixer thread. Each pass works out how many frames are needed, sums the playing
    // buffers under the lock, then converts and writes with the lock released, so a sink that
    // blocks does not hold up callers of the buffer methods.
    void MixLoop()
    {
        m_start = Clock::now();
        std::vector<float> mix;
        std::vector<int16_t> out;
        while (!m_exit) {
            size_t frames;
            {
                std::lock_guard lock(m_lock);
                // Keep time by the clock, 10 ms at a time; a sink that blocks keeps it itself.
                uint64_t due = static_cast<uint64_t>(
                    std::chrono::duration<double>(Clock::now() - m_start).count() * m_rate);
                frames = m_sinkPaces ? m_rate / 100 : (due > m_mixedSinceStart ? due - m_mixedSinceStart : 0);
                // At most 100 ms per pass, 4800 frames at 48000 Hz. After a longer delay the rest
                // is still counted as due and is made up in the following passes.
                frames = std::min<size_t>(frames, m_rate / 10);
                if (frames) {
                    // Zeroed each time because the buffers add to it; a period with no playing
                    // buffer comes out as silence.
                    mix.assign(frames * m_channels, 0.0f);
                    for (SoundBuffer* buffer : m_buffers)
                        if (buffer->m_playing)
                            buffer->MixInto(mix.data(), frames, m_rate, m_channels);
                    m_mixedSinceStart += frames;
                }
            }
            // Nothing is due yet, so the thread sleeps briefly instead of spinning on the lock.
            if (!frames) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            out.resize(mix.size());
            for (size_t i = 0; i < mix.size(); ++i) {
                // The sum of several buffers can pass full scale, so it is clamped after scaling:
                // 0.5 becomes 16384, while 1.0 gives 32768 and is held at 32767.
                float v = std::nearbyint(mix[i] * 32768.0f);
                out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
            }
            if (m_started)
                m_sinkPaces = m_sink->Write(out.data(), frames);
            else
                m_sinkPaces = false;
        }
    }

    std::mutex m_lock;
    std::unique_ptr<audio::Sink> m_sink;
    uint32_t m_rate = 48000;
    uint16_t m_channels = 2;
    // Plain pointers without a reference; a buffer enters in its constructor and leaves in its
    // destructor.
    std::vector<SoundBuffer*> m_buffers;
    std::atomic<bool> m_exit{false};
    std::atomic<bool> m_started{false};
    // Used by the mixer thread alone, so it needs neither lock nor atomic.
    bool m_sinkPaces = false;
    uint64_t m_mixedSinceStart = 0;
    Clock::time_point m_start = Clock::now();
    std::thread m_thread;
};

// Expects a description already checked by CreateSoundBuffer, since the format pointer is followed
// without a test. The format is copied, so the caller's structure need not outlive the call.
SoundBuffer::SoundBuffer(std::shared_ptr<Device> device, const DSBUFFERDESC& desc, bool primary)
    : m_device(std::move(device)), m_primary(primary), m_flags(desc.dwFlags)
{
    if (!primary) {
        m_data.assign(desc.dwBufferBytes, 0);
        const WAVEFORMATEX& f = *desc.lpwfxFormat;
        size_t size = sizeof(WAVEFORMATEX) + (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0);
        m_format.assign(reinterpret_cast<const BYTE*>(&f), reinterpret_cast<const BYTE*>(&f) + size);
        m_device->Add(this);
    }
}

SoundBuffer::~SoundBuffer()
{
    // Leaving the mixer's list comes first; only then can the converter be freed without the mixer
    // using it.
    if (!m_primary)
        m_device->Remove(this);
    if (m_swr)
        swr_free(&m_swr);
}

ULONG SoundBuffer::Release()
{
    // The count is kept in a local because the object's own members are gone after the delete.
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT SoundBuffer::GetCaps(DSBCAPS* caps)
{
    if (!caps || caps->dwSize < sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    caps->dwFlags = m_flags | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = m_primary ? 0 : static_cast<DWORD>(m_data.size());
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return S_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write)
{
    if (m_primary) {
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return S_OK;
    }
    std::lock_guard lock(m_device->Lock());
    // The lead is rounded to whole frames plus one. At 44100 Hz 16-bit stereo, 176400 / 100 / 4 is
    // 441 frames, so the cursor leads by 442 * 4 = 1768 bytes. A stopped buffer has no lead and
    // both cursors agree. The modulo wraps the write cursor at the buffer's end.
    const auto& f = *reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    // The write cursor leads the play cursor by what the mixer may take next (10 ms).
    DWORD lead = m_playing ? (f.nAvgBytesPerSec / 100 / f.nBlockAlign + 1) * f.nBlockAlign : 0;
    if (play)
        *play = m_playPos;
    if (write)
        *write = static_cast<DWORD>((m_playPos + lead) % m_data.size());
    return S_OK;
}

HRESULT SoundBuffer::GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written)
{
    std::vector<BYTE> bytes = m_format;
    if (m_primary) {
        WAVEFORMATEX f = m_device->Format();
        bytes.assign(reinterpret_cast<BYTE*>(&f), reinterpret_cast<BYTE*>(&f) + sizeof(f));
    }
    // A null format asks for the size needed, returned through `written`. Otherwise as much as
    // fits in `size` is copied, and a short size cuts the structure without an error.
    if (!format) {
        if (!written)
            return DSERR_INVALIDPARAM;
        *written = static_cast<DWORD>(bytes.size());
        return S_OK;
    }
    DWORD copy = std::min<DWORD>(size, static_cast<DWORD>(bytes.size()));
    std::memcpy(format, bytes.data(), copy);
    if (written)
        *written = copy;
    return S_OK;
}

HRESULT SoundBuffer::GetVolume(LPLONG volume)
{
    if (!volume)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(m_device->Lock());
    *volume = m_volume;
    return S_OK;
}

HRESULT SoundBuffer::GetPan(LPLONG pan)
{
    if (!pan)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(m_device->Lock());
    *pan = m_pan;
    return S_OK;
}

HRESULT SoundBuffer::GetFrequency(LPDWORD frequency)
{
    if (!frequency)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY) || m_primary)
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(m_device->Lock());
    *frequency = m_frequency ? m_frequency : reinterpret_cast<const WAVEFORMATEX*>(m_format.data())->nSamplesPerSec;
    return S_OK;
}

HRESULT SoundBuffer::GetStatus(LPDWORD status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_device->Lock());
    *status = (m_playing ? DSBSTATUS_PLAYING : 0) | (m_playing && m_looping ? DSBSTATUS_LOOPING : 0);
    return S_OK;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                          LPDWORD secondBytes, DWORD flags)
{
    if (m_primary)
        return DSERR_PRIOLEVELNEEDED; // writing the primary buffer needs DSSCL_WRITEPRIMARY, never granted
    if (!first || !firstBytes)
        return DSERR_INVALIDPARAM;
    DWORD size = static_cast<DWORD>(m_data.size());
    // Replaces the caller's offset with the write cursor. GetCurrentPosition takes the device lock
    // itself, so it must not be held here.
    if (flags & DSBLOCK_FROMWRITECURSOR)
        GetCurrentPosition(nullptr, &offset);
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = size;
    if (bytes == 0 || bytes > size || offset >= size)
        return DSERR_INVALIDPARAM;
    // A region that passes the end comes back in two parts. With a 1000-byte buffer, offset 900
    // and 300 bytes, the first part is 100 bytes at 900 and the second is 200 bytes at the start.
    // When nothing wraps the second pointer is null and its length zero.
    DWORD head = std::min(bytes, size - offset);
    *first = m_data.data() + offset;
    *firstBytes = head;
    DWORD tail = bytes - head;
    if (tail && (!second || !secondBytes))
        return DSERR_INVALIDPARAM;
    if (second)
        *second = tail ? m_data.data() : nullptr;
    if (secondBytes)
        *secondBytes = tail;
    return S_OK;
}

HRESULT SoundBuffer::Play(DWORD, DWORD, DWORD flags)
{
    if (m_primary)
        return S_OK; // the primary buffer always plays the mix
    {
        std::lock_guard lock(m_device->Lock());
        // Playback goes on from the current position. Clearing m_drained lets a one-shot buffer
        // that has run out be read again; MixInto has put its position back to 0.
        m_playing = true;
        m_looping = (flags & DSBPLAY_LOOPING) != 0;
        m_drained = false;
    }
    m_device->FirstPlay();
    return S_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD position)
{
    if (m_primary)
        return DSERR_INVALIDCALL;
    if (position >= m_data.size())
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_device->Lock());
    const auto& f = *reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    // Rounded down to a whole frame, so 1003 becomes 1000 with 4-byte blocks; a position inside a
    // frame would mix up bytes and channels from there on.
    m_playPos = position - position % f.nBlockAlign;
    // Both the converted samples and the converter's inner history belong to the old position and
    // would be heard after the jump. PrepareConverter builds a new converter at the next mix.
    m_pending.clear();
    if (m_swr)
        swr_free(&m_swr);
    return S_OK;
}

HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX* format)
{
    if (!format)
        return DSERR_INVALIDPARAM;
    if (!m_primary)
        return DSERR_INVALIDCALL;
    return m_device->SetFormat(*format);
}

HRESULT SoundBuffer::SetVolume(LONG volume)
{
    if (!(m_flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_device->Lock());
    m_volume = volume;
    return S_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan)
{
    if (!(m_flags & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_device->Lock());
    m_pan = pan;
    return S_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency)
{
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY) || m_primary)
        return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_device->Lock());
    // Takes effect at the next period, when PrepareConverter sees a different input rate. The same
    // samples are then consumed faster or slower, which changes pitch as well as speed.
    m_frequency = frequency;
    return S_OK;
}

HRESULT SoundBuffer::Stop()
{
    if (m_primary)
        return S_OK;
    std::lock_guard lock(m_device->Lock());
    // Position, pending output and converter are all kept, so a later Play resumes where this left
    // off.
    m_playing = false;
    return S_OK;
}

// Makes m_swr match the current input rate and the mix format, keeping the existing converter when
// nothing has changed. It is kept across periods because it holds filter history; a new one every
// 10 ms would break the sound at each seam. On failure m_swr is null and MixInto skips the buffer.
bool SoundBuffer::PrepareConverter(uint32_t rate, uint16_t channels)
{
    const auto& f = *reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    uint32_t inRate = m_frequency ? m_frequency : f.nSamplesPerSec;
    if (m_swr && inRate == m_swrInRate && rate == m_swrOutRate && channels == m_swrOutChannels)
        return true;
    if (m_swr)
        swr_free(&m_swr);
    AVChannelLayout in{}, out{};
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        DWORD mask = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).dwChannelMask;
        // The speaker mask is used only if it names exactly as many speakers as there are
        // channels; a zero or mismatched mask falls back to the default layout for the count.
        if (mask && static_cast<int>(__builtin_popcount(mask)) == f.nChannels)
            av_channel_layout_from_mask(&in, mask);
        else
            av_channel_layout_default(&in, f.nChannels);
    } else {
        av_channel_layout_default(&in, f.nChannels);
    }
    av_channel_layout_default(&out, channels);
    int ok = swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), &in, SampleFormatOf(f),
                                 static_cast<int>(inRate), 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (ok < 0 || swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        return false;
    }
    m_swrInRate = inRate;
    m_swrOutRate = rate;
    m_swrOutChannels = channels;
    return true;
}

size_t SoundBuffer::ReadInput(size_t frames, std::vector<uint8_t>* into)
{
    const auto& f = *reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    size_t block = f.nBlockAlign;
    // Only whole frames are played: a 1002-byte buffer with 4-byte blocks ends at 1000.
    size_t size = m_data.size() - m_data.size() % block;
    into->clear();
    size_t read = 0;
    while (read < frames) {
        // Also catches a position set in the leftover bytes, such as 1000 of 1002, where no whole
        // frame is left.
        if (m_playPos >= size) {
            if (!m_looping)
                break;
            m_playPos = 0;
        }
        // Reads up to the end, then wraps if looping. With 1000 usable bytes, 4-byte blocks and
        // position 960, a request for 20 frames takes 10, returns to 0 and takes 10 more; a
        // one-shot buffer returns the first 10, and 0 the next time.
        size_t take = std::min(frames - read, (size - m_playPos) / block);
        into->insert(into->end(), m_data.begin() + m_playPos, m_data.begin() + m_playPos + take * block);
        m_playPos = static_cast<DWORD>(m_playPos + take * block);
        m_totalPlayed += take * block;
        read += take;
        if (m_playPos >= size && m_looping)
            m_playPos = 0;
    }
    // 24-bit samples widen to 32 so the converter can take them.
    if (f.wBitsPerSample == 24 && !IsFloat(f)) {
        std::vector<uint8_t> wide(read * f.nChannels * 4);
        for (size_t i = 0; i < read * f.nChannels; ++i) {
            // The zero goes in the lowest byte, which keeps the sample's scale: 0x123456, stored
            // as 56 34 12, becomes 00 56 34 12, or 0x12345600.
            wide[i * 4] = 0;
            std::memcpy(&wide[i * 4 + 1], &(*into)[i * 3], 3);
        }
        into->swap(wide);
    }
    return read;
}

// Fills m_pending until it covers the period, then adds that much to the mix with gain applied.
// Output beyond the period stays in m_pending for the next call, and when a one-shot buffer runs
// short the rest of the mix is left as it was.
void SoundBuffer::MixInto(float* mix, size_t frames, uint32_t rate, uint16_t channels)
{
    if (!PrepareConverter(rate, channels))
        return;
    std::vector<uint8_t> input;
    size_t wanted = frames * channels;
    bool firstRead = true;
    while (m_pending.size() < wanted && !m_drained) {
        // Exactly the input these output frames stand for, then what the converter still owes.
        size_t inFrames;
        if (firstRead) {
            // The fraction is carried over so that rounding does not build up. From 22050 to 48000
            // Hz, 480 output frames need 220.5 input frames: one period reads 220 and the next
            // 221.
            double need = static_cast<double>(frames) * m_swrInRate / rate + m_inFraction;
            inFrames = static_cast<size_t>(need);
            m_inFraction = need - static_cast<double>(inFrames);
            firstRead = false;
        } else {
            // The converter can hold back samples for its filter, so the first read may fall
            // short. This asks for the input matching the gap, and for at least one frame so that
            // the loop moves on.
            inFrames = std::max<size_t>(1, (wanted - m_pending.size()) / channels * m_swrInRate / rate);
        }
        // A period shorter than one input frame (a low frequency) asks nothing of the buffer
        // yet; reading nothing would flush the converter and end a looping buffer.
        if (inFrames == 0)
            continue;
        size_t got = ReadInput(inFrames, &input);
        // An upper estimate of the output, with a little to spare, so the converter is not left
        // holding samples for want of room.
        int room = swr_get_out_samples(m_swr, static_cast<int>(got)) + 16;
        std::vector<float> converted(static_cast<size_t>(room) * channels);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        const uint8_t* inPlanes[1] = {input.data()};
        // Null input tells the converter to give up what it still holds, which happens only when a
        // one-shot buffer has no frames left.
        int made = swr_convert(m_swr, outPlanes, room, got ? inPlanes : nullptr, static_cast<int>(got));
        if (made > 0)
            m_pending.insert(m_pending.end(), converted.begin(), converted.begin() + made * channels);
        if (got == 0 && made <= 0)
            m_drained = true; // a one-shot buffer has ended: what the converter held is out
    }
    double gain = GainOfVolume(m_volume);
    // Pan lowers the far side and never raises the near one: at 600 the left gain is about 0.5 and
    // the right stays at 1.0.
    double left = m_pan > 0 ? GainOfVolume(-m_pan) : 1.0;
    double right = m_pan < 0 ? GainOfVolume(m_pan) : 1.0;
    size_t available = std::min(wanted, m_pending.size());
    for (size_t i = 0; i < available; ++i) {
        // Samples are interleaved, so even indexes are the left channel of a stereo mix. With
        // other channel counts pan has no effect.
        double channelGain = channels == 2 ? (i % 2 == 0 ? left : right) : 1.0;
        mix[i] += static_cast<float>(m_pending[i] * gain * channelGain);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(available));
    if (m_drained && m_pending.empty()) {
        m_playing = false; // stops once everything it held has been heard
        m_playPos = 0;
        // A flushed converter is not used again; the next Play gets a new one.
        swr_free(&m_swr);
    }
}

// The object callers create first. It makes buffers on its Device and remembers the cooperative
// level; mixing and playback are left to the other two classes.
class DirectSound final : public IDirectSound8 {
public:
    DirectSound() : m_device(std::make_shared<Device>()) { m_device->StartMixer(); }
    ~DirectSound() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectSound || riid == IID_IDirectSound8) {
            *ppv = static_cast<IDirectSound8*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, IUnknown* outer) override
    {
        if (!buffer || !desc || desc->dwSize < sizeof(DSBUFFERDESC))
            return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer)
            return DSERR_NOAGGREGATION;
        // Stays zero until SetCooperativeLevel succeeds, so that call has to come before any
        // buffer is created.
        if (!m_level)
            return DSERR_PRIOLEVELNEEDED;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // A primary buffer takes its format from the Device, so a size, a format or frequency
            // control in the description is refused.
            if (desc->dwBufferBytes || desc->lpwfxFormat || (desc->dwFlags & DSBCAPS_CTRLFREQUENCY))
                return DSERR_INVALIDPARAM;
            *buffer = new SoundBuffer(m_device, *desc, true);
            return S_OK;
        }
        if (!desc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        if (!Supported(*desc->lpwfxFormat))
            return DSERR_BADFORMAT;
        // At least one whole frame must fit. With less, ReadInput would find no usable bytes and a
        // looping buffer would wrap forever while holding the device lock.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign)
            return DSERR_INVALIDPARAM;
        if (desc->dwFlags & (DSBCAPS_CTRL3D | DSBCAPS_CTRLFX))
            return DSERR_CONTROLUNAVAIL;
        *buffer = new SoundBuffer(m_device, *desc, false);
        return S_OK;
    }
    HRESULT GetCaps(DSCAPS* caps) override
    {
        if (!caps || caps->dwSize < sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        // The memset clears dwSize too, so the caller's value is saved and put back.
        DWORD size = caps->dwSize;
        std::memset(caps, 0, sizeof(DSCAPS));
        caps->dwSize = size;
        caps->dwFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                        DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        return S_OK;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer** duplicate) override
    {
        if (duplicate)
            *duplicate = nullptr;
        return DSERR_UNSUPPORTED;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        m_level = level;
        return S_OK;
    }
    HRESULT Compact() override { return S_OK; }
    HRESULT GetSpeakerConfig(LPDWORD config) override
    {
        if (!config)
            return DSERR_INVALIDPARAM;
        *config = DSSPEAKER_STEREO;
        return S_OK;
    }
    HRESULT SetSpeakerConfig(DWORD) override { return S_OK; }
    HRESULT Initialize(const GUID*) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT VerifyCertification(LPDWORD certified) override
    {
        if (!certified)
            return DSERR_INVALIDPARAM;
        *certified = 0; // DS_UNCERTIFIED
        return S_OK;
    }

private:
    std::shared_ptr<Device> m_device;
    DWORD m_level = 0;
    std::atomic<ULONG> m_refs{1};
};

} // namespace

// Reports a single entry with a null GUID, which DirectSoundCreate8 accepts as the default device.
// The callback's answer is not needed, as there is no further entry to stop.
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    callback(nullptr, L"Primary Sound Driver", L"", context);
    return S_OK;
}

// Each call makes a separate DirectSound with its own Device, mixer thread and sink. The caller
// receives the first reference.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** sound, IUnknown* outer)
{
    if (!sound)
        return DSERR_INVALIDPARAM;
    *sound = nullptr;
    if (outer)
        return DSERR_NOAGGREGATION;
    // Only the default output exists here: a null pointer, GUID_NULL or the default playback id is
    // accepted, and other ids give DSERR_NODRIVER.
    if (device && *device != GUID_NULL && *device != DSDEVID_DefaultPlayback)
        return DSERR_NODRIVER;
    *sound = new DirectSound;
    return S_OK;
}

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** sound, IUnknown* outer)
{
    IDirectSound8* sound8 = nullptr;
    HRESULT hr = DirectSoundCreate8(device, &sound8, outer);
    // On failure sound8 is still null, so the caller's pointer is cleared along with the error
    // code.
    if (sound)
        *sound = sound8;
    return hr;
}

bool audio::TotalBytesPlayed(IDirectSoundBuffer* buffer, ULONGLONG* bytes)
{
    // Only this area makes buffers, so every IDirectSoundBuffer here is a SoundBuffer.
    auto* ours = dynamic_cast<SoundBuffer*>(buffer);
    // The cast also yields null for a null buffer. A primary buffer passes and reports 0, because
    // the mixer never reads from it.
    if (!ours || !bytes)
        return false;
    *bytes = ours->TotalPlayed();
    return true;
}
