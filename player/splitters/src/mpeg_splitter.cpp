/*
 * Turns an MPEG program, PES, transport or PVA stream into DirectShow output pins and timed
 * packets. BuildOutputPins runs first: it creates the parser m_file, reads Blu-ray clip
 * information, and registers at most one pin per stream kind, guided by the language orders. The
 * demux path then goes StartDemux, SeekDemux and RunDemux, which calls ReadNextMpegPacket until a
 * request or an error stops it; m_startOffset carries the time base from seek to packets. Settings
 * come from the ini file, are shared under m_settingsLock, and mostly act when the next file is
 * opened. Stream selection numbers the parser's streams across all kinds and moves an existing pin
 * to another stream.
 */
#include "splitters/mpeg_splitter.h"

#include "api/app_settings.h"
#include "api/dshow_util.h"
#include "api/name_tables.h"
#include "api/property_pages.h"
#include "dshow/graph.h"
#include "win/ini_profile.h"
#include "win/thread.h"
#include "win/time.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>

namespace {

constexpr const wchar_t* kSection = L"Filters\\MPEG Splitter";

int ReadInt(const wchar_t* section, const wchar_t* key, int fallback)
{
    return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, ProfilePath().c_str()));
}

std::wstring ReadText(const wchar_t* section, const wchar_t* key)
{
    // The buffer holds 1023 characters and a terminator, so a longer value is cut. A missing key
    // gives an empty string.
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 1024, ProfilePath().c_str());
    return buffer;
}

