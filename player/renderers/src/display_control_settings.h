// The part of IMFVideoDisplayControl that only keeps what its caller sets and gives it back,
// shared by the enhanced renderer's presenters (the EVR and the synchronising one).
#pragma once

#include "mf/evr.h"

class CDisplayControlSettings : public IMFVideoDisplayControl {
public:
    HRESULT SetAspectRatioMode(DWORD mode) override
    {
        m_aspectRatioMode = mode;
        return S_OK;
    }
    HRESULT GetAspectRatioMode(DWORD* mode) override { return GiveBack(m_aspectRatioMode, mode); }
    HRESULT SetBorderColor(COLORREF color) override
    {
        m_borderColor = color;
        return S_OK;
    }
    HRESULT GetBorderColor(COLORREF* color) override { return GiveBack(m_borderColor, color); }
    HRESULT SetRenderingPrefs(DWORD prefs) override
    {
        m_renderingPrefs = prefs;
        return S_OK;
    }
    HRESULT GetRenderingPrefs(DWORD* prefs) override { return GiveBack(m_renderingPrefs, prefs); }

private:
    template <class T> static HRESULT GiveBack(T value, T* out)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }

    DWORD m_aspectRatioMode = MFVideoARMode_PreservePicture;
    DWORD m_renderingPrefs = 0;
    COLORREF m_borderColor = 0;
};
