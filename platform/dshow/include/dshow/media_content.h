// What a source or splitter says about its file: IAMMediaContent (title, author and the
// other tags), IAMExtendedSeeking (markers such as chapters) and IAMOpenProgress (how
// far opening has come, and a way to abort it).
// Keeps: the published vtables and identifiers; the two automation interfaces are dual
// (com/dispatch.h) with 32-bit `long` arguments.
#pragma once

#include "com/dispatch.h"
#include "com/oleauto.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IAMMediaContent = {0xFA2AA8F4, 0x8B62, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr IID IID_IAMExtendedSeeking = {0xFA2AA8F9, 0x8B62, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr IID IID_IAMOpenProgress = {0x8E1C39A1, 0xDE53, 0x11CF, {0xAA, 0x63, 0x00, 0x80, 0xC7, 0x44, 0x52, 0x8D}};

struct IAMMediaContent : IDispatch {
    virtual HRESULT get_AuthorName(BSTR* name) = 0;
    virtual HRESULT get_Title(BSTR* title) = 0;
    virtual HRESULT get_Rating(BSTR* rating) = 0;
    virtual HRESULT get_Description(BSTR* description) = 0;
    virtual HRESULT get_Copyright(BSTR* copyright) = 0;
    virtual HRESULT get_BaseURL(BSTR* url) = 0;
    virtual HRESULT get_LogoURL(BSTR* url) = 0;
    virtual HRESULT get_LogoIconURL(BSTR* url) = 0;
    virtual HRESULT get_WatermarkURL(BSTR* url) = 0;
    virtual HRESULT get_MoreInfoURL(BSTR* url) = 0;
    virtual HRESULT get_MoreInfoBannerImage(BSTR* image) = 0;
    virtual HRESULT get_MoreInfoBannerURL(BSTR* url) = 0;
    virtual HRESULT get_MoreInfoText(BSTR* text) = 0;
};

enum AMExtendedSeekingCapabilities : LONG {
    AM_EXSEEK_CANSEEK = 1,
    AM_EXSEEK_CANSCAN = 2,
    AM_EXSEEK_MARKERSEEK = 4,
    AM_EXSEEK_SCANWITHOUTCLOCK = 8,
    AM_EXSEEK_NOSTANDARDREPAINT = 16,
    AM_EXSEEK_BUFFERING = 32,
    AM_EXSEEK_SENDS_VIDEOFRAMEREADY = 64,
};

struct IAMExtendedSeeking : IDispatch {
    virtual HRESULT get_ExSeekCapabilities(LONG* capabilities) = 0;
    virtual HRESULT get_MarkerCount(LONG* count) = 0;
    virtual HRESULT get_CurrentMarker(LONG* marker) = 0;
    virtual HRESULT GetMarkerTime(LONG marker, double* seconds) = 0;
    virtual HRESULT GetMarkerName(LONG marker, BSTR* name) = 0;
    virtual HRESULT put_PlaybackSpeed(double speed) = 0;
    virtual HRESULT get_PlaybackSpeed(double* speed) = 0;
};

struct IAMOpenProgress : IUnknown {
    virtual HRESULT QueryProgress(LONGLONG* total, LONGLONG* current) = 0;
    virtual HRESULT AbortOperation() = 0;
};

COM_DECLARE_IID(IAMMediaContent, IID_IAMMediaContent);
COM_DECLARE_IID(IAMExtendedSeeking, IID_IAMExtendedSeeking);
COM_DECLARE_IID(IAMOpenProgress, IID_IAMOpenProgress);

#pragma GCC visibility pop
