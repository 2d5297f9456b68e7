// Writes fixture files: picks the muxer, opens the encoders, interleaves pattern frames
// and tone frames in time order, and reports what went into the file.
#include "testing/media_writer.h"

#include "encoder_setup.h"
#include "frame_sources.h"
#include "muxer_choice.h"
#include "stream_encoder.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <deque>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

namespace test_media
{

namespace
{

// Builds a media file from a recipe and reports what was put in it. WriteMedia runs a
// FixtureWriter once through fixed steps: Prepare creates the muxer, encoders and streams,
// OpenFile writes the header, WriteStreams feeds pictures, tones and cues in time order, and
// Finish drains the encoders and writes the trailer. The tracks and the output context are shared
// by all steps, and each track counts what it has sent, which sets both its next timestamp and the
// final report. The first failure stops the run with an error text.
int64_t SecondsToTicks(double seconds, AVRational time_base)
{
    return std::llround(seconds / av_q2d(time_base));
}

// Path and recipe are held by reference and must outlive the writer. It serves one Run(), because
// the steps leave their tracks and output context behind in the members.
class FixtureWriter
{
public:
    FixtureWriter(const std::string& path, const MediaRecipe& recipe) : m_path(path), m_recipe(recipe) {}

    WriteResult Run()
    {
        WriteResult result;
        result.path = m_path;
        // The order matters: each step uses what the one before it set up, and the || chain stops
        // at the first that fails. A failed result carries only the path and the error. The
        // description comes after Finish, when the packet counts are final and the file is closed.
        if (!Prepare(result.error) || !OpenFile(result.error) || !WriteStreams(result.error) ||
            !Finish(result.error))
            return result;
        result.muxer = m_output->oformat->name;
        Describe(result);
        return result;
    }

private:
    // Time() is when the next frame starts, in seconds. Each frame takes one tick of the time
    // base: at 1/25 with first_pts 5 and 10 frames sent, the next one starts at 15/25 = 0.6 s.
    struct VideoTrack
    {
        const VideoRecipe* recipe = nullptr;
        std::optional<StreamEncoder> encoder;
        std::optional<PictureSource> pictures;
        AVRational time_base{1, 1};
        int64_t first_pts = 0;
        int64_t frames = 0;
        int64_t total = 0;
        double Time() const { return double(first_pts + frames) * av_q2d(time_base); }
        bool Done() const { return frames >= total; }
    };
    // Timestamps here count samples. At 48000 Hz with first_pts 24000 and 4800 samples sent, the
    // next frame starts at 0.6 s. Padding can carry `samples` beyond `total`, so Done() tests for
    // at least, not for equal.
    struct AudioTrack
    {
        const AudioRecipe* recipe = nullptr;
        std::optional<StreamEncoder> encoder;
        std::optional<ToneSource> tones;
        int sample_rate = 1;
        int64_t first_pts = 0;
        int64_t samples = 0;
        int64_t total = 0;
        double Time() const { return double(first_pts + samples) / sample_rate; }
        bool Done() const { return samples >= total; }
    };

