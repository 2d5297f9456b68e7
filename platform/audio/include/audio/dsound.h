// DirectSound 8 as the audio renderers use it: one playback device, a primary buffer that
// carries the output format, and looping or one-shot secondary buffers mixed into it.
// Keeps: DirectSoundEnumerateW lists one device ("Primary Sound Driver", null GUID) and
// DirectSoundCreate8 accepts null, DSDEVID_DefaultPlayback or that device; SetCooperativeLevel
// takes any window or none; the primary format (SetFormat on the primary buffer; default
// 48,000 Hz, 2 channels, 16 bits) is the mix's format; secondary buffers hold PCM (8, 16,
// 24 or 32 bits), IEEE float, WAVE_FORMAT_EXTENSIBLE of either, or S/PDIF bursts (0x0092,
// passed to the output as the 16-bit stereo PCM they are framed as); Lock returns one or
// two regions (the second when the range wraps) and a range longer than the buffer, or
// starting beyond it, is DSERR_INVALIDPARAM; play and write cursors advance as the mix
// consumes the buffer; SetVolume is hundredths of a dB (0 to -10000), SetPan -10000..10000,
// SetFrequency 100..200000 Hz (0: the format's rate), each needing its DSBCAPS_CTRL* flag.
// The mix runs on one thread per device: each buffer is converted to the output rate and
// layout with libswresample, scaled, summed and clipped to 16 bits.
// The output is chosen by ORV_AUDIO_SINK when a device is made: "pulse" (the PulseAudio
// simple API loaded at run time; the default when a server answers), "null" (discarded,
// paced by the clock; the default otherwise), "wav:<path>" (the mix as a 16-bit PCM WAV
// file from the first Play, complete once the device is released).
// Leaves out: capture, 3-D buffers and effects (SetFX is DSERR_CONTROLUNAVAIL), hardware
// buffers, buffer loss (Restore succeeds, nothing is ever lost), speaker configuration
// beyond answering stereo.
#pragma once

#include "com/unknwn.h"
#include "dshow/formats.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

#define DS_OK S_OK
#define DSERR_ALLOCATED MAKE_HRESULT(1, 0x878, 10)
#define DSERR_CONTROLUNAVAIL MAKE_HRESULT(1, 0x878, 30)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_HRESULT(1, 0x878, 50)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED MAKE_HRESULT(1, 0x878, 70)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT MAKE_HRESULT(1, 0x878, 100)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER MAKE_HRESULT(1, 0x878, 120)
#define DSERR_ALREADYINITIALIZED MAKE_HRESULT(1, 0x878, 130)
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION
#define DSERR_BUFFERLOST MAKE_HRESULT(1, 0x878, 150)
#define DSERR_UNINITIALIZED MAKE_HRESULT(1, 0x878, 170)

#define DSSCL_NORMAL 0x1
#define DSSCL_PRIORITY 0x2
#define DSSCL_EXCLUSIVE 0x3
#define DSSCL_WRITEPRIMARY 0x4

#define DSBCAPS_PRIMARYBUFFER 0x1
#define DSBCAPS_STATIC 0x2
#define DSBCAPS_LOCHARDWARE 0x4
#define DSBCAPS_LOCSOFTWARE 0x8
#define DSBCAPS_CTRL3D 0x10
#define DSBCAPS_CTRLFREQUENCY 0x20
#define DSBCAPS_CTRLPAN 0x40
#define DSBCAPS_CTRLVOLUME 0x80
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x100
#define DSBCAPS_CTRLFX 0x200
#define DSBCAPS_STICKYFOCUS 0x4000
#define DSBCAPS_GLOBALFOCUS 0x8000
#define DSBCAPS_GETCURRENTPOSITION2 0x10000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x20000
#define DSBCAPS_LOCDEFER 0x40000

#define DSBPLAY_LOOPING 0x1
#define DSBSTATUS_PLAYING 0x1
#define DSBSTATUS_BUFFERLOST 0x2
#define DSBSTATUS_LOOPING 0x4
#define DSBLOCK_FROMWRITECURSOR 0x1
#define DSBLOCK_ENTIREBUFFER 0x2

#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 200000
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF

#define DSSPEAKER_STEREO 0x4

inline constexpr IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};
inline constexpr IID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
inline constexpr GUID DSDEVID_DefaultPlayback = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20);

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);
#define DSCAPS_PRIMARYSTEREO 0x2
#define DSCAPS_PRIMARY16BIT 0x8
#define DSCAPS_SECONDARYMONO 0x100
#define DSCAPS_SECONDARYSTEREO 0x200
#define DSCAPS_SECONDARY8BIT 0x400
#define DSCAPS_SECONDARY16BIT 0x800

struct IDirectSoundBuffer;

struct IDirectSound : IUnknown {
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(LPDWORD config) = 0;
    virtual HRESULT SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT Initialize(const GUID* device) = 0;
};

struct IDirectSound8 : IDirectSound {
    virtual HRESULT VerifyCertification(LPDWORD certified) = 0;
};

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) = 0;
    virtual HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) = 0;
    virtual HRESULT GetVolume(LPLONG volume) = 0;
    virtual HRESULT GetPan(LPLONG pan) = 0;
    virtual HRESULT GetFrequency(LPDWORD frequency) = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;
    virtual HRESULT Initialize(IDirectSound* sound, LPCDSBUFFERDESC desc) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                         LPDWORD secondBytes, DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) = 0;
    virtual HRESULT Restore() = 0;
};

struct DSEFFECTDESC;
struct IDirectSoundBuffer8 : IDirectSoundBuffer {
    virtual HRESULT SetFX(DWORD count, DSEFFECTDESC* effects, LPDWORD results) = 0;
    virtual HRESULT AcquireResources(DWORD flags, DWORD count, LPDWORD results) = 0;
    virtual HRESULT GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, LPVOID* out) = 0;
};

COM_DECLARE_IID(IDirectSound, IID_IDirectSound);
COM_DECLARE_IID(IDirectSound8, IID_IDirectSound8);
COM_DECLARE_IID(IDirectSoundBuffer, IID_IDirectSoundBuffer);
COM_DECLARE_IID(IDirectSoundBuffer8, IID_IDirectSoundBuffer8);

using LPDSENUMCALLBACKW = BOOL (*)(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context);

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context);
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** sound, IUnknown* outer);
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** sound, IUnknown* outer);

namespace audio {
// Bytes played so far by a secondary buffer across its loops (the renderer's clock).
// False for an object that is not one of this area's buffers.
bool TotalBytesPlayed(IDirectSoundBuffer* buffer, ULONGLONG* bytes);
} // namespace audio

#pragma GCC visibility pop
