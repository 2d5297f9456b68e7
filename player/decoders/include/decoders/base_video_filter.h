// CBaseVideoFilter: the transform filter under the video decoder. It adds to the platform's
// CTransformFilter an input pin whose allocator carries an upstream format change to the
// next sample, output proposals from a list of uncompressed formats, output buffer sizing,
// renegotiation of the output when the picture size or display aspect changes, and a
// receive path that hands each sample to the one-sample Transform.
// Threads: Receive and the derived Transform run on the upstream streaming thread under
// the receive lock; connection calls come from the graph's thread under the filter lock.
#pragma once

#include "dshow/formats.h"
#include "dshow/streams.h"
#include "dshow/transform_filter.h"

#include <cstdint>

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_DVDNavigator = {0x9B8C4620, 0x2C1A, 0x11D0, {0x84, 0x93, 0x00, 0xA0, 0x24, 0x38, 0xAD, 0x48}};
inline constexpr CLSID CLSID_VideoRenderer = {0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr CLSID CLSID_OverlayMixer = {0xCD8743A1, 0x3736, 0x11D0, {0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B}};

struct VideoOutputFormat {
    const GUID* subtype;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
};

// The default list: YV12, I420, IYUV, YUY2, then five RGB formats as BI_RGB and again as
// BI_BITFIELDS.
extern const VideoOutputFormat VideoOutputFormats[14];

class CBaseVideoFilter;

class CBaseVideoInputAllocator final : public CMemAllocator {
public:
    CBaseVideoInputAllocator(HRESULT* hr);
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    // The next handed-out sample carries this type, once.
    void NotifyMediaType(const CMediaType& type);

private:
    CCritSec m_typeLock;
    CMediaType m_pendingType;
};

class CBaseVideoInputPin final : public CTransformInputPin {
public:
    CBaseVideoInputPin(LPCWSTR objectName, CBaseVideoFilter* filter, HRESULT* hr, LPCWSTR name);
    ~CBaseVideoInputPin() override;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    // While connected the upstream filter may change the format: the allocator is re-sized
    // and the next sample carries the new type.
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;

private:
    CBaseVideoInputAllocator* m_pVideoAllocator = nullptr; // referenced
};

class CBaseVideoOutputPin : public CTransformOutputPin {
public:
    CBaseVideoOutputPin(LPCWSTR objectName, CBaseVideoFilter* filter, HRESULT* hr, LPCWSTR name);
    HRESULT CheckMediaType(const CMediaType* type) override;
    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    CBaseVideoFilter* m_pVideoFilter;
};

class CBaseVideoFilter : public CTransformFilter {
public:
    CBaseVideoFilter(LPCWSTR name, IUnknown* outer, HRESULT* hr, REFCLSID clsid, long outputBuffers = 1);
    ~CBaseVideoFilter() override;

    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;

    virtual void QueryOutputSize(int& width, int& height, int& aspectX, int& aspectY, int& realWidth,
                                 int& realHeight, int& keepRects)
    {
        (void)width, (void)height, (void)aspectX, (void)aspectY, (void)realWidth, (void)realHeight, (void)keepRects;
    }
    // Decodes one sample and delivers its pictures; the caller holds the receive lock.
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    virtual bool IsInterlacedSource() { return false; }
    virtual void ListOutputFormats(int& count, const VideoOutputFormat*& formats);

    // Accepted while connected only at the same |height| and not as ARGB32.
    HRESULT CheckReconnectType(const CMediaType* type);
    // Reconnects the output to a new picture size or display aspect. S_FALSE when nothing
    // changed; a refused reconnection fails and keeps the announced picture.
    HRESULT RenegotiateOutput(int width, int height, bool sendSample, int realWidth, int realHeight);
    // An output sample for a picture of this size, renegotiating first when needed; the
    // caller owns the sample on success.
    HRESULT AcquireOutputSample(int width, int height, IMediaSample** sample);
    void SetDisplayAspect(int aspectX, int aspectY);

    CTransformInputPin* InputPin() const { return m_pInput; }
    CTransformOutputPin* OutputPin() const { return m_pOutput; }
    // The platform's receive lock, which its input pin already holds in Receive.
    CCritSec& ReceiveLock() { return m_csReceive; }

protected:
    // Asks for `count` buffers of `size` bytes; E_FAIL when fewer or smaller are granted.
    static HRESULT RequestBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, long count, LONG size);
    // The output pin to use in place of the base's; the old one is deleted.
    void ReplaceOutputPin(CTransformOutputPin* pin);

    struct Picture {
        int width = 0, height = 0, aspectX = 0, aspectY = 0;
        bool operator==(const Picture&) const = default;
    };
    Picture m_inputPicture;     // from the connected input type
    Picture m_announcedPicture; // what the connected output type carries
    long m_outputBuffers;
    Picture m_currentPicture;   // from the input type, then every decoded picture
    // Per filter, not per process: another decoder's new instance must not reset it.
    bool m_displayAspectSet = false;
    // The next output sample carries the renegotiated type.
    bool m_typeToCarry = false;

private:
    bool DvdNavigatorUpstream();
    // A type the downstream allocator attached to the sample becomes the output pin's.
    bool AdoptCarriedType(IMediaSample* sample);
    HRESULT EditOutputType(CMediaType& type, int realWidth, int realHeight);
};

#pragma GCC visibility pop
