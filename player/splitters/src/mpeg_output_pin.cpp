/*
 * Turns demultiplexed packets into units for a decoder and passes them to the base output pin.
 * ForwardPacket evens out timestamp jumps, applies a type change and picks a path by media
 * subtype: AAC, H.264, VC-1 and LPCM are reassembled through m_pending, while other types pass
 * through or are filtered by their first bytes. m_pending holds bytes whose unit is not yet
 * complete, and m_nalQueue holds H.264 units not yet grouped. Both are used under m_assembly, and
 * a flush or the end of the stream empties them.
 */
#include "splitters/mpeg_splitter.h"

#include "api/bluray.h"
#include "api/dshow_util.h"
#include "api/frame_tools.h"

#include <cstring>
#include <utility>

namespace {

constexpr GUID kSubtypeAac = FourCCGuid(0x00FF);
constexpr GUID kSubtypeDtsWave = FourCCGuid(0x2001);

// The mask keeps the last four sync bits and the two layer bits, which must be zero, and ignores
// the version and CRC bits. 0xF1 and 0xF9 pass, but 0xFB fails because 0xFB & 0xF6 = 0xF2.
bool IsAdtsSync(const BYTE* p, size_t left) { return left >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

void Append(Packet& to, const Packet& from) { to.insert(to.end(), from.begin(), from.end()); }

// The count is clamped to the packet size, so asking for too much empties the packet.
void Consume(Packet& p, size_t bytes) { p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, p.size()))); }

// Ownership of the type moves: the old one is freed and the source pointer is cleared, so two
// packets never hold the same type. If the source has none, the target ends up with none as well.
void ReplaceType(Packet& to, Packet& from)
{
    if (to.MediaType)
        DeleteMediaType(to.MediaType);
    to.MediaType = std::exchange(from.MediaType, nullptr);
}

// The discontinuity, sync point and new type that `from` carries pass to `to`.
void TakeFlags(Packet& to, Packet& from)
{
    // Each item moves only when it is set, so an empty one in the source never wipes out what the
    // target already has.
    if (from.Discontinuity)
        to.Discontinuity = std::exchange(from.Discontinuity, FALSE);
    if (from.SyncPoint)
        to.SyncPoint = std::exchange(from.SyncPoint, FALSE);
    if (from.MediaType)
        ReplaceType(to, from);
}

// A new packet carrying `meta`'s metadata; `meta`'s are cleared.
std::unique_ptr<Packet> TakeMetadata(Packet& meta)
{
    auto p = std::make_unique<Packet>();
    // The track is copied and not cleared, because further units cut from the same buffer need it
    // too. The bytes are left for the caller to fill in.
    p->Track = meta.Track;
    p->Discontinuity = std::exchange(meta.Discontinuity, FALSE);
    p->SyncPoint = std::exchange(meta.SyncPoint, FALSE);
    p->StartTime = std::exchange(meta.StartTime, Packet::NoTime);
    p->StopTime = std::exchange(meta.StopTime, Packet::NoTime);
    p->MediaType = std::exchange(meta.MediaType, nullptr);
    return p;
}

bool IsSubtype(const GUID& subtype, std::initializer_list<GUID> list)
{
    for (const GUID& g : list)
        if (g == subtype)
            return true;
    return false;
}

bool StartsWith(const Packet& p, std::initializer_list<BYTE> bytes)
{
    if (p.size() < bytes.size())
        return false;
    return std::equal(bytes.begin(), bytes.end(), p.begin());
}

} // namespace

CMpegSplitterOutputPin::CMpegSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name,
                                               CMpegSplitterFilter* filter, CCritSec* lock, HRESULT* hr,
                                               MpegFileType fileType)
    : CBaseSplitterOutputPin(types, name, filter, lock, hr, 0, 1000), m_filter(filter), m_fileType(fileType)
{
}

CMpegSplitterOutputPin::~CMpegSplitterOutputPin() = default;

// Callers hold m_assembly.
void CMpegSplitterOutputPin::ClearAssembly()
{
    m_pending.reset();
    m_nalQueue.clear();
}

