// The codec-level DXVA records the hardware decoders fill (H.264 picture parameters,
// scaling lists and slice control; the generic picture parameters, slice information and
// quantiser matrices of MPEG-2 and VC-1), byte-packed as published. The accelerator-level
// structures are the platform's (dxva/dxva2api.h, dxva/videoacc.h).
#pragma once

#include "com/unknwn.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Index7Bits in the low 7 bits, AssociatedFlag in bit 7.
struct DXVA_PicEntry_H264 {
    UCHAR bPicEntry;
    UCHAR Index7Bits() const { return bPicEntry & 0x7F; }
    bool AssociatedFlag() const { return (bPicEntry & 0x80) != 0; }
    // The index keeps only its low 7 bits: Set(5, true) stores 0x85, and Set(-1, true) stores
    // 0xFF, the value DXVA uses for an unused entry. An index above 127 would wrap silently.
    void Set(int index, bool associated) { bPicEntry = static_cast<UCHAR>((index & 0x7F) | (associated ? 0x80 : 0)); }
};

// wBitFields, bit by bit from the lowest.
namespace dxva_h264_bits {
// These are shift counts for Bits and SetBits. The two-bit values occupy bits 4-5 and 9-10, so the
// next ones start at 6 and 11, and callers must pass a count of 2 for them.
inline constexpr int kFieldPic = 0, kMbaffFrame = 1, kResidualColourTransform = 2, kSpForSwitch = 3,
                     kChromaFormatIdc = 4 /* 2 bits */, kRefPic = 6, kConstrainedIntraPred = 7, kWeightedPred = 8,
                     kWeightedBipredIdc = 9 /* 2 bits */, kMbsConsecutive = 11, kFrameMbsOnly = 12,
                     kTransform8x8Mode = 13, kMinLumaBipredSize8x8 = 14, kIntraPic = 15;
}

// RefFrameList, FieldOrderCntList and FrameNumList are parallel: index i means the same reference
// picture in all three, so they have to be filled and reordered together.
struct DXVA_PicParams_H264 {
    USHORT wFrameWidthInMbsMinus1;
    USHORT wFrameHeightInMbsMinus1;
    DXVA_PicEntry_H264 CurrPic;
    UCHAR num_ref_frames;
    // A plain integer instead of C++ bit-fields, whose order within the word is left to the
    // implementation.
    USHORT wBitFields;
    UCHAR bit_depth_luma_minus8;
    UCHAR bit_depth_chroma_minus8;
    USHORT Reserved16Bits;
    UINT StatusReportFeedbackNumber;
    DXVA_PicEntry_H264 RefFrameList[16];
    INT CurrFieldOrderCnt[2];
    INT FieldOrderCntList[16][2];
    CHAR pic_init_qs_minus26;
    CHAR chroma_qp_index_offset;
    CHAR second_chroma_qp_index_offset;
    UCHAR ContinuationFlag;
    CHAR pic_init_qp_minus26;
    UCHAR num_ref_idx_l0_active_minus1;
    UCHAR num_ref_idx_l1_active_minus1;
    UCHAR Reserved8BitsA;
    USHORT FrameNumList[16];
    // Two bits per RefFrameList entry, 2i for the top field and 2i+1 for the bottom one;
    // NonExistingFrameFlags has one bit per entry.
    UINT UsedForReferenceFlags;
    USHORT NonExistingFrameFlags;
    USHORT frame_num;
    UCHAR log2_max_frame_num_minus4;
    UCHAR pic_order_cnt_type;
    UCHAR log2_max_pic_order_cnt_lsb_minus4;
    UCHAR delta_pic_order_always_zero_flag;
    UCHAR direct_8x8_inference_flag;
    UCHAR entropy_coding_mode_flag;
    UCHAR pic_order_present_flag;
    UCHAR num_slice_groups_minus1;
    UCHAR slice_group_map_type;
    UCHAR deblocking_filter_control_present_flag;
    UCHAR redundant_pic_cnt_present_flag;
    UCHAR Reserved8BitsB;
    USHORT slice_group_change_rate_minus1;
    UCHAR SliceGroupMap[810];