void WriteInt(const wchar_t* key, int value)
{
    const std::wstring path = ProfilePath();
    std::error_code ec;
    // WritePrivateProfileStringW can create the file but not its folder, so the folder must exist
    // first. The error_code overload keeps a failure here from throwing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    WritePrivateProfileStringW(kSection, key, std::to_wstring(value).c_str(), path.c_str());
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::vector<std::wstring> SplitOrder(const std::wstring& order)
{
    std::vector<std::wstring> tokens;
    std::wstring token;
    // The added space acts as a last separator, so the final token is stored without extra code
    // after the loop. "eng, GER" gives "eng" and "ger": the empty token between comma and space is
    // dropped.
    for (wchar_t c : order + L" ") {
        if (c == L',' || c == L';' || c == L' ') {
            if (!token.empty())
                tokens.push_back(Lower(token));
            token.clear();
        } else {
            token += c;
        }
    }
    return tokens;
}

// The whole words of a language text (a code, an English name, a track name).
std::vector<std::wstring> Words(const std::wstring& text)
{
    std::vector<std::wstring> words;
    std::wstring word;
    // Any character that is not alphanumeric ends a word, and the added space ends the last one.
    // "English (5.1)" becomes "english", "5" and "1".
    for (wchar_t c : Lower(text) + L" ") {
        if (std::iswalnum(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Copies char by char without a code page conversion, which suits the plain ASCII of language
// codes.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// An empty b means the format has one %ls, otherwise two. The caller must keep the format and b in
// step, because a mismatch would shift the remaining arguments.
std::wstring Format(const wchar_t* format, const std::wstring& a, const std::wstring& b, int pid, int id, int sub)
{
    wchar_t buffer[1024];
    if (b.empty())
        swprintf(buffer, 1024, format, a.c_str(), pid, id, sub);
    else
        swprintf(buffer, 1024, format, a.c_str(), b.c_str(), pid, id, sub);
    return buffer;
}

bool IsPesStreamId(BYTE code) { return (code >= 0xBD && code <= 0xEF) || code == 0xFD; }

} // namespace

std::wstring MpegLanguageName(const std::string& code)
{
    return GetLanguageName(Widen(code));
}

CMpegSplitterFilter::CMpegSplitterFilter(IUnknown* outer, HRESULT* hr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CMpegSplitterFilter", outer, hr, clsid, 1000)
{
    m_fastStreamChange = ReadInt(kSection, L"UseFastStreamChange", 1) != 0;
    m_forcedSub = ReadInt(kSection, L"ForcedSub", 0) != 0;
    m_trackPriority = ReadInt(kSection, L"TrackPriority", 0) != 0;
    m_vc1Output = ReadInt(kSection, L"VC1_Decoder_Output", 1);
    // An ini value outside 1 to 3 falls back to 1, so a stored 7 acts like the default.
    if (m_vc1Output < 1 || m_vc1Output > 3)
        m_vc1Output = 1;
    m_ac3CoreOnly = ReadInt(kSection, L"AC3CoreOnly", 0);
    m_alternativeDuration = ReadInt(kSection, L"AlternativeDuration", 0) != 0;
    // The language orders come from the "Settings" section, not from this filter's own one, and
    // Apply does not write them back.
    m_audioOrder = ReadText(L"Settings", L"AudiosLanguageOrder");
    m_subtitleOrder = ReadText(L"Settings", L"SubtitlesLanguageOrder");
}

CMpegSplitterFilter::~CMpegSplitterFilter()
{
    // The pins go before the parser they ask about stream types.
    RemoveOutputPins();
}

HRESULT CMpegSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMpegSplitterFilter)
        return GetInterface(static_cast<IMpegSplitterFilter*>(this), ppv);
    // Both property page interfaces are served by the same pointer, since ISpecifyPropertyPages2
    // extends ISpecifyPropertyPages.
    if (riid == IID_ISpecifyPropertyPages || riid == IID_ISpecifyPropertyPages2)
        return GetInterface(static_cast<ISpecifyPropertyPages2*>(this), ppv);
    if (riid == IID_IAMStreamSelect)
        return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
    return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpegSplitterFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    const std::wstring joined = m_pName ? m_pName : L"";
    // achName has 128 characters, so the name is cut to 127; the zero fill before the copy then
    // supplies the terminator. A filter that is in no graph has no name and gets the fixed one.
    const std::wstring name = joined.rfind(L"Nuvo", 0) == 0 ? joined.substr(0, 127) : L"Nuvo MPEG Source";
    std::fill(std::begin(info->achName), std::end(info->achName), L'\0');
    std::copy(name.begin(), name.end(), info->achName);
    // The caller receives its own reference to the graph and must release it.
    info->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

// ---- pins

HRESULT CMpegSplitterFilter::BuildOutputPins(IAsyncReader* reader)
{
    // The old parser goes first, so a failure further down leaves m_file null and the other
    // methods act as if no file were open.
    m_file.reset();
    m_trackInfo.Reset();
    m_clipInfo = CBluRayClipInfo(); // a failed read keeps the old table: another file's streams

    // Clip information beside a Blu-ray clip: ../CLIPINF/<name>.clpi (two levels up for .ssif).
    const std::wstring source = GetSourceFileName(reader);
    const size_t cut = source.find_last_of(L"/\\");
    const size_t dot = source.find_last_of(L'.');
    // The dot must come after the last separator, or it belongs to a folder name and the file has
    // no extension. "D:\BDMV\STREAM\00001.m2ts" leads to "D:\BDMV\STREAM\..\CLIPINF\00001.clpi".
    if (cut != std::wstring::npos && dot != std::wstring::npos && dot > cut) {
        const wchar_t sep = source[cut];
        const std::wstring folder = source.substr(0, cut);
        const std::wstring name = source.substr(cut + 1, dot - cut - 1);
        const std::wstring up = Lower(source.substr(dot)) == L".ssif" ? std::wstring(L"..") + sep + L".." : L"..";
        m_clipInfo.ReadClipInfo(folder + sep + up + sep + L"CLIPINF" + sep + name + L".clpi");
    }

    MpegParserSettings settings;
    {
        // The settings are copied in one go under the lock, so a setter called on another thread
        // cannot change them halfway. A later change has no effect on this copy.
        std::lock_guard lock(m_settingsLock);
        settings.hdmv = m_clipInfo.IsLoaded();
        settings.vc1Output = m_vc1Output;
        settings.forcedSub = m_forcedSub;
        settings.trackPriority = m_trackPriority;
        settings.ac3CoreOnly = m_ac3CoreOnly;
        settings.alternativeDuration = m_alternativeDuration;
    }
    HRESULT hr = S_OK;
    // The parser gets a pointer to m_clipInfo, not a snapshot, so the clip information has to be
    // read before this point and must outlive the parser.
    auto file = std::make_unique<CMpegSplitterFile>(reader, hr, &m_clipInfo, settings);
    if (FAILED(hr))
        return hr;
    m_file = std::move(file);

    // Track names are only asked for when a program stream comes from a connected upstream filter
    // of that one class. In other cases m_trackInfo stays null and names are built from the
    // parser's language codes.
    if (m_file->FileType() == MpegProgramStream && m_inputPin) {
        IPin* upstream = nullptr;
        if (SUCCEEDED(m_inputPin->ConnectedTo(&upstream)) && upstream) {
            if (GetPinFilterClsid(upstream) == CLSID_TrackNameSource) {
                if (IBaseFilter* filter = GetFilterOfPin(upstream))
                    filter->QueryInterface(IID_ITrackInfo, m_trackInfo.AsVoid());
            }
            upstream->Release();
        }
    }

    // This comes before the language choice below, so that subtitle streams known from the clip
    // information can take part in it.
    if (m_clipInfo.IsLoaded()) {
        for (size_t i = 0; i < m_clipInfo.StreamCount(); ++i) {
            const BluRayClipStream* s = m_clipInfo.StreamAt(i);
            if (s && s->type == 0x90)
                m_file->AddHdmvPgsStream(s->pid, s->language);
        }
    }

    // The preferred audio and subtitle stream by the language orders.
    std::wstring preferred[MpegKinds];
    // The rank of a stream is the position of the first order token found among its words, and the
    // lowest rank wins. With the order "ger eng" and the streams English, German, English sets
    // best to 1, then German sets it to 0 and takes over.
    for (int kind : {MpegAudio, MpegSubtitle}) {
        std::vector<std::wstring> tokens;
        {
            std::lock_guard lock(m_settingsLock);
            tokens = SplitOrder(kind == MpegAudio ? m_audioOrder : m_subtitleOrder);
        }
        size_t best = 99;
        for (const MpegStream& s : m_file->Streams(kind)) {
            // Rank 0 cannot be beaten, so the remaining streams need no look.
            if (best == 0)
                break;
            // Key 1 is the "No subtitle" entry, which has no language to match.
            if (kind == MpegSubtitle && s.Key() == 1)
                continue;
            // Only the stream's language counts, not codec or profile words of its name.
            std::wstring language;
            // The clip information takes precedence over the language found by the parser. With
            // track names present the parser's language is not used, and the track name replaces
            // the label below.
            if (const BluRayClipStream* clip = m_clipInfo.FindStream(s.pid); clip && clip->language[0])
                language = Widen(clip->language);
            else if (!m_trackInfo)
                language = Widen(m_file->Language(s.pid));
            std::wstring label = language;
            if (m_trackInfo) {
                if (BSTR name = m_trackInfo->GetTrackName(s.ps1id)) {
                    label = name;
                    SysFreeString(name);
                }
            }
            // The words hold both the label and the language name, so a token may match either.
            // Comparing whole words keeps a short code from matching inside a longer word.
            const std::vector<std::wstring> words =
                Words(label + L" " + MpegLanguageName(std::string(language.begin(), language.end())));
            // The bound t < best accepts only a strictly better rank, so of two streams with the
            // same language the earlier one is kept.
            for (size_t t = 0; t < tokens.size() && t < best; ++t) {
                if (std::find(words.begin(), words.end(), tokens[t]) != words.end()) {
                    best = t;
                    // The name serves as the identity that the pin loop compares. It contains the
                    // stream's ids, so two tracks of the same language still differ.
                    preferred[kind] = StreamName(s, kind);
                    break;
                }
            }
        }
    }

    m_duration = m_stop = m_current = m_newStart = m_newStop = 0;

    for (int kind = 0; kind < MpegKinds; ++kind) {
        const MpegStreamList streams = m_file->Streams(kind);
        for (const MpegStream& s : streams) {
            const std::wstring name = StreamName(s, kind);
            bool wanted = true;
            // With no match in the audio order every audio stream is a candidate, and the first
            // one that gets a pin is used.
            if (kind == MpegAudio && !preferred[kind].empty())
                wanted = name == preferred[kind];
            // Without a preference the "No subtitle" entry is passed over unless it is the only
            // one. A list of "No subtitle" and one real track therefore gives the real track the
            // pin.
            if (kind == MpegSubtitle)
                wanted = !preferred[kind].empty() ? name == preferred[kind] : streams.size() == 1 || s.Key() != 1;
            if (!wanted)
                continue;
            HRESULT pinResult = S_OK;
            auto pin = std::make_unique<CMpegSplitterOutputPin>(std::vector<CMediaType>{s.mt}, name.c_str(), this,
                                                                &m_lock, &pinResult, m_file->FileType());
            // The limit is the largest 64-bit value, so no time shift on a subtitle pin can exceed
            // it.
            if (kind == MpegSubtitle)
                pin->SetMaxTimeShift(0x7FFFFFFFFFFFFFFFLL);
            // The break leaves one pin per kind, which Enable relies on to find the current
            // stream. A stream whose pin cannot be made or registered gives way to the next wanted
            // one.
            if (SUCCEEDED(pinResult) && SUCCEEDED(RegisterOutputPin(s.Key(), std::move(pin))))
                break;
        }
    }

    // A duration from ReadPlaylistItems wins. Otherwise it is estimated in 100 ns units:
    // 10,000,000 bytes at 1,000,000 bytes per second give 100,000,000, or 10 seconds. If neither
    // is available it stays 0, and SeekDemux then starts at the beginning.
    REFERENCE_TIME duration = m_playlistDuration;
    if (!duration && m_file->IsRandomAccess() && m_file->ByteRate())
        duration = m_file->GetLength() * 10000000 / m_file->ByteRate();
    m_duration = m_stop = m_newStop = duration;
    return m_outputPins.empty() ? E_FAIL : S_OK;
}

// Builds the display name, which BuildOutputPins also compares to pick the preferred stream, so
// the same stream must yield the same name on each call. The ids at the end are hexadecimal: pid
// 0x1100 with pesid 0xfd and ps1id 0 ends in "(1100,fd,00)".
std::wstring CMpegSplitterFilter::StreamName(const MpegStream& s, int kind)
{
    if (kind == MpegSubtitle && s.Key() == 1)
        return L"No subtitle";
    int index = -1;
    const BluRayClipStream* clip = nullptr;
    const MpegProgram* program = m_file->FindProgram(s.pid, index, clip);
    // The stream type comes from the clip information if it knows the pid, then from the program
    // table, and is 0 if neither does.
    DWORD type = clip ? clip->type : program && index >= 0 ? program->streams[index].type : 0;
    const wchar_t* typeName = GetHdmvStreamTypeName(static_cast<int>(type));
    std::wstring label;
    if (m_trackInfo) {
        if (BSTR name = m_trackInfo->GetTrackName(s.ps1id)) {
            label = name;
            SysFreeString(name);
        }
    } else {
        label = Widen(m_file->Language(s.pid));
    }
    const std::wstring description = DescribeStreamType(s.mt, clip, type, label);
    if (!description.empty())
        return Format(L"%ls (%04x,%02x,%02x)", description, L"", s.pid, s.pesid, s.ps1id);
    // The format with two strings is used only for a non-empty type name, as Format selects its
    // arguments by that.
    if (typeName && *typeName)
        return Format(L"%ls - %ls (%04x,%02x,%02x)", label, typeName, s.pid, s.pesid, s.ps1id);
    return Format(L"%ls (%04x,%02x,%02x)", label, L"", s.pid, s.pesid, s.ps1id);
}

DWORD CMpegSplitterFilter::EffectiveStreamType(DWORD track)
{
    return m_file ? m_file->EffectiveStreamType(static_cast<WORD>(track)) : 0;
}

// ---- demultiplexing

bool CMpegSplitterFilter::StartDemux()
{
    SetThreadDebugName(static_cast<DWORD>(-1), "CMpegSplitterFilter");
    if (!m_file)
        return false;
    // Zero means that no time base has been set yet: SeekDemux may then search by timestamps, and
    // RunDemux falls back to the parser's lowest time.
    m_startOffset = 0;
    return true;
}

// Positions the parser about one second before rt, so that decoders have data to start from. If
// the timestamps do not lead to a position, it estimates one from the file length and corrects the
// time base instead. Without a master stream the position is left alone.
void CMpegSplitterFilter::SeekDemux(REFERENCE_TIME rt)
{
    WORD master = 0;
    if (!m_file || !m_file->MasterKey(master))
        return;
    CMpegSplitterFile& f = *m_file;
    const LONGLONG length = f.GetLength();
    // A growing source starts within its last 102400 bytes. Adding the lowest time turns the found
    // relative timestamp into an absolute one, so as the base it makes playback begin near zero.
    if (f.IsStreaming()) {
        f.Seek(std::max<LONGLONG>(0, length - 102400));
        m_startOffset = f.FindNextTimestamp(master) + f.LowestTime();
        return;
    }
    const REFERENCE_TIME duration = m_duration;
    // Within the first second there is no room for the lead, and without a duration no byte
    // position can be derived from a time.
    if (rt <= 10000000 || duration <= 0) {
        f.Seek(0);
        return;
    }
    const REFERENCE_TIME target = rt - 10000000;
    // A position is accepted if its timestamp lies in the half second before target. For rt = 50 s
    // that is 48.5 s to 49 s.
    const REFERENCE_TIME floor = target - 5000000;
    const LONGLONG estimate = static_cast<LONGLONG>(static_cast<double>(length) * (static_cast<double>(rt) / duration));
    // A base set by an earlier estimated seek turns this search off, and later seeks are estimated
    // too until StartDemux clears it.
    if (m_startOffset == 0) {
        LONGLONG best = -1;
        for (int kind : {MpegVideo, MpegAudio}) {
            for (const MpegStream& s : f.Streams(kind)) {
                CBaseSplitterOutputPin* pin = FindOutputPin(s.Key());
                if (!pin || !pin->IsConnected())
                    continue;
                LONGLONG pos = estimate;
                // Each round moves the position by the time error, scaled to bytes. With
                // 1,000,000,000 bytes, 100 s and rt = 50 s the first try is 500,000,000; if 52 s
                // is found there against a target of 49 s, the next try is 30,000,000 bytes
                // earlier. Ten rounds bound the work when timestamps jump and the search does not
                // settle.
                for (int round = 0; round < 10; ++round) {
                    pos = std::clamp<LONGLONG>(pos, 0, length);
                    f.Seek(pos);
                    const REFERENCE_TIME t = f.FindNextTimestamp(s.Key());
                    if (t < 0)
                        break;
                    if (t >= floor && t <= target) {
                        // The earliest accepted position of all connected video and audio pins is
                        // kept, so that no stream starts later than its own match.
                        if (best < 0 || pos < best)
                            best = pos;
                        break;
                    }
                    pos -= static_cast<LONGLONG>(static_cast<double>(t - target) / duration * length);
                }
            }
        }
        if (best >= 0) {
            f.Seek(best);
            return;
        }
    }
    const LONGLONG pos = static_cast<LONGLONG>(static_cast<double>(length) * (static_cast<double>(target) / duration));
    f.Seek(pos);
    // The base is chosen so that the next master timestamp comes out as target. If that timestamp
    // is 30 s and target is 49 s, the base lies 19 s below the lowest time, and subtracting it
    // yields 49 s.
    m_startOffset = f.LowestTime() + f.FindNextTimestamp(master) - target;
    // Looking for the timestamp moved the read position, so it is set back to deliver that packet
    // too.
    f.Seek(pos);
}

bool CMpegSplitterFilter::RunDemux()
{
    if (!m_file)
        return true;
    // The base is fixed for the whole pass; a seek takes effect through the next call.
    const REFERENCE_TIME base = m_startOffset ? m_startOffset : m_file->LowestTime();
    while (!DemuxRequestPending()) {
        HRESULT hr = m_file->WaitForData(512000, 1);
        if (FAILED(hr))
            break;
        // A success code other than S_OK means the data is not there yet. Going round the loop
        // lets a pending request end the wait.
        if (hr != S_OK)
            continue;
        const LONGLONG before = m_file->GetPos();
        hr = ReadNextMpegPacket(base);
        if (FAILED(hr))
            break;
        if (hr == S_FALSE && !m_file->IsStreaming()) {
            // A file does not grow: damaged data is skipped at once, and where nothing more
            // can be read (a cut end) the pass ends.
            if (m_file->GetPos() <= before)
                break;
        } else if (hr == S_FALSE) {
            // A streaming source may still grow, so it is tried again after a short pause.
            Sleep(1);
        }
    }
    return true;
}

// Handles one unit of the stream and leaves the position at the next. S_OK also covers units that
// no pin wants, S_FALSE means that nothing usable could be read here, and a failure ends the pass
// in RunDemux.
HRESULT CMpegSplitterFilter::ReadNextMpegPacket(REFERENCE_TIME timeBase)
{
    CMpegSplitterFile& f = *m_file;
    // Sends the bytes from the current position up to end, so headers must already be read. The
    // size is clamped to what remains, and a cut file gives a shorter last packet. Data without a
    // timestamp is marked appendable, as it continues the packet before it.
    auto send = [&](WORD key, bool timed, REFERENCE_TIME pts, LONGLONG end) -> HRESULT {
        if (!FindOutputPin(key))
            return S_OK;
        const LONGLONG size = std::clamp<LONGLONG>(end - f.GetPos(), 0, f.GetRemaining());
        auto p = std::make_unique<Packet>();
        p->Track = key;
        p->SyncPoint = timed;
        p->Appendable = !timed;
        p->StartTime = timed ? pts - timeBase : Packet::NoTime;
        p->StopTime = p->StartTime + 1;
        p->resize(static_cast<size_t>(size));
        if (size && f.ReadCachedBytes(p->data(), size) != S_OK)
            return S_FALSE;
        HRESULT hr = ForwardPacket(std::move(p));
        return FAILED(hr) ? hr : S_OK;
    };

    switch (f.FileType()) {
    case MpegProgramStream:
    case MpegPesStream: {
        BYTE code = 0;
        if (!f.FindNextStartCode(code, 0x10000))
            return S_FALSE;
        if (code == 0xBA) {
            PackHeader h;
            if (!f.ReadPackHeader(h))
                return S_FALSE;
        } else if (code == 0xBB) {
            SystemHeader h;
            if (!f.ReadSystemHeader(h))
                return S_FALSE;
        } else if (IsPesStreamId(code)) {
            PesHeader h;
            if (!f.ReadPesHeader(h, code) || !h.len)
                return S_FALSE;
            if (h.type == 2 && h.scrambling)
                return E_FAIL;
            // The end is taken before ClassifyStream, since send measures from wherever that call
            // leaves the position. Bytes it has consumed are thus left out of the packet without
            // moving the end.
            const LONGLONG end = f.GetPos() + h.len;
            const WORD key = f.ClassifyStream(0, code, h.id_ext, h.len);
            HRESULT hr = send(key, h.fpts, h.pts, end);
            // Moving to the end is needed even after a successful send, because a stream without a
            // pin has not been read at all.
            f.Seek(std::min(end, f.GetLength()));
            return hr;
        }
        return S_OK;
    }
    case MpegTransportStream: {
        TsHeader h;
        if (!f.ReadTsHeader(h))
            return S_FALSE;
        const LONGLONG payload = f.GetPos();
        const LONGLONG payloadEnd = payload + h.bytes; // 192-byte packets end 4 bytes early
        f.ParseProgramPacket(h, false);
        // Parsing the program tables moves the position, so it is set back before the payload is
        // read as stream data.
        f.Seek(payload);
        HRESULT hr = S_OK;
        // Pids below 0x10 are reserved for tables and the like, and 0x1FFF marks null packets, so
        // neither carries a stream to deliver.
        if (h.payload && h.pid >= 0x10 && h.pid <= 0x1FFE) {
            WORD key = h.pid;
            bool timed = false;
            REFERENCE_TIME pts = 0;
            BYTE code = 0;
            PesHeader pes;
            // A PES header can only begin in a packet with the payload start flag. The others keep
            // the pid as key and go out untimed, as a continuation.
            if (h.payloadstart && f.FindNextStartCode(code, 4) && f.ReadPesHeader(pes, code)) {
                if (pes.type == 2 && pes.scrambling)
                    return E_FAIL;
                key = f.ClassifyStream(h.pid, code, 0, std::max<LONGLONG>(0, payloadEnd - f.GetPos()));
                timed = pes.fpts;
                pts = pes.pts;
            } else {
                // The failed header attempt may have consumed bytes, so the whole payload is sent
                // from its beginning.
                f.Seek(payload);
            }
            hr = send(key, timed, pts, payloadEnd);
        }
        // The lower bound keeps a wrong next position from leading back before this payload, which
        // would make the loop read the same packet again.
        f.Seek(std::max(h.next, payload));
        return hr;
    }
    case MpegPva: {
        PvaHeader h;
        if (!f.ReadPvaHeader(h))
            return S_FALSE;
        const LONGLONG end = f.GetPos() + h.length;
        HRESULT hr = send(h.streamid, h.fpts, h.pts, end);
        f.Seek(std::min(end, f.GetLength()));
        return hr;
    }
    default: return E_FAIL;
    }
}

// Keeps the playlist duration for BuildOutputPins, so it has to run before that to have an effect.
// A failed read stores 0, which brings back the estimate from the byte rate.
bool CMpegSplitterFilter::ReadPlaylistItems(const std::wstring& fileName, std::list<BluRayPlaylistItem>& items)
{
    int64_t duration = 0;
    m_playlistDuration = 0;
    const bool ok = SUCCEEDED(m_clipInfo.ReadPlaylist(fileName, duration, items));
    m_playlistDuration = ok ? duration : 0;
    return ok;
}

bool CMpegSplitterFilter::ReadPlaylistChapters(const std::wstring& fileName,
                                               const std::list<BluRayPlaylistItem>& items,
                                               std::list<BluRayPlaylistMark>& marks)
{
    return SUCCEEDED(m_clipInfo.ReadChapters(fileName, items, marks));
}

// ---- IMpegSplitterFilter

HRESULT CMpegSplitterFilter::Apply()
{
    std::lock_guard lock(m_settingsLock);
    WriteInt(L"UseFastStreamChange", m_fastStreamChange);
    WriteInt(L"ForcedSub", m_forcedSub);
    WriteInt(L"TrackPriority", m_trackPriority);
    WriteInt(L"VC1_Decoder_Output", m_vc1Output);
    WriteInt(L"AC3CoreOnly", m_ac3CoreOnly);
    WriteInt(L"AlternativeDuration", m_alternativeDuration);
    return S_OK;
}

// Defines a setter and getter pair that share the settings lock. Parser settings are picked up by
// the next BuildOutputPins, while the fast stream change is read at each Enable.
#define ORV_MPEG_SETTING(Name, member, Type)                                                                       \
    HRESULT CMpegSplitterFilter::Set##Name(Type value)                                                             \
    {                                                                                                              \
        std::lock_guard lock(m_settingsLock);                                                                      \
        member = value;                                                                                            \
        return S_OK;                                                                                               \
    }                                                                                                              \
    Type CMpegSplitterFilter::Get##Name()                                                                          \
    {                                                                                                              \
        std::lock_guard lock(m_settingsLock);                                                                      \
        return member;                                                                                             \
    }

ORV_MPEG_SETTING(FastStreamChange, m_fastStreamChange, BOOL)
ORV_MPEG_SETTING(ForcedSub, m_forcedSub, BOOL)
ORV_MPEG_SETTING(TrackPriority, m_trackPriority, BOOL)
ORV_MPEG_SETTING(AlternativeDuration, m_alternativeDuration, BOOL)
ORV_MPEG_SETTING(VC1DecoderOutput, m_vc1Output, int)
ORV_MPEG_SETTING(AC3CoreOnly, m_ac3CoreOnly, int)

#undef ORV_MPEG_SETTING

HRESULT CMpegSplitterFilter::SetOrder(std::wstring& order, const WCHAR* value)
{
    std::lock_guard lock(m_settingsLock);
    // A null order is stored as empty, which yields no tokens and so no preference.
    order = value ? value : L"";
    return S_OK;
}

// The pointer leads into the filter's own string: the caller must not free it, and setting the
// order again can invalidate it.
WCHAR* CMpegSplitterFilter::OrderText(std::wstring& order)
{
    std::lock_guard lock(m_settingsLock);
    return order.data();
}

HRESULT CMpegSplitterFilter::SetAudioLanguageOrder(WCHAR* order) { return SetOrder(m_audioOrder, order); }
WCHAR* CMpegSplitterFilter::GetAudioLanguageOrder() { return OrderText(m_audioOrder); }
HRESULT CMpegSplitterFilter::SetSubtitlesLanguageOrder(WCHAR* order) { return SetOrder(m_subtitleOrder, order); }
WCHAR* CMpegSplitterFilter::GetSubtitlesLanguageOrder() { return OrderText(m_subtitleOrder); }

int CMpegSplitterFilter::GetFileType()
{
    std::lock_guard lock(m_settingsLock);
    return m_file ? m_file->FileType() : 0;
}

// ---- property pages

HRESULT CMpegSplitterFilter::GetPages(CAUUID* pages) { return ListFilterPages(pages, {CLSID_MpegSplitterSettingsPage}); }

HRESULT CMpegSplitterFilter::CreatePage(const GUID& page, IPropertyPage** out)
{
    return CreateFilterPage(page, out, {CLSID_MpegSplitterSettingsPage});
}

// ---- IAMStreamSelect

bool CMpegSplitterFilter::FindStream(LONG index, MpegStream& stream, int& kind)
{
    if (!m_file || index < 0)
        return false;
    for (kind = 0; kind < MpegKinds; ++kind) {
        const MpegStreamList list = m_file->Streams(kind);
        if (static_cast<size_t>(index) < list.size()) {
            stream = list[static_cast<size_t>(index)];
            return true;
        }
        index -= static_cast<LONG>(list.size());
    }
    return false;
}

HRESULT CMpegSplitterFilter::Count(DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = m_file ? static_cast<DWORD>(m_file->StreamCount()) : 0;
    return S_OK;
}

HRESULT CMpegSplitterFilter::Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* locale, DWORD* group,
                                  WCHAR** name, IUnknown** object, IUnknown** unknown)
{
    MpegStream s;
    int kind = 0;
    if (!FindStream(index, s, kind))
        return S_OK;
    // Each output is optional. The media type is allocated for the caller, who has to free it.
    if (type)
        *type = CreateMediaType(&s.mt);
    // A stream counts as enabled if a pin carries its key now.
    if (flags)
        *flags = FindOutputPin(s.Key()) ? AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE : 0;
    if (locale) {
        const BluRayClipStream* clip = m_clipInfo.FindStream(s.pid);
        *locale = kind == MpegSubtitle && s.Key() == 1 ? 0xFFFFFFFF : clip ? clip->locale : 0;
    }
    if (group)
        *group = static_cast<DWORD>(kind);
    if (name) {
        // The name is allocated with room for its terminator, and the caller frees it with
        // CoTaskMemFree.
        const std::wstring text = StreamName(s, kind);
        *name = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
        if (!*name)
            return E_OUTOFMEMORY;
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *name);
    }
    if (object)
        *object = nullptr;
    if (unknown)
        *unknown = nullptr;
    return S_OK;
}

HRESULT CMpegSplitterFilter::Enable(LONG index, DWORD flags)
{
    // Only switching to one given stream is supported; disabling, or enabling everything, is not.
    if (!(flags & AMSTREAMSELECTENABLE_ENABLE))
        return E_NOTIMPL;
    if (!m_file || index < 0)
        return E_UNEXPECTED;
    MpegStream chosen;
    int kind = 0;
    if (!FindStream(index, chosen, kind))
        return S_FALSE;
    DWORD current = 0;
    bool found = false;
    // Looks for the pin that now serves the same kind, as that is the one to be moved. If the kind
    // has no pin, there is nothing to switch.
    for (const MpegStream& s : m_file->Streams(kind)) {
        if (FindOutputPin(s.Key())) {
            current = s.Key();
            found = true;
            break;
        }
    }
    if (!found)
        return S_FALSE;

    if (GetFastStreamChange() && m_pGraph) {
        com::ComPtr<IMediaControl> control;
        com::ComPtr<IMediaSeeking> seeking;
        m_pGraph->QueryInterface(IID_IMediaControl, control.AsVoid());
        m_pGraph->QueryInterface(IID_IMediaSeeking, seeking.AsVoid());
        // The state stays stopped if the graph offers no control interface, and the seek below is
        // then skipped.
        OAFilterState state = State_Stopped;
        if (control) {
            control->GetState(1000, &state);
            if (state == State_Running)
                control->Pause();
        }
        // A seek to the current position makes the graph flush the data already queued. Only a
        // graph that was running is started again, so a paused one stays paused.
        if (seeking && state != State_Stopped) {
            LONGLONG position = 0;
            if (SUCCEEDED(seeking->GetCurrentPosition(&position)))
                seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        }
        if (control && seeking && state == State_Running)
            control->Run();
    }
    return ReassignOutputPin(current, chosen.Key(), &chosen.mt);
}

// ---- the source variant

CMpegSourceFilter::CMpegSourceFilter(IUnknown* outer, HRESULT* hr)
    : CMpegSplitterFilter(outer, hr, CLSID_MpegSourceFilter)
{
    // The source variant has no input pin, so it is not fed by an upstream filter; the rest of the
    // behaviour is inherited.
    DeleteInputPin();
}
