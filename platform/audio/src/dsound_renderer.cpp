/*
 * Renders DirectShow audio by copying samples into a looping DirectSound buffer used as a ring,
 * and derives a reference clock from the bytes that buffer has played. A sample enters through
 * DoRenderSample, which waits for room and hands pieces to WriteRing; that copies them, silences
 * the rest of the ring and starts playback once enough is queued. Written and played positions are
 * running byte counts since the last ResetRing, guarded by the buffer lock. Starting, stopping or
 * emptying the ring re-anchors the clock so its time carries on without a jump. The clock has its
 * own lock, which may be taken while the buffer lock is held but not the other way round.
 */
#include "audio/dsound_renderer.h"

#include "audio/dsound.h"
#include "com/class_objects.h"
#include "com/com_ptr.h"
#include "dshow/streams.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using com::ComPtr;

// Steady time in the 100 ns units of REFERENCE_TIME: one millisecond is 1,000,000 ns, which gives
// 10,000. A steady clock is used so that setting the system's date cannot move the stream's time.
REFERENCE_TIME SystemNow()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// Declared ahead because the clock keeps a pointer to the renderer; the clock methods that call
// into it are defined after the renderer's class is complete.
class DSoundRenderer;

// The renderer's clock: played bytes while the buffer plays, the system clock otherwise.
class RendererClock final : public CBaseReferenceClock {
public:
    RendererClock(IUnknown* outer, DSoundRenderer* renderer)
        : CBaseReferenceClock(L"Audio renderer clock", outer, nullptr), m_renderer(renderer)
    {
    }
    // The advise thread calls the virtual GetPrivateTime, so it has to end while this derived part
    // of the object still exists.
    ~RendererClock() override { StopAdviseThread(); }
    REFERENCE_TIME GetPrivateTime() override;
    // Moves the anchor: the time reached at `playedBefore` bytes now stands for
    // `playedAfter` (they differ when the ring was emptied), running or not.
    void Update(ULONGLONG playedBefore, ULONGLONG playedAfter, bool playing, DWORD bytesPerSecond);

private:
    // Needs m_lock held; `played` is passed in because fetching it takes the renderer's buffer
    // lock.
    REFERENCE_TIME TimeNow(ULONGLONG played);
    // Not reference counted: the renderer owns the clock, and a counted pointer back would keep
    // both alive.
    DSoundRenderer* m_renderer;
    std::mutex m_lock;
    bool m_playing = false;
    // The anchor is one moment seen three ways: the clock's time, the system time and the played
    // byte count. TimeNow measures from the byte count while playing and from the system time
    // otherwise.
    REFERENCE_TIME m_anchor = 0;
    REFERENCE_TIME m_anchorSystem = SystemNow();
    ULONGLONG m_anchorPlayed = 0;
    // Starts at 1 so that it is valid as a divisor before the first Update.
    DWORD m_bytesPerSecond = 1;
};

