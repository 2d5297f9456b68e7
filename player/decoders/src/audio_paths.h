// The codec objects the audio decoder owns, one record per library. Each is made and
// released by its own path's source file, so that no two libraries' headers meet.
#pragma once

#include "dshow/dshow.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct dca_state_s;

class CMpaDecFilter;

namespace mpadec {

struct RealAudioParams {
    int flavor = 0;
    int codedFrameSize = 0;
    int subPacketHeight = 0;
    int subPacketSize = 0;
    uint32_t interleaver = 0;
};

struct AvAudioDecoder {
    ~AvAudioDecoder();
    int codecId = 0;
    AVCodecContext* context = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    RealAudioParams real;
    int eac3Header = -1; // byte 4 of the last E-AC-3 syncframe: coding mode and LFE
    std::vector<uint8_t> input;       // the padded copy handed to the decoder
    std::vector<uint8_t> deinterleaved;
};

struct FlacDecoder {
    FlacDecoder(CMpaDecFilter* owner, std::vector<uint8_t>* buffer);
    ~FlacDecoder();
    void* decoder = nullptr; // libFLAC's stream decoder, a type without a tag
    CMpaDecFilter* owner;
    std::vector<uint8_t>* buffer; // the filter's accumulation buffer
    DWORD rate = 0;
    WORD channels = 0;
    WORD bits = 0;
    long lastResult = 0;
    bool endOfStream = false;
    size_t offered = 0;  // bytes at the buffer's front that libFLAC may read (whole frames)
    size_t scanned = 0;  // the buffer is searched for frame headers up to here
    int frames = 0;      // whole frames offered and not yet decoded
    bool withheldStartsFrame = false;
    std::vector<float> samples;
    void Restart()
    {
        offered = scanned = 0;
        frames = 0;
        withheldStartsFrame = false;
        endOfStream = false;
    }
};

// Whether a FLAC frame header, its CRC-8 right, starts at `p`.
bool IsFlacFrameHeader(const uint8_t* p, size_t available);

struct A52Decoder {
    A52Decoder();
    ~A52Decoder();
    void* state = nullptr; // liba52's state has no tag to declare
};

struct DcaDecoder {
    DcaDecoder();
    ~DcaDecoder();
    dca_state_s* state = nullptr;
};

} // namespace mpadec
