// Header-only H.264 decoding for the hardware path: every NAL unit of a sample is parsed
// (no slice data is decoded) and the decoded picture buffer is kept as a decoder would:
// picture order counts, reference lists with modification (8.2.4), reference marking
// (8.2.5: sliding window and MMCO 1-6, frame-number gaps), each picture tagged with the
// hardware surface it was decoded into, and the output order (the 16 most recent counts,
// a delayed list of at most 16 pictures, draining at the end). The hardware decoder reads
// the state after each sample. Not thread-safe: one per decoder, on its streaming thread.
#pragma once

#include "decoders/h264_start_scan.h"
#include "decoders/h264_stream_parser.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

struct H264DecodedPicture {
    int frameNum = 0;
    int longTermFrameIdx = -1;
    int topPoc = INT_MIN; // INT_MIN: that field not decoded (yet)
    int bottomPoc = INT_MIN;
    int poc = INT_MIN;         // the smaller of the known field counts
    int rawPoc = INT_MIN;      // PicOrderCntMsb + pic_order_cnt_lsb as coded, before an mmco5
    int shortRef = 0;          // parity mask held as short-term reference: 1 top, 2 bottom
    int longRef = 0;           // likewise as long-term reference
    int fields = 0;            // parity mask decoded; 3 for a frame
    bool framePicture = false; // coded as a frame
    bool reference = false;    // nal_ref_idc of its slices is not 0
    bool key = false;          // IDR or recovery point
    bool mmcoReset = false;    // starts a new order period (IDR-like reset by mmco5)
    bool nonExisting = false;  // made up for a frame-number gap
    int pictureType = 0;       // of its last slice: 1 I, 2 P, 3 B, 4 S, 5 SI, 6 SP
    int surface = -1;          // hardware surface it was decoded into
    int64_t start = 0;         // start time of the sample that began it
    bool LongTerm() const { return longRef != 0; }
};
using H264PicturePtr = std::shared_ptr<H264DecodedPicture>;

// A reference list entry: a picture and the parity it is referenced with (3 a frame).
struct H264RefEntry {
    H264PicturePtr picture;
    int parity = 3;
};

// One slice of the current picture as the hardware path needs it.
struct H264SliceRecord {
    H264SliceHeader header;
    std::vector<H264RefEntry> refList[2]; // num_ref_idx_active entries; null where none
    int index = 0;                        // within the picture, from 0
};

class H264HeaderDecoder {
public:
    H264HeaderDecoder();

    // Length-prefixed (AVC) or Annex B units, as the start-point scan takes them.
    void SetFormat(bool avc, int nalLengthSize) { m_parser.SetFormat(avc, nalLengthSize); }
    void ParseExtraData(const uint8_t* data, int size);
    // Decoder flags the output order depends on.
    void SetLowDelayFlag(bool lowDelay) { m_lowDelayFlag = lowDelay; }
    void SetStrictCompliance(int level) { m_strict = level; }
    void SetSkipNonReference(bool skip) { m_skipNonRef = skip; }

    // Parses one sample whose start time is `start`. Gives the POC and start time of the
    // picture to output next (POC INT_MIN when none; the time is unchanged then). An empty
    // sample (end of stream) outputs the lowest delayed picture. Returns the bytes consumed,
    // or -1 on a parse error.
    int DecodeFrame(const uint8_t* data, int size, int64_t start, int* outPoc, int64_t* outStart);
    // Forgets every picture, the output order and the POC history; parameter sets stay.
    void Flush();

    // Marks the current picture as decoded into `surface`.
    void TagCurrentPicture(int surface);
    // True when a short- or long-term reference carries `surface`.
    bool IsReferenceSurface(int surface) const;

    const H264StreamParser& Parser() const { return m_parser; }
    const H264Sps* ActiveSps() const { return m_sps >= 0 ? m_parser.StoredSps(m_sps) : nullptr; }
    const H264Pps* ActivePps() const { return m_pps >= 0 ? m_parser.StoredPps(m_pps) : nullptr; }
    // The current picture and the slices this sample parsed for it (empty when none).
    const H264PicturePtr& Current() const { return m_current; }
    const std::vector<H264SliceRecord>& Slices() const { return m_slices; }
    // True when the current picture is a field (its structure as this sample coded it).
    bool CurrentIsField() const { return m_currentField; }
    bool CurrentIsBottom() const { return m_currentBottom; }
    bool CurrentIsSecondField() const { return m_secondField; }
    // Short-term references newest first, long-term ones by LongTermFrameIdx.
    const std::vector<H264PicturePtr>& ShortRefs() const { return m_shortRefs; }
    const std::array<H264PicturePtr, 16>& LongRefs() const { return m_longRefs; }
    int HasBFrames() const { return m_hasBFrames; }
    void SetHasBFrames(int value) { m_hasBFrames = value; }
    bool LowDelay() const { return m_lowDelay; }
    int PicStruct() const { return m_picStruct; }        // of the last picture timing SEI, -1 none
    int RecoveryFrameCount() const { return m_recovery; } // of the last recovery point, -1 none
    // POC and frame_num of the picture just decoded and of the one output (for the gate).
    const H264DecodedFrameReport& Report() const { return m_report; }
    size_t DelayedCount() const { return m_delayed.size(); }

    static constexpr int kMaxDelayed = 16;

private:
    bool HandleSlice(const uint8_t* unit, int size, int64_t start);
    bool StartPicture(const H264SliceHeader& slice, int64_t start);
    void FillFrameNumGap(const H264SliceHeader& slice);
    void BuildRefLists(H264SliceRecord& record);
    void InitRefList(const H264SliceHeader& slice, int list, std::vector<H264RefEntry>& out) const;
    bool ModifyRefList(const H264SliceHeader& slice, int list, std::vector<H264RefEntry>& refs) const;
    void FinishPicture();
    void MarkReferences(const H264SliceHeader& slice);
    void SlidingWindow();
    void Unreference(H264PicturePtr picture, int shortMask, int longMask);
    void SelectOutput();
    int PicNum(const H264DecodedPicture& p, int parity) const;
    int LongTermPicNum(const H264DecodedPicture& p, int parity) const;
    int FrameNumWrap(const H264DecodedPicture& p) const;
    int MaxFrameNum() const;

    H264StreamParser m_parser;
    int m_sps = -1;
    int m_pps = -1;
    bool m_lowDelayFlag = false;
    int m_strict = 0;
    bool m_skipNonRef = false;
    int m_hasBFrames = 0;
    bool m_lowDelay = false;

    H264PocState m_poc;
    int m_prevRefFrameNum = 0;
    bool m_havePrevRef = false;
    int m_maxLongTermFrameIdx = -1; // -1: no long-term frame indices
    bool m_pendingReset = false;    // the next picture follows an mmco5

    H264PicturePtr m_current;
    bool m_currentField = false;
    bool m_currentBottom = false;
    bool m_secondField = false;
    bool m_startedThisSample = false;
    bool m_idrThisSample = false;
    bool m_nonIdrThisSample = false;
    bool m_recoveryThisSample = false;
    H264SliceHeader m_firstSlice; // of the current field or frame: its marking commands
    std::vector<H264SliceRecord> m_slices;

    std::vector<H264PicturePtr> m_shortRefs;
    std::array<H264PicturePtr, 16> m_longRefs{};

    std::array<int, kMaxDelayed> m_lastPocs{};
    std::vector<H264PicturePtr> m_delayed;
    int m_lastOutputPoc = INT_MIN;
    H264PicturePtr m_nextOutput;
    int m_picStruct = -1;
    int m_recovery = -1;
    H264DecodedFrameReport m_report;
};
