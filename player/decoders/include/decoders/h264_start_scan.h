// Where an H.264 stream can start: the start-point scan of one sample and the input gate
// that drops samples before a start and hides the pictures output before the recovery
// picture. The software decoder runs both on its streaming thread.
#pragma once

#include "decoders/h264_stream_parser.h"

#include <cstdint>

struct AVCodecContext;

// Start-point class of a sample: 3 IDR slice, 1 intra slice (or an intra access unit
// delimiter), 2 recovery point SEI, 0 nothing usable, -1 a unit that cannot be read.
// `recovery` takes the last recovery point's recovery_frame_cnt, -1 when none. Parameter
// sets met on the way are kept by the parser. An SPS sets the context's has_b_frames, when
// at most 1, to 0 for a low-delay stream (AV_CODEC_FLAG_LOW_DELAY) and to 1 otherwise.
int h264_dxva_scan_nal_units(H264StreamParser& parser, const uint8_t* data, int size, int* recovery,
                             AVCodecContext* context = nullptr);

// What the decoder reports after each decode call.
struct H264DecodedFrameReport {
    int decodedPoc = INT_MIN; // the picture just decoded
    int outputPoc = INT_MIN;  // the picture output now, INT_MIN when none
    int frameNum = 0;         // of the picture just decoded
    int maxFrameNum = 0;      // 1 << log2_max_frame_num; 0 when unknown
};

struct H264InputGate {
    int state = 1; // 0 pass, 1 waiting, 2 recovery point seen, 3 counting frames, 4 dropping early output
    int recovery = 0;
    int recoveryPoc = 0;
    int passCount = 0;

    void Reset() { state = 1, recovery = 0, passCount = 0; }
    // Re-armed at every start of decoding: waiting, the first `frames` decoded frames pass.
    void Arm(int frames) { state = 1, recovery = 0, passCount = frames; }
    // False when the sample must be dropped before decoding.
    bool AcceptInput(H264StreamParser& parser, const uint8_t* data, int size, AVCodecContext* context = nullptr);
    // Clears `gotPicture` for a picture that must not be shown.
    void FilterOutput(const H264DecodedFrameReport& report, bool& gotPicture);
};