HRESULT CMpegSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    {
        std::lock_guard lock(m_assembly);
        // With no previous start, the first stamped packet of the new segment is taken as it is
        // and becomes the reference for later jumps.
        m_previousStart = Packet::NoTime;
        m_timeOffset = 0;
    }
    return CBaseSplitterOutputPin::DeliverNewSegment(start, stop, rate);
}

HRESULT CMpegSplitterOutputPin::DeliverEndFlush()
{
    {
        std::lock_guard lock(m_assembly);
        ClearAssembly();
        // These two flags are used up later: m_flushed makes ForwardPacket mark a TrueHD packet as
        // discontinuous, and m_refreshType makes ForwardLpcm attach the current type again.
        m_flushed = true;
        m_refreshType = true;
    }
    return CBaseSplitterOutputPin::DeliverEndFlush();
}

// What is still held is a whole unit once no more data can follow it.
HRESULT CMpegSplitterOutputPin::DeliverEndOfStream()
{
    {
        std::lock_guard lock(m_assembly);
        const GUID subtype = CurrentMediaType().subtype;
        HRESULT hr = S_OK;
        if (IsSubtype(subtype, {FourCCGuid(MAKEFOURCC('A', 'V', 'C', '1')), FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1')),
                                FourCCGuid(MAKEFOURCC('A', 'M', 'V', 'C')), FourCCGuid(MAKEFOURCC('E', 'M', 'V', 'C'))})) {
            if (m_pending && !m_pending->empty()) {
                // The bytes from the last start code on form the last unit.
                auto end = std::make_unique<Packet>();
                end->Track = m_pending->Track;
                // ForwardAvc emits a range only when another start code follows it, so an
                // artificial one is added. Its fourth byte is needed as well, because the search
                // wants one byte after the start code.
                const BYTE tail[] = {0, 0, 1, 9}; // a delimiter closes the last range
                end->assign(tail, tail + 4);
                hr = ForwardAvc(std::move(end), true);
            }
            // ForwardAvc keeps the last access unit in the queue until a boundary arrives. None
            // will come now, so the rest is sent explicitly.
            if (SUCCEEDED(hr))
                hr = FlushAvcQueue();
        } else if (IsSubtype(subtype, {FourCCGuid(MAKEFOURCC('W', 'V', 'C', '1')),
                                       FourCCGuid(MAKEFOURCC('w', 'v', 'c', '1')), MEDIASUBTYPE_VC1_CHOICE2,
                                       MEDIASUBTYPE_VC1_CHOICE3})) {
            if (m_pending && !m_pending->empty()) {
                // A leftover goes out only if it begins with a frame or sequence start code.
                // Otherwise it is a scrap that ForwardVc1 kept in case a start code was split, and
                // it is dropped.
                const bool starts = m_pending->size() >= 4 && (*m_pending)[0] == 0 && (*m_pending)[1] == 0 &&
                                    (*m_pending)[2] == 1 && ((*m_pending)[3] == 0x0D || (*m_pending)[3] == 0x0F);
                if (starts) {
                    // The metadata is taken first, then the swap moves the bytes into the still
                    // empty unit without copying them.
                    auto unit = TakeMetadata(*m_pending);
                    unit->swap(*m_pending);
                    hr = Deliver(std::move(unit));
                }
            }
        }
        ClearAssembly();
        if (FAILED(hr))
            return hr;
    }
    return CBaseSplitterOutputPin::DeliverEndOfStream();
}

HRESULT CMpegSplitterOutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    // The flag must be known before data flows: it makes ForwardPacket drop DTS packets that lack
    // a sync word.
    if (receivePin && GetPinFilterClsid(receivePin) == CLSID_DtsSyncCheckFilter)
        m_dtsSyncCheck = true;
    return CBaseSplitterOutputPin::Connect(receivePin, type);
}

HRESULT CMpegSplitterOutputPin::Deliver(std::unique_ptr<Packet> packet)
{
    // The base method is named explicitly. A plain call would land in this class's ForwardPacket,
    // which would take m_assembly again and reassemble finished units.
    return CBaseSplitterOutputPin::ForwardPacket(std::move(packet));
}

