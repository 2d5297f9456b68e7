/*
 * Turns the NAL units of each H.264 sample into slice records with reference lists, keeps the
 * reference pictures marked, and picks the next picture to show. DecodeFrame hands slices to
 * HandleSlice, which opens a picture through StartPicture when the header differs from the first
 * slice's and then builds that slice's lists. FinishPicture marks references and lets SelectOutput
 * queue the picture. Lists must be built before marking, because they describe the references as
 * they stood before the picture joined them. Pictures are shared pointers, so one can sit in the
 * reference lists, the delay list and m_current at once.
 */
#include "decoders/h264_header_decoder.h"

#include "h264_bit_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// Parities are bit masks: 3 means both fields or a whole frame, and x ^ 3 gives the other parity.
constexpr int kTop = 1;
constexpr int kBottom = 2;

int PictureTypeOf(int sliceType)
{
    // slice_type % 5: 0 P, 1 B, 2 I, 3 SP, 4 SI -> 1 I, 2 P, 3 B, 5 SI, 6 SP.
    static const int kTypes[5] = {2, 3, 1, 6, 5};
    // The modulo folds types 5 to 9 onto 0 to 4, so 7 reads entry 2 and gives 1. sliceType must
    // not be negative.
    return kTypes[sliceType % 5];
}


} // namespace

H264HeaderDecoder::H264HeaderDecoder()
{
    // INT_MIN marks an unused slot. No count compares below it, so SelectOutput steps past such
    // slots.
    m_lastPocs.fill(INT_MIN);
}

void H264HeaderDecoder::ParseExtraData(const uint8_t* data, int size)
{
    m_parser.ParseExtraData(data, size);
    // An SPS in the extra data sets the reorder depth as one in a sample would.
    for (int id = 0; id < 32; ++id)
        if (const H264Sps* sps = m_parser.StoredSps(id)) {
            // Only the stored SPS with the lowest id counts here, as the loop ends after it.
            m_lowDelay = m_lowDelayFlag || (sps->bitstreamRestriction && sps->maxNumReorderFrames == 0);
            // A depth above 1 was learned from the stream or stated by an SPS, so it is not
            // lowered here.
            if (m_hasBFrames <= 1)
                m_hasBFrames = m_lowDelay ? 0 : 1;
            break;
        }
}

int H264HeaderDecoder::MaxFrameNum() const
{
    // Before an SPS is active the result is 16, the smallest range that H.264 allows.
    const H264Sps* sps = ActiveSps();
    return sps ? 1 << sps->log2MaxFrameNum : 16;
}

int H264HeaderDecoder::FrameNumWrap(const H264DecodedPicture& p) const
{
    // A number above the current one must date from before the wrap. With a range of 16 and
    // current 2, frame 14 becomes -2 and so counts as older than frame 1.
    const int current = m_current ? m_current->frameNum : 0;
    return p.frameNum > current ? p.frameNum - MaxFrameNum() : p.frameNum;
}

int H264HeaderDecoder::PicNum(const H264DecodedPicture& p, int parity) const
{
    // Frames ignore the parity. For fields, a wrapped number of 5 gives 11 for the parity being
    // decoded and 10 for the opposite one, so both fields of a frame can be told apart.
    if (!m_currentField)
        return FrameNumWrap(p);
    const int same = m_currentBottom ? kBottom : kTop;
    return 2 * FrameNumWrap(p) + (parity == same ? 1 : 0);
}

int H264HeaderDecoder::LongTermPicNum(const H264DecodedPicture& p, int parity) const
{
    if (!m_currentField)
        return p.longTermFrameIdx;
    const int same = m_currentBottom ? kBottom : kTop;
    return 2 * p.longTermFrameIdx + (parity == same ? 1 : 0);
}

void H264HeaderDecoder::Flush()
{
    // Delayed pictures are dropped here, not output; drain them through DecodeFrame first if they
    // are still wanted. The parser, the active SPS id and the learned reorder depth stay.
    m_shortRefs.clear();
    m_longRefs = {};
    m_delayed.clear();
    m_lastPocs.fill(INT_MIN);
    m_lastOutputPoc = INT_MIN;
    m_nextOutput.reset();
    m_current.reset();
    m_slices.clear();
    m_poc = {};
    // Without a previous reference, FillFrameNumGap does nothing, so a jump in frame numbers after
    // a flush adds no filler frames.
    m_havePrevRef = false;
    m_prevRefFrameNum = 0;
    m_maxLongTermFrameIdx = -1;
    m_pendingReset = false;
    m_secondField = false;
    m_report = {};
}

void H264HeaderDecoder::TagCurrentPicture(int surface)
{
    // The current picture outlives DecodeFrame, so the surface can be set after that call returns
    // and before the next one. Both fields of a pair share the one picture and its surface.
    if (m_current)
        m_current->surface = surface;
}

bool H264HeaderDecoder::IsReferenceSurface(int surface) const
{
    // Only reference use is tested. A picture that merely waits in m_delayed gives false here
    // although it is still to be shown.
    for (const auto& p : m_shortRefs)
        if (p->surface == surface)
            return true;
    for (const auto& p : m_longRefs)
        if (p && p->surface == surface)
            return true;
    return false;
}

