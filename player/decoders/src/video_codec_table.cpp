/*
 * Turns a media subtype GUID into the libavcodec decoder id that handles it and, where there is
 * one, a DXVA profile. A caller first gets a row index from FindVideoCodecRow, which scans
 * VideoCodecTable from the front, and then reads the row's codec id directly. The profile should
 * be read through DxvaProfileOf rather than from the row, because the choice for H.264 also
 * depends on the Windows version. The functions only read constant data, so they share no changing
 * state.
 */
#include "decoders/video_codec_table.h"

#include "api/system_checks.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Taking a reference to an array of five chars limits the argument to four characters plus the
// terminating null, so a literal such as "H26" does not compile instead of giving a wrong subtype.
constexpr GUID FourCC(const char (&code)[5])
{
    // MAKEFOURCC puts the first character in the lowest byte: "H264" (0x48 0x32 0x36 0x34) gives
    // 0x34363248, while "h264" gives 0x34363268. The letter case is therefore part of the value,
    // which is why the table spells out both forms of many tags.
    return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

// Table rows hold the addresses of these profiles and DxvaProfileOf compares by address, so each
// must stay a single object; a copy with equal contents would not be recognised. The decoder modes
// inside are held by address too.
constexpr DxvaProfile kProfileMpeg2 = {9, 1, {&DXVA2_ModeMPEG2_VLD}, {0xFFFF}};
// This object also serves as the marker for H.264 rows that DxvaProfileOf may redirect. A new
// H.264 row has to point here, not at the Vista variant, to get the choice made at run time.
constexpr DxvaProfile kProfileH264 = {16, 2, {&DXVA2_ModeH264_E, &DXVA2_ModeH264_F, &DXVA_Intel_H264_ClearVideo}, {0x68, 0, 0}};
// Differs from kProfileH264 in its first number alone, 22 instead of 16. No table row names it; it
// is reached through DxvaProfileOf. A change to the modes or the last list usually belongs in both
// objects.
constexpr DxvaProfile kProfileH264Vista = {22, 2, {&DXVA2_ModeH264_E, &DXVA2_ModeH264_F, &DXVA_Intel_H264_ClearVideo}, {0x68, 0, 0}};
// Shared by the WMV3 and WVC1 rows, so two different codec ids lead to the same profile and an
// edit here affects both.
constexpr DxvaProfile kProfileVc1 = {14, 1, {&DXVA2_ModeVC1_D}, {0xA3}};

} // namespace