HRESULT CMpegSplitterOutputPin::ForwardPacket(std::unique_ptr<Packet> p)
{
    std::lock_guard lock(m_assembly);

    // A jump larger than m_maxShift in either direction is absorbed into m_timeOffset, so the
    // packet gets the previous start time. If 900000000 follows 50000000 and that exceeds the
    // limit, the offset becomes -850000000; a next packet at 900400000 then comes out at 50400000.
    // The stop time moves by the same amount, which keeps the duration.
    if (p->StartTime != Packet::NoTime) {
        const REFERENCE_TIME t = p->StartTime + m_timeOffset;
        if (m_previousStart != Packet::NoTime) {
            const REFERENCE_TIME gap = t - m_previousStart;
            if (gap > m_maxShift || -gap > m_maxShift)
                m_timeOffset += m_previousStart - t;
        }
        p->StartTime += m_timeOffset;
        p->StopTime += m_timeOffset;
        m_previousStart = p->StartTime;
    }

    // The new type is set before the subtype is read below, so the packet that brings it already
    // takes the path for that type.
    if (p->MediaType && CMediaType(*p->MediaType) != CurrentMediaType()) {
        CMediaType changed(*p->MediaType);
        SetMediaType(&changed);
    }

    const GUID subtype = CurrentMediaType().subtype;
    if (subtype == kSubtypeAac)
        return ForwardAac(std::move(p));
    if (IsSubtype(subtype, {FourCCGuid(MAKEFOURCC('A', 'V', 'C', '1')), FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1')),
                            FourCCGuid(MAKEFOURCC('A', 'M', 'V', 'C')), FourCCGuid(MAKEFOURCC('E', 'M', 'V', 'C'))}))
        return ForwardAvc(std::move(p), false);
    if (IsSubtype(subtype, {FourCCGuid(MAKEFOURCC('W', 'V', 'C', '1')), FourCCGuid(MAKEFOURCC('w', 'v', 'c', '1')),
                            MEDIASUBTYPE_VC1_CHOICE2, MEDIASUBTYPE_VC1_CHOICE3}))
        return ForwardVc1(std::move(p));
    if ((subtype == MEDIASUBTYPE_DTS || subtype == kSubtypeDtsWave) && m_dtsSyncCheck) {
        const Packet& d = *p;
        // Accepts the DTS sync word in 16-bit and 14-bit form, each in both byte orders. A packet
        // with a new type passes regardless, and a rejected one returns S_OK so that the caller
        // carries on.
        const bool sync = p->MediaType || StartsWith(d, {0x7F, 0xFE, 0x80, 0x01}) ||
                          StartsWith(d, {0xFE, 0x7F, 0x01, 0x80}) ||
                          (d.size() >= 6 && StartsWith(d, {0x1F, 0xFF, 0xE8, 0x00, 0x07}) && (d[5] & 0xF0) == 0xF0) ||
                          (d.size() >= 6 && StartsWith(d, {0xFF, 0x1F, 0x00, 0xE8}) && (d[4] & 0xF0) == 0xF0 &&
                           d[5] == 0x07);
        return sync ? Deliver(std::move(p)) : S_OK;
    }
    if (subtype == MEDIASUBTYPE_HDMV_LPCM_AUDIO)
        return ForwardLpcm(std::move(p));
    const int coreOnly = m_filter->GetAC3CoreOnly();
    if (coreOnly != 2 && subtype == MEDIASUBTYPE_DOLBY_AC3 && m_fileType == MpegTransportStream &&
        m_filter->EffectiveStreamType(p->Track) == 0x83) {
        // 0B 77 is the AC-3 sync word. This path keeps only packets that start with it, while the
        // TrueHD path below drops exactly those, so each output gets its own share of a mixed
        // stream.
        if (p->size() >= 8 && (*p)[0] == 0x0B && (*p)[1] == 0x77)
            return Deliver(std::move(p));
        return S_OK;
    }
    if (coreOnly != 2 && subtype == MEDIASUBTYPE_DOLBY_TRUEHD) {
        if (p->size() >= 8 && !((*p)[0] == 0x0B && (*p)[1] == 0x77)) {
            // m_flushed is cleared only when a packet really goes out, so dropped packets cannot
            // use up the discontinuity mark.
            if (m_flushed || p->StartTime == 0) {
                p->Discontinuity = TRUE;
                m_flushed = false;
            }
            return Deliver(std::move(p));
        }
        return S_OK;
    }
    // The remaining types are not assembled, so bytes left from an earlier type that was must not
    // linger.
    ClearAssembly();
    return Deliver(std::move(p));
}