// The result is the sample size when a picture was decoded or its absence is accepted, -1 on
// failure and 0 when draining. With no output ready, outPoc gets INT_MIN and outStart is left
// unwritten, so test outPoc first.
int H264HeaderDecoder::DecodeFrame(const uint8_t* data, int size, int64_t start, int* outPoc, int64_t* outStart)
{
    if (outPoc)
        *outPoc = INT_MIN;
    if (!data || size <= 0) {
        // End of stream: the lowest delayed picture, one per call.
        if (m_delayed.empty())
            return 0;
        // The search stops at the next key or reset picture, since counts start again there.
        // Delayed counts 8, 4 and then a key picture with 0 leave as 4, 8, 0.
        size_t best = 0;
        for (size_t i = 1; i < m_delayed.size() && !m_delayed[i]->key && !m_delayed[i]->mmcoReset; ++i)
            if (m_delayed[i]->poc < m_delayed[best]->poc)
                best = i;
        H264PicturePtr out = m_delayed[best];
        m_delayed.erase(m_delayed.begin() + static_cast<long>(best));
        m_lastOutputPoc = out->poc;
        if (outPoc)
            *outPoc = out->poc;
        if (outStart)
            *outStart = out->start;
        return 0;
    }
    // A new access unit: the current picture is kept only as a first field waiting.
    m_slices.clear();
    // These flags cover one sample. They let StartPicture see a recovery point and let the walk
    // detect mixed slice types.
    m_startedThisSample = false;
    m_idrThisSample = m_nonIdrThisSample = m_recoveryThisSample = false;
    m_nextOutput.reset();
    if (m_current && (m_current->fields == 3))
        m_current.reset();
    m_report.outputPoc = INT_MIN;

    // Setting failed rejects the whole sample. A callback that returns false without it only ends
    // the walk, so a picture that was already started is still finished below.
    bool failed = false;
    const bool walked = m_parser.ForEachUnit(data, size, [&](const uint8_t* unit, int length) {
        // The top bit of the NAL header is forbidden_zero_bit and must be clear.
        if (unit[0] & 0x80) {
            failed = true;
            return false;
        }
        const int type = unit[0] & 0x1F;
        switch (type) {
        case 7: {
            const std::vector<uint8_t> rbsp = H264StreamParser::Unescape(unit, length);
            // An SPS that cannot be parsed is passed over and the walk goes on.
            if (!m_parser.ParseSps(rbsp))
                return true;
            H264BitReader r(rbsp);
            // profile_idc, the constraint bits and level_idc take 8 bits each; the SPS id follows
            // as an Exp-Golomb code.
            r.Skip(24);
            if (const H264Sps* sps = m_parser.StoredSps(static_cast<int>(r.Ue())))
                m_lowDelay = m_lowDelayFlag || (sps->bitstreamRestriction && sps->maxNumReorderFrames == 0);
            if (m_hasBFrames <= 1)
                m_hasBFrames = m_lowDelay ? 0 : 1;
            return true;
        }
        case 8:
            m_parser.ParsePps(H264StreamParser::Unescape(unit, length));
            return true;
        case 6: {
            const std::vector<uint8_t> rbsp = H264StreamParser::Unescape(unit, length);
            const int recovery = H264StreamParser::ReadRecoveryFrameCount(rbsp);
            if (recovery >= 0) {
                // StartPicture reads the sample flag to mark the picture as key, so the message
                // has to come before the slices it applies to.
                m_recovery = recovery;
                m_recoveryThisSample = true;
            }
            // The layout of the picture timing message depends on the SPS, so it is not read until
            // one is active.
            if (const H264Sps* sps = ActiveSps()) {
                const int picStruct = H264StreamParser::ReadPicStruct(rbsp, *sps);
                if (picStruct >= 0)
                    m_picStruct = picStruct;
            }
            return true;
        }
        case 5:
            if (m_nonIdrThisSample) {
                failed = true; // an invalid mix of IDR and non-IDR slices
                return false;
            }
            m_idrThisSample = true;
            if (!HandleSlice(unit, length, start))
                return false; // a slice header error ends the walk
            return true;
        case 1:
        // Type 2 is data partition A, which opens with a slice header as type 1 does. Partitions B
        // and C fall to the default case.
        case 2:
            if (m_idrThisSample) {
                failed = true;
                return false;
            }
            m_nonIdrThisSample = true;
            if (!HandleSlice(unit, length, start))
                return false;
            return true;
        default:
            return true;
        }
    });
    if (failed)
        return -1;
    (void)walked;
    if (!m_startedThisSample) {
        // A missing picture is accepted when non-reference pictures are skipped or when the sample
        // opens with these four bytes. The size test keeps memcmp inside the data.
        if (m_skipNonRef || (size >= 4 && std::memcmp(data, "Q264", 4) == 0))
            return size;
        return -1; // no frame
    }
    // Finishes the last picture of the sample; an earlier field in it was already finished by
    // HandleSlice.
    FinishPicture();
    if (outPoc && m_nextOutput)
        *outPoc = m_nextOutput->poc;
    if (outStart && m_nextOutput)
        *outStart = m_nextOutput->start;
    m_report.outputPoc = m_nextOutput ? m_nextOutput->poc : INT_MIN;
    return size;
}

