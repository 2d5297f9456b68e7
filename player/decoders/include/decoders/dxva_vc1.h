// VC-1 (SMPTE 421M) through the DXVA bitstream mode: a header parser of the system's own
// for simple/main profile (the WMV3 sequence record, picture headers straight from the
// sample) and advanced profile (sequence header, entry point and picture headers from
// start-code framed units, emulation prevention removed), the bridge that fills the generic
// DXVA picture parameters from it, and the decoder: one slice per frame or field, a
// field-interlaced frame in two passes into one surface, the B-frame time reordering.
// Nothing to decode: an advanced-profile picture of type "skipped", and a simple/main
// sample of at most one byte (a skipped P frame in that framing).
#pragma once

#include "decoders/dxva_decoder.h"
#include "decoders/dxva_records.h"

#include <cstdint>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

enum Vc1PictureType { kVc1P = 0, kVc1B = 1, kVc1I = 2, kVc1BI = 3, kVc1Skipped = 4 };
enum Vc1MvMode { kMv1MvHpelBilin = 0, kMv1Mv = 1, kMv1MvHpel = 2, kMvMixed = 3, kMvIntensityComp = 4 };

struct Vc1Sequence {
    bool valid = false;
    int profile = 0; // 0 simple, 1 main, 3 advanced
    // Simple/main record and advanced sequence header.
    bool loopFilter = false, multires = false, fastUvmc = false, extendedMv = false, vstransform = false;
    bool overlap = false, syncMarker = false, rangeRed = false, finterpFlag = false;
    int dquant = 0, maxBFrames = 0, quantizer = 0;
    bool postprocFlag = false, pulldown = false, interlace = false, tfcntrFlag = false, psf = false;
    bool hrd = false;
    int hrdBuckets = 0;
    int codedWidth = 0, codedHeight = 0;
    // Entry point.
    bool panscan = false, refdist = false, extendedDmv = false;
    bool rangeMapYFlag = false, rangeMapUvFlag = false;
    int rangeMapY = 0, rangeMapUv = 0;
};

struct Vc1Picture {
    int type = kVc1I;   // of the frame or the first field
    int fcm = 0;        // 0 progressive, 1 frame interlace, 2 field interlace
    int fptype = 0;     // field-interlaced: the two field types
    bool tff = true;
    bool rff = false;
    int rptfrm = 0;
    bool rnd = false;
    bool rangeRedFrm = false;
    int pqindex = 0;
    int mvMode = kMv1Mv;
    int lumScale = 32, lumShift = 0;
    bool skipped = false;
};

class Vc1Parser {
public:
    // WMV3: the 4-byte record of the extra data; advanced: its sequence header and entry
    // point units.
    void SetExtraData(bool advanced, const uint8_t* data, size_t size);
    // av_vc1_decode_frame: the size consumed, -1 when the sample cannot be parsed.
    int DecodeFrame(const uint8_t* data, size_t size, size_t* secondFieldOffset);

    Vc1Sequence sequence;
    Vc1Picture picture;
    int width = 0, height = 0; // of the picture, pixels
    bool advanced = false;
    bool hasSecondField = false;
    int pictureStructure = 3; // 1 top, 2 bottom, 3 frame
    std::string lastError;    // the log text of the last parse error

    static std::vector<uint8_t> Unescape(const uint8_t* data, size_t size);

private:
    bool ParseSequenceHeader(const std::vector<uint8_t>& rbsp);
    bool ParseEntryPoint(const std::vector<uint8_t>& rbsp);
    bool ParseSimpleMainPicture(const std::vector<uint8_t>& rbsp);
    bool ParseAdvancedPicture(const std::vector<uint8_t>& rbsp);
    bool m_rnd = false;
};

// First call (secondField false) parses the sample; the second switches to its second field.
void DxvaVC1DecodeFrame(DXVA_PictureParameters& pp, Vc1Parser& parser, int& fieldType, int& pictureType,
                        const uint8_t* data, size_t size, size_t& secondFieldOffset, bool secondField, bool& repeat,
                        int& result);
bool DxvaVC1IsFrameSkipped(const Vc1Parser& parser);

class CDXVADecoderVC1 final : public CDXVADecoder {
public:
    CDXVADecoderVC1(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, int pictureCount);
    CDXVADecoderVC1(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int pictureCount,
                    const DXVA2_ConfigPictureDecode& config);
    ~CDXVADecoderVC1() override;

    HRESULT DecodeFrame(const BYTE* data, UINT size, REFERENCE_TIME start, REFERENCE_TIME stop) override;
    void SetExtraData(const BYTE* data, UINT size) override;
    bool CopyBitstream(BYTE* destination, UINT capacity, const BYTE* source, UINT& size) override;
    void Flush() override;

    // Advanced profile (WVC1) or simple/main (WMV3), as the media type says.
    void SetAdvanced(bool advanced) { m_parser.advanced = advanced; }
    Vc1Parser& Parser() { return m_parser; }
    const DXVA_PictureParameters& PicParams() const { return m_picParams; }

protected:
    // The last reference picture takes its held-back time: no later one will give it.
    void BeforeDrain() override;

private:
    void Init();
    HRESULT SubmitPicture(int surface, const BYTE* data, UINT size);

    Vc1Parser m_parser;
    DXVA_PictureParameters m_picParams{};
    DXVA_SliceInfo m_slice{};
    WORD m_refs[2] = {0xFFFF, 0xFFFF};
    int m_delayedIndex = -1;
    REFERENCE_TIME m_delayedStart = INT64_MAX;
    REFERENCE_TIME m_delayedStop = INT64_MAX;
    bool m_repeat = false;
    bool m_copyingSecondField = false;
};

#pragma GCC visibility pop
