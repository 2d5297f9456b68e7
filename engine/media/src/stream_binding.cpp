// Binding output streams to input streams: the first free input stream of the same
// type, else any of that type, else none (the output stream then produces no data).
#include "engine/media/ffmpeg_engine.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Index of the first matching input stream, searching each file's slots in order; -1.
int FindSource(const media::TranscodeState& state, AVMediaType type, bool freeOnly) {
    for (const auto& file : state.inputFiles)
        for (int index : file->slots) {
            if (index < 0)
                continue;
            const media::InputStream& input = *state.inputStreams[index];
            if (input.stream->codecpar->codec_type == type && (!freeOnly || !input.used))
                return index;
        }
    return -1;
}

} // namespace

void CFFmpeg::BindOutputStreams() {
    for (const auto& output : m_state.outputStreams) {
        if (output->source >= 0)
            continue;
        if (output->type == AVMEDIA_TYPE_AUDIO && m_options.audioDisabled)
            continue;
        int found = FindSource(m_state, output->type, true);
        if (found < 0)
            found = FindSource(m_state, output->type, false);
        if (found < 0) {
            const auto& file = m_state.outputFiles.at(output->fileIndex);
            av_dump_format(file->context.get(), output->fileIndex, file->context->url, 1);
            continue;
        }
        media::InputStream& source = *m_state.inputStreams[found];
        source.used = true;
        source.discarded = false;
        source.stream->discard = AVDISCARD_DEFAULT;
        output->source = found;
        output->lastMuxDts = AV_NOPTS_VALUE;
    }
}