bool H264HeaderDecoder::HandleSlice(const uint8_t* unit, int size, int64_t start)
{
    H264SliceRecord record;
    if (!m_parser.ReadSliceHeader(unit, size, record.header))
        return false;
    const H264SliceHeader& slice = record.header;
    const H264SliceHeader& first = m_firstSlice;
    // The empty test comes first because m_firstSlice may still describe a picture from an earlier
    // sample. nal_ref_idc is compared only as zero or nonzero, so values 2 and 3 can share a
    // picture. Two fields with the same frame number are split by bottomField.
    const bool newPicture = m_slices.empty() || slice.frameNum != first.frameNum || slice.fieldPic != first.fieldPic ||
                            slice.bottomField != first.bottomField || (slice.nalRefIdc == 0) != (first.nalRefIdc == 0) ||
                            slice.pocLsb != first.pocLsb || slice.deltaPocBottom != first.deltaPocBottom ||
                            slice.deltaPoc[0] != first.deltaPoc[0] || slice.deltaPoc[1] != first.deltaPoc[1] ||
                            slice.Idr() != first.Idr() || (slice.Idr() && slice.idrPicId != first.idrPicId);
    if (newPicture) {
        if (!m_slices.empty()) {
            // A second picture in one sample (two fields): the first one ends here.
            FinishPicture();
            m_slices.clear();
            if (m_current && m_current->fields == 3)
                m_current.reset();
        }
        if (!StartPicture(slice, start))
            return false;
    } else if (slice.ppsId != m_firstSlice.ppsId && m_parser.StoredPps(slice.ppsId)->spsId != m_sps) {
        // Slices of one picture may use different PPSs, but these must lead to the same SPS.
        return false;
    }
    m_pps = slice.ppsId;
    record.index = static_cast<int>(m_slices.size());
    // Needs m_current and the field flags that StartPicture sets, and the marking that held before
    // this picture is finished.
    BuildRefLists(record);
    // Each slice overwrites the type, so the last slice decides what SelectOutput sees.
    m_current->pictureType = PictureTypeOf(slice.sliceType);
    m_slices.push_back(std::move(record));
    return true;
}

bool H264HeaderDecoder::StartPicture(const H264SliceHeader& slice, int64_t start)
{
    const H264Pps* pps = m_parser.StoredPps(slice.ppsId);
    if (!pps || !m_parser.StoredSps(pps->spsId))
        return false;
    // The first sequence may begin at a non-IDR slice, as m_sps is still negative. A later change
    // of SPS id is accepted only with an IDR slice.
    if (m_sps != pps->spsId) {
        // A new sequence: pictures of the old one cannot be referenced.
        if (m_sps >= 0 && !slice.Idr())
            return false;
        m_sps = pps->spsId;
    }
    m_pps = slice.ppsId;
    const H264Sps& sps = *ActiveSps();
    const int parity = slice.fieldPic ? (slice.bottomField ? kBottom : kTop) : 3;

    // The second field of a pair: same frame_num, the other parity, a first field waiting.
    const bool second = m_current && m_current->fields != 3 && slice.fieldPic && !(m_current->fields & parity) &&
                        m_current->frameNum == slice.frameNum;
    // A second field joins the picture in m_current, which keeps the key flag, start time and
    // frame number of the first field.
    if (!second) {
        if (slice.Idr()) {
            // All references go; what is delayed stays to be output.
            for (const auto& p : m_shortRefs)
                p->shortRef = 0;
            for (auto& p : m_longRefs)
                if (p)
                    p->longRef = 0;
            // The masks on the pictures were zeroed as well, because delayed pictures outlive
            // these lists and would otherwise still look referenced.
            m_shortRefs.clear();
            m_longRefs = {};
            m_havePrevRef = false;
            m_prevRefFrameNum = 0;
        } else {
            FillFrameNumGap(slice);
        }
        m_current = std::make_shared<H264DecodedPicture>();
        m_current->frameNum = slice.frameNum;
        m_current->framePicture = !slice.fieldPic;
        m_current->key = slice.Idr() || m_recoveryThisSample;
        // FinishPicture sets m_pendingReset after an MMCO 5. The picture that follows is marked
        // too, so the output search does not compare counts across that point.
        m_current->mmcoReset = m_pendingReset;
        m_pendingReset = false;
        m_current->start = start;
    }
    m_secondField = second;
    m_currentField = slice.fieldPic;
    m_currentBottom = slice.bottomField;
    // One reference field is enough to make the whole pair a reference.
    m_current->reference = m_current->reference || slice.nalRefIdc != 0;
    m_current->fields |= parity;

    int top = INT_MIN, bottom = INT_MIN;
    // Runs after FillFrameNumGap, which moves m_poc.prevFrameNum on to the last missing frame.
    // m_poc carries the order state from picture to picture.
    H264DerivePictureOrder(sps, slice, m_poc, top, bottom);
    // Only the decoded parity is stored, so a second field leaves the count of the first one
    // intact.
    if (parity & kTop)
        m_current->topPoc = top;
    if (parity & kBottom)
        m_current->bottomPoc = bottom;
    // INT_MIN means that the field has not arrived. Counts 8 and 9 give 8, while a lone bottom
    // field with 9 gives 9.
    const int known = m_current->topPoc == INT_MIN ? m_current->bottomPoc
                      : m_current->bottomPoc == INT_MIN ? m_current->topPoc
                                                        : std::min(m_current->topPoc, m_current->bottomPoc);
    m_current->poc = known;
    // Unlike poc, this is the count of the field just decoded, or the top count for a frame.
    m_current->rawPoc = parity == kBottom ? bottom : top;
    m_firstSlice = slice;
    m_startedThisSample = true;
    m_report.decodedPoc = m_current->rawPoc;
    m_report.frameNum = slice.frameNum;
    m_report.maxFrameNum = 1 << sps.log2MaxFrameNum;
    return true;
}