HRESULT CMpegSplitterOutputPin::ForwardAac(std::unique_ptr<Packet> p)
{
    // A lone 0xFF was kept as a possible first half of a sync. It counts only if this packet
    // starts with the matching second byte.
    if (m_pending && m_pending->size() == 1 && (*m_pending)[0] == 0xFF) {
        if (!(p->size() >= 1 && ((*p)[0] & 0xF6) == 0xF0))
            m_pending.reset();
    }
    // Records whether the packet still exists after the loop: when it starts a new buffer it is
    // moved into m_pending and must not be read again.
    bool appended = false;
    if (!m_pending) {
        size_t i = 0;
        for (; i < p->size(); ++i) {
            // A 0xFF in the last position is accepted too, since its second byte may come with the
            // next packet.
            if ((*p)[i] == 0xFF && (i + 1 == p->size() || ((*p)[i + 1] & 0xF6) == 0xF0))
                break;
        }
        if (i == p->size())
            return S_OK; // no sync: dropped
        Consume(*p, i);
        m_pending = std::move(p);
    } else {
        Append(*m_pending, *p);
        appended = true;
    }

    // Ten bytes cover the longest header, nine bytes, plus one byte of payload.
    while (m_pending && m_pending->size() >= 10) {
        const BYTE* h = m_pending->data();
        // The 13-bit frame length is spread over three bytes and includes the header. Bytes 0x80,
        // 0x2E, 0x60 give 0 | 46 << 3 | 3 = 371, which leaves 364 bytes of payload after a 7-byte
        // header.
        const int frame = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
        // A cleared lowest bit means that a two-byte CRC follows the header: 0xF1 gives 7 and 0xF0
        // gives 9.
        const int header = (h[1] & 1) ? 7 : 9;
        const int payload = frame - header;
        const size_t have = m_pending->size();
        if (payload >= 1 && have < static_cast<size_t>(frame))
            break; // wait for more
        // Once two bytes beyond the frame are present they must form the next sync, otherwise this
        // one was a false match and the whole buffer is dropped. With fewer bytes the frame is
        // accepted unchecked.
        if (payload < 1 || (have >= static_cast<size_t>(frame) + 2 && !IsAdtsSync(h + frame, have - frame))) {
            m_pending.reset();
            break;
        }
        auto out = std::make_unique<Packet>();
        out->Track = m_pending->Track;
        out->Discontinuity = std::exchange(m_pending->Discontinuity, FALSE);
        // Only the first frame cut after a timestamp carries it and is a sync point; the exchange
        // leaves later frames without a time.
        out->SyncPoint = m_pending->StartTime != Packet::NoTime;
        out->StartTime = std::exchange(m_pending->StartTime, Packet::NoTime);
        out->StopTime = std::exchange(m_pending->StopTime, Packet::NoTime);
        out->MediaType = std::exchange(m_pending->MediaType, nullptr);
        out->assign(h + header, h + frame);
        Consume(*m_pending, static_cast<size_t>(frame));
        if (HRESULT hr = Deliver(std::move(out)); FAILED(hr))
            return hr;
    }

    // The appended packet's metadata is merged only now, because the frame at the front of the
    // buffer began in earlier data. A time still waiting there is kept.
    if (appended && m_pending) {
        if (!m_pending->Discontinuity)
            m_pending->Discontinuity = p->Discontinuity;
        if (!m_pending->SyncPoint)
            m_pending->SyncPoint = p->SyncPoint;
        if (m_pending->StartTime == Packet::NoTime) {
            m_pending->StartTime = p->StartTime;
            m_pending->StopTime = p->StopTime;
        }
        ReplaceType(*m_pending, *p);
    }
    return S_OK;
}