class DSoundRenderer final : public CBaseRenderer, public com::DispatchStub<IBasicAudio>, public IAMAudioRendererStats {
public:
    explicit DSoundRenderer(IUnknown* outer, HRESULT* hr)
        : CBaseRenderer(CLSID_DSoundRender, L"Default DirectSound Device", outer, hr)
    {
        // With the renderer's owner as the outer object, references taken on the clock's interface
        // count on the filter, so a client holding the clock keeps the filter alive too.
        auto* clock = new RendererClock(GetOwner(), this);
        m_clock = clock;
        // The non-delegating unknown controls the clock's own lifetime. The reference taken here
        // is released in the destructor.
        m_clockUnknown = clock->NonDelegatingUnknown();
        m_clockUnknown->AddRef();
    }
    ~DSoundRenderer() override
    {
        m_abortWrite = true;
        // The clock goes first: its advise thread can still ask PlayedForClock for the position,
        // which uses the buffer and its lock.
        m_clockUnknown->Release();
        m_buffer.Reset();
        m_sound.Reset();
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Goes through the clock's own unknown, because the filter does not implement this
        // interface itself.
        if (riid == IID_IReferenceClock)
            return m_clockUnknown->QueryInterface(riid, ppv);
        if (riid == IID_IBasicAudio)
            return GetInterface(static_cast<IBasicAudio*>(this), ppv);
        if (riid == IID_IAMAudioRendererStats)
            return GetInterface(static_cast<IAMAudioRendererStats*>(this), ppv);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (*type->Type() != MEDIATYPE_Audio)
            return VFW_E_TYPE_NOT_ACCEPTED;
        auto* format = reinterpret_cast<const WAVEFORMATEX*>(FormatBlockIf(*type, FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX)));
        if (!format)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && type->FormatLength() < sizeof(WAVEFORMATEXTENSIBLE))
            return VFW_E_TYPE_NOT_ACCEPTED; // the block is shorter than its tag says
        // The device is needed even to check a type, so a machine without one reports that error
        // here and not an unaccepted type.
        HRESULT hr = EnsureDevice();
        if (FAILED(hr))
            return hr;
        // The device decides: a trial buffer of the format.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, std::max<DWORD>(format->nBlockAlign, 4), 0,
                          const_cast<WAVEFORMATEX*>(format), GUID_NULL};
        // The trial holds one block or 4 bytes, whichever is larger: 4 for 16-bit stereo, 24 for
        // six 32-bit channels. It is released on return; SetMediaType creates the buffer that
        // plays.
        ComPtr<IDirectSoundBuffer> trial;
        return SUCCEEDED(m_sound->CreateSoundBuffer(&desc, &trial, nullptr)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT SetMediaType(const CMediaType* type) override
    {
        auto* format = reinterpret_cast<const WAVEFORMATEX*>(type->Format());
        HRESULT hr = EnsureDevice();
        if (FAILED(hr))
            return hr;
        // One second of sound, but at least 4096 bytes: 192000 for 48 kHz 16-bit stereo.
        DWORD size = std::max<DWORD>(format->nAvgBytesPerSec, 4096);
        // A ring of whole blocks keeps a frame from being split where the ring wraps. With a
        // 12-byte block, 4096 would become 4092.
        size -= size % format->nBlockAlign;
        // The volume and pan flags are what make SetVolume and SetPan usable, and global focus
        // keeps the sound audible when another application is in front.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                          DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS, size, 0,
                          const_cast<WAVEFORMATEX*>(format), GUID_NULL};
        ComPtr<IDirectSoundBuffer> buffer;
        hr = m_sound->CreateSoundBuffer(&desc, &buffer, nullptr);
        if (FAILED(hr))
            return hr;
        // Volume and balance may have been set before a buffer existed, so the stored values are
        // applied to each new one.
        buffer->SetVolume(m_volume);
        buffer->SetPan(m_balance);
        std::lock_guard lock(m_bufferLock);
        m_buffer = buffer;
        m_size = size;
        m_block = format->nBlockAlign;
        m_bytesPerSecond = format->nAvgBytesPerSec;
        // Comes after the new fields are set: ResetRing clears m_size bytes and passes
        // m_bytesPerSecond to the clock. It also takes the new buffer's current total as the zero
        // point for Played.
        ResetRing();
        return S_OK;
    }

    // Sound goes out as soon as the buffer has room; the buffer keeps the time.
    HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }

    // Copies the sample in as many pieces as the free room dictates, so one larger than the ring
    // still gets through. The lock is taken anew on each pass, which lets the clock, a stop or a
    // flush in between. When m_abortWrite is set the rest of the sample is dropped and the call
    // still succeeds.
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        LONG length = sample->GetActualDataLength();
        if (sample->IsDiscontinuity() == S_OK)
            ++m_discontinuities;
        LONG done = 0;
        while (done < length && !m_abortWrite) {
            std::unique_lock lock(m_bufferLock);
            if (!m_buffer)
                return E_UNEXPECTED;
            ULONGLONG played = Played();
            // Free bytes are the ring size less what is queued. With a ring of 192000, 300000
            // written and 200000 played, 100000 are queued and 92000 are free. If the cursor has
            // passed the written sound, the inner min makes the queue 0 instead of letting the
            // unsigned subtraction wrap.
            ULONGLONG room = m_size - std::min<ULONGLONG>(m_size, m_written - std::min(played, m_written));
            // The play position may lie inside a block; 92002 free bytes with a 4-byte block count
            // as 92000.
            room -= room % m_block;
            if (room == 0) {
                // Sleeping with the lock held would block the clock and the very calls that end
                // this wait.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            DWORD take = static_cast<DWORD>(std::min<ULONGLONG>(room, static_cast<ULONGLONG>(length - done)));
            WriteRing(data + done, take);
            done += static_cast<LONG>(take);
        }
        return S_OK;
    }

    HRESULT OnStartStreaming() override
    {
        // Stop leaves the flag set, and with it set DoRenderSample would drop everything.
        m_abortWrite = false;
        std::lock_guard lock(m_bufferLock);
        m_wantPlay = true; // the buffer starts once enough sound is queued
        // Sound queued while paused may already reach the cushion. If it does not, a later
        // WriteRing or EndOfStream starts the buffer.
        if (m_buffer)
            StartIfQueued(false);
        return S_OK;
    }
    HRESULT OnStopStreaming() override
    {
        std::lock_guard lock(m_bufferLock);
        ULONGLONG played = 0;
        m_wantPlay = false;
        if (m_buffer) {
            // Stopped before the position is read, so the count handed to the clock is the final
            // one. The ring is kept, and a later run resumes at the same place.
            m_buffer->Stop();
            played = Played();
        }
        m_bufferPlaying = false;
        // The byte count is the same before and after since nothing was emptied; from here the
        // clock advances by system time.
        m_clock->Update(played, played, false, m_bytesPerSecond);
        return S_OK;
    }

    HRESULT Stop() override
    {
        m_abortWrite = true; // a write waiting for room gives up
        HRESULT hr = CBaseRenderer::Stop();
        // Locked only after the base class has returned, because its Stop calls OnStopStreaming,
        // which takes this same non-recursive lock. The ring is then emptied so that old sound is
        // not heard on the next run.
        std::lock_guard lock(m_bufferLock);
        ResetRing();
        return hr;
    }
    HRESULT Pause() override
    {
        // Going from stopped to paused does not set the flag, as there is no running buffer to
        // wait on and incoming samples should fill the ring.
        if (m_State == State_Running)
            m_abortWrite = true; // the buffer stops: no room will come
        HRESULT hr = CBaseRenderer::Pause();
        // Cleared again so that samples arriving while paused can be queued.
        m_abortWrite = false;
        return hr;
    }
    HRESULT BeginFlush() override
    {
        m_abortWrite = true;
        HRESULT hr = CBaseRenderer::BeginFlush();
        std::lock_guard lock(m_bufferLock);
        // Drops the queued sound, which belongs to the position before the flush.
        ResetRing();
        return hr;
    }
    HRESULT EndFlush() override
    {
        // Cleared before the base class accepts samples again, or the first of them would be
        // dropped.
        m_abortWrite = false;
        return CBaseRenderer::EndFlush();
    }

    // A short stream may end below the cushion, and with no further write to start the buffer it
    // is started here. The inner scope frees the lock before the base call, which can lead
    // straight to SendEndOfStream, and that locks it again.
    HRESULT EndOfStream() override
    {
        {
            std::lock_guard lock(m_bufferLock);
            if (m_buffer)
                StartIfQueued(true);
        }
        return CBaseRenderer::EndOfStream();
    }

    // End of stream once what was written has been heard. No write clears the ring any more,
    // so the sound played meanwhile is cleared here as the cursor leaves it: past the end the
    // buffer plays silence, not the last second again.
    HRESULT SendEndOfStream() override
    {
        // The base class can get here more than once; before the end has arrived, or after it was
        // reported, there is nothing to wait for.
        if (!m_bEOS || m_bEOSDelivered)
            return S_OK;
        for (;;) {
            {
                std::lock_guard lock(m_bufferLock);
                if (m_buffer)
                    ClearAhead();
                // The wait ends when the played count reaches the written count. It also ends on a
                // flush, stop or pause, since a halted buffer would not get there.
                if (!m_buffer || Played() >= m_written || m_abortWrite || !m_bStreaming)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return CBaseRenderer::SendEndOfStream();
    }

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override
    {
        // DirectSound volume is in hundredths of a decibel from -10000 to 0, where 0 is full
        // level, so a positive value is refused.
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return E_INVALIDARG;
        m_volume = volume;
        std::lock_guard lock(m_bufferLock);
        // Without a buffer the call still succeeds: the value is stored and SetMediaType applies
        // it later.
        return m_buffer ? m_buffer->SetVolume(volume) : S_OK;
    }
    HRESULT get_Volume(LONG* volume) override
    {
        if (!volume)
            return E_POINTER;
        *volume = m_volume;
        return S_OK;
    }
    HRESULT put_Balance(LONG balance) override
    {
        // Runs from -10000 (left) to 10000 (right), with 0 in the centre.
        if (balance < DSBPAN_LEFT || balance > DSBPAN_RIGHT)
            return E_INVALIDARG;
        m_balance = balance;
        std::lock_guard lock(m_bufferLock);
        return m_buffer ? m_buffer->SetPan(balance) : S_OK;
    }
    HRESULT get_Balance(LONG* balance) override
    {
        if (!balance)
            return E_POINTER;
        *balance = m_balance;
        return S_OK;
    }

    // IAMAudioRendererStats
    HRESULT GetStatParam(DWORD param, DWORD* value, DWORD* extra) override
    {
        if (!value)
            return E_POINTER;
        if (extra)
            *extra = 0;
        switch (param) {
        case AM_AUDREND_STAT_PARAM_BREAK_COUNT:
            *value = 0;
            return S_OK;
        case AM_AUDREND_STAT_PARAM_DISCONTINUITIES:
            *value = m_discontinuities;
            return S_OK;
        // Queued sound as a percentage of the ring: 48000 bytes in a ring of 192000 give 25.
        // Before a format is set the size is 0 and so is the result.
        case AM_AUDREND_STAT_PARAM_BUFFERFULLNESS: {
            std::lock_guard lock(m_bufferLock);
            ULONGLONG played = m_buffer ? Played() : 0;
            ULONGLONG queued = m_written - std::min(played, m_written);
            *value = m_size ? static_cast<DWORD>(queued * 100 / m_size) : 0;
            return S_OK;
        }
        default:
            return E_NOTIMPL;
        }
    }

    // Takes the buffer lock itself, so it must not be called from code that already holds it.
    ULONGLONG PlayedForClock()
    {
        std::lock_guard lock(m_bufferLock);
        return m_buffer ? Played() : 0;
    }

private:
    // Opens the device on first use, so the filter can be created on a machine without sound.
    // Later calls return at once.
    HRESULT EnsureDevice()
    {
        if (m_sound)
            return S_OK;
        HRESULT hr = DirectSoundCreate8(nullptr, &m_sound, nullptr);
        if (FAILED(hr))
            return VFW_E_NO_AUDIO_HARDWARE;
        return m_sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    }
    // Bytes played since the ring was last emptied (buffer lock held).
    ULONGLONG Played()
    {
        ULONGLONG total = 0;
        audio::TotalBytesPlayed(m_buffer, &total);
        // The device's total keeps growing, so the value noted at the last reset is taken off:
        // 500000 in total with 480000 at the reset is 20000 played.
        return total - m_playedAtReset;
    }
    // Needs the buffer lock. Stops playback and sets cursor, written count and played count to
    // zero together, which keeps m_written % m_size equal to the matching offset in the
    // DirectSound buffer.
    void ResetRing()
    {
        if (!m_buffer)
            return;
        // Read before the zero point moves: the clock needs the old count to work out the time
        // reached so far.
        ULONGLONG before = Played();
        m_buffer->Stop();
        m_bufferPlaying = false;
        m_buffer->SetCurrentPosition(0);
        m_clock->Update(before, 0, false, m_bytesPerSecond);
        // Taken after the cursor was moved, so whatever total the move leaves behind becomes the
        // new zero.
        ULONGLONG total = 0;
        audio::TotalBytesPlayed(m_buffer, &total);
        m_playedAtReset = total;
        m_written = 0;
        // With nothing queued this silences the whole ring.
        ClearAhead();
    }
    void StartBuffer()
    {
        ULONGLONG played = Played();
        // Anchored just before Play, so that time is counted in bytes from the position where
        // playback begins.
        m_clock->Update(played, played, true, m_bytesPerSecond);
        m_buffer->Play(0, 0, DSBPLAY_LOOPING);
        m_bufferPlaying = true;
    }
    void WriteRing(const BYTE* data, DWORD bytes)
    {
        // Ran dry: the cursor went past the written sound, so new sound goes where it is.
        ULONGLONG played = Played();
        // Rounded down to a whole block so the channels stay aligned: a cursor at 1002 with 4-byte
        // blocks gives 1000.
        if (played > m_written)
            m_written = played - played % m_block;
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        // A range that crosses the end of the ring comes back in two parts. In a ring of 192000,
        // 4000 bytes at offset 190000 are 2000 at the end and 2000 at the start.
        if (FAILED(m_buffer->Lock(static_cast<DWORD>(m_written % m_size), bytes, &first, &firstBytes, &second,
                                  &secondBytes, 0)))
            return;
        std::memcpy(first, data, firstBytes);
        if (second)
            std::memcpy(second, data + firstBytes, secondBytes);
        m_buffer->Unlock(first, firstBytes, second, secondBytes);
        // Advanced before ClearAhead, which clears from m_written onward and would otherwise wipe
        // the sound just copied.
        m_written += bytes;
        ClearAhead();
        StartIfQueued(false);
    }
    // Starts the buffer with a cushion of 200 ms queued (less at the end of the stream), so
    // a writer that is late for a moment does not run it dry.
    void StartIfQueued(bool endOfStream)
    {
        if (!m_wantPlay || m_bufferPlaying)
            return;
        ULONGLONG queued = m_written - std::min(Played(), m_written);
        // At 192000 bytes per second the cushion is 38400 bytes.
        ULONGLONG cushion = std::min<ULONGLONG>(m_bytesPerSecond / 5, m_size / 2);
        if (queued >= cushion || (endOfStream && queued > 0))
            StartBuffer();
    }
    // What lies beyond the written sound is silence, so running dry never replays old sound.
    void ClearAhead()
    {
        ULONGLONG played = Played();
        ULONGLONG queued = m_written - std::min(played, m_written);
        // With 50000 bytes queued in a ring of 192000, the 142000 after the write position are
        // cleared, wrapping round as far as the play cursor.
        DWORD free = static_cast<DWORD>(m_size - std::min<ULONGLONG>(queued, m_size));
        if (free == 0)
            return;
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        if (FAILED(m_buffer->Lock(static_cast<DWORD>(m_written % m_size), free, &first, &firstBytes, &second,
                                  &secondBytes, 0)))
            return;
        std::memset(first, 0, firstBytes);
        if (second)
            std::memset(second, 0, secondBytes);
        m_buffer->Unlock(first, firstBytes, second, secondBytes);
    }

    ComPtr<IDirectSound8> m_sound;
    // Guards the buffer, its size and format figures, both byte counts and the two play flags.
    std::mutex m_bufferLock;
    ComPtr<IDirectSoundBuffer> m_buffer;
    DWORD m_size = 0;
    DWORD m_block = 1;
    DWORD m_bytesPerSecond = 1;
    // A running count that is not wrapped at the ring size; the ring offset is taken modulo m_size
    // where needed.
    ULONGLONG m_written = 0;
    ULONGLONG m_playedAtReset = 0;
    // Atomic because it is set without the buffer lock, while a write may be waiting in another
    // thread.
    std::atomic<bool> m_abortWrite{false};
    bool m_wantPlay = false;      // running: play as soon as there is sound
    bool m_bufferPlaying = false;
    LONG m_volume = 0;
    LONG m_balance = 0;
    DWORD m_discontinuities = 0;
    // Plain pointer for calling Update; the reference held in m_clockUnknown keeps the object
    // alive.
    RendererClock* m_clock;
    IUnknown* m_clockUnknown;
};

// While playing, bytes since the anchor become time: 96000 bytes at 192000 per second add
// 5,000,000 units, half a second. A count below the anchor adds nothing, so the unsigned
// difference cannot wrap.
REFERENCE_TIME RendererClock::TimeNow(ULONGLONG played)
{
    if (m_playing)
        return m_anchor + static_cast<REFERENCE_TIME>((played - std::min(played, m_anchorPlayed)) * UNITS / m_bytesPerSecond);
    return m_anchor + (SystemNow() - m_anchorSystem);
}

REFERENCE_TIME RendererClock::GetPrivateTime()
{
    // Fetched before m_lock is taken. Update runs with the buffer lock held and then takes m_lock,
    // so taking them here in the opposite order could deadlock.
    ULONGLONG played = m_renderer->PlayedForClock();
    std::lock_guard lock(m_lock);
    return TimeNow(played);
}

void RendererClock::Update(ULONGLONG playedBefore, ULONGLONG playedAfter, bool playing, DWORD bytesPerSecond)
{
    std::lock_guard lock(m_lock);
    // Worked out first, with the old mode, rate and anchor; the lines below replace the values it
    // depends on.
    m_anchor = TimeNow(playedBefore);
    m_anchorPlayed = playedAfter;
    m_anchorSystem = SystemNow();
    // A rate of 0 becomes 1 to keep the division in TimeNow defined.
    m_bytesPerSecond = bytesPerSecond ? bytesPerSecond : 1;
    m_playing = playing;
}

} // namespace

