// The MP4/MOV splitter: ISO base media files and QuickTime movies read through the MP4
// atom library, one output pin per usable track (plus a plain-text companion for timed
// text), samples delivered interleaved by time. CMP4SourceFilter is the same filter
// without input pin, loading files itself.
#pragma once

#include "mp4/mp4_movie.h"
#include "splitters/base_splitter.h"
#include "splitters/mp4_edit_timeline.h"
#include "splitters/mp4_media_types.h"
#include "splitters/splitter_file_ex.h"

#include <list>
#include <map>
#include <memory>
#include <vector>

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_MP4SourceFilter = {0x3CCC052E, 0xBDEE, 0x408A, {0xBE, 0xA7, 0x90, 0x91, 0x4E, 0xF2, 0x96, 0x4B}};
inline constexpr CLSID CLSID_MP4SplitterFilter = {0x61F47056, 0xE400, 0x43D3, {0xAF, 0x1E, 0xAB, 0x7D, 0xFF, 0xD4, 0xC4, 0xAD}};

// Track number of the plain-text companion pin of a timed-text track.
constexpr DWORD kMp4PlainTextTrackMask = 0x80402010;

// The base reader with a 64 KiB cache over the upstream reader, and the parsed file.
class CMP4SplitterFile : public CBaseSplitterFileEx {
public:
    CMP4SplitterFile(IAsyncReader* reader, HRESULT& hr);
    ~CMP4SplitterFile() override;
    MP4_Movie* GetMovie() const;
    // Movie fragments (mvex in the movie, moof atoms in the file), which are not read.
    bool IsFragmented() const;

private:
    HRESULT Open();
    std::unique_ptr<MP4_File> m_file;
};

// The atom library's byte stream over a CMP4SplitterFile (not owned).
class MP4_AsyncReaderStream : public MP4_ByteStream {
public:
    explicit MP4_AsyncReaderStream(CMP4SplitterFile& file) : m_file(file) {}
    MP4_Result ReadUpTo(void* buffer, uint64_t count, uint64_t* counted = nullptr) override;
    MP4_Result WriteUpTo(const void* buffer, uint64_t count, uint64_t* counted = nullptr) override;
    MP4_Result Seek(uint64_t position) override;
    MP4_Result Tell(uint64_t& position) override;
    MP4_Result GetSize(uint64_t& size) override;

private:
    CMP4SplitterFile& m_file;
};

// Flushes, new segments and deliveries of one pin run one at a time.
class CMP4SplitterOutputPin : public CBaseSplitterOutputPin {
public:
    CMP4SplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseSplitterFilter* filter,
                          CCritSec* lock, HRESULT* hr);
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT ForwardPacket(std::unique_ptr<Packet> packet) override;

private:
    CCritSec m_pinLock;
};

struct MP4TrackPosition {
    uint32_t index = 0;   // the next sample to deliver
    uint64_t timeStamp = 0; // its composition time, media units
};

// Track id to position; 17 buckets (a track's bucket is its id modulo 17), the entry added
// last first within a bucket, buckets visited in ascending order.
class MP4TrackPositions {
public:
    static constexpr uint32_t kBuckets = 17;
    // Finds or adds the entry of `track`.
    MP4TrackPosition& operator[](uint32_t track);
    void Clear();
    bool Empty() const;
    // Calls f(track, position) in the map's order.
    template <class F> void ForEach(F f)
    {
        for (auto& bucket : m_buckets)
            for (auto& entry : bucket)
                f(entry.first, entry.second);
    }

private:
    std::list<std::pair<uint32_t, MP4TrackPosition>> m_buckets[kBuckets];
};

class CMP4SplitterFilter : public CBaseSplitterFilter {
public:
    static constexpr const CLSID& kClsid = CLSID_MP4SplitterFilter;

    CMP4SplitterFilter(IUnknown* outer, HRESULT* hr);
    ~CMP4SplitterFilter() override;

    HRESULT QueryFilterInfo(FILTER_INFO* info) override;

    HRESULT BuildOutputPins(IAsyncReader* reader) override;
    bool StartDemux() override;
    void SeekDemux(REFERENCE_TIME start) override;
    bool RunDemux() override;

    // IKeyFrameInfo
    HRESULT GetKeyFrameCount(UINT* count) override;
    HRESULT GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

    // For tests and tools: the movie of the last build, or null.
    MP4_Movie* GetMovie() const;

protected:
    CMP4SplitterFilter(IUnknown* outer, HRESULT* hr, REFCLSID clsid);

private:
    MP4_Track* FirstVideoTrackWithSyncSamples();
    void ReadChapters(MP4_Movie& movie);
    bool HasMediaType(MP4_Track& track);
    void ReportTrackWithoutType(MP4_Track& track, MP4_SampleInfo& first);
    void ReadMetadata(MP4_Movie& movie);
    // One sample of the candidate track turned into packets and forwarded; false when the
    // delivery failed.
    bool DeliverSample(MP4_Track& track, CBaseSplitterOutputPin& pin, MP4TrackPosition& position);
    // A text sample's dialogue line, with its background and plain-text packets before it.
    void TextPackets(MP4_Track& track, CBaseSplitterOutputPin& pin, MP4_SampleInfo& sample, MP4_DataBuffer& data,
                     std::unique_ptr<Packet> packet, std::vector<std::unique_ptr<Packet>>& out);

    // The track's time line from its edit list (none: the media's own).
    const Mp4EditTimeline& Timeline(uint32_t track) const;

    MP4TrackPositions m_positions;
    std::map<uint32_t, Mp4EditTimeline> m_timelines;
    int m_frameWidth = 640, m_frameHeight = 480;
    std::unique_ptr<CMP4SplitterFile> m_file;
    // Sample lookups share the sample tables' lookup caches and the byte stream: the demux
    // thread and the key-frame queries take this around them.
    CCritSec m_sampleLock;
    // Per track, the first sample not yet delivered in this segment by audio regrouping.
    std::map<uint32_t, uint32_t> m_regroupFloor;
    // Per sync-sample table, whether its entries ascend (then looked up by bisection).
    std::map<const MP4_StssAtom*, bool> m_syncAscending;
};

class CMP4SourceFilter : public CMP4SplitterFilter {
public:
    static constexpr const CLSID& kClsid = CLSID_MP4SourceFilter;
    CMP4SourceFilter(IUnknown* outer, HRESULT* hr);
};

#pragma GCC visibility pop
