// What opening the first source file records for the option mapping.
#include "engine/media/ffmpeg_engine.h"

#include "engine/media/conversion_error.h"
#include "engine/media/media_input.h"
#include "engine/media/transcode_records.h"

#include "win/text.h"

extern "C" {
#include <libavutil/log.h>
}

// Copies what an opened container says about itself into the engine's options. The loop picks the
// first video and the first audio stream, and the two blocks after it fill in their sizes, rates
// and bit rates; where a kind of stream is absent, its fields stay as they were.
void CFFmpeg::RecordSourceFacts(const AVFormatContext& source) {
    media::OptionContext& o = m_options;
    const AVStream* video = nullptr;
    const AVStream* audio = nullptr;
    for (unsigned i = 0; i < source.nb_streams; ++i) {
        const AVStream* stream = source.streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            // Taken from every video stream, not just the first, because CTranscoder::ApplyTarget
            // walks this list in order when neither a prefix nor a frame rate settles the norm.
            o.source.videoTimeBases.push_back(stream->time_base);
            if (!video)
                video = stream;
        } else if (type == AVMEDIA_TYPE_AUDIO && !audio) {
            audio = stream;
        }
    }
    if (video) {
        const AVCodecParameters& par = *video->codecpar;
        o.source.hasVideo = true;
        o.source.width = o.sourceWidth = o.frameWidth = o.fitWidth = par.width;
        o.source.height = o.sourceHeight = o.frameHeight = o.fitHeight = par.height;
        o.source.videoBitRate = par.bit_rate;
        o.source.realFrameRate = video->r_frame_rate;
        o.source.playingFrameRate = media::PlausibleFrameRate(video->r_frame_rate, video->avg_frame_rate);
        // 1920 x 1080 gives about 1.78; a height of 0 gives 0 in place of a division by zero.
        o.sourceAspect = par.height != 0 ? static_cast<float>(par.width) / static_cast<float>(par.height) : 0.0f;
        o.targetAspect = o.sourceAspect;
        o.msmpeg4v2WithoutBitRate = par.codec_id == AV_CODEC_ID_MSMPEG4V2 && par.bit_rate == 0;
    }
    if (audio) {
        o.source.hasAudio = true;
        o.source.sampleRate = audio->codecpar->sample_rate;
        o.source.channels = audio->codecpar->ch_layout.nb_channels;
        o.source.audioBitRate = audio->codecpar->bit_rate;
    }
}
