/*
 * Reads an MP4 or QuickTime file through a DirectShow reader and sends its audio, video and text
 * samples out of one pin per track. The parsed file sits on a stream adapter that turns the atom
 * library's reads into cached reads of the splitter's own file object. Building the pins also
 * fills the per-track positions and edit timelines, and demultiplexing works from those: it
 * repeatedly picks the connected track whose next sample is earliest in movie time, reads that
 * sample, forwards its packets and moves the position on. Positions, timelines and the file are
 * shared with key-frame queries from other threads, so they are used under m_sampleLock, which is
 * released while packets are forwarded.
 */
#include "splitters/mp4_splitter.h"

#include "api/bluray.h"
#include "api/dshow_util.h"
#include "mp4/mp4.h"
#include "win/code_pages.h"
#include "win/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <new>

namespace {

// The atom factory keeps parsing state: one file is parsed at a time in the process.
std::mutex g_parseLock;

// Converts in two passes: the first call asks for the length in wide characters, the second fills
// the buffer. The byte count is passed explicitly, so no terminator is counted or written. Empty
// text returns early because the API fails on a zero length, and a failed conversion gives an
// empty string.
std::wstring AnsiToWide(const std::string& text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A four-character code as text, each byte outside printable ASCII as '.'.
std::string PrintableFourCC(uint32_t code)
{
    std::string text = MP4_FourCCText(code);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '.';
    return text;
}

// Gives null both for a track without a sync table and for one whose table is empty, so callers
// may index the first entry without a check and treat both cases as "no sync information".
MP4_StssAtom* SyncTable(MP4_Track& track)
{
    auto* stss = dynamic_cast<MP4_StssAtom*>(track.GetTrakAtom()->FindChild("mdia/minf/stbl/stss"));
    return stss && stss->GetEntries().ItemCount() > 0 ? stss : nullptr;
}

// Whether the entries ascend (as 0-based indexes), as in any sound file.
bool Ascending(const MP4_StssAtom& stss)
{
    // Subtracting 1 unsigned makes an entry of 0 wrap to 0xFFFFFFFF, so 0 followed by 1 counts as
    // descending and the table is scanned rather than searched. Equal neighbours still count as
    // ascending.
    const MP4_Array<uint32_t>& e = stss.GetEntries();
    for (uint32_t i = 1; i < e.ItemCount(); ++i)
        if (e[i] - 1u < e[i - 1] - 1u)
            return false;
    return true;
}

// Whether sample `index` (0-based) is a sync sample: the first entry e with e − 1 ≥ index
// is index + 1. Ascending entries are searched, a damaged table is scanned in order.
bool IsSync(const MP4_StssAtom* stss, bool ascending, uint32_t index)
{
    // Without a sync table each sample can be decoded by itself, so all of them count as sync
    // samples.
    if (!stss)
        return true;
    const MP4_Array<uint32_t>& e = stss->GetEntries();
    const uint32_t n = e.ItemCount();
    if (ascending) {
        // Finds the lowest position whose entry, less one, is not below index. With entries 1, 31,
        // 61 and index 30 it stops at 31, which equals index + 1, so the sample is a sync sample;
        // index 31 stops at 61, which is not 32, so it is not.
        uint32_t lo = 0, hi = n;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (e[mid] - 1u >= index)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo < n && e[lo] == index + 1;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (e[i] - 1u >= index)
            return e[i] == index + 1;
    return false;
}

// Strips the listed leading codes first, then blanks at the end, then blanks at the start. The
// order matters: a listed code that stands behind a leading blank is kept.
std::wstring TrimTrackName(std::wstring name)
{
    static const wchar_t kLeading[] = {0x10, 0x13, 0x15, 0x17, 0x18, 0x19, 0x1A, 0x1B};
    size_t start = 0;
    while (start < name.size() && std::find(std::begin(kLeading), std::end(kLeading), name[start]) != std::end(kLeading))
        ++start;
    name.erase(0, start);
    while (!name.empty() && std::iswspace(static_cast<wint_t>(name.back())))
        name.pop_back();
    size_t first = 0;
    while (first < name.size() && std::iswspace(static_cast<wint_t>(name[first])))
        ++first;
    return name.substr(first);
}

// Rewrites the name inside the fixed-size UTF-16 field of a subtitle format block, in place. A
// block too short to hold that field is left as it is.
void AppendToBlockName(CMediaType& mt, const std::wstring& suffix)
{
    if (mt.FormatLength() < kSubtitleInfoSize)
        return;
    char16_t units[kSubtitleInfoNameUnits] = {};
    std::memcpy(units, mt.Format() + kSubtitleInfoNameOffset, sizeof(units));
    std::wstring name = win::ReadUtf16Field(units, kSubtitleInfoNameUnits) + suffix;
    std::u16string out = win::ToUtf16(name);
    // One unit is kept free for the terminating zero, which the memset below supplies along with
    // clearing the rest of the old name. A name that is too long therefore loses the end of the
    // suffix first.
    out.resize(std::min(out.size(), kSubtitleInfoNameUnits - 1));
    std::memset(mt.Format() + kSubtitleInfoNameOffset, 0, sizeof(units));
    std::memcpy(mt.Format() + kSubtitleInfoNameOffset, out.data(), out.size() * 2);
}

// Puts a text on a single line by writing each line feed as the subtitle escape \N. Carriage
// returns are dropped, so "a\r\nb" becomes "a\Nb" with one break, not two.
std::string ReplaceLineBreaks(const std::string& line)
{
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += "\\N";
        else
            out += c;
    }
    return out;
}

} // namespace

// ---- the byte stream over the splitter's reader

MP4_Result MP4_AsyncReaderStream::ReadUpTo(void* buffer, uint64_t count, uint64_t* counted)
{
    // The request is cut to what is left in the file, so a read near the end succeeds with fewer
    // bytes and the caller learns the number from counted. End of stream is reported just when
    // nothing at all is left, even for a request of zero bytes.
    const LONGLONG available = std::max<LONGLONG>(0, m_file.GetLength() - m_file.GetPos());
    if (count > static_cast<uint64_t>(available))
        count = static_cast<uint64_t>(available);
    if (counted)
        *counted = count;
    if (available == 0)
        return MP4_RESULT_END_OF_STREAM;
    if (count == 0)
        return MP4_RESULT_OK;
    // Any result other than S_OK counts as a failed read, and counted goes back to zero so that
    // the buffer's contents are not taken for data.
    if (m_file.ReadCachedBytes(static_cast<BYTE*>(buffer), static_cast<LONGLONG>(count)) != S_OK) {
        if (counted)
            *counted = 0;
        return MP4_RESULT_READ_ERROR;
    }
    return MP4_RESULT_OK;
}

// The stream is read-only: a write reports zero bytes and an error.
MP4_Result MP4_AsyncReaderStream::WriteUpTo(const void*, uint64_t, uint64_t* counted)
{
    if (counted)
        *counted = 0;
    return MP4_RESULT_WRITE_ERROR;
}

MP4_Result MP4_AsyncReaderStream::Seek(uint64_t position)
{
    // A larger position would turn negative in the signed cast below.
    if (position > static_cast<uint64_t>(INT64_MAX))
        return MP4_RESULT_FAILED;
    m_file.Seek(static_cast<LONGLONG>(position));
    // Success is judged by where the file object stands afterwards, so a seek that ends up
    // anywhere else is reported as failed.
    return m_file.GetPos() == static_cast<LONGLONG>(position) ? MP4_RESULT_OK : MP4_RESULT_FAILED;
}

MP4_Result MP4_AsyncReaderStream::Tell(uint64_t& position)
{
    position = static_cast<uint64_t>(m_file.GetPos());
    return MP4_RESULT_OK;
}

MP4_Result MP4_AsyncReaderStream::GetSize(uint64_t& size)
{
    size = static_cast<uint64_t>(std::max<LONGLONG>(0, m_file.GetLength()));
    return MP4_RESULT_OK;
}

// ---- the file

CMP4SplitterFile::CMP4SplitterFile(IAsyncReader* reader, HRESULT& hr)
    : CBaseSplitterFileEx(reader, hr, 64 * 1024, false, false)
{
    // Parsing starts only if the base class could set itself up on the reader, and its result
    // leaves through hr, since a constructor has no return value.
    if (SUCCEEDED(hr))
        hr = Open();
}

CMP4SplitterFile::~CMP4SplitterFile()
{
    // The parsed file reads through a stream that refers back to this object, so it is let go
    // first, while the base class it reads with is still alive.
    m_file.reset();
}

HRESULT CMP4SplitterFile::Open()
{
    // Parsing starts at the beginning of the file, wherever earlier reads left the position.
    Seek(0);
    m_file.reset();
    auto* stream = new (std::nothrow) MP4_AsyncReaderStream(*this);
    if (!stream)
        return E_OUTOFMEMORY;
    {
        std::lock_guard<std::mutex> lock(g_parseLock);
        m_file.reset(new (std::nothrow) MP4_File(*stream, MP4_AtomFactory::DefaultFactory));
    }
    // Gives up the reference held since the stream was created. This comes after the parser was
    // built, so that it has had its chance to take a reference of its own.
    stream->Release();
    return GetMovie() ? S_OK : E_FAIL;
}

MP4_Movie* CMP4SplitterFile::GetMovie() const
{
    return m_file ? m_file->GetMovie() : nullptr;
}

// Looks for two signs of fragments: an mvex atom inside moov, which announces them, and a moof
// atom at the top level, which catches a file that has fragments without the announcement.
bool CMP4SplitterFile::IsFragmented() const
{
    MP4_Movie* movie = GetMovie();
    if (!movie)
        return false;
    if (movie->GetMoovAtom()->FindChild("mvex"))
        return true;
    for (auto* item = m_file->GetOtherAtoms().FirstItem(); item; item = item->GetNext())
        if (item->GetData()->GetType() == MP4_Type("moof"))
            return true;
    return false;
}

// ---- the output pin

CMP4SplitterOutputPin::CMP4SplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name,
                                             CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* hr)
    : CBaseSplitterOutputPin(types, name, filter, lock, hr, 0, 1000)
{
}

