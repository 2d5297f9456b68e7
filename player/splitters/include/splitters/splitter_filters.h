// The library's MP4/MOV and MPEG source and splitter filters, as the graph builder creates
// them by class, with the MPEG splitter's settings interface.
#pragma once

#include "decoders/decoder_filters.h"
#include "splitters/mp4_splitter.h"

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_MpegSourceFilter = {0x1365BE7A, 0xC86A, 0x473C, {0x9A, 0x41, 0xC0, 0xA6, 0xE8, 0x2C, 0x9F, 0xA3}};
inline constexpr CLSID CLSID_MpegSplitterFilter = {0xDC257063, 0x045F, 0x4BE2, {0xBD, 0x5B, 0xE1, 0x22, 0x79, 0xC4, 0x64, 0xF0}};

inline constexpr IID IID_IMpegSplitterFilter = {0x1DC9C085, 0x04AC, 0x4BB8, {0xB2, 0xBD, 0xC4, 0x9A, 0x4D, 0x30, 0xB1, 0x04}};

// The MPEG splitter's settings (section "Filters\\MPEG Splitter"); for its property page.
struct IMpegSplitterFilter : IUnknown {
    virtual HRESULT Apply() = 0;
    virtual HRESULT SetFastStreamChange(BOOL value) = 0;
    virtual BOOL GetFastStreamChange() = 0;
    virtual HRESULT SetForcedSub(BOOL value) = 0;
    virtual BOOL GetForcedSub() = 0;
    virtual HRESULT SetTrackPriority(BOOL value) = 0;
    virtual BOOL GetTrackPriority() = 0;
    virtual HRESULT SetAudioLanguageOrder(WCHAR* order) = 0;
    virtual WCHAR* GetAudioLanguageOrder() = 0;
    virtual HRESULT SetSubtitlesLanguageOrder(WCHAR* order) = 0;
    virtual WCHAR* GetSubtitlesLanguageOrder() = 0;
    virtual HRESULT SetVC1DecoderOutput(int value) = 0;
    virtual int GetVC1DecoderOutput() = 0;
    virtual HRESULT SetAC3CoreOnly(int value) = 0;
    virtual int GetAC3CoreOnly() = 0;
    virtual HRESULT SetAlternativeDuration(BOOL value) = 0;
    virtual BOOL GetAlternativeDuration() = 0;
    virtual int GetFileType() = 0;
};
COM_DECLARE_IID(IMpegSplitterFilter, IID_IMpegSplitterFilter);

#pragma GCC visibility pop

#include "splitters/mpeg_splitter.h"
