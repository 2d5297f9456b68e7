// Opening and closing a playback's stream and its components, and the read thread.
#include "preview/preview_state.h"

#include "engine/media/codec_options.h"
#include "win/system_info.h"
#include "win/text.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Opens a playback, runs the thread that feeds it and takes it apart again. OpenPreview builds the
// shared state and starts ReaderThread, which opens the input, picks and opens streams, then loops
// over pauses, seeks and packets, putting each packet in its stream's queue. The decoder threads
// and the audio callback take from those queues. The thread closes its own decoders and input on
// the way out, and ClosePreview waits for that before it destroys queues and locks.
std::atomic<PreviewAudioOpen> g_audioOpen{nullptr};
std::atomic<PreviewPacketRead> g_packetRead{nullptr};
std::atomic<PreviewPictureShown> g_pictureShown{nullptr};

// Asks the event loop to end the playback. The read thread can't do so itself, because
// ClosePreview waits for that very thread.
void PushQuitEvent(PreviewState* is)
{
    SDL_Event event{};
    event.type = kPlayerQuitEvent;
    event.user.data1 = is;
    SDL_PushEvent(&event);
}

int ReadPacket(AVFormatContext* ic, AVPacket* packet)
{
    PreviewPacketRead read = g_packetRead.load();
    return read ? read(ic, packet) : av_read_frame(ic, packet);
}

int PreviewSubtitleThreadEntry(void*) { return 0; }

} // namespace

int PreviewVideoThread(void* arg);
void ResetAudioComponent(PreviewState* is);
int ConfigurePlayerAudioFilters(PreviewState* is, const char* description, int forceOutput);

void SetPreviewAudioOpenForTests(PreviewAudioOpen open) { g_audioOpen = open; }
void SetPreviewPacketReadForTests(PreviewPacketRead read) { g_packetRead = read; }
void SetPreviewPictureShownForTests(PreviewPictureShown shown) { g_pictureShown = shown; }
PreviewAudioOpen PreviewAudioOpenCall() { return g_audioOpen.load(); }
PreviewPacketRead PreviewPacketReadCall() { return g_packetRead.load(); }
PreviewPictureShown PreviewPictureShownCall() { return g_pictureShown.load(); }

// Judges by the format name, or by the address prefix when there is an I/O context. ReaderThread
// lifts the buffer limit for such sources.
bool IsRealtime(const AVFormatContext* ic)
{
    const char* name = ic->iformat ? ic->iformat->name : "";
    if (!strcmp(name, "rtp") || !strcmp(name, "rtsp") || !strcmp(name, "sdp"))
        return true;
    return ic->pb && ic->url && (!strncmp(ic->url, "rtp:", 4) || !strncmp(ic->url, "udp:", 4));
}