HRESULT CMP4SplitterOutputPin::DeliverEndFlush()
{
    // The same lock is taken in DeliverNewSegment and ForwardPacket, so a packet cannot go out in
    // the middle of an end of flush or a segment change made from another thread.
    CAutoLock lock(&m_pinLock);
    return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT CMP4SplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CAutoLock lock(&m_pinLock);
    return CBaseSplitterOutputPin::DeliverNewSegment(start, stop, rate);
}

HRESULT CMP4SplitterOutputPin::ForwardPacket(std::unique_ptr<Packet> packet)
{
    CAutoLock lock(&m_pinLock);
    return CBaseSplitterOutputPin::ForwardPacket(std::move(packet));
}

// ---- track positions

MP4TrackPosition& MP4TrackPositions::operator[](uint32_t track)
{
    // Track numbers with the same remainder share a bucket, so the full number is compared before
    // an entry is taken.
    auto& bucket = m_buckets[track % kBuckets];
    for (auto& entry : bucket)
        if (entry.first == track)
            return entry.second;
    // Looking up an unknown track adds it with a zeroed position. ForEach then visits it, so a
    // lookup with the wrong number would put a track into demultiplexing.
    bucket.emplace_front(track, MP4TrackPosition{});
    return bucket.front().second;
}

void MP4TrackPositions::Clear()
{
    for (auto& bucket : m_buckets)
        bucket.clear();
}

bool MP4TrackPositions::Empty() const
{
    for (const auto& bucket : m_buckets)
        if (!bucket.empty())
            return false;
    return true;
}

// ---- the filter

CMP4SplitterFilter::CMP4SplitterFilter(IUnknown* outer, HRESULT* hr)
    : CMP4SplitterFilter(outer, hr, CLSID_MP4SplitterFilter)
{
}

CMP4SplitterFilter::CMP4SplitterFilter(IUnknown* outer, HRESULT* hr, REFCLSID clsid)
    : CBaseSplitterFilter(L"", outer, hr, clsid, 1000)
{
}

CMP4SplitterFilter::~CMP4SplitterFilter()
{
    // The demux thread reads through the file: it ends before the file goes.
    {
        CAutoLock lock(&m_lock);
        if (ThreadExists()) {
            // CallWorker waits for the thread's reply and Close waits for the thread to end, so
            // nothing below runs beside it.
            CallWorker(CMD_EXIT);
            Close();
        }
    }
    // m_lock has been released by now; the sample lock keeps a key-frame query from using the file
    // while it is destroyed.
    CAutoLock sampleLock(&m_sampleLock);
    m_file.reset();
    m_positions.Clear();
}

