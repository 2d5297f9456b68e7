// A source filter with one output pin that pushes the packets it is handed from the
// calling thread (the filters downstream run on that thread), with new segments and end of
// stream. It answers IFileSourceFilter with the name it is given, and its class can be set
// to stand for a particular splitter.
#pragma once

#include "testing/stream_packets.h"

#include "dshow/async_io.h"
#include "dshow/base_filter.h"
#include "dshow/base_pins.h"

namespace test_dshow {

class PacketSourceFilter;

class PacketSourcePin final : public CBaseOutputPin {
public:
    PacketSourcePin(PacketSourceFilter* filter, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    PacketSourceFilter* m_source;
};

class PacketSourceFilter final : public CBaseFilter, public IFileSourceFilter {
public:
    PacketSourceFilter(const CMediaType& type, std::wstring fileName, REFCLSID clsid);
    ~PacketSourceFilter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    HRESULT Load(LPCWSTR, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) override;

    // Delivers one packet; `carried` (when given) travels with it as an in-stream type.
    HRESULT Push(const StreamPacket& packet, const CMediaType* carried = nullptr);
    HRESULT NewSegment(REFERENCE_TIME start, double rate = 1.0);
    HRESULT EndOfStream();
    CBaseOutputPin* OutputPin() { return m_pin; }

    CMediaType m_type;
    long m_bufferSize = 1 << 20;

private:
    friend class PacketSourcePin;
    CCritSec m_lock;
    PacketSourcePin* m_pin = nullptr;
    std::wstring m_fileName;
};

} // namespace test_dshow
