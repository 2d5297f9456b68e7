// IMediaPosition (seconds, as doubles) over an object's IMediaSeeking (100 ns units).
#pragma once

#include "com/dispatch.h"
#include "dshow/graph.h"

#pragma GCC visibility push(default)

class CMediaPositionOverSeeking : public com::DispatchStub<IMediaPosition> {
public:
    HRESULT get_Duration(REFTIME* length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_CurrentPosition(REFTIME* time) override;
    HRESULT get_StopTime(REFTIME* time) override;
    HRESULT put_StopTime(REFTIME time) override;
    HRESULT get_PrerollTime(REFTIME* time) override;
    HRESULT put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT put_Rate(double rate) override { return Seeking()->SetRate(rate); }
    HRESULT get_Rate(double* rate) override { return Seeking()->GetRate(rate); }
    HRESULT CanSeekForward(LONG* can) override;
    HRESULT CanSeekBackward(LONG* can) override;

protected:
    // The seeking interface the positions go to (not referenced).
    virtual IMediaSeeking* Seeking() = 0;
};

#pragma GCC visibility pop
