// A chain for the audio decoder's tests: a source pin that pushes the test's packets on
// the test's own thread, the decoder, and a sink that records every delivered sample.
#pragma once

#include "decoders/audio_decoder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace audio_test {

struct Delivered {
    std::vector<uint8_t> bytes;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
    std::optional<std::vector<uint8_t>> newFormat; // the format block of a type change
};

struct Packet {
    std::vector<uint8_t> data;
    std::optional<REFERENCE_TIME> start;
    std::optional<REFERENCE_TIME> stop;
    bool discontinuity = false;
    bool syncPoint = true;
};

class PacketSourceFilter;
class SinkFilter;

// The format block of a WAVEFORMATEX-typed audio input, with extra bytes after it.
CMediaType AudioInputType(const GUID& subtype, DWORD rate, WORD channels, WORD bits,
                          const std::vector<uint8_t>& extra = {}, WORD blockAlign = 0, WORD tag = 0,
                          const GUID& major = MEDIATYPE_Audio);

class AudioChain {
public:
    AudioChain();
    ~AudioChain();
    AudioChain(const AudioChain&) = delete;
    AudioChain& operator=(const AudioChain&) = delete;

    CMpaDecFilter& Decoder() { return *m_decoder; }
    // Connects source -> decoder -> sink; `settings` runs on the decoder's interface first.
    HRESULT Connect(const CMediaType& input, const std::function<void(IMpaDecFilter&)>& settings = {});
    // Connects `upstream` (an output pin of `filter`, a splitter) -> decoder -> sink; Start
    // and Stop then drive that filter instead of the chain's own source.
    HRESULT ConnectFrom(IBaseFilter* filter, IPin* upstream);
    // The output type chosen at connection.
    CMediaType OutputType();
    HRESULT Start();
    HRESULT Push(const Packet& packet);
    HRESULT EndOfStream();
    HRESULT NewSegment();
    void Stop();

    std::vector<Delivered> Samples();
    // All delivered bytes in order.
    std::vector<uint8_t> Bytes();
    int EndOfStreams();

private:
    PacketSourceFilter* m_source = nullptr;
    CMpaDecFilter* m_decoder = nullptr;
    SinkFilter* m_sink = nullptr;
    IBaseFilter* m_upstream = nullptr;
    bool m_running = false;
};

// The channel mask of a WAVEFORMATEXTENSIBLE block, 0 for a plain WAVEFORMATEX.
DWORD MaskOfFormat(const std::vector<uint8_t>& format);

// Interleaved samples of a delivered PCM stream as floats (16, 24, 32-bit or float).
std::vector<float> ToFloats(const std::vector<uint8_t>& bytes, int sampleFormat);

} // namespace audio_test
