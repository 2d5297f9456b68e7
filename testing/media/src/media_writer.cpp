// Writes fixture files: picks the muxer, opens the encoders, interleaves pattern frames
// and tone frames in time order, and reports what went into the file.
#include "testing/media_writer.h"

#include "encoder_setup.h"
#include "frame_sources.h"
#include "muxer_choice.h"
#include "stream_encoder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

namespace test_media
{

namespace
{

int64_t SecondsToTicks(double seconds, AVRational time_base)
{
    return std::llround(seconds / av_q2d(time_base));
}

class FixtureWriter
{
public:
    FixtureWriter(const std::string& path, const MediaRecipe& recipe) : m_path(path), m_recipe(recipe) {}

    WriteResult Run()
    {
        WriteResult result;
        result.path = m_path;
        if (!Prepare(result.error) || !OpenFile(result.error) || !WriteStreams(result.error) ||
            !Finish(result.error))
            return result;
        result.muxer = m_output->oformat->name;
        Describe(result);
        return result;
    }

private:
    bool Prepare(std::string& error)
    {
        if (!m_recipe.video.present && !m_recipe.audio.present)
        {
            error = "a fixture needs a video or an audio stream";
            return false;
        }
        if (!(m_recipe.duration > 0.0))
        {
            error = "the duration must be positive";
            return false;
        }
        const AVOutputFormat* format = ChooseMuxer(m_recipe, m_path, error);
        if (!format)
            return false;
        AVFormatContext* raw = nullptr;
        int ret = avformat_alloc_output_context2(&raw, format, nullptr, m_path.c_str());
        m_output.reset(raw);
        if (ret < 0 || !raw)
        {
            error = "cannot create the muxer: " + AvErrorText(ret);
            return false;
        }
        // The interleaving delay common muxing tools use; keeps MPEG-PS buffers from
        // underflowing.
        m_output->max_delay = static_cast<int>(0.7 * AV_TIME_BASE);
        const HeaderPlacement headers = (format->flags & AVFMT_GLOBALHEADER)
                                            ? HeaderPlacement::Global
                                            : HeaderPlacement::InStream;
        if (IsStillImageMuxer(*format) && m_recipe.audio.present)
        {
            error = std::string("muxer ") + format->name + " takes no audio";
            return false;
        }
        if (m_recipe.video.present &&
            !AddStream(OpenVideoEncoder(m_recipe.video, headers), m_video, error))
            return false;
        if (m_recipe.audio.present &&
            !AddStream(OpenAudioEncoder(m_recipe.audio, headers), m_audio, error))
            return false;
        return true;
    }

    bool AddStream(OpenedEncoder opened, std::optional<StreamEncoder>& slot, std::string& error)
    {
        if (!opened.context)
        {
            error = opened.error;
            return false;
        }
        if (ContainerRefuses(*m_output->oformat, opened.context->codec_id))
        {
            error = std::string("muxer ") + m_output->oformat->name + " cannot hold " +
                    avcodec_get_name(opened.context->codec_id);
            return false;
        }
        slot.emplace(std::move(opened.context), *m_output);
        error = slot->Error();
        return error.empty();
    }

    bool OpenFile(std::string& error)
    {
        if (!(m_output->oformat->flags & AVFMT_NOFILE))
        {
            int ret = avio_open(&m_output->pb, m_path.c_str(), AVIO_FLAG_WRITE);
            if (ret < 0)
            {
                error = "cannot create '" + m_path + "': " + AvErrorText(ret);
                return false;
            }
        }
        Dictionary options;
        if (IsStillImageMuxer(*m_output->oformat))
            av_dict_set(options.Address(), "update", "1", 0); // the path is a name, not a pattern
        int ret = avformat_write_header(m_output.get(), options.Address());
        if (ret < 0)
        {
            error = std::string("muxer ") + m_output->oformat->name +
                    " refused the streams: " + AvErrorText(ret);
            return false;
        }
        return true;
    }

    bool WriteStreams(std::string& error)
    {
        std::optional<PictureSource> pictures;
        std::optional<ToneSource> tones;
        int64_t frames = 0;
        int64_t samples = 0;
        if (m_video)
        {
            AVCodecContext& encoder = m_video->Encoder();
            pictures.emplace(encoder, m_recipe.seed);
            if (!pictures->Error().empty())
            {
                error = pictures->Error();
                return false;
            }
            frames = IsStillImageMuxer(*m_output->oformat)
                         ? 1
                         : std::max<int64_t>(
                               1, std::llround(m_recipe.duration * av_q2d(encoder.framerate)));
            m_video_time_base = encoder.time_base;
            m_video_first_pts = SecondsToTicks(m_recipe.video.start_offset, encoder.time_base);
        }
        if (m_audio)
        {
            AVCodecContext& encoder = m_audio->Encoder();
            tones.emplace(encoder, m_recipe.audio.tone_hz, m_recipe.seed);
            samples = std::max<int64_t>(1, std::llround(m_recipe.duration * encoder.sample_rate));
            m_audio_sample_rate = encoder.sample_rate;
            m_audio_first_pts = SecondsToTicks(m_recipe.audio.start_offset, encoder.time_base);
        }
        while (m_frames < frames || m_samples < samples)
        {
            const bool video_next =
                m_frames < frames && (m_samples >= samples || VideoTime() <= AudioTime());
            if (video_next ? !EncodePicture(*pictures, error) : !EncodeTone(*tones, samples, error))
                return false;
        }
        return true;
    }

