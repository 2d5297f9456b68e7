// The library's decoders, audio switcher and audio renderers, as far as the graph builder,
// the splitters and the property pages use them: identifiers and settings interfaces. The
// filters themselves: decoders/audio_decoder.h, decoders/video_decoder.h,
// decoders/audio_switcher.h, decoders/audio_renderer.h and decoders/null_audio_renderers.h.
#pragma once

#include "decoders/audio_decoder.h"
#include "dshow/streams.h"

#pragma GCC visibility push(default)

// Filters are looked up by comparing these values, so a changed digit makes a filter unreachable
// for callers still holding the old one. `inline constexpr` gives the whole program one object for
// each, which lets `CAudioSwitcherFilter::kClsid` be a reference to its constant.
inline constexpr CLSID CLSID_NuvoVideoDecFilter = {0x008BAC12, 0xFBAF, 0x497B, {0x96, 0x70, 0xBC, 0x6F, 0x6F, 0xBA, 0xE2, 0xC4}};
inline constexpr CLSID CLSID_AudioSwitcherFilter = {0x18C16B08, 0x6497, 0x420E, {0xAD, 0x14, 0x22, 0xD2, 0x1C, 0x2C, 0xEA, 0xB7}};
inline constexpr CLSID CLSID_NullAudioRenderer = {0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}};
inline constexpr CLSID CLSID_NullUAudioRenderer = {0x64A45125, 0x7343, 0x4772, {0x9D, 0xA4, 0x17, 0x9F, 0xAC, 0x9D, 0x46, 0x2C}};
inline constexpr CLSID CLSID_NuvoAudioRenderer = {0x601D2A2B, 0x9CDE, 0x40BD, {0x86, 0x50, 0x04, 0x85, 0xE3, 0x52, 0x27, 0x27}};

// An interface ID stands for an exact order of virtual methods. Reordering, adding or removing
// methods in an interface below while keeping its ID breaks callers built against the earlier
// layout.
inline constexpr IID IID_IAudioSwitcherFilter = {0xCEDB2890, 0x53AE, 0x4231, {0x91, 0xA3, 0xB0, 0xAA, 0xFC, 0xD1, 0xDB, 0xDE}};
inline constexpr IID IID_IStreamSwitcherInputPin = {0xDA395FA3, 0x4A3E, 0x4D85, {0x80, 0x5E, 0x0B, 0xEF, 0xF5, 0x3D, 0x4B, 0xCD}};
inline constexpr IID IID_INuvoVideoDecFilter = {0xCDC3B5B3, 0xA8B0, 0x4C70, {0xA8, 0x05, 0x9F, 0xC8, 0x0C, 0xDE, 0xF2, 0x62}};
inline constexpr IID IID_INuvoAudioRendererFilter = {0x495D2C66, 0xD430, 0x439B, {0x9D, 0xEE, 0x40, 0xF9, 0xB7, 0x92, 0x9B, 0xBA}};

// Settings of the audio switcher; no setting is stored, the graph builder sets them all.
struct IAudioSwitcherFilter : IUnknown {
    virtual HRESULT GetInputLayout(DWORD* mask) = 0;
    // The array parameter decays to a pointer to rows of 18, so the compiler checks the row length
    // but not the number of rows. The caller must provide all 18 x 18 entries, the same size as
    // `CAudioSwitcherFilter::kChannels`.
    virtual HRESULT GetSpeakerConfig(bool* custom, DWORD matrix[18][18]) = 0;
    virtual HRESULT SetSpeakerConfig(bool custom, const DWORD matrix[18][18]) = 0;
    virtual int GetInputChannelCount() = 0;
    virtual bool IsDownsampleTo44100On() = 0;
    virtual HRESULT SetDownsampleTo44100(bool enable) = 0;
    virtual REFERENCE_TIME GetTimeShift() = 0;
    // The shift is in units of 100 ns, so half a second is 5000000.
    virtual HRESULT SetTimeShift(REFERENCE_TIME shift) = 0;
    virtual HRESULT GetLevelSettings(bool* normalize, bool* recover, float* boostDb) = 0;
    // `CAudioSwitcherFilter` keeps the three values in separate atomics. Each can be set from any
    // thread, but they do not change as one unit.
    virtual HRESULT SetLevelSettings(bool normalize, bool recover, float boostDb) = 0;
};

struct IStreamSwitcherInputPin : IUnknown {
    virtual bool IsActive() = 0;
};

// Setters can refuse a value through their HRESULT, while the getters return the bare value and
// have no way to report failure.
struct INuvoVideoDecFilter : IUnknown {
    virtual HRESULT SaveSettings() = 0;
    virtual HRESULT SetThreadNumber(int count) = 0;
    virtual int GetThreadNumber() = 0;
    virtual HRESULT SetDiscardMode(int mode) = 0;
    virtual int GetDiscardMode() = 0;
    virtual HRESULT SetErrorRecognition(int flags) = 0;
    virtual int GetErrorRecognition() = 0;
    virtual HRESULT SetIDCTAlgo(int algo) = 0;
    virtual int GetIDCTAlgo() = 0;
    virtual const GUID* GetDxvaDecoderGuid() = 0;
    // The mask is a DWORD, so at most 32 separate flags fit.
    virtual HRESULT SetActiveCodecs(DWORD mask) = 0;
    virtual DWORD GetActiveCodecs() = 0;
    virtual LPCWSTR GetAdapterDescription() = 0;
    virtual HRESULT SetARMode(int mode) = 0;
    virtual int GetARMode() = 0;
    virtual HRESULT SetDXVACheckCompatibility(int level) = 0;
    virtual int GetDXVACheckCompatibility() = 0;
    virtual HRESULT SetDisableDXVA_SD(int off) = 0;
    virtual int GetDisableDXVA_SD() = 0;
};

struct INuvoAudioRendererFilter : IUnknown {
    virtual HRESULT Apply() = 0;
    virtual HRESULT SetWasapiMode(bool use) = 0;
    virtual bool GetWasapiMode() = 0;
    virtual HRESULT SetMuteFastForward(bool mute) = 0;
    virtual bool GetMuteFastForward() = 0;
    virtual HRESULT SetSoundDevice(LPCWSTR device) = 0;
    virtual LPCWSTR GetSoundDevice() = 0;
};

// Each pairing must follow both the interface and its ID. A mismatched pair would make a query by
// type hand back a pointer to the wrong method table.
COM_DECLARE_IID(IAudioSwitcherFilter, IID_IAudioSwitcherFilter);
COM_DECLARE_IID(IStreamSwitcherInputPin, IID_IStreamSwitcherInputPin);
COM_DECLARE_IID(INuvoVideoDecFilter, IID_INuvoVideoDecFilter);
COM_DECLARE_IID(INuvoAudioRendererFilter, IID_INuvoAudioRendererFilter);

// 1 when a or b is 0, else their greatest common divisor (positive arguments).
int GreatestCommonDivisor(int a, int b);

#pragma GCC visibility pop

#include "decoders/video_decoder.h"
