// The MPEG splitter and source filters (program and transport streams, Blu-ray clips and
// playlists, PES and PVA files): one video, one audio and one subtitle pin, the stream
// choice by language order, stream switching, and the output pin that assembles PES
// pieces into what decoders take.
#pragma once

#include "splitters/base_splitter.h"
#include "splitters/mpeg_splitter_file.h"
#include "splitters/splitter_filters.h"

#include "api/property_pages.h"
#include "dshow/stream_select.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>

#pragma GCC visibility push(default)

// The upstream filter whose track names name a program stream's streams, and the interface it answers.
inline constexpr CLSID CLSID_TrackNameSource = {0x773EAEDE, 0xD5EE, 0x4FCE, {0x9C, 0x8F, 0xC4, 0xF5, 0x3D, 0x0A, 0x2F, 0x73}};
inline constexpr IID IID_ITrackInfo = {0x03E98D51, 0xDDE7, 0x43AA, {0xB7, 0x0C, 0x42, 0xEF, 0x84, 0xA3, 0xA2, 0x3D}};
// The downstream filter that needs DTS packets to start with a sync word.
inline constexpr CLSID CLSID_DtsSyncCheckFilter = {0xA753A1EC, 0x973E, 0x4718, {0xAF, 0x8E, 0xA3, 0xF5, 0x54, 0xD4, 0x5C, 0x44}};

// The track-information interface of the upstream filter: only the track-name slot is used.
struct ITrackInfo : IUnknown {
    virtual UINT GetTrackCount() = 0;
    virtual BOOL GetTrackInfo(UINT, struct TrackElement*) = 0;
    virtual BOOL GetTrackExtendedInfo(UINT, void*) = 0;
    virtual BSTR GetTrackName(UINT substreamId) = 0; // the caller frees the text
    virtual BSTR GetTrackCodecID(UINT) = 0;
    virtual BSTR GetTrackCodecName(UINT) = 0;
};
COM_DECLARE_IID(ITrackInfo, IID_ITrackInfo);

// The descriptive part of a stream's name: kind, language, codec, profile, size, rate, layout.
std::wstring DescribeStreamType(const CMediaType& mt, const BluRayClipStream* clip, DWORD streamType,
                                const std::wstring& language);
// A three-letter language code's English name (up to its first ";"); the code itself when unknown.
std::wstring MpegLanguageName(const std::string& code);

class CMpegSplitterFilter;

class CMpegSplitterOutputPin final : public CBaseSplitterOutputPin {
public:
    CMpegSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CMpegSplitterFilter* filter,
                           CCritSec* lock, HRESULT* hr, MpegFileType fileType);
    ~CMpegSplitterOutputPin() override;

    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverEndOfStream() override;
    HRESULT ForwardPacket(std::unique_ptr<Packet> packet) override;
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;

    void SetMaxTimeShift(REFERENCE_TIME shift) { m_maxShift = shift; }

private:
    HRESULT Deliver(std::unique_ptr<Packet> packet);
    HRESULT ForwardAac(std::unique_ptr<Packet> p);
    HRESULT ForwardAvc(std::unique_ptr<Packet> p, bool atEnd);
    HRESULT ForwardVc1(std::unique_ptr<Packet> p);
    HRESULT ForwardLpcm(std::unique_ptr<Packet> p);
    HRESULT FlushAvcQueue();
    void ClearAssembly();

    CMpegSplitterFilter* m_filter;
    std::recursive_mutex m_assembly;
    std::unique_ptr<Packet> m_pending;
    std::list<std::unique_ptr<Packet>> m_nalQueue;
    REFERENCE_TIME m_previousStart = Packet::NoTime;
    REFERENCE_TIME m_timeOffset = 0;
    REFERENCE_TIME m_maxShift = 50000000;
    bool m_sawDelimiter = false;
    bool m_dtsSyncCheck = false;
    bool m_flushed = false;
    bool m_refreshType = false;
    MpegFileType m_fileType;
};