void H264HeaderDecoder::FillFrameNumGap(const H264SliceHeader& slice)
{
    const H264Sps& sps = *ActiveSps();
    const int maxFrameNum = 1 << sps.log2MaxFrameNum;
    // Equal numbers and the direct successor are normal. With a range of 16 and previous 14, a
    // slice numbered 1 has a gap, and the loop adds 15 and 0.
    if (!m_havePrevRef || slice.frameNum == m_prevRefFrameNum || slice.frameNum == (m_prevRefFrameNum + 1) % maxFrameNum)
        return;
    // Frame num gap: the missing frames enter as short-term references, by sliding window.
    int missing = (m_prevRefFrameNum + 1) % maxFrameNum;
    // The guard ends the loop after one full cycle if the slice's number lies outside the range
    // and is not met.
    int guard = 0;
    while (missing != slice.frameNum && guard++ < maxFrameNum) {
        auto gap = std::make_shared<H264DecodedPicture>();
        gap->frameNum = missing;
        gap->nonExisting = true;
        gap->reference = true;
        gap->fields = 3;
        gap->framePicture = true;
        H264PicturePtr saved = m_current;
        const bool savedField = m_currentField;
        // The filler stands in as the current picture so that FrameNumWrap measures from its
        // number and SlidingWindow leaves it out of the count. Both members are restored below.
        m_current = gap;
        m_currentField = false;
        SlidingWindow();
        // Marked only after the window has made room, so the list keeps to its limit. The newest
        // picture goes to the front.
        gap->shortRef = 3;
        m_shortRefs.insert(m_shortRefs.begin(), gap);
        m_current = saved;
        m_currentField = savedField;
        m_prevRefFrameNum = missing;
        m_poc.prevFrameNum = missing;
        missing = (missing + 1) % maxFrameNum;
    }
}

