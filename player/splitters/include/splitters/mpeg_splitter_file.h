// The MPEG splitter's parser: detects program streams, transport streams (188 and 192
// byte packets), bare PES streams and PVA files, finds their elementary streams, keeps a
// transport stream's program tables and languages, measures the time range and byte rate,
// and during playback classifies every PES packet and finds time stamps for seeking.
#pragma once

#include "api/bluray.h"
#include "splitters/splitter_file_ex.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

enum MpegFileType { MpegNone = 0, MpegProgramStream = 1, MpegTransportStream = 2, MpegPesStream = 3, MpegPva = 4 };

struct MpegStream {
    CMediaType mt;
    WORD pid = 0;
    BYTE pesid = 0;
    BYTE ps1id = 0;
    // The track number of the stream's packets and pin.
    WORD Key() const { return pid ? pid : static_cast<WORD>((pesid << 8) | ps1id); }
};

using MpegStreamList = std::vector<MpegStream>;

enum MpegStreamKind { MpegVideo = 0, MpegAudio = 1, MpegSubtitle = 2, MpegKinds = 3 };

struct MpegProgram {
    static constexpr size_t kStreams = 64;
    static constexpr size_t kSectionBuffer = 1024;
    struct Entry {
        WORD pid = 0;
        DWORD type = 0;
    };
    WORD number = 0;
    Entry streams[kStreams];
    BYTE buffer[kSectionBuffer] = {};
    WORD collected = 0;
    WORD expected = 0;
};

struct MpegParserSettings {
    bool hdmv = false;
    int vc1Output = 1;
    bool forcedSub = false;
    bool trackPriority = false;
    int ac3CoreOnly = 0;
    bool alternativeDuration = false;
};

class CMpegSplitterFile : public CBaseSplitterFileEx {
public:
    // `clipInfo` is the filter's and must outlive the parser.
    CMpegSplitterFile(IAsyncReader* reader, HRESULT& hr, const CBluRayClipInfo* clipInfo,
                      const MpegParserSettings& settings);
    ~CMpegSplitterFile() override;

    // The reader stands at the first payload byte of a PES packet; classifies it, adds a
    // stream when it is a new one, and returns the key of the triple.
    WORD ClassifyStream(WORD pid, BYTE pesid, BYTE ps1id, LONGLONG length);
    void AddHdmvPgsStream(WORD pid, const char* language);
    // Program-table lookups.
    const MpegProgram* FindProgram(WORD pid, int& index, const BluRayClipStream*& clip);
    bool GetStreamType(WORD pid, DWORD& type);
    // The clip information's type, else the program table's, else 0.
    DWORD EffectiveStreamType(WORD pid);
    void ParseProgramPacket(const TsHeader& h, bool readDescriptors);
    // The next time stamp of the stream `key` from the current position, relative to the
    // lowest time stamp; -1 when there is none.
    REFERENCE_TIME FindNextTimestamp(WORD key);

    // Stream lists (copies: the demux thread may add streams meanwhile).
    MpegStreamList Streams(int kind);
    size_t StreamCount();
    // The master stream's key: the first stream of the first non-empty list; false when none.
    bool MasterKey(WORD& key);
    std::string Language(WORD pid);

    MpegFileType FileType() const { return m_type; }
    REFERENCE_TIME LowestTime() const { return m_lowTime; }
    DWORD ByteRate() const { return m_rate; }
    bool IsHdmv() const { return m_hdmv; }
    const CBluRayClipInfo* ClipInfo() const { return m_clipInfo; }

protected:
    // Once the reader writes each part's time offset into ours, a cache fill stays inside one
    // part: the bytes of the next part must be read after its offset is written.
    LONGLONG FillEnd(LONGLONG position) override;

private:
    HRESULT Init();
    HRESULT ScanStreams(LONGLONG start, LONGLONG stop, bool timesOnly);
    void ScanProgramTables(LONGLONG start, LONGLONG stop);
    HRESULT SearchPositions(bool timesOnly);
    void WaitForStreamingData();
    void ParseProgramMap(MpegProgram& program, const BYTE* data, int length, bool readDescriptors);
    void AddNoSubtitleEntry();
    void NoteTime(REFERENCE_TIME t, LONGLONG pos, bool lowestFromFirstOnly);
    bool IsListed(int kind, WORD key);
    bool IsListedAnywhere(WORD key);
    void Insert(int kind, MpegStream stream);
    bool Precedes(const MpegStream& a, const MpegStream& b);
    int64_t PriorityScore(const MpegStream& s);
    LONGLONG ClassifyPrivateStream(MpegStream& s, int& kind, LONGLONG length);

    const CBluRayClipInfo* m_clipInfo;
    MpegParserSettings m_settings;
    bool m_hdmv;
    bool m_scanning = false;
    MpegFileType m_type = MpegNone;
    REFERENCE_TIME m_lowTime = 0, m_highTime = 0;
    LONGLONG m_lowPos = 0, m_highPos = 0;
    DWORD m_rate = 0;
    std::map<WORD, BYTE> m_pesIds;
    std::map<WORD, AvcHeader> m_avc;
    std::recursive_mutex m_streamLock; // the lists: read by stream selection meanwhile
    MpegStreamList m_streams[MpegKinds];
    std::recursive_mutex m_programLock;
    std::map<WORD, MpegProgram> m_programs;
    std::map<WORD, std::string> m_languages;
    ISyncReader* m_offsetReader = nullptr; // handed the time offset's address; referenced
    CMultiFiles* m_parts = nullptr;        // the same reader's parts, when it is the library's
};

#pragma GCC visibility pop