// Subtypes are matched exactly: "VP80" is listed in upper case alone, so "vp80" is not found. A
// null profile means the row offers no DXVA profile. The initialisers must number kVideoCodecRows:
// one too many fails to compile, while one too few leaves a zero-filled row that the scan would
// still visit and that would match a null GUID. An index is a position in this list, so inserting
// or reordering rows changes the indices that FindVideoCodecRow returns.
const VideoCodecRow VideoCodecTable[kVideoCodecRows] = {
    {FourCC("FLV1"), AV_CODEC_ID_FLV1, nullptr},
    {FourCC("flv1"), AV_CODEC_ID_FLV1, nullptr},
    {FourCC("FLV4"), AV_CODEC_ID_VP6F, nullptr},
    {FourCC("flv4"), AV_CODEC_ID_VP6F, nullptr},
    {FourCC("VP6F"), AV_CODEC_ID_VP6F, nullptr},
    {FourCC("vp6f"), AV_CODEC_ID_VP6F, nullptr},
    {FourCC("VP30"), AV_CODEC_ID_VP3, nullptr},
    {FourCC("VP31"), AV_CODEC_ID_VP3, nullptr},
    {FourCC("VP50"), AV_CODEC_ID_VP5, nullptr},
    {FourCC("vp50"), AV_CODEC_ID_VP5, nullptr},
    {FourCC("VP60"), AV_CODEC_ID_VP6, nullptr},
    {FourCC("vp60"), AV_CODEC_ID_VP6, nullptr},
    {FourCC("VP61"), AV_CODEC_ID_VP6, nullptr},
    {FourCC("vp61"), AV_CODEC_ID_VP6, nullptr},
    {FourCC("VP62"), AV_CODEC_ID_VP6, nullptr},
    {FourCC("vp62"), AV_CODEC_ID_VP6, nullptr},
    {FourCC("VP6A"), AV_CODEC_ID_VP6A, nullptr},
    {FourCC("vp6a"), AV_CODEC_ID_VP6A, nullptr},
    {FourCC("VP80"), AV_CODEC_ID_VP8, nullptr},
    {FourCC("XVID"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("xvid"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("XVIX"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("xvix"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("DX50"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("dx50"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("DIVX"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("divx"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("WMV1"), AV_CODEC_ID_WMV1, nullptr},
    {FourCC("wmv1"), AV_CODEC_ID_WMV1, nullptr},
    {FourCC("WMV2"), AV_CODEC_ID_WMV2, nullptr},
    {FourCC("wmv2"), AV_CODEC_ID_WMV2, nullptr},
    {FourCC("WMV3"), AV_CODEC_ID_WMV3, &kProfileVc1},
    {FourCC("wmv3"), AV_CODEC_ID_WMV3, &kProfileVc1},
    {MEDIASUBTYPE_MPEG2_VIDEO, AV_CODEC_ID_MPEG2VIDEO, &kProfileMpeg2},
    {FourCC("mpg2"), AV_CODEC_ID_MPEG2VIDEO, &kProfileMpeg2},
    {FourCC("DIV3"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("div3"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("DVX3"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("dvx3"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("MP43"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("mp43"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("COL1"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("col1"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("DIV4"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("div4"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("DIV5"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("div5"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("DIV6"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("div6"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("AP41"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("ap41"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("MPG3"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("mpg3"), AV_CODEC_ID_MSMPEG4V3, nullptr},
    {FourCC("DIV2"), AV_CODEC_ID_MSMPEG4V2, nullptr},
    {FourCC("div2"), AV_CODEC_ID_MSMPEG4V2, nullptr},
    {FourCC("MP42"), AV_CODEC_ID_MSMPEG4V2, nullptr},
    {FourCC("mp42"), AV_CODEC_ID_MSMPEG4V2, nullptr},
    {FourCC("MPG4"), AV_CODEC_ID_MSMPEG4V1, nullptr},
    {FourCC("mpg4"), AV_CODEC_ID_MSMPEG4V1, nullptr},
    {FourCC("DIV1"), AV_CODEC_ID_MSMPEG4V1, nullptr},
    {FourCC("div1"), AV_CODEC_ID_MSMPEG4V1, nullptr},
    {FourCC("MP41"), AV_CODEC_ID_MSMPEG4V1, nullptr},
    {FourCC("mp41"), AV_CODEC_ID_MSMPEG4V1, nullptr},
    {FourCC("AMVV"), AV_CODEC_ID_AMV, nullptr},
    {FourCC("MJPG"), AV_CODEC_ID_MJPEG, nullptr},
    {FourCC("jpeg"), AV_CODEC_ID_MJPEG, nullptr},
    {FourCC("mjpa"), AV_CODEC_ID_MJPEG, nullptr},
    {FourCC("mjpb"), AV_CODEC_ID_MJPEGB, nullptr},
    {FourCC("tscc"), AV_CODEC_ID_TSCC, nullptr},
    {FourCC("IV31"), AV_CODEC_ID_INDEO3, nullptr},
    {FourCC("IV32"), AV_CODEC_ID_INDEO3, nullptr},
    {FourCC("IV41"), AV_CODEC_ID_INDEO4, nullptr},
    {FourCC("IV50"), AV_CODEC_ID_INDEO5, nullptr},
    {FourCC("H264"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("h264"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("X264"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("x264"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("VSSH"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("vssh"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("DAVC"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("davc"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("PAVC"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("pavc"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("AVC1"), AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("avc1"), AV_CODEC_ID_H264, &kProfileH264},
    {MEDIASUBTYPE_H264_Transport, AV_CODEC_ID_H264, &kProfileH264},
    {FourCC("SVQ3"), AV_CODEC_ID_SVQ3, nullptr},
    {FourCC("SVQ1"), AV_CODEC_ID_SVQ1, nullptr},
    {FourCC("H263"), AV_CODEC_ID_H263, nullptr},
    {FourCC("h263"), AV_CODEC_ID_H263, nullptr},
    {FourCC("s263"), AV_CODEC_ID_H263, nullptr},
    {FourCC("s263"), AV_CODEC_ID_H263, nullptr},
    {FourCC("RV10"), AV_CODEC_ID_RV10, nullptr},
    {FourCC("RV20"), AV_CODEC_ID_RV20, nullptr},
    {FourCC("RV30"), AV_CODEC_ID_RV30, nullptr},
    {FourCC("RV40"), AV_CODEC_ID_RV40, nullptr},
    {FourCC("THEO"), AV_CODEC_ID_THEORA, nullptr},
    {FourCC("theo"), AV_CODEC_ID_THEORA, nullptr},
    {FourCC("WVC1"), AV_CODEC_ID_VC1, &kProfileVc1},
    {FourCC("wvc1"), AV_CODEC_ID_VC1, &kProfileVc1},
    {FourCC("MP4V"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("mp4v"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("m4s2"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("m4s2"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("MP4S"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("mp4s"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("3IV1"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("3iv1"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("3IV2"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("3iv2"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("3IVX"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("3ivx"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("BLZ0"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("blz0"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("DM4V"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("dm4v"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("FFDS"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("ffds"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("FVFW"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("fvfw"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("DXGM"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("dxgm"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("FMP4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("fmp4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("HDX4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("hdx4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("LMP4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("lmp4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("NDIG"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("ndig"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("RMP4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("rmp4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("SMP4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("smp4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("SEDG"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("sedg"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("UMP4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("ump4"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("WV1F"), AV_CODEC_ID_MPEG4, nullptr},
    {FourCC("wv1f"), AV_CODEC_ID_MPEG4, nullptr},
};

// The result points to a constant object that lives as long as the program, so the caller neither
// frees it nor needs to copy it.
const DxvaProfile* DxvaProfileOf(const VideoCodecRow& row)
{
    // The address is tested first, so the Windows version is asked for H.264 rows alone; MPEG-2
    // and VC-1 rows keep their profile on every system.
    if (row.profile == &kProfileH264 && IsWindowsVistaOrLater())
        return &kProfileH264Vista;
    // A row without a profile passes its null through, as "MJPG" does, so the caller must test the
    // result before using it.
    return row.profile;
}

// A linear search that returns the index of the first row whose subtype equals the given one. If a
// subtype stands in the table more than once, the earliest row decides.
int FindVideoCodecRow(const GUID& subtype)
{
    // For example, FourCC("VP6F") fails against rows 0 to 3 (FLV1, flv1, FLV4, flv4) and returns
    // 4.
    for (int i = 0; i < kVideoCodecRows; ++i)
        if (VideoCodecTable[i].subtype == subtype)
            return i;
    // Not a valid index: the caller has to check for it before indexing VideoCodecTable.
    return -1;
}