// Gives one dictionary per stream, or null without streams or memory. The caller frees each entry
// and then the array.
AVDictionary** BuildStreamCodecOptions(AVFormatContext* ic, AVDictionary* codecOpts)
{
    if (!ic->nb_streams)
        return nullptr;
    auto** opts = static_cast<AVDictionary**>(av_calloc(ic->nb_streams, sizeof(AVDictionary*)));
    if (!opts) {
        av_log(nullptr, AV_LOG_ERROR, "Could not alloc memory for stream options.\n");
        return nullptr;
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        opts[i] = SelectCodecOptions(codecOpts, ic->streams[i]->codecpar->codec_id, ic, ic->streams[i], nullptr);
    return opts;
}

void LogOpenError(const char* filename, int err)
{
    char text[128];
    const char* shown = text;
    // FFmpeg has no text for the code, so it is turned back into a system error number.
    if (av_strerror(err, text, sizeof(text)) < 0)
        shown = strerror(AVUNERROR(err));
    fprintf(stderr, "%s: %s\n", filename, shown);
}

// Takes a target in microseconds. While a seek is pending just the latest target is updated; the
// read thread compares it afterwards and seeks again, so a burst of requests ends at the last one.
void RequestSeek(PreviewState* is, int64_t target)
{
    Preview().latestSeekTarget = target;
    if (!is->seekReq.load()) {
        is->seekPos = target;
        is->seekRel = 0;
        is->seekFlags &= ~AVSEEK_FLAG_BYTE;
        // Raised after the position and flags are stored, because the reader picks those up once
        // it sees the request.
        is->seekReq = 1;
        // Cuts short the reader's wait on full queues.
        SDL_CondSignal(is->continueReadThread);
    }
}

// Finds the length by reading the whole file and keeping the largest decoding timestamp, in whole
// seconds. It gives 0 when the file or one of its decoders can't be opened, and the largest so far
// when aborted.
int64_t MeasureDuration(const char* filename, const std::atomic<int>* abort)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, filename, nullptr, nullptr) < 0)
        return 0;
    int64_t largest = 0;
    std::vector<AVCodecContext*> decoders(ic->nb_streams, nullptr);
    bool ok = avformat_find_stream_info(ic, nullptr) >= 0 && ic->nb_streams > 0;
    for (unsigned i = 0; ok && i < ic->nb_streams; ++i) {
        const AVCodec* codec = avcodec_find_decoder(ic->streams[i]->codecpar->codec_id);
        if (!codec)
            codec = avcodec_find_decoder(ic->streams[i]->codecpar->codec_id);
        decoders[i] = codec ? avcodec_alloc_context3(codec) : nullptr;
        ok = decoders[i] && avcodec_parameters_to_context(decoders[i], ic->streams[i]->codecpar) >= 0 &&
             avcodec_open2(decoders[i], codec, nullptr) >= 0;
    }
    if (ok) {
        AVPacket* packet = av_packet_alloc();
        for (;;) {
            if (abort && abort->load())
                break;
            const int ret = av_read_frame(ic, packet);
            if (ret == AVERROR(EAGAIN))
                continue;
            if (ret < 0)
                break;
            if (packet->stream_index >= 0 && packet->stream_index < static_cast<int>(ic->nb_streams) &&
                packet->dts != AV_NOPTS_VALUE) {
                const AVStream* st = ic->streams[packet->stream_index];
                // A timestamp of 900000 with a 1/90000 time base becomes 10000000 microseconds,
                // then 10 seconds.
                const int64_t seconds = av_rescale_q(packet->dts, st->time_base, AVRational{1, 1000000}) / 1000000;
                largest = std::max(largest, seconds);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    // Entries that were never filled are null, which the free call accepts.
    for (AVCodecContext*& ctx : decoders)
        avcodec_free_context(&ctx);
    avformat_close_input(&ic);
    return ok ? largest : 0;
}

// Opens the decoder for one stream and starts what consumes it. Returns 0 on success and a
// negative value on failure; after success the audio or video context belongs to the state.
int OpenStreamDecoder(PreviewState* is, int streamIndex)
{
    AVFormatContext* ic = is->ic.load();
    PreviewOptions& o = Preview().options;
    if (streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams))
        return -1;
    AVStream* st = ic->streams[streamIndex];
    AVCodecContext* avctx = avcodec_alloc_context3(nullptr);
    if (!avctx)
        return AVERROR(ENOMEM);
    int ret = avcodec_parameters_to_context(avctx, st->codecpar);
    if (ret < 0) {
        avcodec_free_context(&avctx);
        return ret;
    }
    // Tells the decoder which unit the packet timestamps are in.
    avctx->pkt_timebase = st->time_base;
    if (avctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        avctx->slice_count = 0;
        if (ic->nb_streams > 3 && st->start_time != AV_NOPTS_VALUE)
            Preview().videoStartOffset = static_cast<int64_t>(st->start_time * av_q2d(st->time_base));
    }
    const AVCodec* codec = avcodec_find_decoder(avctx->codec_id);
    // Recorded before the codec is known to open, so the choice is remembered even if the rest
    // fails.
    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: is->lastAudioStream = streamIndex; break;
    case AVMEDIA_TYPE_SUBTITLE: is->lastSubtitleStream = streamIndex; break;
    case AVMEDIA_TYPE_VIDEO: is->lastVideoStream = streamIndex; break;
    default: break;
    }
    if (!codec) {
        av_log(nullptr, AV_LOG_WARNING, "No codec could be found with id %d\n", avctx->codec_id);
        avcodec_free_context(&avctx);
        return -1;
    }
    avctx->codec_id = codec->id;
    avctx->workaround_bugs = 1;
    avctx->error_concealment = 3;
    int lowres = o.lowres;
    // Limited to what the codec can do: a request for 2 with a maximum of 0 becomes 0.
    if (lowres > codec->max_lowres) {
        av_log(avctx, AV_LOG_WARNING, "The maximum value for lowres supported by the decoder is %d\n", codec->max_lowres);
        lowres = codec->max_lowres;
    }
    avctx->lowres = lowres;
    if (o.fast)
        avctx->flags2 |= AV_CODEC_FLAG2_FAST;
    AVDictionary* opts = SelectCodecOptions(o.codecOpts, avctx->codec_id, ic, st, codec);
    // A thread count given in the options wins; otherwise the decoder picks its own.
    if (!av_dict_get(opts, "threads", nullptr, 0))
        av_dict_set(&opts, "threads", "auto", 0);
    if (lowres)
        av_dict_set_int(&opts, "lowres", lowres, 0);
    ret = avcodec_open2(avctx, codec, &opts);
    if (ret < 0) {
        av_dict_free(&opts);
        avcodec_free_context(&avctx);
        return -1;
    }
    // Opening removes the options the decoder recognised, so an entry still present was not
    // understood and fails the open.
    if (const AVDictionaryEntry* left = av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        av_log(nullptr, AV_LOG_ERROR, "Option %s not found.\n", left->key);
        av_dict_free(&opts);
        avcodec_free_context(&avctx);
        return AVERROR_OPTION_NOT_FOUND;
    }
    av_dict_free(&opts);
    // ReaderThread had all streams discarded, so the chosen one has to be let through again.
    st->discard = AVDISCARD_DEFAULT;
    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        is->audioDec = avctx;
        is->audioFilterSrc.freq = avctx->sample_rate;
        is->audioFilterSrc.channels = avctx->ch_layout.nb_channels;
        // The mask has meaning in native order alone; other layouts are passed on as 0 together
        // with the channel count.
        is->audioFilterSrc.channelLayout =
            avctx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(avctx->ch_layout.u.mask) : 0;
        is->audioFilterSrc.channelLayout =
            MatchChannelLayout(is->audioFilterSrc.channelLayout, is->audioFilterSrc.channels);
        is->audioFilterSrc.fmt = avctx->sample_fmt;
        // The filters come first because the device is opened with the layout and rate that leave
        // them, not with the decoder's own.
        if ((ret = ConfigurePlayerAudioFilters(is, nullptr, 0)) < 0)
            goto fail_audio;
        {
            AVFilterContext* sink = is->outAudioFilter;
            AVChannelLayout layout{};
            av_buffersink_get_ch_layout(sink, &layout);
            const int64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(layout.u.mask) : 0;
            const int rate = av_buffersink_get_sample_rate(sink);
            const int channels = layout.nb_channels;
            av_channel_layout_uninit(&layout);
            if ((ret = OpenAudioDevice(is, mask, channels, rate, &is->audioTgt)) < 0)
                goto fail_audio;
        }
        // A successful open returns the size of the device buffer in bytes.
        is->audioHwBufSize = ret;
        is->audioSrc = is->audioTgt;
        is->audioBufSize = 0;
        is->audioBufIndex = 0;
        // Chosen so that its kAudioDiffAvgCount-th power is 0.01: an old measurement fades to one
        // hundredth of its weight after that many steps. For a count of 20 it would be about
        // 0.794.
        is->audioDiffAvgCoef = exp(log(0.01) / kAudioDiffAvgCount);
        is->audioDiffAvgCount = 0;
        // The playing time of two device buffers: 8192 bytes at 176400 bytes a second give about
        // 0.093 seconds.
        is->audioDiffThreshold = 2.0 * is->audioHwBufSize / is->audioTgt.bytesPerSec;
        is->audioPktPending = 0;
        is->audioStream = streamIndex;
        is->audioSt = st;
        // Started before the device is unpaused, because a queue that is still aborted would give
        // the callback nothing.
        is->audioq.Start();
        SDL_PauseAudio(0);
        return 0;
    fail_audio:
        avfilter_graph_free(&is->agraph);
        // The state and the local variable point to the same context, so the state lets go before
        // it is freed.
        is->audioDec = nullptr;
        st->discard = AVDISCARD_ALL;
        avcodec_free_context(&avctx);
        return ret;
    }
    case AVMEDIA_TYPE_VIDEO:
        is->videoDec = avctx;
        is->videoStream = streamIndex;
        is->videoSt = st;
        is->rotation = GetStreamRotation(st);
        // The queue and the fields above must be ready before the thread exists, since Take fails
        // on a queue that hasn't been started.
        is->videoq.Start();
        is->videoThread = SDL_CreateThread(&PreviewVideoThread, is);
        // A cover picture is not read as an ordinary packet, so the read thread is asked to queue
        // it.
        is->queueAttachmentsReq = 1;
        return 0;
    case AVMEDIA_TYPE_SUBTITLE:
        is->subtitleStream = streamIndex;
        is->subtitleSt = st;
        avcodec_free_context(&avctx); // nothing decodes subtitles
        is->subtitleq.Start();
        is->subtitleThread = SDL_CreateThread(&PreviewSubtitleThreadEntry, is);
        return 0;
    default:
        avcodec_free_context(&avctx);
        return 0;
    }
}

