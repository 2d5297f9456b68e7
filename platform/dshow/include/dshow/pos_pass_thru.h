// CPosPassThru: IMediaSeeking and IMediaPosition of a filter that passes them upstream
// to the output pin its input pin is connected to. CRendererPosPassThru also answers
// GetCurrentPosition from the start time of the sample the renderer last received
// (RegisterMediaTime), and at end of stream from the stop position.
#pragma once

#include "com/dispatch.h"
#include "dshow/base_sync.h"
#include "dshow/base_unknown.h"
#include "dshow/graph.h"
#include "dshow/media_position.h"
#include "dshow/samples.h"

#pragma GCC visibility push(default)

class CPosPassThru : public CUnknown, public IMediaSeeking, public CMediaPositionOverSeeking {
public:
    CPosPassThru(LPCWSTR name, IUnknown* outer, HRESULT* hr, IPin* inputPin);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT ForceRefresh() { return S_OK; }

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

protected:
    // The upstream pin's IMediaSeeking (referenced), or an error.
    HRESULT GetPeerSeeking(IMediaSeeking** seeking);
    IMediaSeeking* Seeking() override { return this; }
    virtual HRESULT GetMediaTime(LONGLONG*, LONGLONG*) { return E_FAIL; }

private:
    IPin* m_pPin; // the filter's input pin (not referenced: it lives as long as this)
};

class CRendererPosPassThru : public CPosPassThru {
public:
    CRendererPosPassThru(LPCWSTR name, IUnknown* outer, HRESULT* hr, IPin* inputPin);
    HRESULT RegisterMediaTime(IMediaSample* sample);
    HRESULT RegisterMediaTime(LONGLONG start, LONGLONG end);
    HRESULT ResetMediaTime();
    HRESULT EOS();

protected:
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;

private:
    CCritSec m_PositionLock;
    LONGLONG m_StartMedia = 0;
    LONGLONG m_EndMedia = 0;
    BOOL m_bReset = TRUE;
};

#pragma GCC visibility pop