    // Sets up everything the header depends on: streams, side data, metadata and chapters must all
    // be in the output context before OpenFile writes it.
    bool Prepare(std::string& error)
    {
        if (!m_recipe.video.present && !m_recipe.audio.present)
        {
            error = "a fixture needs a video or an audio stream";
            return false;
        }
        // Written as a negated test so that a NaN duration is refused too.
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
        // Muxers with this flag keep codec headers once in the container instead of in the
        // packets. The choice has to be known before the encoders are opened, so the muxer is
        // picked first.
        const HeaderPlacement headers = (format->flags & AVFMT_GLOBALHEADER)
                                            ? HeaderPlacement::Global
                                            : HeaderPlacement::InStream;
        // Extra audio counts as well, since it may be present without a main audio stream.
        const bool any_audio = m_recipe.audio.present || !m_recipe.extra_audio.empty();
        if (IsStillImageMuxer(*format) && any_audio)
        {
            error = std::string("muxer ") + format->name + " takes no audio";
            return false;
        }
        // The lists point into the recipe and put the main stream ahead of the extras; Describe()
        // relies on that order to tell them apart.
        std::vector<const VideoRecipe*> videos;
        if (m_recipe.video.present)
            videos.push_back(&m_recipe.video);
        for (const VideoRecipe& extra : m_recipe.extra_video)
            videos.push_back(&extra);
        std::vector<const AudioRecipe*> audios;
        if (m_recipe.audio.present)
            audios.push_back(&m_recipe.audio);
        for (const AudioRecipe& extra : m_recipe.extra_audio)
            audios.push_back(&extra);
        // Streams are numbered in this order: videos, audios, subtitles.
        for (const VideoRecipe* video : videos)
        {
            VideoTrack& track = m_videos.emplace_back();
            track.recipe = video;
            if (!AddStream(OpenVideoEncoder(*video, headers), track.encoder, video->language, error))
                return false;
            // The matrix is attached to the stream, so the stream has to exist first. A rotation
            // of 0 adds no side data at all.
            if (video->rotation != 0 && !AddDisplayMatrix(track.encoder->MutableStream(), video->rotation, error))
                return false;
        }
        for (const AudioRecipe* audio : audios)
        {
            AudioTrack& track = m_audios.emplace_back();
            track.recipe = audio;
            if (!AddStream(OpenAudioEncoder(*audio, headers), track.encoder, audio->language, error))
                return false;
        }
        // When the recipe has no subtitles m_subtitles stays empty, which the later steps test
        // before they send or report cues.
        if (m_recipe.subtitles.present &&
            !AddStream(OpenSubtitleEncoder(m_recipe.subtitles, headers), m_subtitles,
                       m_recipe.subtitles.language, error))
            return false;
        for (const auto& [name, value] : m_recipe.metadata)
            av_dict_set(&m_output->metadata, name.c_str(), value.c_str(), 0);
        return AddChapters(error);
    }

    // A display matrix that makes players turn the picture `clockwise` degrees.
    static bool AddDisplayMatrix(AVStream& stream, int clockwise, std::string& error)
    {
        // The side data belongs to the stream and is freed with it. It holds a 3x3 matrix of
        // 32-bit integers, hence the nine.
        uint8_t* data = av_stream_new_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
        if (!data)
        {
            error = "out of memory";
            return false;
        }
        // Players turn by the negated angle that av_display_rotation_get reads back, and
        // that reads back the negation of what av_display_rotation_set was given.
        av_display_rotation_set(reinterpret_cast<int32_t*>(data), clockwise);
        return true;
    }

    // Chapters are stored in milliseconds with ids from 1, so a first chapter from 1.5 s to 4 s
    // becomes id 1, 1500 to 4000.
    bool AddChapters(std::string& error)
    {
        for (size_t i = 0; i < m_recipe.chapters.size(); ++i)
        {
            const ChapterRecipe& chapter = m_recipe.chapters[i];
            AVChapter* added = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (!added)
            {
                error = "out of memory";
                return false;
            }
            added->id = static_cast<int64_t>(i + 1);
            added->time_base = AVRational{1, 1000};
            added->start = std::llround(chapter.start * 1000.0);
            added->end = std::llround(chapter.end * 1000.0);
            av_dict_set(&added->metadata, "title", chapter.title.c_str(), 0);
            // The context frees its chapters with itself.
            int count = static_cast<int>(m_output->nb_chapters);
            // On failure av_dynarray_add frees the array, nulls the pointer and zeroes the count.
            // Copying the count back before the check keeps nb_chapters in step with the array
            // either way.
            av_dynarray_add(&m_output->chapters, &count, added);
            m_output->nb_chapters = static_cast<unsigned>(count);
            if (!m_output->chapters)
            {
                error = "out of memory";
                return false;
            }
        }
        return true;
    }

    // Takes the opened encoder by value and moves its context into the StreamEncoder in `slot`. An
    // encoder that failed to open arrives with a null context, and its own message is passed on.
    bool AddStream(OpenedEncoder opened, std::optional<StreamEncoder>& slot, const std::string& language,
                   std::string& error)
    {
        if (!opened.context)
        {
            error = opened.error;
            return false;
        }
        // Asked before the stream is made, so the message can name both the muxer and the codec.
        if (ContainerRefuses(*m_output->oformat, opened.context->codec_id))
        {
            error = std::string("muxer ") + m_output->oformat->name + " cannot hold " +
                    avcodec_get_name(opened.context->codec_id);
            return false;
        }
        slot.emplace(std::move(opened.context), *m_output);
        error = slot->Error();
        // The language is a tag on the stream, so it can be set only once the stream exists. An
        // empty one leaves no tag.
        if (error.empty() && !language.empty())
            av_dict_set(&slot->MutableStream().metadata, "language", language.c_str(), 0);
        return error.empty();
    }

