/*
 * Writes the input to a file, then builds a new filter, connects a sink to each splitter output
 * pin, plays once and takes everything apart again. Input the filter refuses to load counts as a
 * clean end. The result starts out true, and just a sink that misses its end of stream clears it.
 */
#include "mpeg_fuzz_run.h"

#include "splitter_test_support.h"
#include "splitters/mpeg_splitter.h"

#include <fstream>
#include <memory>
#include <vector>

namespace splitter_test {

bool RunMpegSplitterOnBytes(const std::string& folder, const uint8_t* data, size_t size)
{
    const std::string path = folder + "/input.bin";
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // Load opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
    HRESULT hr = S_OK;
    auto* filter = new CMpegSourceFilter(nullptr, &hr);
    filter->NonDelegatingAddRef();
    bool ended = true;
    const std::wstring name(path.begin(), path.end());
    if (SUCCEEDED(filter->Load(name.c_str(), nullptr))) {
        std::vector<CBaseSplitterOutputPin*> pins;
        std::vector<std::unique_ptr<SinkFilter>> sinks;
        for (int i = 0; i < filter->GetPinCount(); ++i) {
            if (auto* pin = dynamic_cast<CBaseSplitterOutputPin*>(filter->GetPin(i))) {
                sinks.push_back(std::make_unique<SinkFilter>());
                if (FAILED(Connect(pin, *sinks.back()))) {
                    // A sink that did not connect is dropped again, so that sinks[i] and pins[i]
                    // stay partners for the teardown below.
                    sinks.pop_back();
                    continue;
                }
                pins.push_back(pin);
            }
        }
        for (auto& sink : sinks)
            sink->Pause();
        filter->Pause();
        // The wait stands left of &&, so each sink is waited for even after one has failed.
        for (auto& sink : sinks)
            ended = sink->WaitForEndOfStream() && ended;
        filter->Stop();
        for (size_t i = 0; i < sinks.size(); ++i) {
            sinks[i]->Stop();
            sinks[i]->Input()->Disconnect();
            pins[i]->Disconnect();
        }
    }
    filter->NonDelegatingRelease();
    return ended;
}

} // namespace splitter_test
