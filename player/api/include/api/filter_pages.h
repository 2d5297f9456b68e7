// The five settings windows of the filters' property pages: two of the video decoder, one
// each of the MPEG splitter, the audio renderer and the audio decoder. Each keeps one
// reference to its filter's settings interface while connected.
#pragma once

#include "api/property_pages.h"
#include "decoders/decoder_filters.h"
#include "splitters/splitter_filters.h"

#pragma GCC visibility push(default)

// A page that keeps one reference to its filter's settings interface while connected.
template <class Settings, const IID& kSettingsIid>
class CFilterSettingsPageWnd : public CInternalPropertyPageWnd {
public:
    // Starts from a disconnected state, then tries the objects in order and skips null entries.
    // With {null, A, B} where only B answers kSettingsIid, B is kept and the result is true; an
    // empty list gives false with m_filter null.
    bool OnConnect(const std::vector<IUnknown*>& objects) override
    {
        // Connecting twice without this would overwrite m_filter and leak the reference held from
        // the first time.
        OnDisconnect();
        for (IUnknown* object : objects) {
            void* found = nullptr;
            // A successful query adds the reference that m_filter then owns, so no further AddRef
            // is needed.
            if (object && SUCCEEDED(object->QueryInterface(kSettingsIid, &found)) && found) {
                // The cast from void* is valid only if kSettingsIid identifies Settings; each
                // derived class must pass a matching pair.
                m_filter = static_cast<Settings*>(found);
                return true;
            }
        }
        return false;
    }
    // No destructor here releases the filter, so this must run before a connected window is
    // deleted.
    void OnDisconnect() override
    {
        if (m_filter)
            m_filter->Release();
        // Clearing the pointer makes a repeated call harmless, such as the one at the start of
        // OnConnect.
        m_filter = nullptr;
    }

protected:
    // Owned reference, null while disconnected.
    Settings* m_filter = nullptr;
};

class CNuvoVideoDecSettingsWnd : public CFilterSettingsPageWnd<INuvoVideoDecFilter, IID_INuvoVideoDecFilter> {
public:
    // Static because CInternalPropertyPageTempl asks the window class for its title and size
    // without needing a window object.
    static LPCWSTR GetWindowTitle() { return L"Settings"; }
    static SIZE GetWindowSize() { return {350, 325}; }
    bool OnActivate() override;
    // Leaving the page keeps m_filter, which is released in OnDisconnect.
    void OnDeactivate() override {}
    bool OnApply() override;

private:
    CButton m_grpDecoder, m_grpDxva, m_chkArMode, m_chkDxvaSd;
    CStatic m_txtThreads, m_txtDiscard, m_txtErrorRecognition, m_txtIdct, m_txtDxvaCheck, m_txtDxvaMode, m_txtCard;
    CComboBox m_cbThreads, m_cbDiscard, m_cbErrorRecognition, m_cbIdct, m_cbDxvaCheck;
    CEdit m_edtDxvaMode, m_edtCard;
};

// Queries the same interface as CNuvoVideoDecSettingsWnd, but holds its own reference, so either
// page can disconnect without affecting the other.
class CNuvoVideoDecCodecWnd : public CFilterSettingsPageWnd<INuvoVideoDecFilter, IID_INuvoVideoDecFilter> {
public:
    static LPCWSTR GetWindowTitle() { return L"Codecs"; }
    static SIZE GetWindowSize() { return {350, 300}; }
    bool OnActivate() override;
    bool OnApply() override;

private:
    CButton m_grpCodecs;
    CCheckListBox m_lstCodecs;
};

class CMpegSplitterSettingsWnd : public CFilterSettingsPageWnd<IMpegSplitterFilter, IID_IMpegSplitterFilter> {
public:
    static LPCWSTR GetWindowTitle() { return L"Settings"; }
    // Width, then height; controls added in OnActivate have to fit within it.
    static SIZE GetWindowSize() { return {320, 310}; }
    bool OnActivate() override;
    bool OnApply() override;

private:
    CButton m_grpSettings, m_chkFastStreamChange, m_chkForcedSub, m_chkTrackPriority, m_chkAlternativeDuration;
    CStatic m_txtAudioOrder, m_txtSubtitlesOrder, m_txtVc1Output;
    CEdit m_edtAudioOrder, m_edtSubtitlesOrder;
    CComboBox m_cbVc1Output;
    CButton m_grpTrueHd, m_rdTrueHd, m_rdAc3Core, m_rdBoth;
};

class CNuvoAudioRendererSettingsWnd : public CFilterSettingsPageWnd<INuvoAudioRendererFilter, IID_INuvoAudioRendererFilter> {
public:
    static LPCWSTR GetWindowTitle() { return L"Settings"; }
    static SIZE GetWindowSize() { return {350, 325}; }
    bool OnActivate() override;
    bool OnApply() override;

private:
    // The controls are members, so they live as long as the page object and not just while it is
    // active.
    CButton m_grpSettings, m_chkWasapi, m_chkMuteFastForward;
    CStatic m_txtDevice;
    CComboBox m_cbDevice;
};

class CMpaDecSettingsWnd : public CFilterSettingsPageWnd<IMpaDecFilter, IID_IMpaDecFilter> {
public:
    static LPCWSTR GetWindowTitle() { return L"Settings"; }
    static SIZE GetWindowSize() { return {320, 305}; }
    bool OnActivate() override;
    bool OnApply() override;

private:
    CStatic m_txtSampleFormat, m_txtAc3, m_txtDts;
    CComboBox m_cbSampleFormat, m_cbAc3, m_cbDts;
    CButton m_chkAc3Lfe, m_chkDtsLfe, m_rdAc3Decode, m_rdAc3Spdif, m_rdDtsDecode, m_rdDtsSpdif, m_chkAc3Drc, m_chkDtsDrc;
};

#pragma GCC visibility pop
