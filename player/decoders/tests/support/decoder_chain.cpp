/*
 * Builds a source, decoder and sink graph in the constructor and gives a test the handles to drive
 * it. The caller checks Connected, calls Pause, feeds packets with PushAll and reads graph events
 * with TakeEvents. The destructor stops the graph before the members let go of it.
 */
#include "support/decoder_chain.h"

namespace vdec_test {

using com::ComPtr;

DecoderChain::DecoderChain(const CMediaType& input, const ChainOptions& options, CBaseVideoFilter* given)
{
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid());
    source = new test_dshow::PacketSourceFilter(input, options.fileName, options.sourceClass);
    HRESULT hr = S_OK;
    filter = given;
    if (!filter)
        filter = decoder = new CNuvoVideoDecFilter(nullptr, &hr);
    sink = new test_dshow::VideoSinkFilter(options.subtype, options.videoInfo2, options.sinkClass);
    // These references keep the filters alive, so the raw pointers stay valid while the chain
    // exists.
    m_sourceRef = static_cast<IBaseFilter*>(source);
    m_filterRef = static_cast<IBaseFilter*>(filter);
    m_sinkRef = static_cast<IBaseFilter*>(sink);
    graph->AddFilter(m_sourceRef, L"Source");
    graph->AddFilter(m_filterRef, L"Decoder");
    graph->AddFilter(m_sinkRef, L"Sink");
    inputConnect = graph->ConnectDirect(source->OutputPin(), filter->InputPin(), &input);
    // When this is skipped, outputConnect keeps E_FAIL and Connected is false.
    if (SUCCEEDED(inputConnect) && options.connectOutput)
        outputConnect = graph->ConnectDirect(filter->OutputPin(), sink->InputPin(), nullptr);
    m_control = graph.As<IMediaControl>();
    m_events = graph.As<IMediaEventEx>();
}

DecoderChain::~DecoderChain()
{
    if (m_control)
        m_control->Stop();
}

HRESULT DecoderChain::Pause()
{
    return m_control->Pause();
}

void DecoderChain::PushAll(const std::vector<test_dshow::StreamPacket>& packets, size_t first)
{
    source->NewSegment(0);
    for (size_t i = first; i < packets.size(); ++i)
        source->Push(packets[i]);
    source->EndOfStream();
}

std::vector<std::pair<LONG_PTR, LONG_PTR>> DecoderChain::TakeEvents(LONG code)
{
    LONG got = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (m_events->GetEvent(&got, &p1, &p2, 0) == S_OK) {
        // Events of other codes are kept for later calls, and a repeated call returns earlier ones
        // again. Parameters freed below stay here as bare values, so one that was a string must
        // not be read.
        m_seen.emplace_back(got, p1, p2);
        m_events->FreeEventParams(got, p1, p2);
    }
    std::vector<std::pair<LONG_PTR, LONG_PTR>> out;
    for (const auto& [c, a, b] : m_seen)
        if (c == code)
            out.emplace_back(a, b);
    return out;
}

} // namespace vdec_test