class CMpegSplitterFilter : public CBaseSplitterFilter,
                            public IMpegSplitterFilter,
                            public ISpecifyPropertyPages2,
                            public IAMStreamSelect {
public:
    static constexpr const CLSID& kClsid = CLSID_MpegSplitterFilter;
    CMpegSplitterFilter(IUnknown* outer, HRESULT* hr, REFCLSID clsid = CLSID_MpegSplitterFilter);
    ~CMpegSplitterFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;

    HRESULT BuildOutputPins(IAsyncReader* reader) override;
    bool StartDemux() override;
    void SeekDemux(REFERENCE_TIME start) override;
    bool RunDemux() override;
    bool ReadPlaylistItems(const std::wstring& fileName, std::list<BluRayPlaylistItem>& items) override;
    bool ReadPlaylistChapters(const std::wstring& fileName, const std::list<BluRayPlaylistItem>& items,
                              std::list<BluRayPlaylistMark>& marks) override;
    HRESULT ReadNextMpegPacket(REFERENCE_TIME timeBase);

    // IMpegSplitterFilter
    HRESULT Apply() override;
    HRESULT SetFastStreamChange(BOOL value) override;
    BOOL GetFastStreamChange() override;
    HRESULT SetForcedSub(BOOL value) override;
    BOOL GetForcedSub() override;
    HRESULT SetTrackPriority(BOOL value) override;
    BOOL GetTrackPriority() override;
    HRESULT SetAudioLanguageOrder(WCHAR* order) override;
    WCHAR* GetAudioLanguageOrder() override;
    HRESULT SetSubtitlesLanguageOrder(WCHAR* order) override;
    WCHAR* GetSubtitlesLanguageOrder() override;
    HRESULT SetVC1DecoderOutput(int value) override;
    int GetVC1DecoderOutput() override;
    HRESULT SetAC3CoreOnly(int value) override;
    int GetAC3CoreOnly() override;
    HRESULT SetAlternativeDuration(BOOL value) override;
    BOOL GetAlternativeDuration() override;
    int GetFileType() override;

    // ISpecifyPropertyPages2
    HRESULT GetPages(CAUUID* pages) override;
    HRESULT CreatePage(const GUID& page, IPropertyPage** out) override;

    // IAMStreamSelect
    HRESULT Count(DWORD* count) override;
    HRESULT Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* locale, DWORD* group, WCHAR** name,
                 IUnknown** object, IUnknown** unknown) override;
    HRESULT Enable(LONG index, DWORD flags) override;

    // For the output pins.
    DWORD EffectiveStreamType(DWORD track);
    CMpegSplitterFile* Parser() { return m_file.get(); }

protected:
    std::wstring StreamName(const MpegStream& s, int kind);
    bool FindStream(LONG index, MpegStream& stream, int& kind);
    HRESULT SetOrder(std::wstring& order, const WCHAR* value);
    WCHAR* OrderText(std::wstring& order);

    CBluRayClipInfo m_clipInfo;
    std::unique_ptr<CMpegSplitterFile> m_file;
    com::ComPtr<ITrackInfo> m_trackInfo;
    std::atomic<REFERENCE_TIME> m_playlistDuration{0};
    std::wstring m_audioOrder, m_subtitleOrder;
    std::recursive_mutex m_settingsLock;
    bool m_fastStreamChange = true;
    bool m_forcedSub = false;
    bool m_trackPriority = false;
    bool m_alternativeDuration = false;
    int m_vc1Output = 1;
    std::atomic<int> m_ac3CoreOnly{0};
    REFERENCE_TIME m_startOffset = 0; // demux thread only
};

// The splitter without an input pin: it opens files by name.
class CMpegSourceFilter final : public CMpegSplitterFilter {
public:
    static constexpr const CLSID& kClsid = CLSID_MpegSourceFilter;
    CMpegSourceFilter(IUnknown* outer, HRESULT* hr);
};

#pragma GCC visibility pop