    bool OpenFile(std::string& error)
    {
        // Muxers with AVFMT_NOFILE do their own file handling and must not be given an opened
        // file.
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
        // Added after the default above, so a recipe that names `update` itself replaces that
        // value.
        for (const auto& [name, value] : m_recipe.muxer_options)
            av_dict_set(options.Address(), name.c_str(), value.c_str(), 0);
        // The muxer removes the options it recognises from the dictionary and leaves the others.
        int ret = avformat_write_header(m_output.get(), options.Address());
        if (ret < 0)
        {
            error = std::string("muxer ") + m_output->oformat->name +
                    " refused the streams: " + AvErrorText(ret);
            return false;
        }
        // An option still in the dictionary was not taken by the muxer. This can be known only
        // after the header call, so the file already exists when the error is returned. Only names
        // from the recipe are looked up.
        for (const auto& option : m_recipe.muxer_options)
        {
            if (av_dict_get(*options.Address(), option.first.c_str(), nullptr, 0))
            {
                error = std::string("muxer ") + m_output->oformat->name + " has no option " + option.first;
                return false;
            }
        }
        return true;
    }

    // First gives each track its frame source, length and start, then merges the tracks. Each turn
    // of the loop sends one cue, picture or block of tone, and the loop ends when all of them have
    // run out.
    bool WriteStreams(std::string& error)
    {
        for (VideoTrack& track : m_videos)
        {
            AVCodecContext& encoder = track.encoder->Encoder();
            track.pictures.emplace(encoder, m_recipe.seed);
            if (!track.pictures->Error().empty())
            {
                error = track.pictures->Error();
                return false;
            }
            // A still image gets a single frame whatever the duration, and other videos get at
            // least one. Two seconds at 30000/1001 frames per second is 59.94, rounded to 60
            // frames.
            track.total = IsStillImageMuxer(*m_output->oformat)
                              ? 1
                              : std::max<int64_t>(
                                    1, std::llround(m_recipe.duration * av_q2d(encoder.framerate)));
            track.time_base = encoder.time_base;
            // The offset becomes ticks of the encoder: 0.2 s at 1/25 gives a first_pts of 5.
            track.first_pts = SecondsToTicks(track.recipe->start_offset, encoder.time_base);
        }
        for (AudioTrack& track : m_audios)
        {
            AVCodecContext& encoder = track.encoder->Encoder();
            track.tones.emplace(encoder, track.recipe->tone_hz, m_recipe.seed);
            if (!track.tones->Error().empty())
            {
                error = track.tones->Error();
                return false;
            }
            // Half a second at 44100 Hz is 22050 samples; a very short duration still gives one.
            track.total = std::max<int64_t>(1, std::llround(m_recipe.duration * encoder.sample_rate));
            track.sample_rate = encoder.sample_rate;
            track.first_pts = SecondsToTicks(track.recipe->start_offset, encoder.time_base);
        }
        // Cues go out in the order they are listed, without sorting, so one that is listed after a
        // later cue waits for it.
        size_t cue = 0;
        const std::vector<SubtitleCue>& cues = m_recipe.subtitles.cues;
        for (;;)
        {
            // The stream whose next frame comes first goes next; a video frame wins a tie.
            VideoTrack* video = nullptr;
            // After both scans at most one of the two pointers is set. With 25 fps video and
            // 1024-sample blocks at 48 kHz, the order is video 0, audio 0, audio 0.0213, video
            // 0.04, audio 0.0427.
            AudioTrack* audio = nullptr;
            double next = 0.0;
            // The strict comparison lets the track listed first win among equal times.
            for (VideoTrack& track : m_videos)
                if (!track.Done() && (!video || track.Time() < next))
                    video = &track, next = track.Time();
            for (AudioTrack& track : m_audios)
                if (!track.Done() && ((!video && !audio) || track.Time() < next))
                    audio = &track, video = nullptr, next = track.Time();
            // A cue goes ahead of a frame that starts at the same time or later. Once the tracks
            // are done the remaining cues follow without regard to time.
            if (m_subtitles && cue < cues.size() && (!(video || audio) || cues[cue].start <= next))
            {
                if (!EncodeCue(cues[cue++], error))
                    return false;
                // Going round again sends every cue that is due before the next frame is encoded.
                continue;
            }
            if (video)
            {
                if (!EncodePicture(*video, error))
                    return false;
            }
            else if (audio)
            {
                if (!EncodeTone(*audio, error))
                    return false;
            }
            else
                return true;
        }
    }

