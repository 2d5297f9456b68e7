/*
 * Runs packets through a decoder chain built fresh for the call and gathers what came out, with
 * helpers that stamp packets with times and read the format back from the result.
 */
#include "audio_run.h"

#include <cstring>

namespace audio_test {

RunResult RunPackets(const CMediaType& input, const std::vector<Packet>& packets,
                     const std::function<void(IMpaDecFilter&)>& settings, bool endOfStream)
{
    RunResult run;
    AudioChain chain;
    run.connect = chain.Connect(input, settings);
    if (FAILED(run.connect))
        return run;
    run.output = chain.OutputType();
    if (FAILED(chain.Start())) {
        // A failed start is reported through the same field as a failed connection, so callers
        // have one result to check.
        run.connect = E_FAIL;
        return run;
    }
    for (const Packet& p : packets)
        chain.Push(p);
    if (endOfStream)
        chain.EndOfStream();
    run.streamKind = chain.Decoder().GetAc3StreamMode();
    chain.Stop();
    run.samples = chain.Samples();
    run.bytes = chain.Bytes();
    return run;
}

std::vector<Packet> TimedPackets(const std::vector<std::vector<uint8_t>>& data, int frameSize, int rate,
                                 REFERENCE_TIME first)
{
    std::vector<Packet> packets;
    for (size_t i = 0; i < data.size(); ++i) {
        Packet p;
        p.data = data[i];
        // Computed from the index, not by adding durations, so rounding does not build up: with
        // 1024 samples at 48000 Hz the third packet stops at 639999 and the fourth starts at
        // 640000.
        p.start = first + static_cast<REFERENCE_TIME>(i) * frameSize * 10000000LL / rate;
        p.stop = *p.start + frameSize * 10000000LL / rate;
        packets.push_back(std::move(p));
    }
    return packets;
}

const WAVEFORMATEX& Wave(const CMediaType& type) { return *reinterpret_cast<const WAVEFORMATEX*>(type.Format()); }

DWORD MaskOf(const std::vector<uint8_t>& format) { return MaskOfFormat(format); }

DWORD MaskOf(const CMediaType& type)
{
    return MaskOf(std::vector<uint8_t>(type.Format(), type.Format() + type.FormatLength()));
}

std::vector<uint8_t> LastFormat(const RunResult& run)
{
    // Searched from the back so the latest change wins; without one, the connection's format still
    // holds.
    for (auto it = run.samples.rbegin(); it != run.samples.rend(); ++it)
        if (it->newFormat)
            return *it->newFormat;
    return std::vector<uint8_t>(run.output.Format(), run.output.Format() + run.output.FormatLength());
}

} // namespace audio_test