// Cuts the byte stream at its start codes, rewrites the units with length prefixes and groups them
// into access units. The bytes after the last start code stay in m_pending because their end is
// not yet known.
HRESULT CMpegSplitterOutputPin::ForwardAvc(std::unique_ptr<Packet> p, bool atEnd)
{
    if (!m_pending)
        m_pending = TakeMetadata(*p); // a new type travels with the first unit
    Append(*m_pending, *p);

    Packet& data = *m_pending;
    auto isStart = [&](size_t i) { return data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1; };
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= data.size(); ++i) {
        if (isStart(i))
            starts.push_back(i);
    }
    size_t consumed = 0;
    if (starts.empty()) {
        // The last three bytes may be the beginning of a start code that continues in the next
        // packet.
        consumed = data.size() > 3 ? data.size() - 3 : 0;
    } else {
        consumed = starts.front();
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            // A four-byte start code is a zero byte before a three-byte one: the range ends before it.
            size_t end = starts[k + 1];
            if (end > starts[k] + 3 && data[end - 1] == 0)
                --end;
            CNalUnitReader reader;
            reader.SetBuffer(data.data() + starts[k], static_cast<int>(end - starts[k]), 0);
            auto unit = TakeMetadata(data);
            while (reader.ReadNext()) {
                const int size = reader.PayloadSize();
                if (size <= 0)
                    continue;
                // The start code is replaced by the size as four bytes, highest first: 300 becomes
                // 00 00 01 2C.
                const BYTE prefix[4] = {static_cast<BYTE>(size >> 24), static_cast<BYTE>(size >> 16),
                                        static_cast<BYTE>(size >> 8), static_cast<BYTE>(size)};
                unit->insert(unit->end(), prefix, prefix + 4);
                unit->insert(unit->end(), reader.Payload(), reader.Payload() + size);
            }
            if (!unit->empty())
                m_nalQueue.push_back(std::move(unit));
            else if (unit->MediaType)
                ReplaceType(data, *unit); // keep the type for the next unit
            // The range just closed began with bytes held from before, so this packet's time goes
            // to the range after it. The exchange makes that happen once per packet. If the packet
            // itself opened the buffer, its time was already taken above.
            if (p->StartTime != Packet::NoTime) {
                data.StartTime = std::exchange(p->StartTime, Packet::NoTime);
                data.StopTime = p->StopTime;
            }
            TakeFlags(data, *p);
            consumed = end;
        }
    }
    Consume(data, consumed);
    (void)atEnd;

    // Group the units into access units.
    REFERENCE_TIME savedStart = Packet::NoTime, savedStop = Packet::NoTime;
    // The front unit always opens the current access unit, so the search for the next boundary
    // starts at the second one.
    auto it = m_nalQueue.begin();
    if (it == m_nalQueue.end())
        return S_OK;
    for (++it; it != m_nalQueue.end();) {
        Packet& unit = **it;
        // The type is in the low five bits of the byte after the four-byte length: 0x67 & 0x1F =
        // 7.
        const int type = unit.size() > 4 ? unit[4] & 0x1F : 0;
        if (type == 9)
            m_sawDelimiter = true;
        // A delimiter starts a new access unit. Until the first one has been seen, a unit with a
        // timestamp does so instead.
        const bool boundary = type == 9 || (!m_sawDelimiter && unit.StartTime != Packet::NoTime);
        if (!boundary) {
            if (savedStart == Packet::NoTime) {
                savedStart = unit.StartTime;
                savedStop = unit.StopTime;
            }
            ++it;
            continue;
        }
        // A time found inside the access unit passes to the next one if that has none. For types 9
        // (time 0), 7, 5 (time 400000), 9 (no time), the first three go out together at time 0 and
        // the second delimiter gets 400000.
        if (unit.StartTime == Packet::NoTime && savedStart != Packet::NoTime) {
            unit.StartTime = savedStart;
            unit.StopTime = savedStop;
        }
        auto out = std::move(m_nalQueue.front());
        m_nalQueue.pop_front();
        while (m_nalQueue.begin() != it) {
            Append(*out, *m_nalQueue.front());
            m_nalQueue.pop_front();
        }
        if (HRESULT hr = Deliver(std::move(out)); FAILED(hr))
            return hr;
        savedStart = savedStop = Packet::NoTime;
        it = m_nalQueue.begin();
        ++it;
    }
    return S_OK;
}

