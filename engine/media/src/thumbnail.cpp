// List thumbnails: the first I or P picture after the 30th video packet (99th for RMVB
// files), scaled to 240 x 160 BGRA and turned upright for rotated sources.
#include "engine/media/ffmpeg_engine.h"

#include "engine/media/media_input.h"
#include "engine/media/rotate_picture.h"

#include "win/text.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes one still picture of a media file. DecodeThumbnail opens the input, looks for a video
// stream, feeds its packets to a decoder and waits until enough packets have gone by and a picture
// qualifies. WritePreview then scales that picture, turns it and copies it into the caller's
// buffer. The input, decoder, packet and frames are held by smart pointers, so each early return
// releases them.
constexpr unsigned kExaminedStreams = 3;
constexpr int64_t kPacketsBeforePicture = 30;
constexpr int64_t kPacketsBeforePictureRmvb = 99;

bool IsMpegVideo(AVCodecID id) { return id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO; }

// Pictures of other types, and those for which the decoder reports no type, are passed over.
bool Qualifies(const AVFrame& picture) {
    return picture.pict_type == AV_PICTURE_TYPE_I || picture.pict_type == AV_PICTURE_TYPE_P;
}

// Scales the picture to the preview size (aspect not kept), turns it upright, and copies
// it into `destination`. False when no scaler could be made.
bool WritePreview(const AVFrame& picture, const AVCodecContext& decoder, int rotation,
                  uint8_t* destination) {
    int width = decoder.width;
    int height = decoder.height;
    // A row shorter than the decoder's width means the picture has fewer columns than the decoder
    // states. The row length then serves as the width and the height shrinks in proportion, less 4
    // rows: 1920 x 1080 with rows of 1280 gives 1280 * 1080 / 1920 - 4 = 716.
    if (decoder.pix_fmt == AV_PIX_FMT_YUV420P && picture.linesize[0] > 0 && picture.linesize[0] < width) {
        height = picture.linesize[0] * height / width - 4;
        width = picture.linesize[0];
    }
    // The scaler must not read beyond the frame's own planes, so the smaller size counts.
    width = std::min(width, picture.width);
    height = std::min(height, picture.height);
    if (width <= 0 || height <= 0)
        return false;
    media::FramePtr preview(av_frame_alloc());
    if (!preview)
        return false;
    preview->format = AV_PIX_FMT_BGRA;
    preview->width = kPreviewWidth;
    preview->height = kPreviewHeight;
    if (av_frame_get_buffer(preview.get(), 16) < 0)
        return false;
    media::ScalerPtr scaler(sws_getContext(width, height, static_cast<AVPixelFormat>(picture.format),
                                           kPreviewWidth, kPreviewHeight, AV_PIX_FMT_BGRA,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return false;
    sws_scale(scaler.get(), picture.data, picture.linesize, 0, height, preview->data, preview->linesize);
    // A source rotation of 90 is passed on as 270 and one of 270 as 90; the preview is both source
    // and target of the turn.
    if ((rotation == 90 || rotation == 270) && !media::RotatePicture(*preview, *preview, 360 - rotation))
        return false;
    // Rows in the frame may be padded while the destination is packed, hence the copy row by row.
    // The caller's buffer must hold 240 * 160 * 4 = 153600 bytes, and it is touched only after
    // every step that can fail.
    for (int row = 0; row < kPreviewHeight; ++row)
        std::memcpy(destination + row * kPreviewWidth * 4, preview->data[0] + row * preview->linesize[0],
                    kPreviewWidth * 4);
    return true;
}

} // namespace

int32_t CFFmpeg::DecodeThumbnail(uint8_t* destination, const CString& path, int32_t mode) {
    const std::string utf8Path = win::ToUtf8(path.View());
    const bool rmvb = utf8Path.find(".rmvb") != std::string::npos || utf8Path.find(".RMVB") != std::string::npos;
    media::ReadDeadline deadline(media::kProbeDeadline);
    media::OpenInputOptions openOptions;
    openOptions.nonBlocking = true;
    media::InputFormatPtr file = media::OpenMediaInput(utf8Path, deadline, openOptions);
    if (!file || !destination)
        return kThumbnailRefused;

    int videoIndex = -1;
    bool hasAudio = false;
    // A video stream behind the first three is not seen: the file then counts as audio only or is
    // refused.
    for (unsigned i = 0; i < std::min(file->nb_streams, kExaminedStreams); ++i) {
        const AVMediaType type = file->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && videoIndex < 0)
            videoIndex = static_cast<int>(i);
        hasAudio = hasAudio || type == AVMEDIA_TYPE_AUDIO;
    }
    if (videoIndex < 0)
        return hasAudio ? kThumbnailAudioOnly : kThumbnailRefused;

    const AVStream& stream = *file->streams[videoIndex];
    const int rotation = media::StreamRotation(stream);
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return kThumbnailNoPicture;
    if ((mode == 0 || mode == 1) && IsMpegVideo(stream.codecpar->codec_id))
        return kThumbnailRefused;
    media::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return kThumbnailNoPicture;

    media::PacketPtr packet(av_packet_alloc());
    media::FramePtr picture(av_frame_alloc());
    if (!packet || !picture)
        return kThumbnailNoPicture;
    const int64_t needed = rmvb ? kPacketsBeforePictureRmvb : kPacketsBeforePicture;
    int64_t videoPackets = 0;
    bool atEnd = false;
    while (!atEnd) {
        if (media::ReadPacketRetrying(file.get(), packet.get(), deadline) < 0) {
            // A read error and the end of the file are treated alike. The null packet makes the
            // decoder give up its delayed pictures, which the inner loop still examines before the
            // outer one ends.
            atEnd = true;
            avcodec_send_packet(decoder.get(), nullptr); // the pictures the decoder still holds
        } else if (packet->stream_index == videoIndex) {
            ++videoPackets;
            avcodec_send_packet(decoder.get(), packet.get());
        }
        av_packet_unref(packet.get());
        while (avcodec_receive_frame(decoder.get(), picture.get()) == 0) {
            // Packets are counted, not pictures, and the one just sent is included. A file with
            // fewer video packets than needed yields nothing, even when the decoder is drained.
            if (videoPackets >= needed && Qualifies(*picture)) {
                const bool written = WritePreview(*picture, *decoder, rotation, destination);
                if (written)
                    m_previewDestination = destination;
                m_options = media::OptionContext{};
                return written ? kThumbnailWritten : kThumbnailNoPicture;
            }
            av_frame_unref(picture.get());
        }
    }
    return kThumbnailNoPicture;
}
