/*
 * Forwards seeking calls to the filter connected upstream of an input pin. The peer is looked up
 * afresh for each forwarded call, so a changed connection needs no bookkeeping here. The current
 * position is the exception: GetMediaTime is asked first, and a successful answer replaces the
 * peer's. CRendererPosPassThru gives that answer from the sample times registered with it, kept
 * under m_PositionLock.
 */
#include "dshow/pos_pass_thru.h"

#include "com/com_ptr.h"

#include <cmath>

CPosPassThru::CPosPassThru(LPCWSTR name, IUnknown* outer, HRESULT* hr, IPin* inputPin)
    : CUnknown(name, outer, hr), m_pPin(inputPin)
{
    // A constructor returns nothing, so a null pin is reported through hr. GetPeerSeeking
    // dereferences m_pPin without a check and relies on the pin being there.
    if (hr && !inputPin)
        *hr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    // IMediaPosition derives from IDispatch, so both ids are answered with the same base pointer.
    if (riid == IID_IMediaPosition || riid == IID_IDispatch)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// On success the caller owns the returned reference. An unconnected pin and a peer without
// IMediaSeeking both end as E_NOTIMPL, which the forwarding methods return unchanged.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking)
{
    *seeking = nullptr;
    com::ComPtr<IPin> connected;
    if (FAILED(m_pPin->ConnectedTo(&connected)))
        return E_NOTIMPL;
    if (FAILED(connected->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking))))
        return E_NOTIMPL;
    return S_OK;
}

// Both paths return from the enclosing method, so nothing placed after the macro runs. The peer
// reference is dropped once the call's result has been obtained.
#define ORV_PASS(call)                                  \
    do {                                                \
        com::ComPtr<IMediaSeeking> peer;                \
        HRESULT peerHr = GetPeerSeeking(&peer);         \
        if (FAILED(peerHr))                             \
            return peerHr;                              \
        return peer->call;                              \
    } while (0)

HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) { ORV_PASS(GetCapabilities(capabilities)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) { ORV_PASS(CheckCapabilities(capabilities)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* format) { ORV_PASS(IsFormatSupported(format)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) { ORV_PASS(QueryPreferredFormat(format)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* format) { ORV_PASS(GetTimeFormat(format)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) { ORV_PASS(IsUsingTimeFormat(format)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* format) { ORV_PASS(SetTimeFormat(format)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* duration) { ORV_PASS(GetDuration(duration)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) { ORV_PASS(GetStopPosition(stop)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat)
{
    ORV_PASS(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    ORV_PASS(SetPositions(current, currentFlags, stop, stopFlags));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) { ORV_PASS(GetAvailable(earliest, latest)); }
HRESULT CPosPassThru::SetRate(double rate) { ORV_PASS(SetRate(rate)); }
HRESULT CPosPassThru::GetRate(double* rate) { ORV_PASS(GetRate(rate)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) { ORV_PASS(GetPreroll(preroll)); }

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current)
{
    if (!current)
        return E_POINTER;
    LONGLONG start = 0, end = 0;
    if (SUCCEEDED(GetMediaTime(&start, &end))) {
        *current = start;
        return S_OK;
    }
    ORV_PASS(GetCurrentPosition(current));
}

HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    LONGLONG start = 0, end = 0;
    // A null current needs no local time, so such a call goes to the peer whole.
    if (current && SUCCEEDED(GetMediaTime(&start, &end))) {
        // The peer is fetched before current is written, so a failed lookup leaves the caller's
        // value untouched, even when stop is null.
        com::ComPtr<IMediaSeeking> peer;
        HRESULT hr = GetPeerSeeking(&peer);
        if (FAILED(hr))
            return hr;
        *current = start;
        return stop ? peer->GetStopPosition(stop) : S_OK;
    }
    ORV_PASS(GetPositions(current, stop));
}

#undef ORV_PASS

// --- CRendererPosPassThru ----------------------------------------------------------------

CRendererPosPassThru::CRendererPosPassThru(LPCWSTR name, IUnknown* outer, HRESULT* hr, IPin* inputPin)
    : CPosPassThru(name, outer, hr, inputPin)
{
}

// Takes the sample's presentation time from GetTime, not its media time. When GetTime fails, the
// earlier position and the reset flag stay as they were.
HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, end = 0;
    if (FAILED(sample->GetTime(&start, &end)))
        return S_OK; // a sample without a time moves nothing
    return RegisterMediaTime(start, end);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG start, LONGLONG end)
{
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = start;
    m_EndMedia = end;
    m_bReset = FALSE;
    return S_OK;
}

// Makes GetMediaTime fail, so position queries go to the peer until a new time is registered or
// EOS finds a stop position.
HRESULT CRendererPosPassThru::ResetMediaTime()
{
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = m_EndMedia = 0;
    m_bReset = TRUE;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS()
{
    LONGLONG stop = 0;
    // Asked before the lock is taken, so m_PositionLock is not held during the call into the
    // upstream filter.
    HRESULT hr = GetStopPosition(&stop);
    if (SUCCEEDED(hr)) {
        CAutoLock lock(&m_PositionLock);
        // The last sample may start well before the end. With a stop of 50000000 and a last start
        // of 49600000, GetCurrentPosition now reports 50000000.
        m_StartMedia = m_EndMedia = stop;
        m_bReset = FALSE;
    } else {
        ResetMediaTime();
    }
    return hr;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* start, LONGLONG* end)
{
    CAutoLock lock(&m_PositionLock);
    if (m_bReset)
        return E_FAIL;
    *start = m_StartMedia;
    *end = m_EndMedia;
    return S_OK;
}