CMP4SourceFilter::CMP4SourceFilter(IUnknown* outer, HRESULT* hr)
    : CMP4SplitterFilter(outer, hr, CLSID_MP4SourceFilter)
{
    // The source variant is built like the splitter and then gives up its input pin, so no
    // upstream filter can connect to it.
    DeleteInputPin();
}

MP4_Movie* CMP4SplitterFilter::GetMovie() const
{
    return m_file ? m_file->GetMovie() : nullptr;
}

HRESULT CMP4SplitterFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    std::memset(info, 0, sizeof(*info));
    const std::wstring own = m_pName ? m_pName : L"";
    // rfind with position 0 tests just the start of the string. A filter name with the expected
    // prefix is kept, cut to leave room for the terminator, and any other name is replaced by the
    // fixed one.
    const std::wstring name = own.rfind(L"Nuvo", 0) == 0 ? own.substr(0, MAX_FILTER_NAME - 1) : L"Nuvo MP4/MOV Source";
    // Copies no terminator: the memset above has already zeroed the rest of achName.
    std::copy(name.begin(), name.end(), info->achName);
    info->pGraph = m_pGraph;
    // By COM rules the caller releases the graph pointer it receives, so it gets a reference of
    // its own.
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

HRESULT CMP4SplitterFilter::BuildOutputPins(IAsyncReader* reader)
{
    if (!reader)
        return E_POINTER;
    // Key-frame queries from other threads see the old file or the new one, never half.
    CAutoLock sampleLock(&m_sampleLock);
    m_positions.Clear();
    m_timelines.clear();
    // This cache is keyed by the addresses of sync tables inside the old file. A new file could
    // place a different table at the same address and inherit a wrong answer, so the cache goes
    // together with the file.
    m_syncAscending.clear();
    m_file.reset();
    HRESULT hr = S_OK;
    std::unique_ptr<CMP4SplitterFile> file(new (std::nothrow) CMP4SplitterFile(reader, hr));
    if (!file)
        return E_OUTOFMEMORY;
    // m_file stays null here, and the key-frame queries then answer E_UNEXPECTED.
    if (FAILED(hr))
        return hr;
    m_file = std::move(file);

    m_current = 0;
    m_newStart = 0;
    m_duration = 0;
    m_stop = 0;
    m_newStop = 0;
    // A stand-by frame size, used until a track's media type brings a bitmap header. Tracks listed
    // before the video are typed with these values.
    m_frameWidth = 640;
    m_frameHeight = 480;
    REFERENCE_TIME longestVideo = 0;

    MP4_Movie* movie = m_file->GetMovie();
    if (movie && m_file->IsFragmented()) {
        AddLoadReport(L"fragmented MP4 (movie fragments) is not supported");
        return VFW_E_UNSUPPORTED_STREAM;
    }
    bool droppedTracks = false;
    if (movie) {
        // Only one video track gets a pin: of those that have a media type, the first with
        // sync samples, else the first.
        bool haveVideo = false, chosenFound = false;
        uint32_t firstVideo = 0, chosen = 0;
        for (auto* item = movie->GetTracks().FirstItem(); item; item = item->GetNext()) {
            MP4_Track* track = item->GetData();
            if (track->GetType() != MP4_TRACK_TYPE_VIDEO || !HasMediaType(*track))
                continue;
            if (!haveVideo) {
                haveVideo = true;
                firstVideo = track->GetId();
            }
            if (SyncTable(*track)) {
                chosen = track->GetId();
                chosenFound = true;
                break;
            }
        }
        // Zero means that no video track can be played. Video tracks then still pass the test in
        // the loop below, because HasMediaType is false for them, and so reach the report instead
        // of vanishing.
        if (!chosenFound)
            chosen = haveVideo ? firstVideo : 0;

        for (auto* item = movie->GetTracks().FirstItem(); item; item = item->GetNext()) {
            MP4_Track* track = item->GetData();
            const MP4_TrackType type = track->GetType();
            const uint32_t id = track->GetId();
            if (!(type == MP4_TRACK_TYPE_AUDIO || type == MP4_TRACK_TYPE_TEXT || type == MP4_TRACK_TYPE_SUBPICTURE ||
                  type == MP4_TRACK_TYPE_VIDEO))
                continue;
            // Other video tracks with a media type stay out; those without one are reported.
            if (type == MP4_TRACK_TYPE_VIDEO && id != chosen && HasMediaType(*track))
                continue;
            // Without a media time scale no time can be converted: not playable.
            if (track->GetMediaTimeScale() == 0)
                continue;
            // A track whose first sample cannot be found, or has no sample description, gives
            // nothing to build a media type from and is passed over.
            MP4_SampleInfo first;
            if (MP4_FAILED(track->GetSample(0, first)) || first.GetDescriptionIndex() == 0xFFFFFFFF)
                continue;

            // Strict UTF-8 is tried first because most ANSI text with accented letters is not
            // valid UTF-8, while the ANSI conversion would accept UTF-8 bytes and garble them.
            const std::string handler = track->GetTrackName();
            std::wstring name = DecodeUtf8Strict(handler.c_str());
            if (name.empty())
                name = AnsiToWide(handler);
            name = TrimTrackName(name);
            const std::string language = track->GetTrackLanguage();

            Mp4TrackTypeInput input;
            input.track = track;
            input.firstSample = &first;
            input.language = language;
            input.file = m_file.get();
            input.frameWidth = m_frameWidth;
            input.frameHeight = m_frameHeight;
            std::vector<CMediaType> types = BuildMp4TrackMediaTypes(input, name);
            if (types.empty()) {
                // The track leaves the loop here, before the duration is updated, so a track that
                // cannot be played does not lengthen the timeline.
                ReportTrackWithoutType(*track, first);
                droppedTracks = true;
                continue;
            }

            // Milliseconds become 100 ns units: 90,000 ms gives 900,000,000.
            const REFERENCE_TIME d = static_cast<REFERENCE_TIME>(track->GetDurationMs()) * 10000;
            if (d > m_duration)
                m_duration = d;
            // Kept apart because the video may cap the total below. With 10 minutes of video and
            // 30 of audio, 10 is less than half of 30, so the duration becomes 10; with 15 minutes
            // of audio it stays 15.
            if (type == MP4_TRACK_TYPE_VIDEO && d > longestVideo)
                longestVideo = d;

            wchar_t number[32];
            std::swprintf(number, 32, L"Output %d", static_cast<int>(id));
            // The pin falls back to "Output" and the track number, but the NAME property set
            // further down gets the track's own name or nothing. A track "Commentary" in "eng"
            // shows as "Commentary (eng)".
            std::wstring pinName = name.empty() ? std::wstring(number) : name;
            if (!language.empty() && language != "und")
                pinName += L" (" + win::FromUtf8(language) + L")";

            // The size found here goes into the media types of the tracks after this one and later
            // into the subtitle conversion. Height is negative for a top-down bitmap, hence the
            // absolute value.
            for (const CMediaType& mt : types) {
                BITMAPINFOHEADER bih{};
                if (GetBitmapInfoHeader(&mt, &bih)) {
                    m_frameWidth = bih.biWidth;
                    m_frameHeight = std::abs(bih.biHeight);
                }
            }

            // Builds and registers one pin. The track number is a parameter because a subtitle
            // track may get a second pin under a different number.
            auto makePin = [&](const std::vector<CMediaType>& list, const std::wstring& pinText,
                               const std::wstring& property, DWORD track) {
                HRESULT pinHr = S_OK;
                auto pin = std::make_unique<CMP4SplitterOutputPin>(list, pinText.c_str(), this, &m_lock, &pinHr);
                if (!property.empty())
                    pin->SetProperty(L"NAME", property.c_str());
                if (!language.empty())
                    pin->SetProperty(L"LANG", win::FromUtf8(language).c_str());
                RegisterOutputPin(track, std::move(pin));
            };
            makePin(types, pinName, name, id);
            std::vector<std::string> notes;
            m_timelines[id] = ReadEditTimeline(*track, notes);
            for (const std::string& note : notes)
                std::fprintf(stderr, "orvmp: MP4 track %u: %s\n", static_cast<unsigned>(id), note.c_str());
            // This entry is what makes the track take part in StartDemux, SeekDemux and RunDemux.
            // The plain-text pin below gets none, since its packets are made from the same samples
            // as the styled ones.
            MP4TrackPosition& position = m_positions[id];
            position.index = 0;
            position.timeStamp = 0;

            // A track offered only as SSA gets a second pin carrying bare UTF-8 text. Its number
            // is the track number with the mask flipped in, and TextPackets addresses its plain
            // packets with the same operation, so the two must stay alike.
            if (types.size() == 1 && types[0].subtype == SsaSubtitleSubtype) {
                const std::wstring suffix = L" (plain text)";
                CMediaType plain = types[0];
                plain.subtype = Utf8SubtitleSubtype;
                // Keeps the common header of the format block and drops what follows it, which
                // belongs to the SSA type.
                if (plain.FormatLength() > kSubtitleInfoSize)
                    plain.ReallocFormatBuffer(kSubtitleInfoSize);
                AppendToBlockName(plain, suffix);
                makePin({plain}, pinName + suffix, name.empty() ? std::wstring() : name + suffix,
                        id ^ kMp4PlainTextTrackMask);
            }
        }
        ReadChapters(*movie);
        ReadMetadata(*movie);
    }

    // An audio or text track much longer than the video does not stretch the timeline.
    if (longestVideo > 0 && longestVideo < m_duration / 2)
        m_duration = longestVideo;
    // Both stops begin at the final duration, after the cap above, so playback without a seek runs
    // to the end.
    m_stop = m_duration.load();
    m_newStop = m_duration.load();
    // The code tells a file whose tracks were dropped for want of a media type from one that held
    // nothing usable.
    if (m_outputPins.empty())
        return droppedTracks ? VFW_E_UNSUPPORTED_STREAM : E_FAIL;
    return S_OK;
}