// Builds the default order for one list, at its natural length. The caller cuts it to the active
// size and applies the modifications.
void H264HeaderDecoder::InitRefList(const H264SliceHeader& slice, int list, std::vector<H264RefEntry>& out) const
{
    out.clear();
    const int currentPoc = m_current->poc;
    std::vector<H264PicturePtr> shorts, longs;
    // Short-term frames (for fields: frames with any field held, the first field of the
    // current pair included).
    for (const auto& p : m_shortRefs)
        if (p != m_current || (m_currentField && m_secondField))
            if (p->shortRef && (m_currentField || p->shortRef == 3))
                shorts.push_back(p);
    // Decoding a frame needs both fields held; decoding a field accepts a picture with just one.
    for (const auto& p : m_longRefs)
        if (p && p->longRef && (m_currentField || p->longRef == 3))
            longs.push_back(p);
    std::sort(longs.begin(), longs.end(), [](const H264PicturePtr& a, const H264PicturePtr& b) {
        return a->longTermFrameIdx < b->longTermFrameIdx;
    });
    auto refPoc = [&](const H264DecodedPicture& p) {
        // Frames compare by the picture's own count. Fields use only the parities still held as
        // reference, so a dropped field does not affect the order.
        if (!m_currentField)
            return p.poc;
        // For fields: the count of the fields held as reference.
        const int mask = p.shortRef ? p.shortRef : 3;
        if (mask == kTop)
            return p.topPoc;
        if (mask == kBottom)
            return p.bottomPoc;
        return p.topPoc == INT_MIN ? p.bottomPoc : p.bottomPoc == INT_MIN ? p.topPoc : std::min(p.topPoc, p.bottomPoc);
    };
    std::vector<H264PicturePtr> ordered;
    if (slice.sliceType != 1) {
        ordered = shorts;
        // Newest first. With a range of 16 and current 2, frames 1, 0, 15 and 14 wrap to 1, 0, -1
        // and -2 and keep that order.
        std::stable_sort(ordered.begin(), ordered.end(), [&](const H264PicturePtr& a, const H264PicturePtr& b) {
            return FrameNumWrap(*a) > FrameNumWrap(*b);
        });
    } else {
        // Both halves run outward from the current count. For current 8 and references 0, 4, 12
        // and 16, list 0 is 4, 0, 12, 16 and list 1 is 12, 16, 4, 0. An equal count goes to the
        // earlier half, as can happen with the first field of the current pair.
        std::vector<H264PicturePtr> before, after;
        for (const auto& p : shorts)
            (refPoc(*p) <= currentPoc ? before : after).push_back(p);
        std::stable_sort(before.begin(), before.end(),
                         [&](const H264PicturePtr& a, const H264PicturePtr& b) { return refPoc(*a) > refPoc(*b); });
        std::stable_sort(after.begin(), after.end(),
                         [&](const H264PicturePtr& a, const H264PicturePtr& b) { return refPoc(*a) < refPoc(*b); });
        if (list == 0) {
            ordered = before;
            ordered.insert(ordered.end(), after.begin(), after.end());
        } else {
            ordered = after;
            ordered.insert(ordered.end(), before.begin(), before.end());
        }
    }
    if (!m_currentField) {
        for (const auto& p : ordered)
            out.push_back({p, 3});
        for (const auto& p : longs)
            out.push_back({p, 3});
    } else {
        // 8.2.4.2.5: fields alternate, starting with the current parity.
        auto alternate = [&](const std::vector<H264PicturePtr>& frames, bool longTerm) {
            const int same = m_currentBottom ? kBottom : kTop;
            const int other = same ^ 3;
            // Each parity has its own cursor, so a missing field does not hold back the other
            // parity. Decoding a top field with A whole, B top only and C whole gives A top, A
            // bottom, B top, C bottom, C top.
            size_t i = 0, j = 0;
            int want = same;
            auto held = [&](const H264PicturePtr& p, int parity) {
                return ((longTerm ? p->longRef : p->shortRef) & parity) != 0;
            };
            for (;;) {
                size_t& k = want == same ? i : j;
                while (k < frames.size() && !held(frames[k], want))
                    ++k;
                if (k < frames.size()) {
                    out.push_back({frames[k], want});
                    ++k;
                    want ^= 3;
                    continue;
                }
                // This parity ran out: the rest of the other one, in order.
                const int rest = want ^ 3;
                size_t& r = rest == same ? i : j;
                for (; r < frames.size(); ++r)
                    if (held(frames[r], rest))
                        out.push_back({frames[r], rest});
                break;
            }
            (void)other;
        };
        // Short-term fields come before long-term ones, and each group starts again with the
        // current parity.
        alternate(ordered, false);
        alternate(longs, true);
    }
    // When both lists would be equal, list 1 swaps its first two entries so that the lists offer
    // different first choices. With current 8 and references 4 and 0, list 0 is 4, 0 and list 1
    // becomes 0, 4. The comparison needs the uncut lists.
    if (slice.sliceType == 1 && list == 1 && out.size() > 1) {
        std::vector<H264RefEntry> l0;
        InitRefList(slice, 0, l0);
        bool same = l0.size() == out.size();
        for (size_t i = 0; same && i < out.size(); ++i)
            same = l0[i].picture == out[i].picture && l0[i].parity == out[i].parity;
        if (same)
            std::swap(out[0], out[1]);
    }
}