    bool EncodeCue(const SubtitleCue& cue, std::string& error)
    {
        // ASS event fields: ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV,
        // Effect, Text; a line break is \N.
        std::string text;
        for (char c : cue.text)
            text += c == '\n' ? std::string("\\N") : std::string(1, c);
        std::string event = "0,0,Default,,0,0,0,," + text;
        // The rect only borrows the text of `event`, and the subtitle only borrows the rect. All
        // three are locals that last until the encoder has returned, so nothing is freed here.
        AVSubtitleRect rect{};
        rect.type = SUBTITLE_ASS;
        rect.ass = event.data();
        AVSubtitleRect* rects[] = {&rect};
        AVSubtitle subtitle{};
        subtitle.num_rects = 1;
        subtitle.rects = rects;
        // The display time is relative to the cue's start and unsigned, so a cue must not end
        // before it begins.
        subtitle.end_display_time = static_cast<uint32_t>(std::llround((cue.end - cue.start) * 1000.0));
        // The same start is needed in two units: a cue at 1.5 s has a pts of 1500 in milliseconds
        // and a subtitle.pts of 1500000 in AV_TIME_BASE units.
        const int64_t pts = std::llround(cue.start * 1000.0);
        subtitle.pts = av_rescale_q(pts, AVRational{1, 1000}, AV_TIME_BASE_Q);
        if (m_subtitles->EncodeSubtitle(subtitle, pts, subtitle.end_display_time))
            return true;
        error = m_subtitles->Error();
        return false;
    }

    bool EncodePicture(VideoTrack& track, std::string& error)
    {
        // The frame counter serves as picture number and, shifted by first_pts, as timestamp. The
        // marks therefore start at 0 even in a stream that begins late.
        const AVFrame* frame = track.pictures->Frame(track.frames, track.first_pts + track.frames);
        if (!frame)
        {
            error = track.pictures->Error();
            return false;
        }
        ++track.frames;
        return Encode(*track.encoder, frame, error);
    }

