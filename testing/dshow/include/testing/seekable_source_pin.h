// A test source pin that answers IMediaSeeking in media time, as a file source's pin does: an
// absolute seek flushes and stops the stream, moves the pin to the position and starts it
// again; the other calls give fixed answers (rate 1 only, no preroll).
#pragma once

#include "dshow/source.h"

namespace test_dshow {

class SeekableSourcePin : public CSourceStream, public IMediaSeeking {
public:
    SeekableSourcePin(LPCWSTR objectName, HRESULT* hr, CSource* filter, LPCWSTR pinName)
        : CSourceStream(objectName, hr, filter, pinName)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return CSourceStream::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return CSourceStream::AddRef(); }
    ULONG Release() override { return CSourceStream::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IMediaSeeking)
            return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT GetCapabilities(DWORD* caps) override
    {
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
        return S_OK;
    }
    HRESULT CheckCapabilities(DWORD* caps) override
    {
        DWORD have = 0;
        GetCapabilities(&have);
        return (*caps & have) == *caps ? S_OK : S_FALSE;
    }
    HRESULT IsFormatSupported(const GUID* format) override { return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
    HRESULT QueryPreferredFormat(GUID* format) override
    {
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT GetTimeFormat(GUID* format) override { return QueryPreferredFormat(format); }
    HRESULT IsUsingTimeFormat(const GUID* format) override { return IsFormatSupported(format); }
    HRESULT SetTimeFormat(const GUID* format) override { return IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG; }
    HRESULT GetDuration(LONGLONG* duration) override
    {
        *duration = Duration();
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override { return GetDuration(stop); }
    HRESULT GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
    HRESULT SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) override
    {
        if (!current || (flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning)
            return S_OK;
        OnSeek();
        const bool streaming = ThreadExists();
        if (streaming) {
            DeliverBeginFlush();
            Stop();
        }
        MoveTo(*current);
        if (streaming) {
            DeliverEndFlush();
            Pause(); // the loop sends the new segment as it starts
        }
        return S_OK;
    }
    HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
    HRESULT GetRate(double* rate) override
    {
        *rate = 1.0;
        return S_OK;
    }
    HRESULT GetPreroll(LONGLONG* preroll) override
    {
        *preroll = 0;
        return S_OK;
    }

protected:
    virtual LONGLONG Duration() const = 0;
    // Called with the stream stopped: the next sample starts at `position`.
    virtual void MoveTo(REFERENCE_TIME position) = 0;
    // Called as a seek arrives, before the flush.
    virtual void OnSeek() {}
};

} // namespace test_dshow