bool H264HeaderDecoder::ModifyRefList(const H264SliceHeader& slice, int list, std::vector<H264RefEntry>& refs) const
{
    const int active = slice.numRefIdxActive[list];
    // The spare slot takes the entry pushed down by an insertion, until the duplicate is removed.
    refs.resize(static_cast<size_t>(active) + 1);
    const int maxPicNum = m_currentField ? 2 * MaxFrameNum() : MaxFrameNum();
    const int currPicNum = m_currentField ? 2 * slice.frameNum + 1 : slice.frameNum;
    // The prediction starts at the current number and carries over from one short-term command to
    // the next.
    int pred = currPicNum;
    int refIdx = 0;
    for (const H264ListModification& m : slice.modifications[list]) {
        if (refIdx >= active)
            return false;
        H264RefEntry found;
        if (m.idc == 0 || m.idc == 1) {
            const int absDiff = m.value + 1;
            if (absDiff > maxPicNum)
                return false;
            // With a range of 16, current 2 and a value of 3, the difference is 4: 2 - 4 wraps to
            // 14. As 14 exceeds 2, picNum becomes -2, which is what PicNum gives for frame 14.
            int noWrap = m.idc == 0 ? pred - absDiff : pred + absDiff;
            if (noWrap < 0)
                noWrap += maxPicNum;
            else if (noWrap >= maxPicNum)
                noWrap -= maxPicNum;
            pred = noWrap;
            const int picNum = noWrap > currPicNum ? noWrap - maxPicNum : noWrap;
            for (const auto& p : m_shortRefs) {
                // The current picture can be referenced only by its second field, which may use
                // the first.
                if (p == m_current && !(m_currentField && m_secondField))
                    continue;
                for (int parity : {kTop, kBottom, 3}) {
                    // Fields match single parities and frames match only the full mask, so the
                    // other cases are passed over.
                    if (m_currentField == (parity == 3))
                        continue;
                    if ((p->shortRef & parity) == parity && PicNum(*p, parity) == picNum) {
                        found = {p, parity};
                        break;
                    }
                }
                if (found.picture)
                    break;
            }
        } else if (m.idc == 2) {
            for (const auto& p : m_longRefs) {
                if (!p)
                    continue;
                for (int parity : {kTop, kBottom, 3}) {
                    if (m_currentField == (parity == 3))
                        continue;
                    if ((p->longRef & parity) == parity && LongTermPicNum(*p, parity) == m.value) {
                        found = {p, parity};
                        break;
                    }
                }
                if (found.picture)
                    break;
            }
        } else {
            continue; // view modifications (MVC) do not apply here
        }
        // refs may already be partly changed at this point, so the caller has to rebuild it.
        if (!found.picture)
            return false;
        // Insert at refIdx and drop the same picture further down (8.2.4.3.1).
        for (int c = active; c > refIdx; --c)
            refs[c] = refs[c - 1];
        refs[refIdx++] = found;
        // Closes the hole left by the moved picture. With A, B, C and C moved to the front, the
        // row is C, A, B, C; the later C is skipped and the final resize leaves C, A, B.
        int n = refIdx;
        for (int c = refIdx; c <= active; ++c)
            if (!(refs[c].picture == found.picture && refs[c].parity == found.parity))
                refs[n++] = refs[c];
    }
    refs.resize(static_cast<size_t>(active));
    return true;
}

void H264HeaderDecoder::BuildRefLists(H264SliceRecord& record)
{
    const H264SliceHeader& slice = record.header;
    for (int l = 0; l < slice.Lists(); ++l) {
        std::vector<H264RefEntry> init;
        InitRefList(slice, l, init);
        init.resize(static_cast<size_t>(std::max(slice.numRefIdxActive[l], static_cast<int>(init.size()))));
        // The list ends with exactly the active count. A longer one is cut and a shorter one is
        // filled with entries that have no picture, so users of refList must expect those.
        init.resize(static_cast<size_t>(slice.numRefIdxActive[l]));
        if (!ModifyRefList(slice, l, init)) {
            // An unknown picture: the list stays as initialised.
            InitRefList(slice, l, init);
            init.resize(static_cast<size_t>(slice.numRefIdxActive[l]));
        }
        record.refList[l] = std::move(init);
    }
}

// Clears only the fields named by the masks; the picture leaves a list once no field of that kind
// is held. The pointer is taken by value because callers pass a slot of m_longRefs, which the loop
// below resets while p is still needed.
void H264HeaderDecoder::Unreference(H264PicturePtr p, int shortMask, int longMask)
{
    p->shortRef &= ~shortMask;
    p->longRef &= ~longMask;
    if (!p->shortRef)
        m_shortRefs.erase(std::remove(m_shortRefs.begin(), m_shortRefs.end(), p), m_shortRefs.end());
    if (!p->longRef) {
        for (auto& slot : m_longRefs)
            if (slot == p)
                slot.reset();
        p->longTermFrameIdx = -1;
    }
}

void H264HeaderDecoder::SlidingWindow()
{
    const H264Sps* sps = ActiveSps();
    // At least one reference is allowed, even when the SPS says 0 or none is active.
    const int limit = std::max(sps ? sps->maxNumRefFrames : 1, 1);
    for (;;) {
        int frames = 0;
        for (const auto& p : m_shortRefs)
            if (p != m_current)
                ++frames;
        for (const auto& p : m_longRefs)
            if (p && p != m_current)
                ++frames;
        // Stopping below the limit leaves room for the current picture. With a limit of 4 and 4
        // held, the oldest goes and the current one makes 4 again.
        if (frames < limit)
            return;
        H264PicturePtr oldest;
        for (const auto& p : m_shortRefs)
            if (p != m_current && (!oldest || FrameNumWrap(*p) < FrameNumWrap(*oldest)))
                oldest = p;
        if (!oldest)
            return; // only long-term references: the stream is broken, keep them
        Unreference(oldest, 3, 0);
    }
}