// An unknown track gets one shared empty timeline, so callers can use the reference without a
// check and the map does not grow by being asked.
const Mp4EditTimeline& CMP4SplitterFilter::Timeline(uint32_t track) const
{
    static const Mp4EditTimeline kNone;
    auto it = m_timelines.find(track);
    return it == m_timelines.end() ? kNone : it->second;
}

// Makes a trial run of the media type construction and throws the types away. It applies the same
// tests on time scale and first sample as the pin loop, so a video track chosen by it is not
// turned down there.
bool CMP4SplitterFilter::HasMediaType(MP4_Track& track)
{
    if (track.GetMediaTimeScale() == 0)
        return false;
    MP4_SampleInfo first;
    if (MP4_FAILED(track.GetSample(0, first)) || first.GetDescriptionIndex() == 0xFFFFFFFF)
        return false;
    Mp4TrackTypeInput input;
    input.track = &track;
    input.firstSample = &first;
    input.language = track.GetTrackLanguage();
    input.file = m_file.get();
    input.frameWidth = m_frameWidth;
    input.frameHeight = m_frameHeight;
    std::wstring name;
    return !BuildMp4TrackMediaTypes(input, name).empty();
}

// A track the library has no media type for is never dropped silently: the log names its
// handler, the load report its sample entry.
void CMP4SplitterFilter::ReportTrackWithoutType(MP4_Track& track, MP4_SampleInfo& first)
{
    // The entry's own code, also for entries the atom library keeps as unknown atoms.
    std::string entry = "none";
    if (auto* stsd = dynamic_cast<MP4_StsdAtom*>(track.GetTrakAtom()->FindChild("mdia/minf/stbl/stsd"))) {
        uint32_t i = 0;
        // The sample's description index counts the children of stsd from zero. An index beyond
        // the last child leaves the entry at "none".
        for (auto* item = stsd->GetChildren().FirstItem(); item; item = item->GetNext(), ++i)
            if (i == first.GetDescriptionIndex())
                entry = PrintableFourCC(item->GetData()->GetType());
    }
    std::string handler = "none";
    if (auto* hdlr = dynamic_cast<MP4_HdlrAtom*>(track.GetTrakAtom()->FindChild("mdia/hdlr")))
        handler = PrintableFourCC(hdlr->GetHandlerType());
    // The caller lets through just video, audio, text and subpicture tracks, so what is neither of
    // the first two is called a subtitle.
    const char* kind = track.GetType() == MP4_TRACK_TYPE_VIDEO   ? "video"
                       : track.GetType() == MP4_TRACK_TYPE_AUDIO ? "audio"
                                                                 : "subtitle";
    std::fprintf(stderr, "orvmp: MP4 track %u (handler '%s', \"%s\"): sample entry '%s' has no media type, dropped\n",
                 static_cast<unsigned>(track.GetId()), handler.c_str(), track.GetTrackName().c_str(), entry.c_str());
    AddLoadReport(win::FromUtf8(std::string(kind) + " track " + std::to_string(track.GetId()) + ": sample entry '" +
                                entry + "' is not supported"));
}

