// The audio switcher ("Audio Switcher"): the stream switcher for PCM audio. On the way
// to the renderer it remaps and mixes channels through an 18 x 18 speaker matrix, brings
// rates above 44100 Hz down to 44100 Hz (16 bits or fewer), shifts time stamps, and
// normalises or boosts the level. Settings come only through IAudioSwitcherFilter.
// Decisions: a resampled block that comes out short repeats the channel's last sample
// for its missing frames; with custom mapping and down-sampling the mixed frames are
// resampled before they are written, so a block holds exactly the frames it was sized
// for; a mapping shorter than the output's channels silences only the channels without an
// entry; each down-sampled block carries the fraction of a frame the blocks before it left
// over, so the 44.1 kHz stream keeps the input's duration. The time shift and the level
// settings may be set from any thread.
#pragma once

#include "decoders/audio_resampler.h"
#include "decoders/stream_switcher.h"

#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

class CAudioSwitcherFilter final : public CStreamSwitcherFilter, public IAudioSwitcherFilter {
public:
    static constexpr const CLSID& kClsid = CLSID_AudioSwitcherFilter;
    static constexpr int kChannels = 18;

    CAudioSwitcherFilter(IUnknown* outer, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    CMediaType ProposeOutputType(const CMediaType& in, long& length) override;
    void OutputTypeChanged(const CMediaType& in, const CMediaType& out) override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT Enable(LONG index, DWORD flags) override;

    // IAudioSwitcherFilter
    HRESULT GetInputLayout(DWORD* mask) override;
    HRESULT GetSpeakerConfig(bool* custom, DWORD matrix[18][18]) override;
    HRESULT SetSpeakerConfig(bool custom, const DWORD matrix[18][18]) override;
    int GetInputChannelCount() override;
    bool IsDownsampleTo44100On() override { return m_downsample; }
    HRESULT SetDownsampleTo44100(bool enable) override;
    REFERENCE_TIME GetTimeShift() override { return m_timeShift; }
    HRESULT SetTimeShift(REFERENCE_TIME shift) override;
    HRESULT GetLevelSettings(bool* normalize, bool* recover, float* boostDb) override;
    HRESULT SetLevelSettings(bool normalize, bool recover, float boostDb) override;

    double PeakLevel() const { return m_peak; }
    void ResetPeak() { m_peak = 0.1; }
    // The speaker bit and input-channel mask of each output channel for n input channels.
    const std::vector<std::pair<DWORD, DWORD>>& Mapping(int channels) const { return m_mapping[channels - 1]; }

private:
    void RebuildMapping(int channels);

    bool m_custom = false;
    DWORD m_matrix[kChannels][kChannels] = {};
    std::array<std::vector<std::pair<DWORD, DWORD>>, kChannels> m_mapping;
    bool m_downsample = false;
    std::atomic<REFERENCE_TIME> m_timeShift{0};
    std::atomic<double> m_peak{0.1};
    std::atomic<bool> m_normalize{false};
    std::atomic<bool> m_recover{false};
    std::atomic<float> m_boost{1.0f};
    REFERENCE_TIME m_nextStart = 0;
    REFERENCE_TIME m_nextStop = 1;
    std::vector<std::unique_ptr<CAudioResampler>> m_resamplers;
    // Frames in and out since the resamplers were made: each block gets its share of the
    // output rate with the fraction the blocks before left over.
    uint64_t m_resampledIn = 0;
    uint64_t m_resampledOut = 0;
};

#pragma GCC visibility pop