// Runs once for each reference frame or field, after its slices have their lists. An IDR picture
// finds the lists already emptied by StartPicture.
void H264HeaderDecoder::MarkReferences(const H264SliceHeader& slice)
{
    const int parity = m_currentField ? (m_currentBottom ? kBottom : kTop) : 3;
    if (slice.Idr()) {
        if (slice.longTermReference) {
            m_current->longRef |= parity;
            m_current->longTermFrameIdx = 0;
            m_longRefs[0] = m_current;
            m_maxLongTermFrameIdx = 0;
        } else {
            m_maxLongTermFrameIdx = -1;
        }
    } else if (slice.adaptiveMarking) {
        const int currPicNum = m_currentField ? 2 * slice.frameNum + 1 : slice.frameNum;
        // Finds a short-term picture by number. With current 9, a coded difference of 0 means
        // number 8. When nothing matches, the command is passed over.
        auto findShort = [&](int picNum, H264RefEntry& out) {
            for (const auto& p : m_shortRefs)
                for (int par : {kTop, kBottom, 3}) {
                    if (m_currentField == (par == 3))
                        continue;
                    if ((p->shortRef & par) == par && PicNum(*p, par) == picNum) {
                        out = {p, par};
                        return true;
                    }
                }
            return false;
        };
        for (const H264Mmco& m : slice.mmcos) {
            switch (m.op) {
            case 1: {
                H264RefEntry e;
                if (findShort(currPicNum - (m.differenceOfPicNumsMinus1 + 1), e))
                    Unreference(e.picture, e.parity, 0);
                break;
            }
            case 2:
                for (const auto& p : m_longRefs) {
                    if (!p)
                        continue;
                    bool done = false;
                    for (int par : {kTop, kBottom, 3}) {
                        if (m_currentField == (par == 3))
                            continue;
                        if ((p->longRef & par) == par && LongTermPicNum(*p, par) == m.longTermPicNum) {
                            Unreference(p, 0, par);
                            done = true;
                            break;
                        }
                    }
                    if (done)
                        break;
                }
                break;
            case 3: {
                H264RefEntry e;
                // m_longRefs has 16 slots, so a larger index is ignored.
                if (m.longTermFrameIdx > 15 || !findShort(currPicNum - (m.differenceOfPicNumsMinus1 + 1), e))
                    break;
                const H264PicturePtr holder = m_longRefs[m.longTermFrameIdx];
                // A different holder loses the index. If the same picture holds it through its
                // other field it stays, so both fields share one index.
                if (holder && holder != e.picture)
                    Unreference(holder, 0, 3);
                // The short-term mark must go first: Unreference clears the slot and index of a
                // picture with no long-term field, which would undo the lines below.
                Unreference(e.picture, e.parity, 0);
                e.picture->longRef |= e.parity;
                e.picture->longTermFrameIdx = m.longTermFrameIdx;
                m_longRefs[m.longTermFrameIdx] = e.picture;
                break;
            }
            case 4:
                // A coded 0 gives -1 and removes all long-term pictures; a coded 2 keeps indices 0
                // and 1.
                m_maxLongTermFrameIdx = m.maxLongTermFrameIdxPlus1 - 1;
                for (int i = 0; i < 16; ++i)
                    if (m_longRefs[i] && i > m_maxLongTermFrameIdx)
                        Unreference(m_longRefs[i], 0, 3);
                break;
            case 5:
                // Walks a copy, because Unreference erases from m_shortRefs.
                for (const auto& p : std::vector<H264PicturePtr>(m_shortRefs))
                    if (p != m_current)
                        Unreference(p, 3, 0);
                for (const auto& p : m_longRefs)
                    if (p && p != m_current)
                        Unreference(p, 0, 3);
                m_maxLongTermFrameIdx = -1;
                break;
            case 6: {
                if (m.longTermFrameIdx > 15)
                    break;
                const H264PicturePtr holder = m_longRefs[m.longTermFrameIdx];
                if (holder && holder != m_current)
                    Unreference(holder, 0, 3);
                m_current->longRef |= parity;
                m_current->longTermFrameIdx = m.longTermFrameIdx;
                m_longRefs[m.longTermFrameIdx] = m_current;
                break;
            }
            default:
                break;
            }
        }
    } else if (!(m_secondField && m_current->shortRef)) {
        // Skipped for a second field whose first is already short-term, since the pair takes up
        // only one frame.
        SlidingWindow();
    }
    // A field made long-term above must not become short-term as well. A second field finds its
    // picture already listed and only adds its bit.
    if (!(m_current->longRef & parity)) {
        m_current->shortRef |= parity;
        if (std::find(m_shortRefs.begin(), m_shortRefs.end(), m_current) == m_shortRefs.end())
            m_shortRefs.insert(m_shortRefs.begin(), m_current);
    }
}

void H264HeaderDecoder::FinishPicture()
{
    const H264SliceHeader& slice = m_firstSlice;
    // Copied before the MMCO 5 shift, so H264FinishPictureOrder gets the counts as decoded. For a
    // field, the opposite parity is blanked.
    int top = m_current->topPoc, bottom = m_current->bottomPoc;
    if (m_currentField)
        (m_currentBottom ? top : bottom) = INT_MIN;
    if (slice.nalRefIdc) {
        MarkReferences(slice);
        if (slice.HasMmco5()) {
            // The picture counts as 0 from here on; the next one starts a new period.
            const int temp = m_current->poc;
            // Both counts move by the same amount, so their distance stays: 20 and 21 become 0 and
            // 1.
            if (m_current->topPoc != INT_MIN)
                m_current->topPoc -= temp;
            if (m_current->bottomPoc != INT_MIN)
                m_current->bottomPoc -= temp;
            m_current->poc = 0;
            m_current->frameNum = 0;
            m_current->mmcoReset = true;
            // Counts from the old period cannot be compared with those that follow.
            m_lastPocs.fill(INT_MIN);
            m_pendingReset = true;
        }
        m_prevRefFrameNum = slice.HasMmco5() ? 0 : slice.frameNum;
        m_havePrevRef = true;
    }
    H264FinishPictureOrder(slice, m_poc, top, bottom);
    // Waits for both fields, so a first field that stays alone is not queued for output.
    if (m_current->topPoc != INT_MIN && m_current->bottomPoc != INT_MIN && !m_current->nonExisting)
        SelectOutput();
}