void CMP4SplitterFilter::ReadChapters(MP4_Movie& movie)
{
    auto* chpl = dynamic_cast<MP4_ChplAtom*>(movie.GetMoovAtom()->FindChild("udta/chpl"));
    if (!chpl)
        return;
    const MP4_Array<MP4_ChplAtom::MP4_Chapter>& chapters = chpl->GetChapters();
    for (uint32_t i = 0; i < chapters.ItemCount(); ++i) {
        const std::string utf8 = ConvertCharset(chapters[i].title, 0 /* ANSI_CHARSET: 1252 */, CP_UTF8);
        // Start times are used unscaled as 100 ns units. Chapters are added in file order and
        // sorted once after the loop.
        AppendChapter(static_cast<REFERENCE_TIME>(chapters[i].start_time), win::FromUtf8(utf8).c_str());
    }
    SortChapters();
}

void CMP4SplitterFilter::ReadMetadata(MP4_Movie& movie)
{
    auto* ilst = dynamic_cast<MP4_ContainerAtom*>(movie.GetMoovAtom()->FindChild("udta/meta/ilst"));
    if (!ilst)
        return;
    std::wstring track, title, artist, writer, album, year, genre, tool, comment;
    // Each item is a container named after its kind, with the value in a data atom inside. Items
    // not built this way are skipped, and when a kind occurs twice the later one wins.
    for (auto* item = ilst->GetChildren().FirstItem(); item; item = item->GetNext()) {
        auto* child = dynamic_cast<MP4_ContainerAtom*>(item->GetData());
        if (!child)
            continue;
        auto* data = dynamic_cast<MP4_DataAtom*>(child->GetChild(MP4_Type("data")));
        if (!data)
            continue;
        const MP4_DataBuffer& value = data->GetValue();
        const uint8_t* bytes = value.GetData();
        const size_t size = static_cast<size_t>(value.GetDataSize());
        const uint32_t type = child->GetType();
        if (type == MP4_Type("trkn")) {
            if (size >= 4) {
                // The track number is the big-endian pair in the third and fourth bytes: 00 00 00
                // 07 gives "07" and 00 00 01 2C gives "300". Zero means no number, and text is
                // then neither filled nor read.
                const int n = bytes[2] * 256 + bytes[3];
                wchar_t text[16];
                if (n >= 1 && n <= 99)
                    std::swprintf(text, 16, L"%02d", n);
                else if (n >= 100)
                    std::swprintf(text, 16, L"%d", n);
                if (n != 0)
                    track = text;
            }
            continue;
        }
        const std::wstring text = size ? win::FromUtf8(std::string(reinterpret_cast<const char*>(bytes), size))
                                       : std::wstring();
        switch (type) {
        case MP4_Type("\xA9" "nam"): title = text; break;
        case MP4_Type("\xA9" "ART"): artist = text; break;
        case MP4_Type("\xA9" "wrt"): writer = text; break;
        case MP4_Type("\xA9" "alb"): album = text; break;
        case MP4_Type("\xA9" "day"): year = text; break;
        case MP4_Type("\xA9" "gen"): genre = text; break;
        case MP4_Type("\xA9" "too"): tool = text; break;
        case MP4_Type("\xA9" "cmt"): comment = text; break;
        default: break;
        }
    }
    // The parts are joined around the title, the track number before the album, so that the album
    // ends up in front: "Album - 07 - Song - 2004 - Rock". Without a title none of these parts is
    // published.
    if (!title.empty()) {
        if (!track.empty())
            title = track + L" - " + title;
        if (!album.empty())
            title = album + L" - " + title;
        if (!year.empty())
            title += L" - " + year;
        if (!genre.empty())
            title += L" - " + genre;
        SetProperty(L"TITL", title.c_str());
    }
    // The writer stands in as author only when there is no artist.
    const std::wstring& author = artist.empty() ? writer : artist;
    if (!author.empty())
        SetProperty(L"AUTH", author.c_str());
    if (!tool.empty())
        SetProperty(L"APPL", tool.c_str());
    if (!comment.empty())
        SetProperty(L"DESC", comment.c_str());
}

// ---- key frames

MP4_Track* CMP4SplitterFilter::FirstVideoTrackWithSyncSamples()
{
    // Searches the tracks that have a position, that is, those that got a pin. Unlike SyncTable it
    // accepts an empty table, so the count may be zero. Callers hold m_sampleLock.
    MP4_Movie* movie = GetMovie();
    if (!movie)
        return nullptr;
    MP4_Track* found = nullptr;
    m_positions.ForEach([&](uint32_t id, MP4TrackPosition&) {
        // ForEach visits all entries, so once a track is found the remaining calls just return.
        if (found)
            return;
        MP4_Track* track = movie->GetTrack(id);
        if (track && track->GetType() == MP4_TRACK_TYPE_VIDEO &&
            dynamic_cast<MP4_StssAtom*>(track->GetTrakAtom()->FindChild("mdia/minf/stbl/stss")))
            found = track;
    });
    return found;
}

HRESULT CMP4SplitterFilter::GetKeyFrameCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    CAutoLock lock(&m_sampleLock);
    if (!m_file)
        return E_UNEXPECTED;
    MP4_Track* track = FirstVideoTrackWithSyncSamples();
    if (!track)
        return E_FAIL;
    // Needs no null check, because the track was selected for having this atom. The count is an
    // upper limit for GetKeyFrames, which leaves out entries whose sample cannot be looked up.
    auto* stss = dynamic_cast<MP4_StssAtom*>(track->GetTrakAtom()->FindChild("mdia/minf/stbl/stss"));
    *count = stss->GetEntries().ItemCount();
    return S_OK;
}

