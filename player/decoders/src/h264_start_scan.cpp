/*
 * Holds back H.264 input until a sample offers a place to start decoding, then hides decoded
 * pictures until the stream has recovered. The scan grades a sample, AcceptInput turns the grade
 * into a state, and FilterOutput moves that state on from the decoder's reports. State 1 waits for
 * a start, 2 has one, 3 knows the target frame_num, 4 knows the target POC, and 0 lets pictures
 * through.
 */
#include "decoders/h264_start_scan.h"

#include "h264_bit_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

// Returns 3 for an IDR slice, 2 for a recovery point SEI, 1 for another intra start, 0 for none
// and -1 when a unit has its forbidden bit set.
int h264_dxva_scan_nal_units(H264StreamParser& parser, const uint8_t* data, int size, int* recovery,
                             AVCodecContext* context)
{
    int found = 0, lastRecovery = -1;
    bool unreadable = false;
    parser.ForEachUnit(data, size, [&](const uint8_t* unit, int length) {
        if (length == 1)
            return true;
        if (unit[0] & 0x80) {
            unreadable = true;
            return false;
        }
        const int type = unit[0] & 0x1F;
        switch (type) {
        case 1:
        case 2:
        case 5: {
            int firstMb = 0, sliceType = 0;
            if (!H264StreamParser::ReadSliceStart(H264StreamParser::Unescape(unit, length), firstMb, sliceType))
                return false;
            const bool intra = sliceType == 2 || sliceType == 4 || sliceType == 7 || sliceType == 9;
            if (!intra)
                return false;
            if (firstMb != 0)
                return true;
            if (type == 5) {
                found = 3;
                return false;
            }
            if (found == 0) {
                found = 1;
                return false;
            }
            return true;
        }
        case 6:
            if (length > 1 && unit[1] == 6) {
                int count = H264StreamParser::ReadRecoveryFrameCount(H264StreamParser::Unescape(unit, length));
                if (count >= 0) {
                    lastRecovery = count;
                    if (found < 2)
                        found = 2;
                }
            }
            return true;
        case 7:
            // Parameter sets are stored even when the sample is then refused, so later slices can
            // still refer to them.
            parser.ParseUnit(unit, length, nullptr, nullptr);
            if (context && context->has_b_frames <= 1)
                context->has_b_frames = (context->flags & AV_CODEC_FLAG_LOW_DELAY) ? 0 : 1;
            return true;
        case 8:
            parser.ParseUnit(unit, length, nullptr, nullptr);
            return true;
        case 9:
            if (found == 0 && length > 1) {
                int primaryPicType = unit[1] >> 5;
                if (primaryPicType == 0 || primaryPicType == 3)
                    found = 1;
            }
            return true;
        default:
            return true;
        }
    });
    if (recovery)
        *recovery = lastRecovery;
    return unreadable ? -1 : found;
}

bool H264InputGate::AcceptInput(H264StreamParser& parser, const uint8_t* data, int size, AVCodecContext* context)
{
    if (state != 1)
        return true;
    int recoveryCount = -1;
    switch (h264_dxva_scan_nal_units(parser, data, size, &recoveryCount, context)) {
    case 1:
        recovery = 0;
        state = 2;
        return true;
    case 2:
        recovery = recoveryCount < 0 ? 0 : recoveryCount;
        state = 2;
        return true;
    case 3:
        state = 0;
        return true;
    default:
        return false;
    }
}

void H264InputGate::FilterOutput(const H264DecodedFrameReport& report, bool& gotPicture)
{
    // A passCount of 3 lets two reports by unfiltered and then stays at 1.
    if (passCount > 1) {
        --passCount;
        return;
    }
    if (state == 0 || report.maxFrameNum == 0)
        return;
    if (state == 1 || state == 2) {
        // The relative count becomes an absolute frame_num: 14 plus 5 with a maximum of 16 gives
        // 3.
        recovery = (report.frameNum + recovery) % report.maxFrameNum;
        state = 3;
    }
    // frame_num wraps at MaxFrameNum: the target is reached when frame_num is at or past it
    // in modular order (within half the range), not merely above it.
    const int past = ((report.frameNum - recovery) % report.maxFrameNum + report.maxFrameNum) % report.maxFrameNum;
    // With target 14 and maximum 16, frame_num 2 is 4 past and counts as reached, while 10 is 12
    // past and does not.
    if (state == 3 && past < report.maxFrameNum / 2) {
        recoveryPoc = report.decodedPoc;
        state = 4;
    }
    if (state == 4 && report.outputPoc != INT_MIN && report.outputPoc >= recoveryPoc)
        state = 0;
    if (state != 0)
        gotPicture = false;
}