namespace {

// Aborts a decoder's queue, wakes it where it waits for room and waits for it to end.
void StopDecoderThread(PreviewPacketQueue& queue, SDL_mutex* mutex, SDL_cond* cond, SDL_Thread*& thread)
{
    // Comes first, so a thread waiting for a packet gets -1 and one woken for room can see the
    // abort.
    queue.Abort();
    // Signalling under the lock means the thread can't slip into its wait between its check and
    // the signal.
    SDL_LockMutex(mutex);
    SDL_CondSignal(cond);
    SDL_UnlockMutex(mutex);
    if (thread)
        SDL_WaitThread(thread, nullptr);
    // Clears the caller's field too, so a second call doesn't wait for the same thread again.
    thread = nullptr;
    // Done after the thread has ended, when nothing takes from the queue any more.
    queue.Clear();
}

} // namespace

void CloseStreamDecoder(PreviewState* is, int streamIndex)
{
    AVFormatContext* ic = is->ic.load();
    if (streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams))
        return;
    AVStream* st = ic->streams[streamIndex];
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // The abort releases an audio callback waiting in Take; closing the device then ends the
        // callback, and only after that is it right to free what it used.
        is->audioq.Abort();
        SDL_CloseAudio();
        is->audioq.Clear();
        ResetAudioComponent(is);
        avcodec_free_context(&is->audioDec);
        is->audioSt = nullptr;
        is->audioStream = -1;
        break;
    case AVMEDIA_TYPE_VIDEO:
        // The thread has ended when this returns, so the decoder context can go.
        StopDecoderThread(is->videoq, is->pictqMutex, is->pictqCond, is->videoThread);
        avcodec_free_context(&is->videoDec);
        is->videoSt = nullptr;
        is->videoStream = -1;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        StopDecoderThread(is->subtitleq, is->subpqMutex, is->subpqCond, is->subtitleThread);
        is->subtitleSt = nullptr;
        is->subtitleStream = -1;
        break;
    default:
        break;
    }
    st->discard = AVDISCARD_ALL;
}

