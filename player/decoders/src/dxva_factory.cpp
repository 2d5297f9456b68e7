// The hardware decoders by decoder mode.
#include "decoders/dxva_h264.h"
#include "decoders/dxva_mpeg2.h"
#include "decoders/dxva_vc1.h"
#include "decoders/video_codec_table.h"

namespace {

// Three mode GUIDs share one decoder class, so both factory functions ask here and stay in
// agreement.
bool IsH264Mode(const GUID& mode)
{
    return mode == DXVA2_ModeH264_E || mode == DXVA2_ModeH264_F || mode == DXVA_Intel_H264_ClearVideo;
}

} // namespace

// Creates the decoder with new and passes ownership to the caller. An unrecognised mode gives
// null, which the caller must check before use.
CDXVADecoder* CreateDxva1Decoder(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, const GUID& mode, int pictureCount)
{
    if (IsH264Mode(mode))
        return new CDXVADecoderH264(host, accelerator, pictureCount);
    if (mode == DXVA2_ModeMPEG2_VLD)
        return new CDXVADecoderMpeg2(host, accelerator, pictureCount);
    if (mode == DXVA2_ModeVC1_D)
        return new CDXVADecoderVC1(host, accelerator, pictureCount);
    return nullptr;
}

// Follows the same mode mapping as the DXVA 1 version, but also hands over the configuration,
// which the H.264 class reads in its constructor to choose the slice format.
CDXVADecoder* CreateDxva2Decoder(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, const GUID& mode, int pictureCount,
                                 const DXVA2_ConfigPictureDecode& config)
{
    if (IsH264Mode(mode))
        return new CDXVADecoderH264(host, decoder, pictureCount, config);
    if (mode == DXVA2_ModeMPEG2_VLD)
        return new CDXVADecoderMpeg2(host, decoder, pictureCount, config);
    if (mode == DXVA2_ModeVC1_D)
        return new CDXVADecoderVC1(host, decoder, pictureCount, config);
    return nullptr;
}