    int Bits(int first, int count = 1) const { return (wBitFields >> first) & ((1 << count) - 1); }
    // Other bits stay as they are, and a value too wide for its field is cut instead of spilling
    // into the next. SetBits(9, 2, 2) has mask 0x600 and writes 0x400.
    void SetBits(int first, int count, int value)
    {
        const int mask = ((1 << count) - 1) << first;
        wBitFields = static_cast<USHORT>((wBitFields & ~mask) | ((value << first) & mask));
    }
};

// Room for only two 8x8 lists, while the parser's parameter sets hold six, so the whole parser
// array cannot be copied here.
struct DXVA_Qmatrix_H264 {
    UCHAR bScalingLists4x4[6][16];
    UCHAR bScalingLists8x8[2][64];
};

// The same first three members as the long form, at offsets 0, 4 and 8. Packing keeps it at 10
// bytes; natural alignment would pad it to 12 and shift each record after the first in an array.
struct DXVA_Slice_H264_Short {
    UINT BSNALunitDataLocation;
    UINT SliceBytesInBuffer;
    USHORT wBadSliceChopping;
};

struct DXVA_Slice_H264_Long {
    UINT BSNALunitDataLocation;
    UINT SliceBytesInBuffer;
    USHORT wBadSliceChopping;
    USHORT first_mb_in_slice;
    USHORT NumMbsForSlice;
    USHORT BitOffsetToSliceData;
    UCHAR slice_type;
    UCHAR luma_log2_weight_denom;
    UCHAR chroma_log2_weight_denom;
    UCHAR num_ref_idx_l0_active_minus1;
    UCHAR num_ref_idx_l1_active_minus1;
    CHAR slice_alpha_c0_offset_div2;
    CHAR slice_beta_offset_div2;
    UCHAR Reserved8Bits;
    // 32 entries per list, because field decoding can address both fields of 16 frames.
    DXVA_PicEntry_H264 RefPicList[2][32];
    SHORT Weights[2][32][3][2]; // list, entry, Y/Cb/Cr, weight and offset
    CHAR slice_qs_delta;
    CHAR slice_qp_delta;
    UCHAR redundant_pic_cnt;
    UCHAR direct_spatial_mv_pred_flag;
    UCHAR cabac_init_idc;
    UCHAR disable_deblocking_filter_idc;
    USHORT slice_id;
};

// Sizes are stored less one: a picture 45 macroblocks wide has 44 in wPicWidthInMBminus1.
struct DXVA_PictureParameters {
    WORD wDecodedPictureIndex;
    WORD wDeblockedPictureIndex;
    WORD wForwardRefPictureIndex;
    WORD wBackwardRefPictureIndex;
    WORD wPicWidthInMBminus1;
    WORD wPicHeightInMBminus1;
    BYTE bMacroblockWidthMinus1;
    BYTE bMacroblockHeightMinus1;
    BYTE bBlockWidthMinus1;
    BYTE bBlockHeightMinus1;
    BYTE bBPPminus1;
    BYTE bPicStructure;
    BYTE bSecondField;
    BYTE bPicIntra;
    BYTE bPicBackwardPrediction;
    BYTE bBidirectionalAveragingMode;
    BYTE bMVprecisionAndChromaRelation;
    BYTE bChromaFormat;
    BYTE bPicScanFixed;
    BYTE bPicScanMethod;
    BYTE bPicReadbackRequests;
    BYTE bRcontrol;
    BYTE bPicSpatialResid8;
    BYTE bPicOverflowBlocks;
    BYTE bPicExtrapolation;
    BYTE bPicDeblocked;
    BYTE bPicDeblockConfined;
    BYTE bPic4MVallowed;
    BYTE bPicOBMC;
    BYTE bPicBinPB;
    BYTE bMV_RPS;
    BYTE bReservedBits;
    // For MPEG-2, four 4-bit f_codes share this word; the parser's initial 15s would pack to
    // 0xFFFF.
    WORD wBitstreamFcodes;
    WORD wBitstreamPCEelements;
    BYTE bBitstreamConcealmentNeed;
    BYTE bBitstreamConcealmentMethod;
};