void H264HeaderDecoder::SelectOutput()
{
    const H264Sps& sps = *ActiveSps();
    H264PicturePtr cur = m_current;
    // Keeps a picture from being queued twice.
    if (std::find(m_delayed.begin(), m_delayed.end(), cur) != m_delayed.end())
        return;
    // A depth stated by the SPS can raise the value but not lower it. Without one, strict mode
    // assumes 15.
    if (sps.bitstreamRestriction)
        m_hasBFrames = std::max(m_hasBFrames, sps.maxNumReorderFrames);
    else if (m_strict >= 1)
        m_hasBFrames = 15;

    // m_lastPocs is kept in rising order. Lower counts move down one slot, the lowest falls out,
    // and the new count goes in below the first higher one.
    int i = 0;
    for (;; ++i) {
        if (i == kMaxDelayed || cur->poc < m_lastPocs[i]) {
            if (i)
                m_lastPocs[i - 1] = cur->poc;
            break;
        } else if (i) {
            m_lastPocs[i - 1] = m_lastPocs[i];
        }
    }
    // This is how many remembered counts exceed the new one. With 0, 4, 8 at the end and a new 2,
    // it is 2.
    int outOfOrder = kMaxDelayed - i;
    // A B picture, or a step of more than 2 between the two highest counts, hints at reordering,
    // so the depth is at least 1. The wider type keeps the subtraction from overflowing.
    if (cur->pictureType == 3 ||
        (m_lastPocs[kMaxDelayed - 2] > INT_MIN &&
         static_cast<int64_t>(m_lastPocs[kMaxDelayed - 1]) - m_lastPocs[kMaxDelayed - 2] > 2))
        outOfOrder = std::max(outOfOrder, 1);
    if (outOfOrder == kMaxDelayed) {
        // A count below all remembered ones: a new period.
        m_lastPocs.fill(INT_MIN);
        m_lastPocs[0] = cur->poc;
        cur->mmcoReset = true;
    } else if (m_hasBFrames < outOfOrder && !sps.bitstreamRestriction) {
        // The depth is learned from the stream only when the SPS does not state it.
        m_hasBFrames = outOfOrder; // increasing the reorder buffer
        m_lowDelay = false;
    }

    if (m_delayed.size() >= static_cast<size_t>(kMaxDelayed)) {
        // Full: the oldest picture leaves so that the list never grows past 16.
        m_nextOutput = m_delayed.front();
        m_delayed.erase(m_delayed.begin());
        m_lastOutputPoc = m_nextOutput->poc;
        m_delayed.push_back(cur);
        return;
    }
    m_delayed.push_back(cur);
    const size_t pics = m_delayed.size();
    // As in draining, the search ends at the next key or reset picture, so an old period leaves
    // before a new one.
    size_t outIdx = 0;
    for (size_t k = 1; k < m_delayed.size() && !m_delayed[k]->key && !m_delayed[k]->mmcoReset; ++k)
        if (m_delayed[k]->poc < m_delayed[outIdx]->poc)
            outIdx = k;
    H264PicturePtr out = m_delayed[outIdx];
    // With no reordering, a key or reset picture at the front starts a new period, so its low
    // count must not be held against the last output.
    if (m_hasBFrames == 0 && (m_delayed[0]->key || m_delayed[0]->mmcoReset))
        m_lastOutputPoc = INT_MIN;
    // A picture below the last output came too late and is removed without being shown: after 8
    // has gone out, a 4 is dropped.
    const bool ooo = out->poc < m_lastOutputPoc;
    if (ooo || pics > static_cast<size_t>(m_hasBFrames))
        m_delayed.erase(m_delayed.begin() + static_cast<long>(outIdx));
    // A picture leaves only when more are queued than the depth. With depth 1 and arrivals 0, 8,
    // 4, nothing leaves at first, then 0, then 4.
    if (!ooo && pics > static_cast<size_t>(m_hasBFrames)) {
        m_nextOutput = out;
        // The erase has moved the next picture to the front. If that one starts a new period, the
        // limit is lifted so that its lower count can pass.
        if (outIdx == 0 && !m_delayed.empty() && (m_delayed[0]->key || m_delayed[0]->mmcoReset))
            m_lastOutputPoc = INT_MIN;
        else
            m_lastOutputPoc = out->poc;
    }
}
