// Running packets through the decoder chain, for the decoder's test suites.
#pragma once

#include "audio_chain.h"
#include "audio_media.h"

#include "testing/temp_folder.h"

#include <functional>

namespace audio_test {

struct RunResult {
    HRESULT connect = E_FAIL;
    CMediaType output;
    std::vector<Delivered> samples;
    std::vector<uint8_t> bytes;
    int streamKind = 0;
};

// Connects `input`, pushes every packet, ends the stream and stops.
RunResult RunPackets(const CMediaType& input, const std::vector<Packet>& packets,
                     const std::function<void(IMpaDecFilter&)>& settings = {}, bool endOfStream = true);

// One timed packet a frame of `frameSize` samples, the first at `first`.
std::vector<Packet> TimedPackets(const std::vector<std::vector<uint8_t>>& data, int frameSize, int rate,
                                 REFERENCE_TIME first = 0);

// The WAVEFORMATEX fields of a delivered or proposed type.
const WAVEFORMATEX& Wave(const CMediaType& type);
DWORD MaskOf(const std::vector<uint8_t>& format);
DWORD MaskOf(const CMediaType& type);
// The last type change's format among delivered samples (or the connection's).
std::vector<uint8_t> LastFormat(const RunResult& run);

} // namespace audio_test