// On entry count holds the room in times, on return the number of times written. Only the media
// time format is served.
HRESULT CMP4SplitterFilter::GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT* count)
{
    if (!format || !times || !count)
        return E_POINTER;
    CAutoLock lock(&m_sampleLock);
    if (!m_file)
        return E_UNEXPECTED;
    if (*format != TIME_FORMAT_MEDIA_TIME)
        return E_INVALIDARG;
    MP4_Track* track = FirstVideoTrackWithSyncSamples();
    if (!track)
        return E_FAIL;
    auto* stss = dynamic_cast<MP4_StssAtom*>(track->GetTrakAtom()->FindChild("mdia/minf/stbl/stss"));
    const MP4_Array<uint32_t>& entries = stss->GetEntries();
    const uint64_t scale = track->GetMediaTimeScale();
    UINT written = 0;
    for (uint32_t i = 0; i < entries.ItemCount() && written < *count; ++i) {
        MP4_SampleInfo sample;
        // Table entries count samples from 1, the library from 0. A skipped entry leaves no gap,
        // because written moves only when a time is stored.
        if (scale == 0 || MP4_FAILED(track->GetSample(entries[i] - 1, sample)))
            continue;
        const Mp4EditTimeline& timeline = Timeline(track->GetId());
        // The product of a 64-bit time and 10,000,000 may not fit in 64 bits, so the sum is done
        // in 128.
        const __int128 media = static_cast<__int128>(sample.GetCts()) - timeline.mediaStart;
        // Half the scale is added so that the division rounds to nearest; as C++ division cuts
        // toward zero, the half takes the sign of the time. At scale 24000, time 2002 is 834166.67
        // units and becomes 834167.
        const __int128 half = media < 0 ? -static_cast<__int128>(scale / 2) : static_cast<__int128>(scale / 2);
        times[written++] = static_cast<REFERENCE_TIME>((media * 10000000 + half) / static_cast<__int128>(scale)) +
                           timeline.emptyTime;
    }
    *count = written;
    return S_OK;
}

// ---- demultiplexing

bool CMP4SplitterFilter::StartDemux()
{
    CAutoLock lock(&m_sampleLock);
    MP4_Movie* movie = GetMovie();
    m_positions.ForEach([&](uint32_t id, MP4TrackPosition& position) {
        position.index = 0;
        // RunDemux orders tracks by this stamp, so it is set to the first sample's composition
        // time, which need not be zero. It stays zero if the sample cannot be looked up.
        position.timeStamp = 0;
        MP4_SampleInfo sample;
        if (MP4_Track* track = movie ? movie->GetTrack(id) : nullptr)
            if (!MP4_FAILED(track->GetSample(0, sample)))
                position.timeStamp = sample.GetCts();
    });
    m_regroupFloor.clear();
    return true;
}

void CMP4SplitterFilter::SeekDemux(REFERENCE_TIME start)
{
    CAutoLock lock(&m_sampleLock);
    MP4_Movie* movie = GetMovie();
    m_positions.ForEach([&](uint32_t id, MP4TrackPosition& position) {
        MP4_Track* track = movie ? movie->GetTrack(id) : nullptr;
        uint32_t index = 0;
        if (!track)
            return;
        // From the track's first shown time or before, every sample goes, those before the
        // edit as preroll (a decoder's start, the sound's priming).
        const Mp4EditTimeline& timeline = Timeline(id);
        // The requested time is in movie time, while the sample lookup wants time within the
        // track, so the edit is undone first.
        const REFERENCE_TIME media =
            start <= timeline.emptyTime ? 0 : timeline.ToMediaTime(start, track->GetMediaTimeScale());
        // If no sample is found for that time, the track keeps the position it had.
        if (MP4_FAILED(track->GetSampleIndexForRefTime(media, index)))
            return;
        position.index = index;
        MP4_SampleInfo sample;
        if (!MP4_FAILED(track->GetSample(index, sample)))
            position.timeStamp = sample.GetCts();
        // Delivery starts at the sync sample at or before the found one (the first sync
        // sample when there is none before).
        if (const MP4_StssAtom* stss = SyncTable(*track)) {
            const MP4_Array<uint32_t>& e = stss->GetEntries();
            const uint32_t n = e.ItemCount();
            // Starts at 1 because SyncTable guarantees a first entry to fall back on. With entries
            // 1, 31, 61, index 45 stops at 61 and goes back to 31, that is index 30; index 10
            // stops at once and gives index 0.
            uint32_t i = 1;
            while (i < n && e[i] - 1u <= position.index)
                ++i;
            position.index = e[i - 1] - 1u;
        }
    });
    // A floor left from before a backward seek would block the rounding to a block start. With a
    // floor of 5000, a block of 20 and index 103, delivery would begin at 103 instead of 100.
    m_regroupFloor.clear();
}

bool CMP4SplitterFilter::RunDemux()
{
    MP4_Movie* movie = GetMovie();
    if (!movie)
        return true;
    while (!DemuxRequestPending()) {
        MP4_Track* candidate = nullptr;
        CBaseSplitterOutputPin* candidatePin = nullptr;
        MP4TrackPosition* candidatePosition = nullptr;
        REFERENCE_TIME candidateTime = 0;
        {
            // Held just for the choice. DeliverSample takes the lock itself and has to be able to
            // let it go while it forwards.
            CAutoLock lock(&m_sampleLock);
            m_positions.ForEach([&](uint32_t id, MP4TrackPosition& position) {
                MP4_Track* track = movie->GetTrack(id);
                CBaseSplitterOutputPin* pin = FindOutputPin(id);
                if (!track || !pin || !pin->IsConnected())
                    return;
                // Time scales differ from track to track, so stamps are compared in movie time. On
                // a tie the track visited first keeps its turn.
                const REFERENCE_TIME rt = Timeline(id).ToMovieTime(position.timeStamp, track->GetMediaTimeScale());
                if (position.index < track->GetSampleCount() && (!candidate || rt < candidateTime)) {
                    candidate = track;
                    candidatePin = pin;
                    candidatePosition = &position;
                    candidateTime = rt;
                }
            });
        }
        // No connected track has a sample left, which is the normal end.
        if (!candidate)
            break;
        // A failed delivery, for example after a downstream pin refuses data, ends the run as
        // well.
        if (!DeliverSample(*candidate, *candidatePin, *candidatePosition))
            break;
    }
    return true;
}

