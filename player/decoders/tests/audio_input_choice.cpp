/*
 * Turns a stream's codec id into an input choice through one switch, which reads nothing but the
 * stream parameters and fills in a bit depth for FLAC and PCM and a header length for DVD LPCM.
 */
#include "audio_input_choice.h"

#include "audio_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace mpadec;

namespace audio_test {

InputChoice ChooseSubtype(const AVCodecParameters& p)
{
    switch (p.codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
        return {TagGuid(0x0050)};
    case AV_CODEC_ID_MP3:
        return {TagGuid(0x0055)};
    case AV_CODEC_ID_AAC:
        return {TagGuid(0x00FF)};
    case AV_CODEC_ID_AAC_LATM:
        return {TagGuid(0x01FF)};
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_MLP:
        return {MEDIASUBTYPE_DOLBY_AC3};
    case AV_CODEC_ID_EAC3:
        return {kSubtypeEac3};
    case AV_CODEC_ID_TRUEHD:
        return {kSubtypeTrueHd};
    case AV_CODEC_ID_DTS:
        return {kSubtypeDts};
    case AV_CODEC_ID_FLAC:
        // A FLAC stream that leaves its raw sample size at 0 counts as 16 bits; a stated 24 stays
        // 24.
        return {kSubtypeFlacFramed, p.bits_per_raw_sample ? p.bits_per_raw_sample : 16};
    case AV_CODEC_ID_VORBIS:
        return {kSubtypeVorbis};
    case AV_CODEC_ID_ALAC:
        return {CodeGuid("alac")};
    case AV_CODEC_ID_NELLYMOSER:
        return {CodeGuid("NELL")};
    case AV_CODEC_ID_ADPCM_IMA_QT:
        return {CodeGuid("ima4")};
    case AV_CODEC_ID_ADPCM_SWF:
        return {TagGuid(0x5346)};
    case AV_CODEC_ID_AMR_NB:
        return {CodeGuid("samr")};
    case AV_CODEC_ID_AMR_WB:
        return {CodeGuid("sawb")};
    case AV_CODEC_ID_PCM_S8:
        return {CodeGuid("twos"), 8};
    case AV_CODEC_ID_PCM_S16BE:
        return {CodeGuid("twos"), 16};
    case AV_CODEC_ID_PCM_S24BE:
        return {CodeGuid("in24"), 24};
    case AV_CODEC_ID_PCM_S32BE:
        return {CodeGuid("in32"), 32};
    case AV_CODEC_ID_PCM_S16LE:
        // One code covers three little-endian widths, so the bit depth is what tells 16, 24 and 32
        // bits apart.
        return {CodeGuid("sowt"), 16};
    case AV_CODEC_ID_PCM_S24LE:
        return {CodeGuid("sowt"), 24};
    case AV_CODEC_ID_PCM_S32LE:
        return {CodeGuid("sowt"), 32};
    case AV_CODEC_ID_PCM_U8:
        return {CodeGuid("raw "), 8};
    case AV_CODEC_ID_PCM_F32BE:
        return {CodeGuid("fl32"), 32};
    case AV_CODEC_ID_PCM_F64BE:
        return {CodeGuid("fl64"), 64};
    case AV_CODEC_ID_PCM_F64LE:
        return {MEDIASUBTYPE_IEEE_FLOAT, 64};
    case AV_CODEC_ID_PCM_DVD:
        // The depth comes from the stream because this codec id does not fix it; the 3 is the
        // length of the LPCM header in front of each packet.
        return {MEDIASUBTYPE_DVD_LPCM_AUDIO, p.bits_per_coded_sample, 3};
    default:
        // A codec without a case gets GUID_NULL, 0 bits and no header, so a caller can recognise
        // it by the subtype.
        return {};
    }
}

} // namespace audio_test