HRESULT audio::CreateDSoundRenderer(IUnknown* outer, REFIID riid, void** ppv)
{
    HRESULT hr = S_OK;
    auto* renderer = new DSoundRenderer(outer, &hr);
    // A new object has a count of zero, so it is held during the query. The release then leaves
    // the caller's reference, or deletes the object if construction or the query failed.
    renderer->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = renderer->NonDelegatingQueryInterface(riid, ppv);
    renderer->NonDelegatingRelease();
    return hr;
}

bool audio::RegisterAudioClasses()
{
    // A function-local static runs its initializer once, even with concurrent callers, so repeated
    // calls do not register twice.
    static const bool done = [] {
        com::RegisterStockClass(CLSID_DSoundRender, &audio::CreateDSoundRenderer);
        static const REGPINTYPES audioType = {&MEDIATYPE_Audio, &GUID_NULL};
        static const REGFILTERPINS2 pin = {REG_PINFLAG_B_RENDERER, 1, 1, &audioType, 0, nullptr, nullptr};
        REGFILTER2 registration{2, MERIT_PREFERRED, {{1, nullptr}}};
        // The pin list shares a union with the older pin structure that the initializer filled, so
        // the version 2 pointer is assigned separately.
        registration.rgPins2 = &pin;
        dshow::RegisterBuiltInFilter(CLSID_AudioRendererCategory, CLSID_DSoundRender, L"Default DirectSound Device",
                                     registration);
        return true;
    }();
    return done;
}