namespace {

// Passed to FFmpeg, which polls it during blocking calls and gives up once it is nonzero. Without
// it a stalled source would hold up ClosePreview.
int InterruptCallback(void* opaque) { return static_cast<PreviewState*>(opaque)->abortRequest.load(); }

bool QueuesSatisfied(PreviewState* is)
{
    // A missing or aborted stream counts as satisfied, since it would otherwise keep the reader
    // from resting.
    auto enough = [](PreviewPacketQueue& q, int stream) { return stream < 0 || q.Aborted() || q.Count() > kMinQueuedPackets; };
    // A cover picture is a single packet, so its queue never reaches the minimum count.
    const bool videoAttached = is->videoSt && (is->videoSt->disposition & AV_DISPOSITION_ATTACHED_PIC);
    return enough(is->audioq, is->audioStream) && (videoAttached || enough(is->videoq, is->videoStream)) &&
           enough(is->subtitleq, is->subtitleStream);
}

// At the end of the file the decoder can still hold many frames (one a frame thread): the
// playback is over once it has given them all and the last has been shown.
bool VideoShownToItsEnd(PreviewState* is)
{
    // Without a running video stream there is nothing to wait for.
    if (is->videoStream < 0 || is->videoq.Aborted())
        return true;
    SDL_LockMutex(is->pictqMutex);
    const bool shown = is->videoDrained.load() && is->pictqSize == 0;
    SDL_UnlockMutex(is->pictqMutex);
    return shown;
}

void SendSeekDebugLine(double seconds, int32_t latest, int ret)
{
    char line[128];
    snprintf(line, sizeof(line), "---readthread--seek-time=%f-latest=%d-- ret=%d\n", seconds, latest, ret);
    OutputDebugStringW(win::FromUtf8(line).c_str());
}

// Both a normal end and a failure leave through the label at the bottom, with the return code
// telling them apart: 0 for a stop, anything else for an error or the end of the file.
int ReaderThread(void* arg)
{
    auto* is = static_cast<PreviewState*>(arg);
    PreviewGlobals& g = Preview();
    PreviewOptions& o = g.options;
    SDL_mutex* waitMutex = SDL_CreateMutex();
    AVPacket* pkt = av_packet_alloc();
    AVFormatContext* ic = nullptr;
    int ret = 0;
    int streamIndex[AVMEDIA_TYPE_NB];
    for (int& s : streamIndex)
        s = -1;
    // Set before the first jump to the cleanup, which closes any stream whose index is not
    // negative.
    is->videoStream = is->audioStream = is->subtitleStream = -1;
    is->lastVideoStream = is->lastAudioStream = is->lastSubtitleStream = -1;
    is->eof = 0;

    ic = avformat_alloc_context();
    if (!ic || !pkt) {
        ret = AVERROR(ENOMEM);
        goto fail;
    }
    // Installed before the open, so that a slow open can be interrupted as well.
    ic->interrupt_callback.callback = InterruptCallback;
    ic->interrupt_callback.opaque = is;
    {
        AVDictionary* formatOpts = nullptr;
        // Opening changes the dictionary it is given, so it works on a copy and the options stay
        // whole for the next playback.
        av_dict_copy(&formatOpts, o.formatOpts, 0);
        // On failure FFmpeg frees the context and nulls the pointer, so the cleanup has nothing
        // left to close.
        const int err = avformat_open_input(&ic, is->filename.c_str(), is->iformat, &formatOpts);
        if (err < 0) {
            LogOpenError(is->filename.c_str(), err);
            av_dict_free(&formatOpts);
            ret = -1;
            goto fail;
        }
        if (const AVDictionaryEntry* t = av_dict_get(formatOpts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
            av_log(nullptr, AV_LOG_ERROR, "Option %s not found.\n", t->key);
            av_dict_free(&formatOpts);
            ret = AVERROR_OPTION_NOT_FOUND;
            goto fail;
        }
        av_dict_free(&formatOpts);
    }
    // Published once the input is open; until then a click in the window finds null and does
    // nothing.
    is->ic = ic;
    if (o.genpts)
        ic->flags |= AVFMT_FLAG_GENPTS;
    {
        AVDictionary** opts = BuildStreamCodecOptions(ic, o.codecOpts);
        // Probing can add streams, while the option array has entries just for those counted here.
        const unsigned original = ic->nb_streams;
        const int err = avformat_find_stream_info(ic, opts);
        for (unsigned i = 0; opts && i < original; ++i)
            av_dict_free(&opts[i]);
        av_freep(&opts);
        if (err < 0) {
            av_log(nullptr, AV_LOG_WARNING, "%s: could not find codec parameters\n", is->filename.c_str());
            ret = -1;
            goto fail;
        }
    }
    // Probing may have run into the end of a short file, and the loop would take the leftover mark
    // for a real end.
    if (ic->pb)
        ic->pb->eof_reached = 0;
    // A negative value means not chosen yet: formats whose timestamps may jump use bytes, apart
    // from ogg.
    if (o.seekByBytes < 0)
        o.seekByBytes = (ic->iformat->flags & AVFMT_TS_DISCONT) && strcmp("ogg", ic->iformat->name) != 0;
    // Where timestamps may jump, a gap over 10 seconds is not believed as a frame's length;
    // elsewhere the limit is an hour.
    is->maxFrameDuration = (ic->iformat->flags & AVFMT_TS_DISCONT) ? 10.0 : 3600.0;
    if (o.startTime != AV_NOPTS_VALUE) {
        int64_t timestamp = o.startTime;
        // The start time counts from the beginning of the file: 5 seconds in a file that starts at
        // 2 seeks to 7.
        if (ic->start_time != AV_NOPTS_VALUE)
            timestamp += ic->start_time;
        // A failed seek is just logged, and playback goes on from where the input stands.
        if (avformat_seek_file(ic, -1, INT64_MIN, timestamp, INT64_MAX, 0) < 0)
            fprintf(stderr, "%s: could not seek to position %0.3f\n", is->filename.c_str(), timestamp / 1e6);
    }
    is->realtime = IsRealtime(ic);
    {
        double total = ic->duration != AV_NOPTS_VALUE ? ic->duration / 1e6 : 0.0;
        // More than 24 hours is not believed, so a header claiming 90000 seconds has the file read
        // through instead. This can take long, so it watches the abort flag.
        if (total / 3600.0 > 24.0)
            total = static_cast<double>(MeasureDuration(is->filename.c_str(), &is->abortRequest));
        g.totalDuration = total;
    }
    // Everything is dropped by default; OpenStreamDecoder lets the chosen streams through.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;
    if (!o.videoDisable)
        streamIndex[AVMEDIA_TYPE_VIDEO] =
            av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, o.wantedStream[AVMEDIA_TYPE_VIDEO], -1, nullptr, 0);
    if (!o.audioDisable)
        streamIndex[AVMEDIA_TYPE_AUDIO] = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, o.wantedStream[AVMEDIA_TYPE_AUDIO],
                                                              streamIndex[AVMEDIA_TYPE_VIDEO], nullptr, 0);
    if (!o.videoDisable && !o.subtitleDisable)
        streamIndex[AVMEDIA_TYPE_SUBTITLE] = av_find_best_stream(
            ic, AVMEDIA_TYPE_SUBTITLE, o.wantedStream[AVMEDIA_TYPE_SUBTITLE],
            streamIndex[AVMEDIA_TYPE_AUDIO] >= 0 ? streamIndex[AVMEDIA_TYPE_AUDIO] : streamIndex[AVMEDIA_TYPE_VIDEO],
            nullptr, 0);
    // The search reports a missing stream as an error code, brought down here to the one value
    // used for none.
    for (int& s : streamIndex)
        if (s < 0)
            s = -1;
    if (o.showStatus)
        av_dump_format(ic, 0, is->filename.c_str(), 0);
    is->showMode = o.showMode;
    if (streamIndex[AVMEDIA_TYPE_AUDIO] >= 0)
        OpenStreamDecoder(is, streamIndex[AVMEDIA_TYPE_AUDIO]);
    ret = -1;
    if (streamIndex[AVMEDIA_TYPE_VIDEO] >= 0)
        ret = OpenStreamDecoder(is, streamIndex[AVMEDIA_TYPE_VIDEO]);
    // Without a chosen mode the picture is shown if the video opened; otherwise nothing is.
    if (is->showMode == SHOW_NONE)
        is->showMode = ret >= 0 ? SHOW_VIDEO : SHOW_NONE;
    if (streamIndex[AVMEDIA_TYPE_SUBTITLE] >= 0)
        OpenStreamDecoder(is, streamIndex[AVMEDIA_TYPE_SUBTITLE]);
    // One working stream is enough, so a file without sound or without a picture still plays.
    if (is->videoStream < 0 && is->audioStream < 0) {
        fprintf(stderr, "%s: could not open codecs\n", is->filename.c_str());
        ret = -1;
        goto fail;
    }
    if (o.infiniteBuffer < 0 && is->realtime)
        o.infiniteBuffer = 1;

