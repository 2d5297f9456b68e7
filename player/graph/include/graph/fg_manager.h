// The player's graph builder: aggregates the system filter graph and decides every
// connection itself from filter descriptions; the custom and player forms add the
// library's own filters, the audio switcher and the video renderer.
#pragma once

#include "api/text_lists.h"
#include "dshow/graph.h"
#include "dshow/pin_connection.h"
#include "graph/fg_filter.h"

#include <list>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

inline constexpr IID IID_IGraphBuilder2 = {0x165BE9D6, 0x0929, 0x4363, {0x9B, 0xA3, 0x58, 0x0D, 0x73, 0x5A, 0xA0, 0xF6}};
inline constexpr IID IID_IGraphBuilderDeadEnd = {0x43CDA93D, 0x6A4E, 0x4A07, {0xBD, 0x3E, 0x49, 0xD1, 0x61, 0x07, 0x3E, 0xE7}};

struct IGraphBuilder2 : IFilterGraph2 {
    virtual HRESULT CheckPinDirection(IPin* pin, PIN_DIRECTION direction) = 0;
    virtual HRESULT CheckPinConnected(IPin* pin) = 0;
    virtual HRESULT ConnectPinToFilter(IPin* out, IBaseFilter* filter) = 0;
    virtual HRESULT RenderFilterOutputs(IBaseFilter* filter, IPin* in) = 0;
    virtual HRESULT ConnectPinToFilterDirect(IPin* out, IBaseFilter* filter, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT RemoveDownstream(IUnknown* object) = 0;
    virtual HRESULT FindCreatedInterface(REFIID riid, void** ppv, BOOL remove) = 0;
    virtual HRESULT RegisterInRunningObjectTable() = 0;
    virtual HRESULT RevokeFromRunningObjectTable() = 0;
};

struct IGraphBuilderDeadEnd : IUnknown {
    virtual size_t GetDeadEndCount() = 0;
    virtual HRESULT GetDeadEnd(int index, std::list<std::wstring>& path, std::list<CMediaType>& types) = 0;
};

COM_DECLARE_IID(IGraphBuilder2, IID_IGraphBuilder2);
COM_DECLARE_IID(IGraphBuilderDeadEnd, IID_IGraphBuilderDeadEnd);

class CFGManager : public CUnknown, public IGraphBuilder2, public IGraphBuilderDeadEnd, public CCritSec {
public:
    explicit CFGManager(LPCWSTR name = L"CFGManagerPlayer");
    ~CFGManager() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) override;
    HRESULT SetLogFile(DWORD_PTR file) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;
    // IFilterGraph2
    HRESULT AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* context, LPCWSTR filterName,
                                      IBaseFilter** filter) override;
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override;
    HRESULT RenderEx(IPin* out, DWORD flags, DWORD* context) override;
    // IGraphBuilder2
    HRESULT CheckPinDirection(IPin* pin, PIN_DIRECTION direction) override;
    HRESULT CheckPinConnected(IPin* pin) override;
    HRESULT ConnectPinToFilter(IPin* out, IBaseFilter* filter) override;
    HRESULT RenderFilterOutputs(IBaseFilter* filter, IPin* in) override;
    HRESULT ConnectPinToFilterDirect(IPin* out, IBaseFilter* filter, const AM_MEDIA_TYPE* type) override;
    HRESULT RemoveDownstream(IUnknown* object) override;
    HRESULT FindCreatedInterface(REFIID riid, void** ppv, BOOL remove) override;
    HRESULT RegisterInRunningObjectTable() override;
    HRESULT RevokeFromRunningObjectTable() override;
    // IGraphBuilderDeadEnd
    size_t GetDeadEndCount() override;
    HRESULT GetDeadEnd(int index, std::list<std::wstring>& path, std::list<CMediaType>& types) override;

    // Why the last RenderFile rendered nothing, one line each: a file that is missing, each
    // source candidate that failed with its load report (or its result's name), and every
    // pin of a loaded source no filter took, with its types. Empty after a success.
    std::wstring GetRenderReport();

    // Source selection.
    HRESULT EnumSourceCandidates(LPCWSTR fileName, CFGFilterList& list);
    HRESULT AddSourceFromCandidate(CFGFilter* candidate, LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter);
    static bool CheckBytesMatch(HANDLE file, const std::wstring& pattern);
    CFGFilterRegistry* LookupRegistryFilter(const CLSID& clsid, uint64_t fallbackMerit);

    std::list<CFGFilter*> m_source;
    std::list<CFGFilter*> m_transform;
    std::list<CFGFilter*> m_override;

protected:
    struct RenderTrailStep {
        CLSID clsid;
        std::wstring filter;
        std::wstring pin;
    };
    struct DeadEndRecord {
        std::vector<RenderTrailStep> trail;
        std::list<CMediaType> types;
        bool streamOnly = false; // kept for the load report only
    };

    IFilterGraph2* Inner() const { return m_innerGraph; }
    // The graph builder's own filter-graph identity handed to filters.
    IFilterGraph* Self() { return static_cast<IGraphBuilder2*>(this); }
    bool TrailStartsWith(const DeadEndRecord& record) const;
    // The index-th dead end that GetDeadEnd reports (stream-only ones left out), or null.
    const DeadEndRecord* ReportedDeadEnd(size_t index) const;
    // The load report's lines for one failed attempt of RenderFile.
    void ReportFailedSource(const std::wstring& candidate, const std::wstring& file, HRESULT hr,
                            const std::wstring& filterReport);
    void ReportDeadEnds(const std::wstring& candidate, const std::wstring& file);
    // After a new video renderer connected: its aspect-ratio modes off, its mixer and
    // enhanced-renderer service interfaces kept among the created objects.
    void TuneVideoRenderer(IBaseFilter* filter);

    com::ComPtr<IUnknown> m_inner;
    IFilterGraph2* m_innerGraph = nullptr; // not referenced: a pointer into the aggregated graph
    DWORD m_rotCookie = 0;
    std::vector<RenderTrailStep> m_trail;
    std::vector<DeadEndRecord> m_deadEnds;
    com::ComPtr<IFilterMapper2> m_mapper;
    std::list<com::ComPtr<IUnknown>> m_created;
    std::list<std::wstring> m_renderReport;
    std::wstring m_sourceLoadReport; // of the last source whose Load failed
    std::wstring m_sourceLoadName;   // and the name it gave itself
};

class CFGManagerCustom : public CFGManager {
public:
    explicit CFGManagerCustom(LPCWSTR name = L"CFGManagerPlayer");
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
};

class CFGManagerPlayer : public CFGManagerCustom {
public:
    explicit CFGManagerPlayer(HWND window);
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    uint64_t VideoRendererMerit() const { return m_videoMerit; }
    uint64_t AudioRendererMerit() const { return m_audioMerit; }

private:
    HWND m_window;
    uint64_t m_videoMerit = MeritPreferred;
    uint64_t m_audioMerit = MeritPreferred;
};

#pragma GCC visibility pop
