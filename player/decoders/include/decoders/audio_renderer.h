// The library's own audio renderer ("Nuvo Audio Renderer"): PCM through a four-second
// looping DirectSound buffer, written at each sample's time with the write offset chasing
// the device's cursors. It follows the playback rate: below 1.0 the buffer plays slower
// (lower pitch), above it the sound is time-stretched (SoundTouch, any channel count) and
// may be muted ("MuteFastForward"). IBasicAudio, its own system-time clock and a settings
// interface with one property page.
// Leaves out the WASAPI client: with no "avrt.dll" to load, the renderer always runs in
// DirectSound mode; the UseWasapi setting and its interface slots stay for the next
// instance's choice.
// Decisions: "SoundDevice" is matched exactly against the DirectSound descriptions, else
// the default device; end of stream lets the written sound play out before the buffer
// stops (bounded, and ended at once by Stop), so the clip's tail is not cut.
#pragma once

#include "api/property_pages.h"
#include "audio/dsound.h"
#include "decoders/decoder_filters.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

#pragma GCC visibility push(default)

class CNuvoAudioRenderer final : public CBaseRenderer,
                                 public com::DispatchStub<IBasicAudio>,
                                 public ISpecifyPropertyPages2,
                                 public INuvoAudioRendererFilter {
public:
    static constexpr const CLSID& kClsid = CLSID_NuvoAudioRenderer;

    CNuvoAudioRenderer(IUnknown* outer, HRESULT* hr);
    ~CNuvoAudioRenderer() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseRenderer
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    void OnReceiveFirstSample(IMediaSample* sample) override;
    BOOL ScheduleSample(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;
    HRESULT put_Balance(LONG balance) override;
    HRESULT get_Balance(LONG* balance) override;

    // ISpecifyPropertyPages2
    HRESULT GetPages(CAUUID* pages) override;
    HRESULT CreatePage(const GUID& page, IPropertyPage** out) override;

    // INuvoAudioRendererFilter
    HRESULT Apply() override;
    HRESULT SetWasapiMode(bool use) override;
    bool GetWasapiMode() override;
    HRESULT SetMuteFastForward(bool mute) override;
    bool GetMuteFastForward() override;
    HRESULT SetSoundDevice(LPCWSTR device) override;
    LPCWSTR GetSoundDevice() override;

    bool UsesWasapi() const { return m_useWasapi; }
    double Rate() const { return m_rate; }
    IDirectSoundBuffer* SoundBuffer() const { return m_buffer; }
    double TempoChange() const { return m_tempoChange; }

    // Where the write offset goes before `size` bytes are written (cursor chasing).
    static DWORD ChaseOffset(DWORD offset, DWORD play, DWORD write, DWORD size, DWORD bufferSize);
    // Bytes dropped from the front of a sample that starts before 0, whole blocks.
    static long TrimBytes(REFERENCE_TIME start, REFERENCE_TIME stop, long size, int blockAlign);

private:
    HRESULT CreateSoundBuffer();
    void ClearBuffer();
    HRESULT WriteToBuffer(const BYTE* data, DWORD size);
    // Frames through the time stretcher, in place; the bytes it gave back.
    long Stretch(BYTE* data, long size);
    void WaitForPlayOut();

    IDirectSound8* m_sound = nullptr;        // referenced
    IDirectSoundBuffer* m_buffer = nullptr;  // referenced
    DWORD m_writeOffset = 0;
    std::vector<BYTE> m_format;              // the stream's WAVEFORMATEX and its extra bytes
    DWORD m_bufferSize = 0;
    IReferenceClock* m_clock = nullptr;      // referenced
    double m_rate = 1.0;
    LONG m_volume = -10000;
    LONG m_balance = 0;
    double m_tempoChange = 0;
    std::unique_ptr<soundtouch::SoundTouch> m_stretcher;
    CCritSec m_settingsLock;
    bool m_useWasapi = false;
    bool m_wasapiAfterRestart = true;
    bool m_muteFastForward = false;
    std::wstring m_soundDevice;
    std::atomic<bool> m_abortPlayOut{false};
};

#pragma GCC visibility pop
