// The five settings windows of the filters' property pages: two of the video decoder, one
// each of the MPEG splitter, the audio renderer and the audio decoder. Each keeps one
// reference to its filter's settings interface while connected.
#pragma once

#include "api/property_pages.h"
#include "decoders/decoder_filters.h"
#include "splitters/splitter_filters.h"

#pragma GCC visibility push(default)

class CNuvoVideoDecSettingsWnd : public CInternalPropertyPageWnd {
public:
    static LPCWSTR GetWindowTitle() { return L"Settings"; }
    static SIZE GetWindowSize() { return {350, 325}; }
    bool OnConnect(const std::vector<IUnknown*>& objects) override;
    void OnDisconnect() override;
    bool OnActivate() override;
    void OnDeactivate() override {}
    bool OnApply() override;

private:
    INuvoVideoDecFilter* m_filter = nullptr;
    CButton m_grpDecoder, m_grpDxva, m_chkArMode, m_chkDxvaSd;
    CStatic m_txtThreads, m_txtDiscard, m_txtErrorRecognition, m_txtIdct, m_txtDxvaCheck, m_txtDxvaMode, m_txtCard;
    CComboBox m_cbThreads, m_cbDiscard, m_cbErrorRecognition, m_cbIdct, m_cbDxvaCheck;
    CEdit m_edtDxvaMode, m_edtCard;
};

class CNuvoVideoDecCodecWnd : public CInternalPropertyPageWnd {
public:
    static LPCWSTR GetWindowTitle() { return L"Codecs"; }
    static SIZE GetWindowSize() { return {350, 300}; }
    bool OnConnect(const std::vector<IUnknown*>& objects) override;
    void OnDisconnect() override;
    bool OnActivate() override;
    bool OnApply() override;

private:
    INuvoVideoDecFilter* m_filter = nullptr;
    CButton m_grpCodecs;
    CCheckListBox m_lstCodecs;
};

class CMpegSplitterSettingsWnd : public CInternalPropertyPageWnd {
public:
    static LPCWSTR GetWindowTitle() { return L"Settings"; }
    static SIZE GetWindowSize() { return {320, 310}; }
    bool OnConnect(const std::vector<IUnknown*>& objects) override;
    void OnDisconnect() override;
    bool OnActivate() override;
    bool OnApply() override;

private:
    IMpegSplitterFilter* m_filter = nullptr;
    CButton m_grpSettings, m_chkFastStreamChange, m_chkForcedSub, m_chkTrackPriority, m_chkAlternativeDuration;
    CStatic m_txtAudioOrder, m_txtSubtitlesOrder, m_txtVc1Output;
    CEdit m_edtAudioOrder, m_edtSubtitlesOrder;
    CComboBox m_cbVc1Output;
    CButton m_grpTrueHd, m_rdTrueHd, m_rdAc3Core, m_rdBoth;
};

class CNuvoAudioRendererSettingsWnd : public CInternalPropertyPageWnd {
public:
    static LPCWSTR GetWindowTitle() { return L"Settings"; }
    static SIZE GetWindowSize() { return {350, 325}; }
    bool OnConnect(const std::vector<IUnknown*>& objects) override;
    void OnDisconnect() override;
    bool OnActivate() override;
    bool OnApply() override;

private:
    INuvoAudioRendererFilter* m_filter = nullptr;
    CButton m_grpSettings, m_chkWasapi, m_chkMuteFastForward;
    CStatic m_txtDevice;
    CComboBox m_cbDevice;
};

class CMpaDecSettingsWnd : public CInternalPropertyPageWnd {
public:
    static LPCWSTR GetWindowTitle() { return L"Settings"; }
    static SIZE GetWindowSize() { return {320, 305}; }
    bool OnConnect(const std::vector<IUnknown*>& objects) override;
    void OnDisconnect() override;
    bool OnActivate() override;
    bool OnApply() override;

private:
    IMpaDecFilter* m_filter = nullptr;
    CStatic m_txtSampleFormat, m_txtAc3, m_txtDts;
    CComboBox m_cbSampleFormat, m_cbAc3, m_cbDts;
    CButton m_chkAc3Lfe, m_chkDtsLfe, m_rdAc3Decode, m_rdAc3Spdif, m_rdDtsDecode, m_rdDtsSpdif, m_chkAc3Drc, m_chkDtsDrc;
};

#pragma GCC visibility pop