    ret = 0;
    while (!is->abortRequest.load()) {
        // Tells the source just when the state changes, which matters to network streams that keep
        // sending.
        if (is->paused.load() != is->lastPaused) {
            is->lastPaused = is->paused.load();
            if (is->lastPaused)
                is->readPauseReturn = av_read_pause(ic);
            else
                av_read_play(ic);
        }
        bool seeked = false;
        if (is->seekReq.load()) {
            int64_t target = is->seekPos.load();
            const int64_t rel = is->seekRel.load();
            // The two units of slack keep rounding from excluding the right spot. A target of
            // 60000000 reached by a step of 10000000 may land no earlier than 50000002;
            // RequestSeek uses a step of 0, which sets no bounds.
            const int64_t minimum = rel > 0 ? target - rel + 2 : INT64_MIN;
            const int64_t maximum = rel < 0 ? target - rel - 2 : INT64_MAX;
            if (!strcasecmp(g.extension.c_str(), "wmv"))
                target -= 5000000;
            const int seekRet = avformat_seek_file(ic, -1, minimum, target, maximum, is->seekFlags);
            if (seekRet < 0) {
                fprintf(stderr, "%s: error while seeking\n", ic->url);
            } else {
                if (is->audioStream >= 0) {
                    // The old packets go first, then the flush raises the serial, so frames still
                    // being decoded show up as stale.
                    is->audioq.Clear();
                    is->audioq.Put(PreviewFlushPacket());
                }
                if (is->subtitleStream >= 0) {
                    is->subtitleq.Clear();
                    is->subtitleq.Put(PreviewFlushPacket());
                }
                if (is->videoStream >= 0) {
                    is->videoq.Clear();
                    is->videoq.Put(PreviewFlushPacket());
                }
                // A byte position says nothing about time, so the clock is left without a value
                // then. This clock has no queue, so its serial is not compared.
                is->extclk.Set(o.seekByBytes ? NAN : target / 1e6, 0);
            }
            is->seekReq = 0;
            // Clearing the video queue also threw away a cover picture, so it is queued again.
            is->queueAttachmentsReq = 1;
            is->eof = 0;
            seeked = true;
            SendSeekDebugLine(is->seekPos.load() / 1e6, static_cast<int32_t>(g.latestSeekTarget.load()), seekRet);
            // A newer target came in during the seek, so another pass goes there: asked for 10 and
            // then 30 seconds, it ends at 30.
            if (g.latestSeekTarget.load() != is->seekPos.load()) {
                is->seekPos = g.latestSeekTarget.load();
                is->seekReq = 1;
            }
        }
        if (is->queueAttachmentsReq.load()) {
            if (is->videoSt && (is->videoSt->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                // Put empties the packet it is given, and the stream must keep its own for later
                // seeks.
                AVPacket* copy = av_packet_clone(&is->videoSt->attached_pic);
                if (copy) {
                    is->videoq.Put(copy);
                    av_packet_free(&copy);
                }
            }
            is->queueAttachmentsReq = 0;
        }
        // Rests when the queues hold too many bytes together or enough packets each. The wait ends
        // after 10 ms at the latest, so a missed signal costs little.
        if (o.infiniteBuffer < 1 &&
            (is->audioq.Size() + is->videoq.Size() + is->subtitleq.Size() > kMaxQueueBytes || QueuesSatisfied(is))) {
            SDL_LockMutex(waitMutex);
            SDL_CondWaitTimeout(is->continueReadThread, waitMutex, 10);
            SDL_UnlockMutex(waitMutex);
            continue;
        }
        if (is->eof) {
            // An empty packet makes a decoder give out the frames it still holds back.
            if (is->videoStream >= 0)
                is->videoq.PutEmpty(is->videoStream);
            if (is->audioStream >= 0)
                is->audioq.PutEmpty(is->audioStream);
            SDL_Delay(10);
            if (is->audioq.Count() + is->videoq.Count() + is->subtitleq.Count() == 0 && VideoShownToItsEnd(is)) {
                // A loop value of 0 repeats without end, 1 plays once, and larger values count
                // down: 3 becomes 2, then 1, for three plays in all.
                if (o.loop != 1 && (!o.loop || --o.loop)) {
                    RequestSeek(is, o.startTime != AV_NOPTS_VALUE ? o.startTime : 0);
                } else if (o.autoexit) {
                    // Not zero, so the cleanup sends the quit event that ends the event loop.
                    ret = AVERROR_EOF;
                    goto fail;
                }
            }
            // Cleared so that the next pass reads again; if the file is still at its end, the mark
            // comes back and the draining repeats.
            is->eof = 0;
            continue;
        }
        ret = ReadPacket(ic, pkt);
        if (ret < 0) {
            if (ret == AVERROR_EOF || (ic->pb && avio_feof(ic->pb)))
                is->eof = 1;
            if (ic->pb && ic->pb->error) {
                // A read error ends the playback like a failure, not like a stop.
                ret = ic->pb->error;
                goto fail;
            }
            if (ret == AVERROR(EIO))
                goto fail;
            // Nothing to read for now; a short wait avoids spinning, and a seek request can end it
            // early.
            SDL_LockMutex(waitMutex);
            SDL_CondWaitTimeout(is->continueReadThread, waitMutex, 10);
            SDL_UnlockMutex(waitMutex);
            ret = 0;
            continue;
        }
        {
            const AVStream* st = ic->streams[pkt->stream_index];
            const int64_t streamStart = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            // Without a set duration everything passes. With a start of 10 and a duration of 5
            // seconds, a packet at 14 is 4 in and kept, while one at 16 is 6 in and dropped.
            const bool inRange = o.duration == AV_NOPTS_VALUE ||
                                 (pkt->pts - streamStart) * av_q2d(st->time_base) -
                                         static_cast<double>(o.startTime != AV_NOPTS_VALUE ? o.startTime : 0) / 1000000 <=
                                     static_cast<double>(o.duration) / 1000000;
            // Each branch leaves the packet empty, as Put does even when it fails, so it can be
            // reused for the next read.
            if (pkt->stream_index == is->audioStream && inRange)
                is->audioq.Put(pkt);
            else if (pkt->stream_index == is->videoStream && inRange &&
                     !(is->videoSt->disposition & AV_DISPOSITION_ATTACHED_PIC))
                is->videoq.Put(pkt);
            else if (pkt->stream_index == is->subtitleStream && inRange)
                is->subtitleq.Put(pkt);
            else
                av_packet_unref(pkt);
        }
        // Counts a seek when the same pass also got a packet from the new place.
        if (seeked)
            ++g.seekCounter;
    }
    ret = 0;

fail:
    // Decoders close before the input because closing them still uses its streams.
    if (is->audioStream >= 0)
        CloseStreamDecoder(is, is->audioStream);
    if (is->videoStream >= 0)
        CloseStreamDecoder(is, is->videoStream);
    if (is->subtitleStream >= 0)
        CloseStreamDecoder(is, is->subtitleStream);
    // Withdrawn before the input is freed, so later lookups find null.
    is->ic = nullptr;
    avformat_close_input(&ic);
    av_packet_free(&pkt);
    if (ret != 0) {
        // The result is stored before the event goes out, as the event loop may finish soon after.
        // A stop needs no event, because the closing side is already waiting.
        g.playResult = 0;
        PushQuitEvent(is);
    } else {
        g.playResult = g.playFailed.load() ? 0 : 1;
    }
    SDL_DestroyMutex(waitMutex);
    return 0;
}

} // namespace