    // Sends the next block of tone. A frame_size of 0 means the encoder takes blocks of any
    // length, and 1024 is used then.
    bool EncodeTone(AudioTrack& track, std::string& error)
    {
        AVCodecContext& encoder = track.encoder->Encoder();
        const int frame_size = encoder.frame_size > 0 ? encoder.frame_size : 1024;
        int count = static_cast<int>(std::min<int64_t>(frame_size, track.total - track.samples));
        const bool short_last_frame =
            encoder.codec->capabilities &
            (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
        // With 48000 samples in blocks of 1024, 46 full blocks leave 896. An encoder that accepts
        // a short block gets 896; any other gets 1024, and `samples` ends at 48128.
        if (!short_last_frame)
            count = frame_size; // the tone goes on through the padding
        const AVFrame* frame = track.tones->Frame(track.samples, count, track.first_pts + track.samples);
        if (!frame)
        {
            error = track.tones->Error();
            return false;
        }
        // Counts the padding too, so the reported length is what the encoder was given rather than
        // what the recipe asked for.
        track.samples += count;
        return Encode(*track.encoder, frame, error);
    }

    static bool Encode(StreamEncoder& stream, const AVFrame* frame, std::string& error)
    {
        if (stream.Encode(frame))
            return true;
        error = stream.Error();
        return false;
    }

    // The null frames make the encoders hand over the packets they still hold. This has to come
    // before the trailer, after which the muxer takes no more packets.
    bool Finish(std::string& error)
    {
        for (VideoTrack& track : m_videos)
            if (!Encode(*track.encoder, nullptr, error))
                return false;
        for (AudioTrack& track : m_audios)
            if (!Encode(*track.encoder, nullptr, error))
                return false;
        int ret = av_write_trailer(m_output.get());
        if (ret < 0)
        {
            error = "cannot finish the file: " + AvErrorText(ret);
            return false;
        }
        // Closed here rather than left to OutputDeleter, so that buffered data is on disk before
        // Describe() asks for the file size. avio_closep also nulls pb, which keeps the deleter
        // from closing it again.
        if (m_output->pb && !(m_output->oformat->flags & AVFMT_NOFILE))
            avio_closep(&m_output->pb);
        return true;
    }

    // Reads the values back from the opened encoder, so the report shows what was really used, not
    // what the recipe requested.
    static WrittenVideo DescribeVideo(VideoTrack& track)
    {
        const AVCodecContext& encoder = track.encoder->Encoder();
        WrittenVideo video;
        video.stream_index = track.encoder->Stream().index;
        video.codec_id = encoder.codec_id;
        video.encoder = encoder.codec->name;
        video.width = encoder.width;
        video.height = encoder.height;
        video.pixel_format = encoder.pix_fmt;
        video.frame_rate = encoder.framerate;
        video.bit_rate = encoder.bit_rate;
        video.frames = track.frames;
        video.packets = track.encoder->Packets();
        video.start_time = double(track.first_pts) * av_q2d(encoder.time_base);
        // The length follows from the frames sent: 60 frames at 30000/1001 last 2.002 s, even if
        // the recipe said 2.
        video.duration = double(track.frames) / av_q2d(encoder.framerate);
        return video;
    }

    static WrittenAudio DescribeAudio(AudioTrack& track)
    {
        const AVCodecContext& encoder = track.encoder->Encoder();
        WrittenAudio audio;
        audio.stream_index = track.encoder->Stream().index;
        audio.codec_id = encoder.codec_id;
        audio.encoder = encoder.codec->name;
        audio.sample_rate = encoder.sample_rate;
        audio.channels = encoder.ch_layout.nb_channels;
        audio.sample_format = encoder.sample_fmt;
        audio.frame_size = encoder.frame_size;
        audio.bit_rate = encoder.bit_rate;
        audio.tone_hz = track.recipe->tone_hz;
        audio.samples = track.samples;
        audio.packets = track.encoder->Packets();
        audio.start_time = double(track.first_pts) / encoder.sample_rate;
        audio.duration = double(track.samples) / encoder.sample_rate;
        return audio;
    }

    // The overall duration is that of the longest video or audio track, without start offsets or
    // cues.
    void Describe(WriteResult& result)
    {
        for (size_t i = 0; i < m_videos.size(); ++i)
        {
            WrittenVideo video = DescribeVideo(m_videos[i]);
            result.duration = std::max(result.duration, video.duration);
            // Track 0 is the main video only if the recipe has one; otherwise it is the first of
            // the extras.
            if (i == 0 && m_recipe.video.present)
                result.video = video;
            else
                result.extra_video.push_back(video);
        }
        for (size_t i = 0; i < m_audios.size(); ++i)
        {
            WrittenAudio audio = DescribeAudio(m_audios[i]);
            result.duration = std::max(result.duration, audio.duration);
            if (i == 0 && m_recipe.audio.present)
                result.audio = audio;
            else
                result.extra_audio.push_back(audio);
        }
        if (m_subtitles)
        {
            WrittenSubtitles& subtitles = result.subtitles.emplace();
            subtitles.stream_index = m_subtitles->Stream().index;
            subtitles.codec_id = m_subtitles->Encoder().codec_id;
            subtitles.packets = m_subtitles->Packets();
        }
        std::error_code failure;
        const auto size = std::filesystem::file_size(m_path, failure);
        // The error_code overload does not throw; a size that cannot be read is reported as -1.
        result.file_size = failure ? -1 : static_cast<int64_t>(size);
    }

    const std::string& m_path;
    const MediaRecipe& m_recipe;
    // Declared before the tracks, so it is destroyed after the stream encoders that were built on
    // it.
    OutputPtr m_output;
    // Deques: a StreamEncoder does not move once its stream is added.
    std::deque<VideoTrack> m_videos;
    std::deque<AudioTrack> m_audios;
    std::optional<StreamEncoder> m_subtitles;
};

} // namespace

// The writer lives only for this call, so its references to the arguments stay valid. A failure
// after the file was created does not remove it.
WriteResult WriteMedia(const std::string& path, const MediaRecipe& recipe)
{
    return FixtureWriter(path, recipe).Run();
}

// Accepts the name of an encoder or of a codec, as FindEncoder does.
bool HasEncoder(const std::string& name)
{
    return FindEncoder(name) != nullptr;
}

bool HasMuxer(const std::string& name)
{
    return FindMuxer(name) != nullptr;
}

} // namespace test_media