    double VideoTime() const
    {
        return double(m_video_first_pts + m_frames) * av_q2d(m_video_time_base);
    }
    double AudioTime() const { return double(m_audio_first_pts + m_samples) / m_audio_sample_rate; }

    bool EncodePicture(PictureSource& pictures, std::string& error)
    {
        const AVFrame* frame = pictures.Frame(m_frames, m_video_first_pts + m_frames);
        if (!frame)
        {
            error = pictures.Error();
            return false;
        }
        ++m_frames;
        return Encode(*m_video, frame, error);
    }

    bool EncodeTone(ToneSource& tones, int64_t total, std::string& error)
    {
        AVCodecContext& encoder = m_audio->Encoder();
        const int frame_size = encoder.frame_size > 0 ? encoder.frame_size : 1024;
        int count = static_cast<int>(std::min<int64_t>(frame_size, total - m_samples));
        const bool short_last_frame =
            encoder.codec->capabilities &
            (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
        if (!short_last_frame)
            count = frame_size; // the tone goes on through the padding
        const AVFrame* frame = tones.Frame(m_samples, count, m_audio_first_pts + m_samples);
        if (!frame)
        {
            error = tones.Error();
            return false;
        }
        m_samples += count;
        return Encode(*m_audio, frame, error);
    }

    static bool Encode(StreamEncoder& stream, const AVFrame* frame, std::string& error)
    {
        if (stream.Encode(frame))
            return true;
        error = stream.Error();
        return false;
    }

    bool Finish(std::string& error)
    {
        for (std::optional<StreamEncoder>* stream : {&m_video, &m_audio})
            if (*stream && !Encode(**stream, nullptr, error))
                return false;
        int ret = av_write_trailer(m_output.get());
        if (ret < 0)
        {
            error = "cannot finish the file: " + AvErrorText(ret);
            return false;
        }
        if (m_output->pb && !(m_output->oformat->flags & AVFMT_NOFILE))
            avio_closep(&m_output->pb);
        return true;
    }

    void Describe(WriteResult& result)
    {
        if (m_video)
        {
            const AVCodecContext& encoder = m_video->Encoder();
            WrittenVideo& video = result.video.emplace();
            video.stream_index = m_video->Stream().index;
            video.codec_id = encoder.codec_id;
            video.encoder = encoder.codec->name;
            video.width = encoder.width;
            video.height = encoder.height;
            video.pixel_format = encoder.pix_fmt;
            video.frame_rate = encoder.framerate;
            video.bit_rate = encoder.bit_rate;
            video.frames = m_frames;
            video.packets = m_video->Packets();
            video.start_time = double(m_video_first_pts) * av_q2d(encoder.time_base);
            video.duration = double(m_frames) / av_q2d(encoder.framerate);
            result.duration = std::max(result.duration, video.duration);
        }
        if (m_audio)
        {
            const AVCodecContext& encoder = m_audio->Encoder();
            WrittenAudio& audio = result.audio.emplace();
            audio.stream_index = m_audio->Stream().index;
            audio.codec_id = encoder.codec_id;
            audio.encoder = encoder.codec->name;
            audio.sample_rate = encoder.sample_rate;
            audio.channels = encoder.ch_layout.nb_channels;
            audio.sample_format = encoder.sample_fmt;
            audio.frame_size = encoder.frame_size;
            audio.bit_rate = encoder.bit_rate;
            audio.tone_hz = m_recipe.audio.tone_hz;
            audio.samples = m_samples;
            audio.packets = m_audio->Packets();
            audio.start_time = double(m_audio_first_pts) / encoder.sample_rate;
            audio.duration = double(m_samples) / encoder.sample_rate;
            result.duration = std::max(result.duration, audio.duration);
        }
        std::error_code failure;
        const auto size = std::filesystem::file_size(m_path, failure);
        result.file_size = failure ? -1 : static_cast<int64_t>(size);
    }

    const std::string& m_path;
    const MediaRecipe& m_recipe;
    OutputPtr m_output;
    std::optional<StreamEncoder> m_video;
    std::optional<StreamEncoder> m_audio;
    AVRational m_video_time_base{1, 1};
    int m_audio_sample_rate = 1;
    int64_t m_video_first_pts = 0;
    int64_t m_audio_first_pts = 0;
    int64_t m_frames = 0;
    int64_t m_samples = 0;
};

} // namespace

WriteResult WriteMedia(const std::string& path, const MediaRecipe& recipe)
{
    return FixtureWriter(path, recipe).Run();
}

bool HasEncoder(const std::string& name)
{
    return FindEncoder(name) != nullptr;
}

bool HasMuxer(const std::string& name)
{
    return FindMuxer(name) != nullptr;
}

} // namespace test_media