// Everything the read thread touches is made before it starts. Gives null when memory or the
// thread can't be had.
PreviewState* OpenPreview(const PreviewOptions& options)
{
    auto* is = new (std::nothrow) PreviewState;
    if (!is)
        return nullptr;
    is->filename = options.inputFilename;
    is->iformat = options.fileIformat;
    is->pictqMutex = SDL_CreateMutex();
    is->pictqCond = SDL_CreateCond();
    is->subpqMutex = SDL_CreateMutex();
    is->subpqCond = SDL_CreateCond();
    is->videoq.Init();
    is->audioq.Init();
    is->subtitleq.Init();
    is->continueReadThread = SDL_CreateCond();
    is->vidclk.Init(&is->videoq);
    is->audclk.Init(&is->audioq);
    // No queue feeds the external clock, so its value is not tied to a serial.
    is->extclk.Init(nullptr);
    is->audioClockSerial = -1;
    is->audioLastSerial = -1;
    is->avSyncType = options.avSyncType;
    // Set before the thread starts, so the state can already be found while the thread is opening
    // the file.
    Preview().current = is;
    is->readThread = SDL_CreateThread(&ReaderThread, is);
    if (!is->readThread) {
        Preview().current = nullptr;
        ClosePreview(is);
        return nullptr;
    }
    return is;
}

// Must not be called from the read thread, which it waits for. The state is gone afterwards.
void ClosePreview(PreviewState* is)
{
    Preview().closing = 1;
    // Raised before the wait; it ends the read loop and interrupts blocking FFmpeg calls.
    is->abortRequest = 1;
    if (is->readThread)
        SDL_WaitThread(is->readThread, nullptr);
    // The read thread has closed the decoders by now, so nothing uses the queues, pictures or
    // locks released from here on.
    is->videoq.Destroy();
    is->audioq.Destroy();
    is->subtitleq.Destroy();
    for (PreviewPicture& vp : is->pictq) {
        if (vp.bmp)
            SDL_FreeYUVOverlay(vp.bmp);
        vp.bmp = nullptr;
    }
    SDL_DestroyMutex(is->pictqMutex);
    SDL_DestroyCond(is->pictqCond);
    SDL_DestroyMutex(is->subpqMutex);
    SDL_DestroyCond(is->subpqCond);
    SDL_DestroyCond(is->continueReadThread);
    delete is;
}