struct DXVA_SliceInfo {
    WORD wHorizontalPosition;
    WORD wVerticalPosition;
    // Counted in bits, unlike SliceBytesInBuffer of the H.264 records: a 100-byte slice gives 800.
    // The location that follows is in bytes.
    DWORD dwSliceBitsInBuffer;
    DWORD dwSliceDataLocation;
    BYTE bStartCodeBitOffset;
    BYTE bReservedBits;
    // Bits from the slice's start to its first macroblock. A plain MPEG-2 slice has 32 for the
    // start code, 5 for the quantiser scale and 1 closing flag, so 38; each extra information byte
    // adds 9.
    WORD wMBbitOffset;
    WORD wNumberMBsInSlice;
    WORD wQuantizerScaleCode;
    WORD wBadSliceChopping;
};

struct DXVA_QmatrixData {
    BYTE bNewQmatrix[4]; // intra, non-intra, chroma intra, chroma non-intra
    // Elements are 16 bits wide but the MPEG-2 parser keeps bytes, so entries must be widened one
    // by one, not copied as a block.
    WORD Qmatrix[4][64];
};

#pragma pack(pop)

// The accelerator reads these records as raw memory, so a changed packing or member size must stop
// the build. Swapping equal-sized neighbours can still pass, as with the two bit depths.
static_assert(sizeof(DXVA_PicEntry_H264) == 1);
static_assert(sizeof(DXVA_PicParams_H264) == 1040);
static_assert(offsetof(DXVA_PicParams_H264, wBitFields) == 6);
static_assert(offsetof(DXVA_PicParams_H264, StatusReportFeedbackNumber) == 12);
static_assert(offsetof(DXVA_PicParams_H264, RefFrameList) == 16);
static_assert(offsetof(DXVA_PicParams_H264, CurrFieldOrderCnt) == 32);
static_assert(offsetof(DXVA_PicParams_H264, FieldOrderCntList) == 40);
// 40 plus 16 entries of two 4-byte counts is 168.
static_assert(offsetof(DXVA_PicParams_H264, pic_init_qs_minus26) == 168);
static_assert(offsetof(DXVA_PicParams_H264, FrameNumList) == 176);
static_assert(offsetof(DXVA_PicParams_H264, UsedForReferenceFlags) == 208);
static_assert(offsetof(DXVA_PicParams_H264, frame_num) == 214);
static_assert(offsetof(DXVA_PicParams_H264, slice_group_change_rate_minus1) == 228);
static_assert(offsetof(DXVA_PicParams_H264, SliceGroupMap) == 230);
static_assert(sizeof(DXVA_Qmatrix_H264) == 224);
static_assert(sizeof(DXVA_Slice_H264_Short) == 10);
static_assert(sizeof(DXVA_Slice_H264_Long) == 864);
static_assert(offsetof(DXVA_Slice_H264_Long, first_mb_in_slice) == 10);
static_assert(offsetof(DXVA_Slice_H264_Long, slice_type) == 16);
static_assert(offsetof(DXVA_Slice_H264_Long, RefPicList) == 24);
static_assert(offsetof(DXVA_Slice_H264_Long, Weights) == 88);
// 88 plus 2 x 32 x 3 x 2 weights of 2 bytes is 856.
static_assert(offsetof(DXVA_Slice_H264_Long, slice_qs_delta) == 856);
static_assert(offsetof(DXVA_Slice_H264_Long, slice_id) == 862);
static_assert(sizeof(DXVA_PictureParameters) == 44);
static_assert(offsetof(DXVA_PictureParameters, bPicStructure) == 17);
static_assert(offsetof(DXVA_PictureParameters, bPicScanMethod) == 25);
static_assert(offsetof(DXVA_PictureParameters, wBitstreamFcodes) == 38);
static_assert(offsetof(DXVA_PictureParameters, wBitstreamPCEelements) == 40);
// Without packing the DWORD members would round this up to 24.
static_assert(sizeof(DXVA_SliceInfo) == 22);
static_assert(offsetof(DXVA_SliceInfo, wMBbitOffset) == 14);
static_assert(offsetof(DXVA_SliceInfo, wQuantizerScaleCode) == 18);
static_assert(sizeof(DXVA_QmatrixData) == 516);
