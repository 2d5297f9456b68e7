// H.264 through the DXVA bitstream modes: per sample the header-only decoder follows the
// stream, and the picture parameters, scaling lists, slice control and the bitstream go to
// the accelerator (short or long slice format, by the configuration's ConfigBitstreamRaw).
// Beside the decoder: the bridge functions that fill the DXVA records from the parser
// state, and the checks that decide whether DXVA is offered for a stream.
#pragma once

#include "decoders/dxva_decoder.h"
#include "decoders/dxva_records.h"
#include "decoders/h264_header_decoder.h"

#include <climits>

#pragma GCC visibility push(default)

// Parses one sample: the current picture's POC and the POC and time of the picture to output
// (INT_MIN when none). -1 for a null buffer or a parse error.
int DxvaH264DecodeFrame(H264HeaderDecoder& parser, const BYTE* data, int size, REFERENCE_TIME start, int* currentPoc,
                        int* outPoc, REFERENCE_TIME* outStart);
HRESULT DxvaH264FillPicParams(DXVA_PicParams_H264& pp, DXVA_Qmatrix_H264& qm, int& fieldType, int& pictureType,
                              const H264HeaderDecoder& parser, DWORD vendor);
void DxvaH264FillQMatrix(DXVA_Qmatrix_H264& qm, const H264Pps& pps, DWORD vendor);
void DxvaH264SetCurrentPicture(int index, DXVA_PicParams_H264& pp, H264HeaderDecoder& parser);
UINT DxvaH264FillRefFrameList(DXVA_PicParams_H264& pp, const H264HeaderDecoder& parser);
bool DxvaH264IsRefFrameInUse(int surface, const H264HeaderDecoder& parser);
void DxvaH264FillSliceRefLists(const DXVA_PicParams_H264& pp, DXVA_Slice_H264_Long& slice, const H264SliceRecord& record);
// The long slice-control entry of one slice header (locations, sizes and lists left).
void DxvaH264FillLongSlice(DXVA_Slice_H264_Long& slice, const H264SliceRecord& record);

// 0 usable; 16 never (above 8 bits or 4:2:0); else 1 level, 2 reference frames, 8 profile.
// Reads the SPS that the stream's PPS names (id 0 only when no PPS is known).
int DxvaH264CheckCompatibility(int width, int height, H264HeaderDecoder& parser, const BYTE* data, int size, DWORD vendor,
                               DWORD device, uint32_t driverLow, uint32_t driverHigh);
bool DxvaCheckResolution(int width, int height, DWORD vendor);
// Cached: true on a Windows NT platform above version 5 (the platform layer answers).
bool IsWindowsVistaOrNewer();

class CDXVADecoderH264 final : public CDXVADecoder {
public:
    CDXVADecoderH264(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, int pictureCount);
    CDXVADecoderH264(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int pictureCount,
                     const DXVA2_ConfigPictureDecode& config);
    ~CDXVADecoderH264() override;

    HRESULT DecodeFrame(const BYTE* data, UINT size, REFERENCE_TIME start, REFERENCE_TIME stop) override;
    void SetExtraData(const BYTE* data, UINT size) override;
    bool CopyBitstream(BYTE* destination, UINT capacity, const BYTE* source, UINT& size) override;
    void Flush() override;
    int FindEarliestPicture() override;

    // The stream's unit format (from the codec context): length-prefixed with a size, or Annex B.
    void SetStreamFormat(bool avc, int nalLengthSize);
    // A new segment: the parser forgets its pictures too.
    void FlushParser();

    H264HeaderDecoder& Parser() { return m_parser; }
    const DXVA_PicParams_H264& PicParams() const { return m_picParams; }
    bool UseLongSlices() const { return m_useLongSlices; }
    static constexpr int kMaxSlices = 16;

private:
    void Init();
    // DXVA-1: the slice format follows the probed configuration, not the empty one of the
    // construction.
    void ConfigurationKnown() override;
    // The slices of a sample: NAL offset and size of each slice unit, length-prefixed first,
    // then by start codes when that finds none.
    struct SliceUnit {
        const BYTE* data;
        int size;
        int firstMb;
    };
    std::vector<SliceUnit> FindSlices(const BYTE* data, int size) const;

    H264HeaderDecoder m_parser;
    DXVA_PicParams_H264 m_picParams{};
    DXVA_Qmatrix_H264 m_qmatrix{};
    DXVA_Slice_H264_Short m_shortSlices[kMaxSlices]{};
    DXVA_Slice_H264_Long m_longSlices[kMaxSlices]{};
    int m_sliceCount = 0;
    int m_nalLengthSize = 4;
    bool m_avc = true;
    bool m_useLongSlices = false;
    int m_lastOutputPoc = INT_MIN;
    int m_prevOutputPoc = INT_MIN;
    REFERENCE_TIME m_lastOutputStart = 0;
    int m_sameFieldCount = 0;
    int m_lostOutputCount = 0;
    int m_prevFieldFlag = 1;
    int m_prevRefFlag = 1;
};

#pragma GCC visibility pop
