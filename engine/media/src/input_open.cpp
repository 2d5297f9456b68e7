// Opening one source file of a conversion: its first video, audio and subtitle streams
// take the three slots, every other stream is ignored.
#include "engine/media/conversion_error.h"
#include "engine/media/ffmpeg_engine.h"

#include "win/text.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace {

// Opening and analysing a source gives up after this long; reading it afterwards does not.
constexpr std::chrono::seconds kOpenDeadline{120};
// A year works as no limit, while the same deadline type serves both phases.
constexpr std::chrono::hours kReadDeadline{24 * 365};

// Gives -1 for the types the caller skips. A type outside the listed ones, unknown included, ends
// the run instead of being passed over.
int SlotOf(AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return media::kVideoSlot;
    case AVMEDIA_TYPE_AUDIO: return media::kAudioSlot;
    case AVMEDIA_TYPE_SUBTITLE: return media::kSubtitleSlot;
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT: return -1;
    default: media::RaiseConversionError(media::kErrorAbortRun);
    }
}

// Acts only when the source gives a channel count without an arrangement: 2 channels become the
// library's default layout for two, stereo. A count of zero or less is left alone.
void GuessChannelLayout(AVStream& stream, int fileIndex) {
    AVChannelLayout& layout = stream.codecpar->ch_layout;
    if (layout.order != AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0)
        return;
    // Copied first because the uninit call clears the whole layout, count included.
    const int channels = layout.nb_channels;
    av_channel_layout_uninit(&layout);
    av_channel_layout_default(&layout, channels);
    char name[64] = {};
    av_channel_layout_describe(&layout, name, sizeof name);
    av_log(nullptr, AV_LOG_WARNING, "Guessed Channel Layout for  Input Stream #%d.%d : %s\n", fileIndex,
           stream.index, name);
}

} // namespace

void CFFmpeg::OpenInputFile(const CString& path, int index) {
    for (int i = 0; i < 5; ++i)
        m_streamMap[i] = -1;
    // Held on the heap because the context keeps this address for its interrupt callback: the
    // later move into m_state and the assignment of the longer limit both leave the object in
    // place. Declared before the file, it is also destroyed after it if the stack unwinds.
    auto deadline = std::make_unique<media::ReadDeadline>(kOpenDeadline);
    auto file = std::make_unique<media::InputFile>();
    file->index = index;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        media::RaiseConversionError(media::kErrorStage);
    deadline->Attach(raw);
    raw->flags |= AVFMT_FLAG_NONBLOCK;
    const std::string utf8Path = win::ToUtf8(path.View());
    // A failed open frees the context itself, so the file takes ownership only after success.
    if (avformat_open_input(&raw, utf8Path.c_str(), nullptr, nullptr) < 0)
        media::RaiseConversionError(media::kErrorAbortRun);
    file->context.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0 || raw->nb_streams == 0)
        media::RaiseConversionError(media::kErrorStage);
    *deadline = media::ReadDeadline(kReadDeadline);

    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* stream = raw->streams[i];
        const int slot = SlotOf(stream->codecpar->codec_type);
        // The first stream of a type keeps the slot: with video, audio, audio the third stream is
        // skipped and its map entry stays -1.
        if (slot < 0 || file->slots[slot] >= 0)
            continue;
        auto input = std::make_unique<media::InputStream>();
        input->fileIndex = index;
        input->streamIndex = static_cast<int>(i);
        input->stream = stream;
        input->decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (slot == media::kAudioSlot)
            GuessChannelLayout(*stream, index);
        if (i < static_cast<unsigned>(kStreamMapEntries))
            m_streamMap[i] = slot;
        // The slot holds a position in the list shared by all inputs, not the stream's number in
        // this file. It is read before the push: after two streams of an earlier file, the next
        // one gets 2.
        file->slots[slot] = static_cast<int>(m_state.inputStreams.size());
        m_state.inputStreams.push_back(std::move(input));
    }
    if (index == 0)
        RecordSourceFacts(*raw);
    m_state.inputFiles.push_back(std::move(file));
    m_state.readDeadlines.push_back(std::move(deadline));
}