// Joins everything still queued into one packet that carries the first unit's metadata.
HRESULT CMpegSplitterOutputPin::FlushAvcQueue()
{
    if (m_nalQueue.empty())
        return S_OK;
    auto out = std::move(m_nalQueue.front());
    m_nalQueue.pop_front();
    for (auto& unit : m_nalQueue)
        Append(*out, *unit);
    m_nalQueue.clear();
    return Deliver(std::move(out));
}

// Cuts at sequence (0x0F) and frame (0x0D) start codes, which stay in the output. A sequence
// header goes out together with the frame after it.
HRESULT CMpegSplitterOutputPin::ForwardVc1(std::unique_ptr<Packet> p)
{
    if (!m_pending)
        m_pending = TakeMetadata(*p); // a new type travels with the first unit
    Append(*m_pending, *p);
    Packet& data = *m_pending;
    auto codeAt = [&](size_t i) -> int {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] == 0x0D || data[i + 3] == 0x0F))
            return data[i + 3];
        return 0;
    };
    size_t first = data.size();
    for (size_t i = 0; i + 4 <= data.size(); ++i) {
        if (codeAt(i)) {
            first = i;
            break;
        }
    }
    if (first == data.size()) {
        Consume(data, data.size() > 3 ? data.size() - 3 : 0);
        return S_OK;
    }
    size_t unitStart = first;
    bool hasFrame = codeAt(first) == 0x0D;
    for (size_t i = first + 1; i + 4 <= data.size(); ++i) {
        const int code = codeAt(i);
        if (!code)
            continue;
        // A sequence code always ends the unit, a frame code only if the unit already has a frame.
        // For codes 0F, 0D, 0D, 0F the units are 0F+0D and 0D, and the last 0F stays in the
        // buffer.
        if (code == 0x0F || hasFrame) {
            auto unit = TakeMetadata(data);
            unit->assign(data.begin() + static_cast<std::ptrdiff_t>(unitStart),
                         data.begin() + static_cast<std::ptrdiff_t>(i));
            if (HRESULT hr = Deliver(std::move(unit)); FAILED(hr))
                return hr;
            if (p->StartTime != Packet::NoTime) {
                data.StartTime = data.StopTime = p->StopTime;
                p->StartTime = Packet::NoTime;
            }
            TakeFlags(data, *p);
            unitStart = i;
            hasFrame = code == 0x0D;
        } else {
            hasFrame = true;
        }
    }
    Consume(data, unitStart);
    return S_OK;
}

HRESULT CMpegSplitterOutputPin::ForwardLpcm(std::unique_ptr<Packet> p)
{
    if (!m_pending)
        m_pending = std::make_unique<Packet>();
    Append(*m_pending, *p);
    // The header takes four bytes, so anything shorter cannot be parsed and is discarded.
    if (m_pending->size() <= 3) {
        m_pending.reset();
        return S_OK;
    }
    int rate = 0, channels = 0;
    const int frame = ParseHdmvLpcmHeader(m_pending->data(), &rate, &channels);
    if (frame == 0) {
        m_pending.reset();
        return S_OK;
    }
    // The size returned by the parser is compared with the whole buffer, header included. Until
    // that many bytes are there, nothing is sent.
    if (m_pending->size() < static_cast<size_t>(frame))
        return S_OK;
    if (!p->MediaType && m_refreshType) {
        p->SetMediaType(CurrentMediaType());
        m_refreshType = false;
    }
    // The packet is reused for output: its bytes are replaced by the collected data without the
    // four header bytes, so 964 bytes held give 960 sent.
    p->assign(m_pending->begin() + 4, m_pending->end());
    m_pending.reset();
    return Deliver(std::move(p));
}