// Works in three steps: it reads the sample and builds packets under the lock, forwards them
// without it, then takes it again to advance the position. False is returned only when forwarding
// the sample's own packet failed.
bool CMP4SplitterFilter::DeliverSample(MP4_Track& track, CBaseSplitterOutputPin& pin, MP4TrackPosition& position)
{
    const uint32_t scale = track.GetMediaTimeScale();
    // The length of one media tick in 100 ns units. The scale is not zero, since BuildOutputPins
    // gives no pin to a track without one.
    const double unit = 10000000.0 / scale;
    HRESULT hr = S_OK;
    std::vector<std::unique_ptr<Packet>> packets; // delivered in this order
    {
        CAutoLock lock(&m_sampleLock);
        MP4_SampleInfo sample;
        MP4_DataBuffer data;
        // The tables are read in order: a sample they cannot place means none after it can
        // be placed either, and a sample that starts beyond the end of the data is followed
        // by no readable one in a sound file. Either ends the track, so that a damaged
        // count of billions of samples is not walked one failure at a time.
        if (MP4_FAILED(track.GetSample(position.index, sample)) ||
            sample.GetOffset() >= static_cast<uint64_t>(std::max<LONGLONG>(0, m_file->GetLength()))) {
            // An index equal to the sample count makes RunDemux pass the track over, while
            // returning true lets the other tracks go on.
            position.index = track.GetSampleCount();
            return true;
        }
        // If the data cannot be read, no packet is made, but the index still advances at the end,
        // so one bad sample is skipped.
        if (pin.IsConnected() && !MP4_FAILED(track.ReadSample(position.index, sample, data))) {
            auto packet = std::make_unique<Packet>();
            packet->Track = track.GetId();
            const Mp4EditTimeline& timeline = Timeline(track.GetId());
            packet->StartTime = timeline.ToMovieTime(sample.GetCts(), scale);
            packet->StopTime = packet->StartTime + static_cast<REFERENCE_TIME>(unit * static_cast<double>(sample.GetDuration()));
            const MP4_StssAtom* stss = SyncTable(track);
            // Checking the order walks the whole table, so the answer is kept per table instead of
            // being worked out for each sample. Tracks without a table share the null key.
            auto ordered = m_syncAscending.find(stss);
            if (ordered == m_syncAscending.end())
                ordered = m_syncAscending.emplace(stss, stss && Ascending(*stss)).first;
            packet->SyncPoint = IsSync(stss, ordered->second, position.index);

            const MP4_TrackType type = track.GetType();
            if (type == MP4_TRACK_TYPE_AUDIO && sample.GetSize() >= 1 && sample.GetSize() <= 16) {
                // Uncompressed audio stored frame by frame: gathered into larger packets.
                const CMediaType& mt = pin.CurrentMediaType();
                WAVEFORMATEX wfe{};
                if (mt.Format() && mt.FormatLength() >= sizeof(WAVEFORMATEX))
                    std::memcpy(&wfe, mt.Format(), sizeof(WAVEFORMATEX));
                // The packet size aimed for when the pin's format gives no block size.
                uint64_t limit = 1200;
                if (wfe.nBlockAlign >= 1 && wfe.nBlockAlign <= 16) {
                    // About a sixteenth of a second: 4-byte blocks at 48000 Hz give 4 × 3000 =
                    // 12000 bytes. Below 16 Hz the division gives 0, and each packet then holds
                    // one sample.
                    limit = static_cast<uint64_t>(wfe.nBlockAlign) * (wfe.nSamplesPerSec / 16);
                } else if (wfe.nBlockAlign > 16) {
                    limit = wfe.nBlockAlign;
                    // Rounding to a block never goes back over samples already delivered
                    // in this segment, which would repeat them for ever.
                    uint32_t rounded = position.index - position.index % wfe.nBlockAlign;
                    // With a block of 24, index 100 rounds down to 96; if samples up to 97 have
                    // already gone out, the floor is 98 and delivery starts there.
                    auto floor = m_regroupFloor.find(track.GetId());
                    if (floor != m_regroupFloor.end())
                        rounded = std::max(rounded, floor->second);
                    // A floor beyond the current index must not skip samples, so the index can
                    // move back here but never forward.
                    position.index = std::min(rounded, position.index);
                }
                // Durations are added to the stop time one by one, so it begins at the start time.
                packet->StopTime = packet->StartTime;
                bool firstRead = true;
                for (;;) {
                    MP4_SampleInfo part;
                    MP4_DataBuffer bytes;
                    if (MP4_FAILED(track.ReadSample(position.index, part, bytes)))
                        break;
                    // The start is taken again from the first sample gathered, because rounding
                    // may have moved the index back from the one looked up above.
                    if (firstRead) {
                        packet->assign(bytes.GetData(), bytes.GetData() + bytes.GetDataSize());
                        packet->StartTime = packet->StopTime = timeline.ToMovieTime(part.GetCts(), scale);
                        firstRead = false;
                    } else {
                        packet->insert(packet->end(), bytes.GetData(), bytes.GetData() + bytes.GetDataSize());
                    }
                    packet->StopTime += static_cast<REFERENCE_TIME>(unit * static_cast<double>(part.GetDuration()));
                    // Leaves the index on the last sample gathered, not after it, because the step
                    // at the end of the method adds one. That step also passes over a sample whose
                    // read failed in this loop.
                    if (position.index + 1 >= track.GetSampleCount() || packet->size() >= limit)
                        break;
                    ++position.index;
                }
                m_regroupFloor[track.GetId()] = position.index + 1;
            } else if (type == MP4_TRACK_TYPE_TEXT) {
                // Hands the packet over; TextPackets puts it into the list itself, as the last
                // one.
                TextPackets(track, pin, sample, data, std::move(packet), packets);
                packet = nullptr;
            } else {
                packet->assign(data.GetData(), data.GetData() + data.GetDataSize());
            }
            if (packet)
                packets.push_back(std::move(packet));
        }
    }
    // The background and plain-text packets go first; only the sample's own counts.
    for (size_t i = 0; i < packets.size(); ++i) {
        // Results of the companion packets are ignored, so a pin that does not take them cannot
        // stop the track.
        HRESULT r = ForwardPacket(std::move(packets[i]));
        if (i + 1 == packets.size())
            hr = r;
    }

    CAutoLock lock(&m_sampleLock);
    // Moves on even when forwarding failed.
    ++position.index;
    MP4_SampleInfo next;
    // At the end of the track there is no next sample and the old stamp remains, but RunDemux no
    // longer looks at it once the index has reached the count.
    if (!MP4_FAILED(track.GetSample(position.index, next)))
        position.timeStamp = next.GetCts();
    return SUCCEEDED(hr);
}

