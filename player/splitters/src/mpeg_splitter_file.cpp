/*
 * Works out whether the input is a transport, program, PES or PVA stream, lists its video, audio
 * and subtitle streams, and measures its time span and byte rate. Init picks the container, then
 * SearchPositions samples windows of the data through ScanStreams, which passes payloads to
 * ClassifyStream and timestamps to NoteTime. In transport streams the program tables are read
 * first, because ClassifyStream checks what it finds against the stream types they declare. The
 * stream lists are shared under m_streamLock, the program map and languages under m_programLock.
 * FindNextTimestamp later reuses the same parsing and the low time found by Init.
 */
#include "splitters/mpeg_splitter_file.h"

#include "win/thread.h"
#include "win/time.h"

#include <algorithm>
#include <cstring>

namespace {

// Marks the low time and position as not yet noted. If no timestamp turns up, m_lowPos keeps this
// value while m_highPos stays 0, so the closing comparison in Init fails.
constexpr REFERENCE_TIME kUnset = 0x7FFFFFFFFFFFFFFFLL;
constexpr LONGLONG kSearchBudget = 0x10000;

// Takes in 0xBE and 0xBF as well, which ClassifyStream never lists. Their headers are still read,
// so the callers can skip the whole packet by its length instead of searching for start codes
// inside it.
bool IsPesStreamId(BYTE code) { return (code >= 0xBD && code <= 0xEF) || code == 0xFD; }

// Leaves out the PIDs below 0x10, which are reserved for tables, and 0x1FFF, which carries null
// packets.
bool IsElementaryPid(WORD pid) { return pid >= 0x10 && pid <= 0x1FFE; }

// A type of 0 means that no program map names the PID, so whatever the payload parser recognised
// is accepted. A known type must be in the list: 0x1B passes {0x1B} but fails {0x02}.
bool Allows(DWORD pidType, std::initializer_list<DWORD> codes)
{
    return pidType == 0 || std::find(codes.begin(), codes.end(), pidType) != codes.end();
}

// The subtype decides first, then the stream type, and the format tag only when neither settles
// it. A stream of type 0x83 therefore gets 12 even if its tag is 0x2000, which alone would give 8.
// Anything unknown ranks 0.
int AudioRank(const GUID& subtype, DWORD streamType, WORD tag)
{
    if (subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO || subtype == MEDIASUBTYPE_HDMV_LPCM_AUDIO)
        return 12;
    switch (streamType) {
    case 0x86:
    case 0x83: return 12;
    case 0x85: return 11;
    case 0x84: return 10;
    default: break;
    }
    switch (tag) {
    case 0x0050: return 5;
    case 0x0055: return 6;
    case 0x00FF: return 7;
    case 0x2000: return 8;
    case 0x2001: return 9;
    case 0xF521: return 12;
    case 0xF522: return 4;
    default: return 0;
    }
}

// The result points into the media type's own format block, so it must not be used after mt
// changes or goes away. The size check keeps callers from reading fields beyond a block that is
// too short.
const WAVEFORMATEX* WaveFormat(const CMediaType& mt)
{
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

} // namespace

CMpegSplitterFile::CMpegSplitterFile(IAsyncReader* reader, HRESULT& hr, const CBluRayClipInfo* clipInfo,
                                     const MpegParserSettings& settings)
    : CBaseSplitterFileEx(reader, hr, 64 * 1024, false, true), m_clipInfo(clipInfo), m_settings(settings),
      m_hdmv(settings.hdmv)
{
    // The base constructor reports through the same hr, so detection starts only on a reader it
    // accepted, and a failure in Init reaches the caller the same way.
    if (SUCCEEDED(hr))
        hr = Init();
}

CMpegSplitterFile::~CMpegSplitterFile()
{
    // The reader may outlive this object: it must not write the offset through our address.
    if (m_offsetReader) {
        m_offsetReader->SetPtsOffsetTarget(nullptr);
        m_offsetReader->Release();
    }
}

// With a joined playlist, the end that counts is that of the part holding the position, not that
// of the whole input. Without parts, or for a negative position that could not be converted to
// unsigned, it is the full length.
LONGLONG CMpegSplitterFile::FillEnd(LONGLONG position)
{
    if (!m_parts || position < 0)
        return m_len;
    return static_cast<LONGLONG>(m_parts->PartEnd(static_cast<ULONGLONG>(position)));
}

HRESULT CMpegSplitterFile::Init()
{
    // Transport streams, with a leading "TFrc" block of either size.
    for (LONGLONG skip : {1660, 3712}) {
        // Once the first skip has led to a match, the second is not tried, as it would only repeat
        // the detection.
        if (m_type != MpegNone)
            break;
        Seek(0);
        m_tslen = 0;
        // The four bytes spell "TFrc" and are only peeked at, so without the block the test starts
        // at offset 0 in both rounds.
        if (Available(4) && ReadCachedBits(32, true) == 0x54467263)
            Seek(skip);
        int headers = 0;
        TsHeader h;
        // Four headers in a row are required, each found by following the previous one's next
        // position, since a lone sync byte can occur in any data. The h.next > before test stops a
        // header that does not lead forward from looping on itself.
        for (LONGLONG before = GetPos(); headers < 4 && ReadTsHeader(h) && h.next > before; before = h.next) {
            Seek(h.next);
            ++headers;
        }
        if (headers == 4)
            m_type = MpegTransportStream;
    }
    if (m_type == MpegNone) {
        Seek(0);
        int headers = 0;
        PvaHeader h;
        while (headers < 4 && ReadPvaHeader(h)) {
            Seek(GetPos() + h.length);
            ++headers;
        }
        if (headers == 4)
            m_type = MpegPva;
    }
    if (m_type == MpegNone) {
        Seek(0);
        BYTE code = 0;
        // Goes on until at least four start codes have been examined and the position has passed
        // 0xFFFF. Both must hold: four codes close together at the start are not enough to give
        // up, nor is one code found far into the data.
        for (int examined = 0; m_type == MpegNone && !(examined >= 4 && GetPos() > 0xFFFF); ++examined) {
            if (!FindNextStartCode(code, kSearchBudget))
                break;
            if (code == 0xBA) {
                PackHeader h;
                if (ReadPackHeader(h)) {
                    m_type = MpegProgramStream;
                    // Bits per second become bytes per second. This is a first value that the
                    // measured rate below replaces when it is positive.
                    m_rate = static_cast<DWORD>(h.bitrate / 8);
                }
            } else if ((code >= 0xC0 && code <= 0xEF) || code == 0xBD) {
                PesHeader h;
                // A bare PES stream is accepted only if the payload itself begins with a start
                // code prefix, which is peeked at and not consumed.
                if (ReadPesHeader(h, code) && Available(3) && ReadCachedBits(24, true) == 0x000001)
                    m_type = MpegPesStream;
            }
        }
    }
    Seek(0);
    if (m_type == MpegNone)
        return E_FAIL;

    // Has to be reset before any scan, because NoteTime compares each new time with these four
    // values.
    m_lowTime = kUnset;
    m_lowPos = kUnset;
    m_highTime = 0;
    m_highPos = 0;
    // While this is set, ClassifyStream may still change the media type of a stream that is
    // already listed.
    m_scanning = true;
    HRESULT hr = SearchPositions(false);
    // Transport streams need a second pass. The first only lists streams; the second takes times,
    // by default from the master stream alone, and that stream is not known until the lists are
    // filled. The other containers note their times during the first pass.
    if (SUCCEEDED(hr) && m_type == MpegTransportStream)
        hr = SearchPositions(true);
    m_scanning = false;
    if (FAILED(hr))
        return hr;
    if (m_highPos <= m_lowPos || m_highTime <= m_lowTime)
        return E_FAIL;
    // Times are in units of 100 ns, hence the factor of 10000000 to get bytes per second. For
    // example, 10,000,000 bytes over 20,000,000 units, which is 2 seconds, give 5,000,000. The
    // check above guarantees that the divisor is positive.
    const int64_t rate = (m_highPos - m_lowPos) * 10000000 / (m_highTime - m_lowTime);
    if (rate > 0)
        m_rate = static_cast<DWORD>(std::min<int64_t>(rate, 0xFFFFFFFF));
    // Must follow the scans, since the entry copies its type from the subtitles found and is left
    // out when there is no video.
    AddNoSubtitleEntry();
    Seek(0);
    return S_OK;
}

// Gives up after 30 tries with 100 ms pauses, about 3 seconds of sleeping, so a stalled source
// cannot hold up opening forever. The scan then works with whatever has arrived.
void CMpegSplitterFile::WaitForStreamingData()
{
    for (int i = 0; i < 30 && WaitForData(102400, 0) != S_OK; ++i)
        Sleep(100);
}

HRESULT CMpegSplitterFile::SearchPositions(bool timesOnly)
{
    // A source that can neither seek freely nor is streaming gets only its first 128 KiB scanned,
    // because jumping to later windows is not possible there.
    if (!IsRandomAccess() && !IsStreaming())
        return ScanStreams(0, 0x20000, timesOnly);
    if (IsStreaming())
        WaitForStreamingData();
    const LONGLONG length = GetLength();
    // The tables come before the first ScanStreams call so that ClassifyStream already knows the
    // declared type of each PID. The second pass needs no stream types and skips this.
    if (!timesOnly && m_type == MpegTransportStream)
        ScanProgramTables(0, std::min<LONGLONG>(length, 0x500000));
    LONGLONG searched = 0;
    // Samples the start and five points spread up to the end instead of reading everything. With a
    // length of 100,000,000, the window for k = 1 starts at 20,000,000, while the one for k = 5 is
    // pulled back to length - 0x20000 so that the last timestamps are inside it.
    for (int k = 0; k <= 5; ++k) {
        LONGLONG pos = length * k / 5;
        pos = std::min(pos, length - 0x20000);
        // Never goes back over a part already searched. For a file shorter than the first window
        // of 0xA00000 bytes, all later windows start beyond the end and ScanStreams does nothing.
        // It also lifts the negative position that a length below 0x20000 would give.
        pos = std::max(pos, searched);
        const LONGLONG range = k == 0 ? 0xA00000 : 0x20000;
        HRESULT hr = ScanStreams(pos, pos + range, timesOnly);
        if (FAILED(hr))
            return hr;
        searched = pos + range;
    }
    return S_OK;
}

// Widens the known time span by one timestamp and its position. With lowestFromFirstOnly, the
// first time seen stays the low one; otherwise any smaller time replaces it. In transport streams
// this is also where the link to a joined playlist's reader is set up, at most once.
void CMpegSplitterFile::NoteTime(REFERENCE_TIME t, LONGLONG pos, bool lowestFromFirstOnly)
{
    if (lowestFromFirstOnly ? m_lowTime == kUnset : (m_lowTime == kUnset || t < m_lowTime)) {
        m_lowTime = t;
        m_lowPos = pos;
    }
    // The very first time never counts as the high one, because it has just become m_lowTime. A
    // span therefore needs at least two different times, or Init fails.
    if (t > m_lowTime && t > m_highTime) {
        m_highTime = t;
        m_highPos = pos;
        if (m_clipInfo && m_clipInfo->IsLoaded() && m_type == MpegTransportStream && !m_offsetReader) {
            // A clip whose H.264 stream starts at this exact time is part of a joined
            // playlist: the reader writes each part's offset into our time offset.
            for (size_t i = 0; i < m_clipInfo->StreamCount(); ++i) {
                const BluRayClipStream* s = m_clipInfo->StreamAt(i);
                if (s && s->type == 0x1B && m_lowTime == 116506666) {
                    ISyncReader* sync = nullptr;
                    if (SUCCEEDED(m_reader->QueryInterface(IID_ISyncReader, reinterpret_cast<void**>(&sync))) &&
                        sync) {
                        sync->SetPtsOffsetTarget(TimeOffsetTarget());
                        // The reference obtained from QueryInterface is kept here and released in
                        // the destructor.
                        m_offsetReader = sync;
                        // Holds no reference of its own and stays valid only through
                        // m_offsetReader. It is null when the reader is of another class, and
                        // FillEnd then falls back to the full length.
                        m_parts = dynamic_cast<CMultiFiles*>(sync);
                        m_cacheLen = 0; // what is cached may hold the start of another part
                    }
                    break;
                }
            }
        }
    }
}

// Walks the packets between start and stop, and either lists streams or, for transport streams
// with timesOnly, just notes times. Running out of data is a normal end and returns S_OK; only a
// scrambled stream returns a failure, which makes Init fail too.
HRESULT CMpegSplitterFile::ScanStreams(LONGLONG start, LONGLONG stop, bool timesOnly)
{
    Seek(start);
    stop = std::min(stop, GetLength());
    WORD master = 0;
    // Fetched once per window, so a stream listed during this window has no effect on which PID
    // supplies the times.
    const bool haveMaster = MasterKey(master);
    while (GetPos() < stop) {
        const LONGLONG before = GetPos();
        if (m_type == MpegProgramStream || m_type == MpegPesStream) {
            BYTE code = 0;
            if (!FindNextStartCode(code, kSearchBudget))
                break;
            if (code == 0xBA) {
                PackHeader h;
                if (ReadPackHeader(h))
                    m_rate = static_cast<DWORD>(h.bitrate / 8);
            } else if (code == 0xBB) {
                SystemHeader h;
                ReadSystemHeader(h);
            } else if (IsPesStreamId(code)) {
                PesHeader h;
                if (ReadPesHeader(h, code)) {
                    if (h.type == 2 && h.scrambling)
                        return E_FAIL;
                    const LONGLONG payload = GetPos();
                    if (h.fpts)
                        NoteTime(h.pts, payload, true);
                    ClassifyStream(0, code, h.id_ext, h.len);
                    // Jumps over the payload so that bytes in it cannot pass for start codes. When
                    // the length is 0 its end is unknown, and the search goes on from where
                    // ClassifyStream left the position.
                    if (h.len)
                        Seek(payload + h.len);
                }
            }
        } else if (m_type == MpegTransportStream) {
            TsHeader h;
            if (!ReadTsHeader(h)) {
                if (GetPos() > before)
                    continue; // out of sync: the search goes on from where it stopped
                break;
            }
            if (h.payload && IsElementaryPid(h.pid)) {
                const LONGLONG payload = GetPos();
                const LONGLONG payloadEnd = payload + h.bytes;
                BYTE code = 0;
                PesHeader pes;
                bool havePes = false;
                // A budget of 4 bytes demands the start code right at the head of the payload. A
                // match further in would belong to the stream's own data, not to a PES header.
                if (h.payloadstart && FindNextStartCode(code, 4) && ReadPesHeader(pes, code)) {
                    if (pes.type == 2 && pes.scrambling)
                        return E_FAIL;
                    havePes = true;
                } else {
                    // The failed attempt has moved the position, and ClassifyStream expects to
                    // start at the payload.
                    Seek(payload);
                }
                if (timesOnly) {
                    // Times of different streams are offset against each other, so by default only
                    // the master PID counts. The alternativeDuration setting accepts them from all
                    // PIDs.
                    if (havePes && pes.fpts && (m_settings.alternativeDuration || (haveMaster && h.pid == master)))
                        NoteTime(pes.pts, payload, false);
                } else {
                    // Packets without a PES header are passed on with id 0, for which
                    // ClassifyStream uses the id it last saw on that PID. The length is cut to 0
                    // when the PES header reaches past the end of this packet.
                    ClassifyStream(h.pid, havePes ? code : 0, 0, std::max<LONGLONG>(0, payloadEnd - GetPos()));
                }
            }
            if (h.next <= before)
                break;
            Seek(h.next);
        } else if (m_type == MpegPva) {
            PvaHeader h;
            if (!ReadPvaHeader(h))
                break;
            const LONGLONG payload = GetPos();
            if (h.fpts)
                NoteTime(h.pts, payload, true);
            // PVA has no PES ids, so its two stream numbers are given a video and an audio id that
            // lead ClassifyStream into the matching branches.
            if (h.streamid == 1)
                ClassifyStream(1, 0xE0, 0, h.length);
            else if (h.streamid == 2)
                ClassifyStream(2, 0xC0, 0, h.length);
            Seek(payload + h.length);
        } else {
            break;
        }
        if (GetPos() <= before)
            break; // nothing read: the data ends here
    }
    return S_OK;
}

void CMpegSplitterFile::ScanProgramTables(LONGLONG start, LONGLONG stop)
{
    Seek(start);
    stop = std::min(stop, GetLength());
    while (GetPos() < stop) {
        const LONGLONG before = GetPos();
        TsHeader h;
        if (!ReadTsHeader(h)) {
            if (GetPos() > before)
                continue;
            break;
        }
        ParseProgramPacket(h, true);
        if (h.next <= before)
            break;
        Seek(h.next);
    }
}

// Feeds one packet into the program map. PID 0 lists the programs, and the PIDs it names carry
// their maps, which may be spread over several packets. The caller must have just read the header,
// and must seek to h.next afterwards, as the position is left anywhere within the packet.
void CMpegSplitterFile::ParseProgramPacket(const TsHeader& h, bool readDescriptors)
{
    std::lock_guard lock(m_programLock);
    if (!h.payload)
        return;
    const LONGLONG packetEnd = GetPos() + h.bytes; // the reader stands at the payload
    auto bytesLeft = [&] { return static_cast<int>(std::max<LONGLONG>(0, packetEnd - GetPos())); };
    if (h.pid == 0) {
        if (!h.payloadstart)
            return;
        PsiSectionHeader s;
        if (!ReadPsiSectionHeader(s) || s.table_id != 0)
            return;
        // The section length still counts 5 header bytes and the 4 byte checksum, and each entry
        // takes 4 bytes. A length of 17 thus gives (17 - 9) / 4 = 2 entries.
        const int entries = std::max(0, (s.section_length - 9) / 4);
        std::set<WORD> numbers;
        for (int i = 0; i < entries && bytesLeft() >= 4; ++i) {
            const WORD number = static_cast<WORD>(ReadCachedBits(16));
            ReadCachedBits(3);
            const WORD pid = static_cast<WORD>(ReadCachedBits(13));
            // Program number 0 points to the network table, not to a program map.
            if (number == 0)
                continue;
            m_programs[pid].number = number;
            numbers.insert(number);
        }
        // Drops programs that the table no longer names. This destroys their MpegProgram objects,
        // so pointers to them may only be used while m_programLock is held.
        for (auto it = m_programs.begin(); it != m_programs.end();)
            it = numbers.count(it->second.number) ? std::next(it) : m_programs.erase(it);
        return;
    }
    auto found = m_programs.find(h.pid);
    if (found == m_programs.end())
        return;
    MpegProgram& program = found->second;
    if (h.payloadstart) {
        PsiSectionHeader s;
        // A new section start discards any half collected one, so bytes of two sections never mix.
        program.collected = program.expected = 0;
        if (!ReadPsiSectionHeader(s) || s.table_id != 2)
            return;
        const int length = s.section_length - 9;
        // A valid section never exceeds the buffer; a longer one is ignored.
        if (length <= 0 || length > static_cast<int>(MpegProgram::kSectionBuffer))
            return;
        const int have = std::min(bytesLeft(), length);
        if (ReadCachedBytes(program.buffer, have) != S_OK)
            return;
        // The rest arrives in later packets of the same PID. If 175 of 191 bytes are here,
        // collected becomes 175 and expected 191, and the next packet contributes min(bytesLeft,
        // 16) bytes.
        if (have < length) {
            program.collected = static_cast<WORD>(have);
            program.expected = static_cast<WORD>(length);
        } else {
            ParseProgramMap(program, program.buffer, length, readDescriptors);
        }
        return;
    }
    if (!program.expected)
        return;
    const int missing = program.expected - program.collected;
    // Taking no more than what is missing keeps stuffing after the section out, and keeps the
    // write inside the buffer, since expected was checked against kSectionBuffer.
    const int take = std::min(bytesLeft(), missing);
    if (ReadCachedBytes(program.buffer + program.collected, take) != S_OK) {
        program.collected = program.expected = 0;
        return;
    }
    program.collected = static_cast<WORD>(program.collected + take);
    if (program.collected == program.expected)
        ParseProgramMap(program, program.buffer, program.expected, readDescriptors);
}

// Rebuilds the program's stream table from a complete section body, which begins with two bytes
// for the clock PID and two for the length of the program descriptors. Old entries are cleared
// first, so streams dropped from the map disappear.
void CMpegSplitterFile::ParseProgramMap(MpegProgram& program, const BYTE* data, int length, bool readDescriptors)
{
    program.collected = program.expected = 0;
    for (auto& e : program.streams)
        e = {};
    if (length < 4)
        return;
    const int infoLength = ((data[2] & 0x0F) << 8) | data[3];
    int at = 4 + infoLength;
    int remaining = length - infoLength - 4;
    size_t filled = 0;
    // An entry has 5 fixed bytes plus its descriptors. With no descriptors at all and a length of
    // 14, remaining starts at 10, entries are read at 4 and 9, and the loop ends at 0. Entries
    // beyond kStreams are ignored.
    while (remaining > 4 && filled < MpegProgram::kStreams && at + 5 <= length) {
        const DWORD type = data[at];
        const WORD pid = static_cast<WORD>(((data[at + 1] & 0x1F) << 8) | data[at + 2]);
        const int esLength = ((data[at + 3] & 0x0F) << 8) | data[at + 4];
        program.streams[filled++] = {pid, type};
        // With forcedSub, such a subtitle stream is listed on the strength of the map alone, even
        // if no packet of it falls inside a scanned window.
        if (m_settings.forcedSub && type == 0x90 && !IsListed(MpegSubtitle, pid)) {
            MpegStream s;
            s.pid = pid;
            if (ReadHdmvSubtitleHeader(nullptr, &s.mt))
                Insert(MpegSubtitle, std::move(s));
        }
        remaining -= esLength + 5;
        if (remaining < 0)
            break;
        const int descriptorsEnd = std::min(length, at + 5 + esLength);
        if (readDescriptors && esLength >= 3) {
            int d = at + 5;
            while (descriptorsEnd - d >= 3) {
                const BYTE tag = data[d];
                const int size = data[d + 1];
                // The language, audio and subtitle descriptors with these tags all begin with a
                // three letter language code. Only the first code of each is read, and a later
                // descriptor for the same PID overwrites an earlier one.
                if ((tag == 0x0A || tag == 0x56 || tag == 0x59) && size >= 3 && d + 5 <= descriptorsEnd) {
                    std::string code(reinterpret_cast<const char*>(data + d + 2), 3);
                    if (code != "und")
                        m_languages[pid] = code;
                }
                d += 2 + size;
            }
        }
        at += 5 + esLength;
    }
}

// Sets clip even when no program is found. The returned pointer leads into m_programs and outlives
// the lock taken here, so a caller has to hold m_programLock itself for as long as it uses the
// result.
const MpegProgram* CMpegSplitterFile::FindProgram(WORD pid, int& index, const BluRayClipStream*& clip)
{
    clip = m_clipInfo ? m_clipInfo->FindStream(pid) : nullptr;
    std::lock_guard lock(m_programLock);
    for (const auto& [pmt, program] : m_programs) {
        for (size_t i = 0; i < MpegProgram::kStreams; ++i) {
            // Unused slots hold zero for both PID and type; the second test keeps a search for PID
            // 0, as program streams make, from matching one of them.
            if (program.streams[i].pid == pid && (program.streams[i].pid || program.streams[i].type)) {
                index = static_cast<int>(i);
                return &program;
            }
        }
    }
    index = -1;
    return nullptr;
}

bool CMpegSplitterFile::GetStreamType(WORD pid, DWORD& type)
{
    int index = -1;
    const BluRayClipStream* clip = nullptr;
    // Held across the use of the pointer from FindProgram, which takes the same lock again, so the
    // mutex must be a recursive one.
    std::lock_guard lock(m_programLock);
    const MpegProgram* program = FindProgram(pid, index, clip);
    if (!program || index < 0)
        return false;
    type = program->streams[index].type;
    return type != 0;
}

// The clip information takes precedence over the program map. A result of 0 means that neither
// knows the PID.
DWORD CMpegSplitterFile::EffectiveStreamType(WORD pid)
{
    if (m_clipInfo) {
        if (const BluRayClipStream* s = m_clipInfo->FindStream(pid))
            return s->type;
    }
    DWORD type = 0;
    return GetStreamType(pid, type) ? type : 0;
}

bool CMpegSplitterFile::IsListed(int kind, WORD key)
{
    std::lock_guard lock(m_streamLock);
    for (const MpegStream& s : m_streams[kind])
        if (s.Key() == key)
            return true;
    return false;
}

bool CMpegSplitterFile::IsListedAnywhere(WORD key)
{
    for (int kind = 0; kind < MpegKinds; ++kind)
        if (IsListed(kind, key))
            return true;
    return false;
}

// Packs the audio properties into one number, with the rank weighing most, then channels, sample
// rate, sample size and byte rate. Rank 8 with 6 channels, 48000 Hz, 0 bits and 80000 bytes per
// second gives 806480000000080000. The highest rank, 12, comes to about 1.2e18 and still fits into
// 64 bits.
int64_t CMpegSplitterFile::PriorityScore(const MpegStream& s)
{
    const WAVEFORMATEX* wfe = WaveFormat(s.mt);
    if (!wfe)
        return 0;
    const int64_t rank = AudioRank(s.mt.subtype, EffectiveStreamType(s.pid), wfe->wFormatTag);
    return ((((rank * 100 + wfe->nChannels) * 100000 + wfe->nSamplesPerSec) * 1000 + wfe->wBitsPerSample) *
            10000000) +
           wfe->nAvgBytesPerSec;
}

// Tells whether a belongs strictly before b under trackPriority: audio with a wave format first,
// then the higher score, then the lower key. Equal streams give false both ways, so Insert puts a
// newcomer after its equals.
bool CMpegSplitterFile::Precedes(const MpegStream& a, const MpegStream& b)
{
    const bool audio = a.mt.majortype == MEDIATYPE_Audio && b.mt.majortype == MEDIATYPE_Audio;
    const bool aWave = a.mt.formattype == FORMAT_WaveFormatEx, bWave = b.mt.formattype == FORMAT_WaveFormatEx;
    if (audio && aWave != bWave)
        return aWave;
    if (audio && aWave) {
        const int64_t sa = PriorityScore(a), sb = PriorityScore(b);
        if (sa != sb)
            return sa > sb;
    }
    return a.Key() < b.Key();
}

// Does not look for duplicates; callers check IsListed first. The order matters beyond display,
// because MasterKey takes the first entry of a list, and that decides which PID supplies the
// times.
void CMpegSplitterFile::Insert(int kind, MpegStream stream)
{
    std::lock_guard lock(m_streamLock);
    MpegStreamList& list = m_streams[kind];
    if (m_settings.trackPriority) {
        auto at = std::find_if(list.begin(), list.end(), [&](const MpegStream& s) { return Precedes(stream, s); });
        list.insert(at, std::move(stream));
    } else {
        list.push_back(std::move(stream));
        std::stable_sort(list.begin(), list.end(), [](const MpegStream& a, const MpegStream& b) {
            return a.Key() < b.Key();
        });
    }
}

void CMpegSplitterFile::AddHdmvPgsStream(WORD pid, const char* language)
{
    if (IsListed(MpegSubtitle, pid))
        return;
    MpegStream s;
    s.pid = pid;
    s.pesid = 0xBD;
    if (ReadHdmvSubtitleHeader(language, &s.mt))
        Insert(MpegSubtitle, std::move(s));
}

// Recognises the stream behind a payload by trying parsers on it, lists it if it is new, and
// returns its key. The position must be at the payload on entry, and afterwards it is back there,
// past any private sub-stream header. FindNextTimestamp relies on the returned key, which comes
// back even when nothing was recognised.
WORD CMpegSplitterFile::ClassifyStream(WORD pid, BYTE pesid, BYTE ps1id, LONGLONG length)
{
    if (pid) {
        // Only the packet that starts a PES packet carries the id. Remembering it per PID lets the
        // packets that follow be examined too.
        if (pesid)
            m_pesIds[pid] = pesid;
        else if (auto it = m_pesIds.find(pid); it != m_pesIds.end())
            pesid = it->second;
    }
    MpegStream s;
    s.pid = pid;
    s.pesid = pesid;
    s.ps1id = ps1id;
    const LONGLONG start = GetPos();
    DWORD pidType = 0;
    GetStreamType(pid, pidType);
    int kind = -1;
    LONGLONG consumed = 0;

    if (pesid >= 0xE0 && pesid <= 0xEF) {
        VideoSequenceHeader h;
        if (!IsListed(MpegVideo, s.Key()) && ReadVideoSequenceHeader(h, length, &s.mt) && Allows(pidType, {0x02})) {
            kind = MpegVideo;
        } else {
            Seek(start);
            // Kept per PID between calls, so that what the parser stored from one packet is still
            // there for the next.
            AvcHeader& avc = m_avc[pid];
            if (!IsListed(MpegVideo, s.Key()) && ReadAvcHeader(avc, length, &s.mt) && Allows(pidType, {0x1B}))
                kind = MpegVideo;
        }
    } else if (pesid >= 0xC0 && pesid <= 0xDF) {
        AdtsHeader a;
        if (!IsListed(MpegAudio, s.Key()) && ReadAdtsHeader(a, length, m_type, &s.mt) && Allows(pidType, {0x0F})) {
            kind = MpegAudio;
        } else {
            Seek(start);
            MpegAudioHeader m;
            if (!IsListed(MpegAudio, s.Key()) && ReadMpegAudioHeader(m, length, false, &s.mt) &&
                Allows(pidType, {0x03, 0x04}))
                kind = MpegAudio;
        }
    } else if ((pesid == 0xBD || pesid == 0xFD) && pid) {
        if (IsListed(MpegAudio, s.Key()) || IsListed(MpegVideo, s.Key())) {
            // A stream of type 0x83 can be listed as AC-3 when an AC-3 frame was met first. Once a
            // TrueHD header turns up during the scan, the entry's media type is replaced in place,
            // unless only the AC-3 core is wanted.
            if (m_settings.ac3CoreOnly != 1 && m_scanning && pidType == 0x83) {
                std::lock_guard lock(m_streamLock);
                for (MpegStream& listed : m_streams[MpegAudio]) {
                    if (listed.Key() != s.Key() || listed.mt.subtype != MEDIASUBTYPE_DOLBY_AC3)
                        continue;
                    Ac3Header h;
                    CMediaType mt;
                    if (ReadAc3Header(h, length, false, false, &mt) && mt.subtype == MEDIASUBTYPE_DOLBY_TRUEHD)
                        listed.mt = mt;
                }
            }
        } else {
            Ac3Header ac3;
            DtsHeader dts;
            Vc1Header vc1;
            // The parsers run in a fixed order, and each seeks back to the start because the one
            // before has moved the position. The first that succeeds ends the search: if the AC-3
            // parser matches but the declared type forbids it, the payload stays unlisted.
            if (ReadAc3Header(ac3, length, true, m_settings.ac3CoreOnly == 1, &s.mt)) {
                if (Allows(pidType, {0x06, 0x81, 0x83, 0x84, 0xA1}))
                    kind = MpegAudio;
            } else if (Seek(start), ReadDtsHeader(dts, length, false, &s.mt)) {
                kind = MpegAudio;
            } else if (Seek(start), ReadVc1Header(vc1, length, m_settings.vc1Output, &s.mt)) {
                if (Allows(pidType, {0xEA}))
                    kind = MpegVideo;
            } else if (Seek(start), ReadDvbSubtitleHeader(length, &s.mt)) {
                kind = MpegSubtitle;
            } else if (pidType == 0x80 && !IsListed(MpegAudio, s.Key())) {
                Seek(start);
                HdmvLpcmHeader lpcm;
                if (ReadHdmvLpcmHeader(lpcm, &s.mt))
                    kind = MpegAudio;
            } else if (pidType == 0x90 && !IsListed(MpegSubtitle, s.Key())) {
                Seek(start);
                const BluRayClipStream* clip = m_clipInfo ? m_clipInfo->FindStream(pid) : nullptr;
                if (ReadHdmvSubtitleHeader(clip ? clip->language : nullptr, &s.mt)) {
                    kind = MpegSubtitle;
                    m_hdmv = true;
                }
            }
        }
    } else if (pesid == 0xFD) {
        Vc1Header vc1;
        if (!IsListed(MpegVideo, s.Key()) && ReadVc1Header(vc1, length, m_settings.vc1Output, &s.mt))
            kind = MpegVideo;
    } else if (pesid == 0xBD) {
        consumed = ClassifyPrivateStream(s, kind, length);
    }

    // A PID can appear in one list only, whatever kind is recognised later. Streams without a PID
    // are compared within their own kind.
    if (kind >= 0 && !IsListed(kind, s.Key()) && !(s.pid && IsListedAnywhere(s.Key())))
        Insert(kind, s);
    // The payload goes on from here: only a private stream's sub-stream header is used up.
    Seek(std::min(start + consumed, GetLength()));
    return s.Key();
}

// Private stream 1 of program streams: the first payload bytes name the kind. Returns the
// sub-stream header bytes it used up.
LONGLONG CMpegSplitterFile::ClassifyPrivateStream(MpegStream& s, int& kind, LONGLONG length)
{
    LONGLONG consumed = 0;
    if (!Available(1))
        return 0;
    const BYTE b = static_cast<BYTE>(ReadCachedBits(8, true));
    const WORD w = Available(2) ? static_cast<WORD>(ReadCachedBits(16, true)) : 0;
    const DWORD d = Available(4) ? static_cast<DWORD>(ReadCachedBits(32, true)) : 0;
    // Notes the sub-stream id and steps over its header. The step is cut to the data that remains,
    // so the returned count never leads past the end.
    auto consume = [&](int bytes, BYTE id) {
        s.ps1id = id;
        consumed = std::min<LONGLONG>(bytes, GetRemaining());
        Seek(GetPos() + consumed);
        length -= bytes;
    };
    auto add = [&](int list, bool ok) {
        if (ok && !IsListed(list, s.Key()))
            kind = list;
    };
    Ac3Header ac3;
    DtsHeader dts;
    DvdLpcmHeader lpcm;
    // The sync word tests have to come before the subtitle ranges. The word 0x0B77 begins with
    // 0x0B, which the b <= 0x0F branch would claim, and 0x7FFE8001 begins with 0x7F, which lies in
    // the 0x70 to 0x7F range. Data that starts with a sync word has no sub-stream header, so
    // nothing is consumed.
    if ((b >= 0x80 && b <= 0x87) || w == 0x0B77) {
        if (b >= 0x80 && b <= 0x87)
            consume(4, b);
        else
            s.ps1id = 0x80;
        add(MpegAudio, ReadAc3Header(ac3, length, true, true, &s.mt));
    } else if ((b >= 0x88 && b <= 0x8F) || d == 0x7FFE8001) {
        if (b >= 0x88 && b <= 0x8F)
            consume(4, b);
        else
            s.ps1id = 0x88;
        add(MpegAudio, ReadDtsHeader(dts, length, true, &s.mt));
    } else if (b >= 0xA0 && b <= 0xA7) {
        // Measured before consume moves the position, because the total of 7 bytes below counts
        // from the start of the payload.
        const LONGLONG available = GetRemaining();
        consume(4, b);
        add(MpegAudio, ReadDvdLpcmHeader(lpcm, &s.mt));
        // The decoder takes bare samples: the LPCM header goes with the sub-stream header
        // (left in, its three bytes would shift every sample after them).
        consumed = std::min<LONGLONG>(7, available);
        length -= 3;
    } else if (b >= 0x20 && b <= 0x3F) {
        consume(1, b);
        add(MpegSubtitle, ReadDvdSubpictureHeader(&s.mt));
    } else if (b >= 0x70 && b <= 0x7F) {
        consume(1, b);
        add(MpegSubtitle, ReadSvcdSubpictureHeader(&s.mt));
    } else if (b <= 0x0F) {
        consume(1, b);
        add(MpegSubtitle, ReadCvdSubpictureHeader(&s.mt));
    } else if (w == 0xFFA0 || w == 0xFFA1) {
        consume(4, 0xFF);
        add(MpegAudio, ReadSsAudioHeader(&s.mt));
    } else if (w == 0xFF90) {
        consume(4, 0xFF);
        const WORD next = Available(2) ? static_cast<WORD>(ReadCachedBits(16, true)) : 0;
        // This header is shared by audio and subtitles, so the word after it decides: an AC-3 sync
        // word or zero. Anything else is left unlisted.
        if (next == 0x0B77)
            add(MpegAudio, ReadAc3Header(ac3, length, true, true, &s.mt));
        else if (next == 0)
            add(MpegSubtitle, ReadPrivateSubtitleHeader(&s.mt));
    } else if (b >= 0xC0 && b <= 0xCE) {
        consume(4, b);
        add(MpegAudio, ReadAc3Header(ac3, length, true, true, &s.mt));
    } else if (b >= 0xB0 && b <= 0xBE) {
        consume(5, b);
        add(MpegAudio, ReadAc3Header(ac3, length, false, false, &s.mt));
    }
    return consumed;
}

// Adds a subtitle entry with PID 1 that stands for showing none. In transport streams, PID 1 lies
// below what IsElementaryPid accepts, so no scanned packet is taken for it. They get the entry
// even without subtitles, while the other containers get it only if there are some.
void CMpegSplitterFile::AddNoSubtitleEntry()
{
    std::lock_guard lock(m_streamLock);
    if (m_streams[MpegVideo].empty())
        return;
    MpegStreamList& subs = m_streams[MpegSubtitle];
    const bool hasKey1 = std::any_of(subs.begin(), subs.end(), [](const MpegStream& s) { return s.Key() == 1; });
    MpegStream s;
    s.pid = 1;
    if (m_type == MpegTransportStream) {
        if (hasKey1)
            return;
        if (m_hdmv || subs.empty()) {
            s.pesid = 0xBD;
            ReadHdmvSubtitleHeader("---", &s.mt);
        } else {
            s.mt.majortype = subs.front().mt.majortype;
            s.mt.subtype = subs.front().mt.subtype;
            s.mt.formattype = subs.front().mt.formattype;
        }
    } else {
        if (subs.empty() || hasKey1)
            return;
        s.mt.majortype = subs.front().mt.majortype;
        s.mt.subtype = subs.front().mt.subtype;
        s.mt.formattype = subs.front().mt.formattype;
    }
    Insert(MpegSubtitle, std::move(s));
}

// Searches forward from the current position for the next timestamp of the given stream and
// returns it relative to m_lowTime, or -1 if the data ends first. Classifying on the way can add
// streams to the lists.
REFERENCE_TIME CMpegSplitterFile::FindNextTimestamp(WORD key)
{
    REFERENCE_TIME found = -1;
    LONGLONG lastEnd = -1;
    while (found < 0 && GetPos() < GetLength()) {
        const LONGLONG before = GetPos();
        if (m_type == MpegProgramStream || m_type == MpegPesStream) {
            BYTE code = 0;
            if (!FindNextStartCode(code, kSearchBudget))
                break;
            lastEnd = GetPos();
            if (!IsPesStreamId(code))
                continue;
            PesHeader h;
            if (!ReadPesHeader(h, code) || !h.len)
                continue;
            const LONGLONG payload = GetPos();
            if (h.fpts && ClassifyStream(0, code, h.id_ext, h.len) == key)
                found = h.pts;
            else
                Seek(payload + h.len);
        } else if (m_type == MpegTransportStream) {
            TsHeader h;
            if (!ReadTsHeader(h)) {
                if (GetPos() > before)
                    continue;
                break;
            }
            lastEnd = GetPos();
            const LONGLONG payloadEnd = GetPos() + h.bytes;
            BYTE code = 0;
            PesHeader pes;
            if (h.payload && h.payloadstart && IsElementaryPid(h.pid) && FindNextStartCode(code, 4) &&
                ReadPesHeader(pes, code) && pes.fpts &&
                ClassifyStream(h.pid, code, 0, std::max<LONGLONG>(0, payloadEnd - GetPos())) == key)
                found = pes.pts;
            if (h.next <= before)
                break;
            Seek(h.next);
        } else if (m_type == MpegPva) {
            PvaHeader h;
            if (!ReadPvaHeader(h))
                break;
            // The key is not compared here: in PVA, the first timestamp of either stream is taken.
            if (h.fpts)
                found = h.pts;
            else
                Seek(GetPos() + h.length);
        } else {
            break;
        }
        if (GetPos() <= before && found < 0)
            break;
    }
    // Steps back so that the next read meets the packet just found again. In program streams a
    // start code at 1000 leaves lastEnd at 1004, and the position returns to 1000.
    if (m_type != MpegPva && lastEnd >= 0)
        Seek(std::max<LONGLONG>(0, lastEnd - 4));
    return found < 0 ? -1 : found - m_lowTime;
}

// Returns a copy, so the caller can walk through it without holding the lock. A kind out of range
// gives an empty list.
MpegStreamList CMpegSplitterFile::Streams(int kind)
{
    std::lock_guard lock(m_streamLock);
    return kind >= 0 && kind < MpegKinds ? m_streams[kind] : MpegStreamList{};
}

size_t CMpegSplitterFile::StreamCount()
{
    std::lock_guard lock(m_streamLock);
    return m_streams[0].size() + m_streams[1].size() + m_streams[2].size();
}

// The master is the first entry of the first list that is not empty. With no streams at all, key
// is left untouched and the result is false.
bool CMpegSplitterFile::MasterKey(WORD& key)
{
    std::lock_guard lock(m_streamLock);
    for (const MpegStreamList& list : m_streams) {
        if (!list.empty()) {
            key = list.front().Key();
            return true;
        }
    }
    return false;
}

std::string CMpegSplitterFile::Language(WORD pid)
{
    std::lock_guard lock(m_programLock);
    auto it = m_languages.find(pid);
    return it == m_languages.end() ? std::string() : it->second;
}
