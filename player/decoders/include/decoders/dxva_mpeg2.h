// MPEG-2 through the DXVA variable-length decoder mode: a header parser of the system's own
// (sequence, GOP and picture headers, the sequence, quant matrix and picture coding
// extensions, one record per slice; no macroblock is decoded), the bridge that fills the
// DXVA picture parameters, matrices and slice information from it, and the decoder that
// submits them picture by picture, keeps the two reference surfaces and shows the frames
// in the order the parser outputs them.
#pragma once

#include "decoders/dxva_decoder.h"
#include "decoders/dxva_records.h"

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#pragma GCC visibility push(default)

struct Mpeg2Slice {
    int row = 0;    // slice_vertical_position - 1 (frame rows)
    int column = 0; // of its first macroblock
    int quantiserScaleCode = 0;
    int extraBytes = 0; // extra_information_slice bytes
    size_t offset = 0;  // of its start code in the sample
};

class Mpeg2HeaderParser {
public:
    Mpeg2HeaderParser();
    // Parses one sample. False when it holds a broken header.
    bool Parse(const uint8_t* data, size_t size);
    void Flush();
    // The first field waiting for its second is forgotten (it was not decoded).
    void ForgetFirstField();

    // Sequence.
    int width = 0, height = 0;
    int chromaFormat = 1; // 1 4:2:0, 2 4:2:2, 3 4:4:4
    bool progressiveSequence = true;
    bool sequenceSeen = false;
    // Matrices in effect, zig-zag order as coded: intra, non-intra, chroma intra, chroma non-intra.
    std::array<std::array<uint8_t, 64>, 4> matrices{};
    // The picture this sample parsed (valid when pictureSeen).
    bool pictureSeen = false;
    int temporalReference = 0;
    int pictureCodingType = 0; // 1 I, 2 P, 3 B
    int fCode[2][2] = {{15, 15}, {15, 15}};
    int intraDcPrecision = 0;
    int pictureStructure = 3;
    bool topFieldFirst = false;
    bool framePredFrameDct = true;
    bool concealmentMotionVectors = false;
    bool qScaleType = false;
    bool intraVlcFormat = false;
    bool alternateScan = false;
    bool repeatFirstField = false;
    bool chroma420Type = false;
    bool progressiveFrame = true;
    bool secondField = false;
    int pictureNumber = -1;       // coded picture number (both fields of a frame share it)
    int outputPictureNumber = INT_MIN; // the frame this sample completed for output, INT_MIN none
    std::vector<Mpeg2Slice> slices;

    int MbWidth() const { return (width + 15) / 16; }
    int MbHeight() const { return progressiveSequence ? (height + 15) / 16 : 2 * ((height + 31) / 32); }

private:
    bool ParseSequenceHeader(const uint8_t* p, size_t n);
    bool ParseExtension(const uint8_t* p, size_t n);
    bool ParsePicture(const uint8_t* p, size_t n);
    bool ParseSlice(const uint8_t* p, size_t n, int code, size_t offset);

    int m_pictures = 0;
    int m_heldReference = INT_MIN; // the last reference frame, output when the next one comes
    bool m_firstFieldPending = false;
    int m_pendingStructure = 0;
    int m_pendingReference = -1;
};

// Parses the codec's extra data; true when the stream is 4:2:0.
bool DxvaMpeg2IsSupported(const uint8_t* extradata, size_t size);
// Parses a sample and fills the parameters, the matrices and up to `capacity` slice records.
// False (nothing to decode) when the sample holds no picture or more slices than `capacity`.
bool DxvaMpeg2DecodeFrame(Mpeg2HeaderParser& parser, DXVA_PictureParameters& pp, DXVA_QmatrixData& qm,
                          DXVA_SliceInfo* slices, int capacity, int& sliceCount, int& outputPictureNumber,
                          int& fieldType, int& pictureType, const uint8_t* data, size_t size);

class CDXVADecoderMpeg2 final : public CDXVADecoder {
public:
    CDXVADecoderMpeg2(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, int pictureCount);
    CDXVADecoderMpeg2(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int pictureCount,
                      const DXVA2_ConfigPictureDecode& config);
    ~CDXVADecoderMpeg2() override;

    HRESULT DecodeFrame(const BYTE* data, UINT size, REFERENCE_TIME start, REFERENCE_TIME stop) override;
    bool CopyBitstream(BYTE* destination, UINT capacity, const BYTE* source, UINT& size) override;
    void Flush() override;
    int FindEarliestPicture() override;
    void SetExtraData(const BYTE* data, UINT size) override;

    const DXVA_PictureParameters& PicParams() const { return m_picParams; }
    static constexpr int kMaxSlices = 1024;

private:
    void Init();
    void RefreshPictureParams(int surface);

    Mpeg2HeaderParser m_parser;
    DXVA_PictureParameters m_picParams{};
    DXVA_QmatrixData m_qmatrix{};
    std::vector<DXVA_SliceInfo> m_slices;
    int m_sliceCount = 0;
    WORD m_refs[2] = {0xFFFF, 0xFFFF}; // older, newer
    int m_outputPictureNumber = INT_MIN;
    int m_currentSurface = 0;
    IMediaSample* m_currentSample = nullptr;
    bool m_fieldCodingSeen = false;
    REFERENCE_TIME m_savedStart = INT64_MIN;
    REFERENCE_TIME m_savedStop = INT64_MIN;
    REFERENCE_TIME m_lastOutputStop = 0;
};

#pragma GCC visibility pop
