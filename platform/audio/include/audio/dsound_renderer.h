// The DirectSound renderer (CLSID_DSoundRender, "Default DirectSound Device"): plays PCM,
// IEEE float, WAVE_FORMAT_EXTENSIBLE (multichannel included) and S/PDIF bursts (0x0092,
// passed through as they are) through a looping one-second DirectSound buffer.
// Keeps: samples are written as fast as the buffer has room, so the buffer paces the
// stream; the buffer plays while the filter runs and stops while it pauses; a flush
// empties it. IReferenceClock follows the played bytes while running (and the system
// clock while not), so the graph chooses it and video follows the sound. IBasicAudio:
// volume in hundredths of a dB (0 to -10000), balance -10000..10000.
// IAMAudioRendererStats answers the break count, discontinuities and buffer fullness.
// Sound form: end of stream is reported once the written sound has been played out (or
// the filter stops), not when the last sample arrives, so a graph stopped on EC_COMPLETE
// keeps its last second.
// Leaves out: slaving to another clock, rate changes, the property page.
#pragma once

#include "com/unknwn.h"

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_DSoundRender = {0x79376820, 0x07D0, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
inline constexpr IID IID_IAMAudioRendererStats = {0x22320CB2, 0xD41A, 0x11D2, {0xBF, 0x7C, 0xD7, 0xCB, 0x9D, 0xF0, 0xBF, 0x93}};

enum _AM_AUDIO_RENDERER_STAT_PARAM : DWORD {
    AM_AUDREND_STAT_PARAM_BREAK_COUNT = 1,
    AM_AUDREND_STAT_PARAM_SLAVE_MODE,
    AM_AUDREND_STAT_PARAM_SILENCE_DUR,
    AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR,
    AM_AUDREND_STAT_PARAM_DISCONTINUITIES,
    AM_AUDREND_STAT_PARAM_SLAVE_RATE,
    AM_AUDREND_STAT_PARAM_SLAVE_DROPWRITE_DUR,
    AM_AUDREND_STAT_PARAM_SLAVE_HIGHLOWERROR,
    AM_AUDREND_STAT_PARAM_SLAVE_LASTHIGHLOWERROR,
    AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR,
    AM_AUDREND_STAT_PARAM_BUFFERFULLNESS,
    AM_AUDREND_STAT_PARAM_JITTER,
};

struct IAMAudioRendererStats : IUnknown {
    virtual HRESULT GetStatParam(DWORD param, DWORD* value, DWORD* extra) = 0;
};
COM_DECLARE_IID(IAMAudioRendererStats, IID_IAMAudioRendererStats);

#define MERIT_PREFERRED 0x800000
#define MERIT_NORMAL 0x600000
#define MERIT_UNLIKELY 0x400000
#define MERIT_DO_NOT_USE 0x200000

namespace audio {
HRESULT CreateDSoundRenderer(IUnknown* outer, REFIID riid, void** ppv);
// Puts the renderer in the process's class table; including this header does it.
bool RegisterAudioClasses();
inline const bool kAudioClassesRegistered = RegisterAudioClasses();
} // namespace audio

#pragma GCC visibility pop