void CMP4SplitterFilter::TextPackets(MP4_Track& track, CBaseSplitterOutputPin& pin, MP4_SampleInfo& sample,
                                     MP4_DataBuffer& data, std::unique_ptr<Packet> packet,
                                     std::vector<std::unique_ptr<Packet>>& out)
{
    const uint8_t* p = data.GetData();
    const uint64_t a = data.GetDataSize();
    bool consistent = false;
    uint64_t n = 0;
    std::string text;
    if (a > 2) {
        // A text sample starts with a big-endian byte count, then the text, then optional style
        // boxes. For 00 05 "Hello", a is 7 and n is 5, which just fits in a − 2; a larger count
        // would read past the data.
        n = static_cast<uint64_t>(p[0]) * 256 + p[1];
        if (n <= a - 2) {
            consistent = true;
            // The byte order mark FE FF says that the text is big-endian UTF-16; otherwise the
            // bytes are taken as they stand.
            if (n >= 2 && p[2] == 0xFE && p[3] == 0xFF) {
                std::u16string units;
                // Takes two bytes at a time, so an odd byte at the end is left out.
                for (uint64_t i = 0; i + 1 < n; i += 2)
                    units.push_back(static_cast<char16_t>((p[2 + i] << 8) | p[3 + i]));
                text = win::ToUtf8(win::FromUtf16(units));
            } else {
                text.assign(reinterpret_cast<const char*>(p + 2), static_cast<size_t>(n));
            }
        }
    }
    if (!consistent) {
        // No text to show: an empty packet keeps the track's timing.
        out.push_back(std::move(packet));
        return;
    }

    std::string line, plain, background;
    // The type agreed on the pin decides: any type but SSA gets the bare text, with no companion
    // packets.
    if (pin.CurrentMediaType().subtype != SsaSubtitleSubtype) {
        line = text;
    } else {
        // This unstyled event is what goes out when the track has no tx3g entry; with one, the
        // styled conversion below replaces it.
        line = "0,0,Text,,0000,0000,0000,0000,," + text;
        plain = text;
        int dx = 0, dy = 0;
        if (MP4_TkhdAtom* tkhd = track.GetTrakAtom()->GetTkhdAtom()) {
            // The matrix holds the track's offset as signed 16.16 fixed point: 0x00F00000 is 240
            // pixels and 0xFFF60000 is −10. The cast to signed keeps offsets to the left or upward
            // negative.
            dx = static_cast<int32_t>(tkhd->GetMatrix()[6]) / 65536;
            dy = static_cast<int32_t>(tkhd->GetMatrix()[7]) / 65536;
        }
        auto* unknown = dynamic_cast<MP4_UnknownSampleDescription*>(
            track.GetSampleDescription(sample.GetDescriptionIndex()));
        const auto* tx3g = unknown ? dynamic_cast<const MP4_Tx3gSampleEntry*>(&unknown->GetEntry()) : nullptr;
        if (tx3g) {
            const MP4_Tx3gDescription& description = tx3g->GetDescription();
            std::wstring font = L"Arial";
            std::string fontName;
            // The default font stays when there is no font table or the style's font is not listed
            // in it.
            if (const MP4_FtabAtom* ftab = tx3g->GetFontTable())
                if (ftab->FontNameById(description.default_style.font_id, fontName))
                    font = AnsiToWide(fontName);
            MP4_TextBox box;
            const int32_t durationMs = static_cast<int32_t>((packet->StopTime - packet->StartTime) / 10000);
            // Passes the style boxes that follow the text: they start after the 2 count bytes and
            // n text bytes, so a sample of 30 bytes with 5 of text has 23 left for them.
            line = win::ToUtf8(ConvertTx3gToSsa(win::FromUtf8(text), font, p + 2 + n, static_cast<int32_t>(a - n - 2),
                                                m_frameWidth, m_frameHeight, dx, dy, durationMs, box, description));
            const MP4_Tx3gColor& color = description.background_color;
            // A fully transparent background needs no packet.
            if (color.a != 0) {
                const int w = box.right - box.left, h = box.bottom - box.top;
                char text[512];
                // Draws a filled rectangle on layer −1, beneath the text on layer 0. The position
                // is the box's top left corner, so the shape's points are relative to it. SSA
                // colours run blue, green, red and its alpha is inverted: opaque red becomes
                // 0000ff with alpha 00.
                std::snprintf(text, sizeof(text),
                              "0,-1,Text,,0,0,0,0,,{\\an7\\pos(%d,%d)\\1c%02x%02x%02x\\1a%02x\\bord0\\shad0}{\\p1}m "
                              "%d %d l %d %d l %d %d l %d %d {\\p0}",
                              box.left, box.top, color.b, color.g, color.r, 255 - color.a, 0, 0, w, 0, w, h, 0, h);
                background = text;
            }
        }
    }
    // An SSA event has to stay on one line. The plain copy was taken earlier and keeps its line
    // breaks.
    line = ReplaceLineBreaks(line);
    packet->assign(line.begin(), line.end());

    // Copies times and sync flag from the main packet, so it must be called before that packet is
    // moved into the list.
    auto companion = [&](DWORD trackNumber, const std::string& payload) {
        auto extra = std::make_unique<Packet>();
        extra->Track = trackNumber;
        extra->StartTime = packet->StartTime;
        extra->StopTime = packet->StopTime;
        extra->SyncPoint = packet->SyncPoint;
        extra->assign(payload.begin(), payload.end());
        out.push_back(std::move(extra));
    };
    if (!background.empty())
        companion(packet->Track, background);
    if (!plain.empty())
        companion(packet->Track ^ kMp4PlainTextTrackMask, plain);
    // The sample's own packet has to be last, since DeliverSample takes the last result as the
    // outcome.
    out.push_back(std::move(packet));
}
