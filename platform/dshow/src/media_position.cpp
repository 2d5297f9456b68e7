/*
 * Answers position queries in seconds by forwarding them to an IMediaSeeking interface, which
 * counts in integer units. Getters divide by UNITS, setters multiply and round, and capability
 * queries become OLE booleans. No position is kept here; each call goes to the object that
 * Seeking() supplies.
 */
#include "dshow/media_position.h"

#include <cmath>

namespace {

// The member pointer selects which getter runs. The output is written even when that getter fails,
// and is 0.0 if it left value untouched, so check the HRESULT first.
HRESULT ReadSeconds(HRESULT (IMediaSeeking::*read)(LONGLONG*), IMediaSeeking* seeking, REFTIME* seconds)
{
    if (!seconds)
        return E_POINTER;
    LONGLONG value = 0;
    HRESULT hr = (seeking->*read)(&value);
    *seconds = static_cast<double>(value) / UNITS;
    return hr;
}

HRESULT CanSeek(IMediaSeeking* seeking, DWORD capability, LONG* can)
{
    // Anything but S_OK from CheckCapabilities, an error included, reads as "cannot seek"; the
    // method itself still succeeds.
    if (!can)
        return E_POINTER;
    *can = seeking->CheckCapabilities(&capability) == S_OK ? -1 : 0; // OATRUE / OAFALSE
    return S_OK;
}

} // namespace

HRESULT CMediaPositionOverSeeking::get_Duration(REFTIME* length)
{
    return ReadSeconds(&IMediaSeeking::GetDuration, Seeking(), length);
}

HRESULT CMediaPositionOverSeeking::put_CurrentPosition(REFTIME time)
{
    // With UNITS at DirectShow's 10,000,000, 1.5 seconds becomes 15,000,000. The stop position is
    // left alone.
    LONGLONG position = std::llround(time * UNITS);
    return Seeking()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CMediaPositionOverSeeking::get_CurrentPosition(REFTIME* time)
{
    return ReadSeconds(&IMediaSeeking::GetCurrentPosition, Seeking(), time);
}

HRESULT CMediaPositionOverSeeking::get_StopTime(REFTIME* time)
{
    return ReadSeconds(&IMediaSeeking::GetStopPosition, Seeking(), time);
}

HRESULT CMediaPositionOverSeeking::put_StopTime(REFTIME time)
{
    LONGLONG stop = std::llround(time * UNITS);
    return Seeking()->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

HRESULT CMediaPositionOverSeeking::get_PrerollTime(REFTIME* time)
{
    return ReadSeconds(&IMediaSeeking::GetPreroll, Seeking(), time);
}

HRESULT CMediaPositionOverSeeking::CanSeekForward(LONG* can)
{
    return CanSeek(Seeking(), AM_SEEKING_CanSeekForwards, can);
}

HRESULT CMediaPositionOverSeeking::CanSeekBackward(LONG* can)
{
    return CanSeek(Seeking(), AM_SEEKING_CanSeekBackwards, can);
}
