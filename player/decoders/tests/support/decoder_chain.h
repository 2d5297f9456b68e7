// The video decoder between a packet source and a video sink in a filter graph, paused, so
// that a test pushes packets from its own thread and reads the pictures at once.
#pragma once

#include "decoders/video_decoder.h"
#include "testing/packet_source.h"
#include "testing/video_sink.h"

#include "com/com_ptr.h"
#include "dshow/graph.h"

#include <string>
#include <vector>

namespace vdec_test {

inline constexpr CLSID kTestSourceClass = {0x3F6E0A51, 0x2C44, 0x4D0B, {0x8E, 0x21, 0x67, 0x90, 0x1A, 0xB3, 0x5C, 0x0D}};

struct ChainOptions {
    GUID subtype = MEDIASUBTYPE_NV12;
    bool videoInfo2 = false;
    std::wstring fileName = L"clip.mp4";
    CLSID sourceClass = kTestSourceClass;
    CLSID sinkClass = test_dshow::kVideoSinkClass;
    bool connectOutput = true;
};

class DecoderChain {
public:
    // The video decoder, or `filter` (which the chain then holds) between source and sink.
    DecoderChain(const CMediaType& input, const ChainOptions& options = {}, CBaseVideoFilter* filter = nullptr);
    ~DecoderChain();

    // Source to decoder, then decoder to sink; the results of the two connections.
    HRESULT inputConnect = E_FAIL;
    HRESULT outputConnect = E_FAIL;
    bool Connected() const { return SUCCEEDED(inputConnect) && SUCCEEDED(outputConnect); }

    HRESULT Pause();
    // New segment at 0, the packets from `first` on, end of stream.
    void PushAll(const std::vector<test_dshow::StreamPacket>& packets, size_t first = 0);
    // The graph events of `code` so far, as (param1, param2).
    std::vector<std::pair<LONG_PTR, LONG_PTR>> TakeEvents(LONG code);

    com::ComPtr<IGraphBuilder> graph;
    test_dshow::PacketSourceFilter* source = nullptr;
    CBaseVideoFilter* filter = nullptr;
    CNuvoVideoDecFilter* decoder = nullptr; // when the filter is the video decoder
    test_dshow::VideoSinkFilter* sink = nullptr;

private:
    com::ComPtr<IBaseFilter> m_sourceRef, m_filterRef, m_sinkRef;
    com::ComPtr<IMediaControl> m_control;
    com::ComPtr<IMediaEventEx> m_events;
    std::vector<std::tuple<LONG, LONG_PTR, LONG_PTR>> m_seen;
};

} // namespace vdec_test
