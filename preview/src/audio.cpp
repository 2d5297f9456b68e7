// Audio: the filter chain, decoding on SDL's audio thread, resampling, the device.
#include "preview/preview_state.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Turns queued audio packets into 16-bit sound for SDL's callback. FeedAudioDevice drives it: when
// its chunk is used up it calls DecodeAudioChunk, which passes packets through the decoder, the
// filter graph and, if needed, the resampler, and leaves the result in is->audioBuf. Each packet
// comes with a queue serial, and frames whose serial is no longer the queue's are dropped, so old
// sound does not survive a seek. The graph, the resampler and the callback read the device format
// from is->audioTgt, so it must be filled before the callback runs.
int64_t DefaultLayout(int channels)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    // Only a native-order layout has a speaker mask; for other channel counts the result is 0,
    // which callers treat as unknown.
    const int64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(layout.u.mask) : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

// Uses the mask only when its bit count equals the channel count, otherwise FFmpeg's default
// layout for that count. The caller must uninit the result.
AVChannelLayout LayoutOf(int64_t mask, int channels)
{
    AVChannelLayout layout{};
    if (mask && av_popcount64(static_cast<uint64_t>(mask)) == channels)
        av_channel_layout_from_mask(&layout, static_cast<uint64_t>(mask));
    else
        av_channel_layout_default(&layout, channels);
    return layout;
}

// Gives 0 for a layout without native order, because the union then holds no mask to read.
int64_t FrameLayout(const AVFrame* frame)
{
    return frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(frame->ch_layout.u.mask) : 0;
}

} // namespace

// Nonzero when the formats differ. With one channel, planar and packed data have the same bytes,
// so mono S16 and S16P count as equal, while stereo S16 and S16P do not.
int CompareAudioFormats(AVSampleFormat fmt1, int64_t channels1, AVSampleFormat fmt2, int64_t channels2)
{
    if (channels1 == 1 && channels2 == 1)
        return av_get_packed_sample_fmt(fmt1) != av_get_packed_sample_fmt(fmt2);
    return channels1 != channels2 || fmt1 != fmt2;
}

// Keeps a mask only if it fits the channel count: 0x3 with 2 channels stays 0x3, with 6 channels
// it becomes 0 (unknown).
int64_t MatchChannelLayout(int64_t layout, int channels)
{
    return layout && av_popcount64(static_cast<uint64_t>(layout)) == channels ? layout : 0;
}

// Builds a new graph from audioFilterSrc to a sink that accepts only S16. With forceOutput the
// sink is also tied to the device's rate and layout, so the graph itself does the conversion.
// Returns 0 or a negative error.
int ConfigurePlayerAudioFilters(PreviewState* is, const char* description, int forceOutput)
{
    // Freeing the graph frees its filters too, so the old inAudioFilter and outAudioFilter must
    // not be used from here on.
    avfilter_graph_free(&is->agraph);
    is->agraph = avfilter_graph_alloc();
    if (!is->agraph)
        return AVERROR(ENOMEM);
    const PreviewAudioParams& src = is->audioFilterSrc;
    char args[256];
    // The time base is 1/rate, so frames fed to this source must carry timestamps counted in
    // samples; DecodeAudioChunk rescales them before adding them.
    snprintf(args, sizeof(args), "sample_rate=%d:sample_fmt=%s:channels=%d:time_base=%d/%d", src.freq,
             av_get_sample_fmt_name(src.fmt), src.channels, 1, src.freq);
    // An unknown layout is left out, so the source goes by the channel count alone.
    if (src.channelLayout) {
        const size_t used = strlen(args);
        snprintf(args + used, sizeof(args) - used, ":channel_layout=0x%llx", static_cast<unsigned long long>(src.channelLayout));
    }
    AVFilterContext *source = nullptr, *sink = nullptr;
    int ret = avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "preview_abuffer", args, nullptr, is->agraph);
    if (ret >= 0)
        ret = avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "preview_abuffersink", nullptr,
                                           nullptr, is->agraph);
    const enum AVSampleFormat formats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
    if (ret >= 0)
        ret = av_opt_set_int_list(sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    // Lets the sink accept channel counts that have no known layout. It is switched off again
    // below when one exact layout is demanded.
    if (ret >= 0)
        ret = av_opt_set_int(sink, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0 && forceOutput) {
        char layoutText[64];
        AVChannelLayout layout = LayoutOf(is->audioTgt.channelLayout, is->audioTgt.channels);
        av_channel_layout_describe(&layout, layoutText, sizeof(layoutText));
        av_channel_layout_uninit(&layout);
        // The -1 ends the list and is the terminator named in the call below.
        const int rates[] = {is->audioTgt.freq, -1};
        ret = av_opt_set_int(sink, "all_channel_counts", 0, AV_OPT_SEARCH_CHILDREN);
        if (ret >= 0)
            ret = av_opt_set(sink, "ch_layouts", layoutText, AV_OPT_SEARCH_CHILDREN);
        if (ret >= 0)
            ret = av_opt_set_int_list(sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
    }
    if (ret >= 0)
        ret = ConfigurePlayerFilterGraph(is->agraph, description, source, sink);
    // Clearing both pointers makes DecodeAudioChunk see that there is no sink, instead of reading
    // from a freed one.
    if (ret < 0) {
        avfilter_graph_free(&is->agraph);
        is->inAudioFilter = is->outAudioFilter = nullptr;
        return ret;
    }
    is->inAudioFilter = source;
    is->outAudioFilter = sink;
    return 0;
}

// Returns how many samples a frame should be stretched or shrunk to so that audio follows the
// reference clock. When audio is itself the reference, the count is returned unchanged.
int AdjustAudioSampleCount(PreviewState* is, int samples)
{
    int wanted = samples;
    if (ReferenceClockKind(*is) != SYNC_AUDIO) {
        const double diff = is->audclk.Get() - ReferenceClockValue(*is);
        if (!std::isnan(diff) && std::fabs(diff) < kNoSyncThreshold) {
            // A decaying sum of the differences: older ones fade by the coefficient each time.
            // Multiplying by (1 - coefficient) below turns the sum into a weighted average.
            is->audioDiffCum = diff + is->audioDiffAvgCoef * is->audioDiffCum;
            // The first 20 differences are only gathered, so that a few jittery values cannot
            // trigger a correction.
            if (is->audioDiffAvgCount < kAudioDiffAvgCount) {
                ++is->audioDiffAvgCount;
            } else {
                const double avgDiff = is->audioDiffCum * (1.0 - is->audioDiffAvgCoef);
                if (std::fabs(avgDiff) >= is->audioDiffThreshold) {
                    // Audio that is ahead gets more samples and so plays longer. With 1024 samples
                    // at 48000 Hz and a difference of 0.05 s, wanted is 1024 + 2400 = 3424, which
                    // the limits of 921 and 1126 cut to 1126.
                    wanted = samples + static_cast<int>(diff * is->audioSrc.freq);
                    const int minimum = samples * (100 - kSampleCorrectionPercent) / 100;
                    const int maximum = samples * (100 + kSampleCorrectionPercent) / 100;
                    wanted = std::clamp(wanted, minimum, maximum);
                }
            }
        } else {
            // An unknown difference, or one of 10 seconds or more, is not corrected by stretching;
            // the average starts afresh.
            is->audioDiffAvgCount = 0;
            is->audioDiffCum = 0;
        }
    }
    return wanted;
}

// Frees what decoding allocated and leaves the pointers null, so a second call does no harm and
// DecodeAudioChunk allocates its packet and frame anew. The callback must not be running, since it
// uses the same fields without a lock.
void ResetAudioComponent(PreviewState* is)
{
    av_packet_free(&is->audioPkt);
    swr_free(&is->swrCtx);
    av_freep(&is->audioBuf1);
    is->audioBuf1Size = 0;
    // audioBuf does not own memory: it points at audioBuf1, just freed, or at silenceBuf.
    is->audioBuf = nullptr;
    av_frame_free(&is->audioFrame);
    if (is->rdft) {
        av_tx_uninit(&is->rdft);
        av_freep(&is->rdftData);
        av_freep(&is->rdftOut);
        is->rdftBits = 0;
    }
    avfilter_graph_free(&is->agraph);
    is->inAudioFilter = is->outAudioFilter = nullptr;
}

// Under SDL's audio thread. Bytes ready in is->audioBuf, or negative.
int DecodeAudioChunk(PreviewState* is)
{
    // The frame and packet are created on first use and kept across calls until
    // ResetAudioComponent frees them.
    if (!is->audioFrame && !(is->audioFrame = av_frame_alloc()))
        return AVERROR(ENOMEM);
    if (!is->audioPkt && !(is->audioPkt = av_packet_alloc()))
        return AVERROR(ENOMEM);
    for (;;) {
        // Checked on every round; the negative result makes FeedAudioDevice play silence during a
        // pause.
        if (is->paused.load())
            return -1;
        // Filtered frames first, then decoded frames into the filter, then packets.
        AVFrame* frame = is->audioFrame;
        // There is no sink until the first decoded frame has set up the graph; EAGAIN then leads
        // on to the decoder.
        int ret = is->outAudioFilter ? av_buffersink_get_frame_flags(is->outAudioFilter, frame, 0) : AVERROR(EAGAIN);
        if (ret >= 0 && is->audioPktSerial == is->audioq.Serial()) {
            const int wanted = AdjustAudioSampleCount(is, frame->nb_samples);
            // Falls back to the default layout for the channel count when the frame has no mask
            // that fits it.
            const int64_t layout = MatchChannelLayout(FrameLayout(frame), frame->ch_layout.nb_channels)
                                       ? FrameLayout(frame)
                                       : DefaultLayout(frame->ch_layout.nb_channels);
            const AVSampleFormat fmt = static_cast<AVSampleFormat>(frame->format);
            // A resampler is built when the frame's format differs from the last one noted in
            // audioSrc, or when a count correction needs one. Once built it stays in use, even for
            // frames that need no correction.
            if (fmt != is->audioSrc.fmt || layout != is->audioSrc.channelLayout ||
                frame->sample_rate != is->audioSrc.freq || (wanted != frame->nb_samples && !is->swrCtx)) {
                swr_free(&is->swrCtx);
                AVChannelLayout out = LayoutOf(is->audioTgt.channelLayout, is->audioTgt.channels);
                AVChannelLayout in = LayoutOf(layout, frame->ch_layout.nb_channels);
                swr_alloc_set_opts2(&is->swrCtx, &out, is->audioTgt.fmt, is->audioTgt.freq, &in, fmt, frame->sample_rate,
                                    0, nullptr);
                av_channel_layout_uninit(&out);
                av_channel_layout_uninit(&in);
                if (!is->swrCtx || swr_init(is->swrCtx) < 0) {
                    av_log(nullptr, AV_LOG_ERROR,
                           "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz %s %d channels!\n",
                           frame->sample_rate, av_get_sample_fmt_name(fmt), frame->ch_layout.nb_channels,
                           is->audioTgt.freq, av_get_sample_fmt_name(is->audioTgt.fmt), is->audioTgt.channels);
                    // audioSrc is left as it was, so the next frame that needs a resampler tries
                    // to build it again.
                    swr_free(&is->swrCtx);
                    av_frame_unref(frame);
                    continue;
                }
                is->audioSrc.channelLayout = layout;
                is->audioSrc.channels = frame->ch_layout.nb_channels;
                is->audioSrc.freq = frame->sample_rate;
                is->audioSrc.fmt = fmt;
            }
            int bytes = 0;
            if (is->swrCtx) {
                const uint8_t** in = const_cast<const uint8_t**>(frame->extended_data);
                // Room for the converted samples plus 256 spare. 1024 samples from 44100 to 48000
                // Hz give 1114 + 256 = 1370. The 64-bit product avoids overflow.
                const int outCount = static_cast<int>(static_cast<int64_t>(wanted) * is->audioTgt.freq / frame->sample_rate + 256);
                const int outSize = av_samples_get_buffer_size(nullptr, is->audioTgt.channels, outCount, is->audioTgt.fmt, 0);
                if (outSize < 0) {
                    av_log(nullptr, AV_LOG_ERROR, "av_samples_get_buffer_size() failed\n");
                    av_frame_unref(frame);
                    continue;
                }
                // Both values are counted in output samples: the number to add or drop, and the
                // distance to spread it over. Going from 1024 to 1126 at equal rates adds 102 over
                // 1126 samples.
                if (wanted != frame->nb_samples &&
                    swr_set_compensation(is->swrCtx,
                                         (wanted - frame->nb_samples) * is->audioTgt.freq / frame->sample_rate,
                                         wanted * is->audioTgt.freq / frame->sample_rate) < 0) {
                    av_log(nullptr, AV_LOG_ERROR, "swr_set_compensation() failed\n");
                    av_frame_unref(frame);
                    continue;
                }
                // Reuses the buffer when it is large enough and does not keep its contents. That
                // is fine because FeedAudioDevice asks for a new chunk only after using up the
                // previous one.
                av_fast_malloc(&is->audioBuf1, &is->audioBuf1Size, outSize);
                if (!is->audioBuf1) {
                    av_frame_unref(frame);
                    return AVERROR(ENOMEM);
                }
                uint8_t* out[1] = {is->audioBuf1};
                const int converted = swr_convert(is->swrCtx, out, outCount, in, frame->nb_samples);
                if (converted < 0) {
                    av_log(nullptr, AV_LOG_ERROR, "swr_convert() failed\n");
                    av_frame_unref(frame);
                    continue;
                }
                // A completely filled buffer suggests that more output is waiting in the
                // resampler; initialising it again drops that rest rather than letting delay build
                // up.
                if (converted == outCount) {
                    av_log(nullptr, AV_LOG_WARNING, "audio buffer is probably too small\n");
                    swr_init(is->swrCtx);
                }
                is->audioBuf = is->audioBuf1;
                bytes = converted * is->audioTgt.channels * av_get_bytes_per_sample(is->audioTgt.fmt);
            } else {
                // Without a resampler the frame's bytes are copied as they are. They lie in one
                // plane, as the sink only lets packed S16 through.
                const int size = av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels, frame->nb_samples,
                                                            fmt, 1);
                av_fast_malloc(&is->audioBuf1, &is->audioBuf1Size, std::max(size, 1));
                if (!is->audioBuf1) {
                    av_frame_unref(frame);
                    return AVERROR(ENOMEM);
                }
                memcpy(is->audioBuf1, frame->data[0], size);
                is->audioBuf = is->audioBuf1;
                bytes = size;
            }
            const AVRational tb = av_buffersink_get_time_base(is->outAudioFilter);
            // The time at which this chunk ends, not starts: a pts of 1.0 s with 1024 samples at
            // 48000 Hz gives about 1.021. NaN marks an unknown time and keeps the callback from
            // setting the clocks.
            is->audioClock = frame->pts == AV_NOPTS_VALUE
                                 ? NAN
                                 : frame->pts * av_q2d(tb) + static_cast<double>(frame->nb_samples) / frame->sample_rate;
            is->audioClockSerial = is->audioPktSerial;
            av_frame_unref(frame);
            return bytes;
        }
        if (ret >= 0)
            av_frame_unref(frame); // of an older serial
        // Decode the next frame out of the decoder, feeding it packets as needed.
        ret = avcodec_receive_frame(is->audioDec, frame);
        if (ret >= 0) {
            // The queue has moved to a new serial since this packet was taken, so its sound is no
            // longer wanted.
            if (is->audioPktSerial != is->audioq.Serial()) {
                av_frame_unref(frame);
                continue;
            }
            // Converts to the 1/rate time base of the graph's source: pts 500 in milliseconds
            // becomes 24000 at 48000 Hz.
            const AVRational tb{1, frame->sample_rate};
            if (frame->pts != AV_NOPTS_VALUE)
                frame->pts = av_rescale_q(frame->pts, is->audioDec->pkt_timebase, tb);
            const int64_t layout = FrameLayout(frame);
            // The graph is rebuilt for a new input format and also for a new serial, since samples
            // still held in its filters would otherwise be played after a seek.
            if (CompareAudioFormats(is->audioFilterSrc.fmt, is->audioFilterSrc.channels,
                                    static_cast<AVSampleFormat>(frame->format), frame->ch_layout.nb_channels) ||
                is->audioFilterSrc.channelLayout != MatchChannelLayout(layout, frame->ch_layout.nb_channels) ||
                is->audioFilterSrc.freq != frame->sample_rate || is->audioPktSerial != is->audioLastSerial) {
                is->audioFilterSrc.fmt = static_cast<AVSampleFormat>(frame->format);
                is->audioFilterSrc.channels = frame->ch_layout.nb_channels;
                is->audioFilterSrc.channelLayout = MatchChannelLayout(layout, frame->ch_layout.nb_channels);
                is->audioFilterSrc.freq = frame->sample_rate;
                is->audioLastSerial = is->audioPktSerial;
                if (ConfigurePlayerAudioFilters(is, nullptr, 1) < 0) {
                    av_frame_unref(frame);
                    return -1;
                }
            }
            // On success the graph takes over the frame's reference and leaves the frame empty, so
            // it is not released here; the next round reads from the sink.
            if (av_buffersrc_add_frame(is->inAudioFilter, frame) < 0) {
                av_frame_unref(frame);
                return -1;
            }
            continue;
        }
        // EAGAIN means the decoder wants another packet, EOF that it has given out everything
        // after a drain. Both go on to the queue; other errors end the call.
        if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
            return -1;
        if (is->audioq.Aborted())
            return -1;
        // Returns rather than waiting in Take, which would block SDL's audio thread at the end of
        // the stream. The signal wakes the read thread.
        if (ret == AVERROR_EOF && is->audioq.Count() == 0) {
            SDL_CondSignal(is->continueReadThread);
            return -1; // drained: silence until more comes
        }
        // Take below blocks on an empty queue, so the read thread is woken first to refill it.
        if (is->audioq.Count() == 0)
            SDL_CondSignal(is->continueReadThread);
        if (is->audioq.Take(is->audioPkt, &is->audioPktSerial) < 0)
            return -1;
        // The marker only lends the shared flush packet's address, so the pointer is dropped here.
        // Flushing discards frames from before the marker and lets a drained decoder accept
        // packets again.
        if (IsFlushPacket(is->audioPkt)) {
            is->audioPkt->data = nullptr;
            avcodec_flush_buffers(is->audioDec);
            continue;
        }
        const bool empty = is->audioPkt->size == 0; // the end of the stream: drain
        // A null packet starts draining: the decoder hands out the frames it still holds, then
        // reports EOF.
        avcodec_send_packet(is->audioDec, empty ? nullptr : is->audioPkt);
        av_packet_unref(is->audioPkt);
    }
}

// Writes into a ring, overwriting the oldest samples. The index counts single 16-bit values, not
// bytes: 1000 samples at index 524000 put 288 at the end and 712 at the start.
void StoreSoundSamples(PreviewState* is, const int16_t* samples, int bytes)
{
    int size = bytes / static_cast<int>(sizeof(int16_t));
    while (size > 0) {
        const int len = std::min(kSampleRingSize - is->sampleArrayIndex, size);
        memcpy(is->sampleArray + is->sampleArrayIndex, samples, len * sizeof(int16_t));
        samples += len;
        is->sampleArrayIndex += len;
        if (is->sampleArrayIndex >= kSampleRingSize)
            is->sampleArrayIndex = 0;
        size -= len;
    }
}

// SDL calls this to fill len bytes. What remains of a decoded chunk is kept for the next call
// through audioBufIndex.
void FeedAudioDevice(void* opaque, Uint8* stream, int len)
{
    auto* is = static_cast<PreviewState*>(opaque);
    PreviewGlobals& g = Preview();
    // Taken before decoding, so the time spent decoding does not shift the audio clock set below.
    g.audioCallbackTime = av_gettime_relative();
    const int64_t callbackTime = g.audioCallbackTime.load();
    while (len > 0) {
        if (is->audioBufIndex >= static_cast<int>(is->audioBufSize)) {
            const int size = DecodeAudioChunk(is);
            if (size < 0) {
                is->audioBuf = is->silenceBuf;
                // Cuts the silence to whole sample frames: with 12-byte frames (6 channels) 1024
                // bytes become 1020, so channels stay aligned afterwards.
                is->audioBufSize = sizeof(is->silenceBuf) / is->audioTgt.frameSize * is->audioTgt.frameSize;
            } else {
                // The samples are stored only when something other than the video picture is
                // shown.
                if (is->showMode.load() != SHOW_VIDEO)
                    StoreSoundSamples(is, reinterpret_cast<const int16_t*>(is->audioBuf), size);
                is->audioBufSize = size;
            }
            is->audioBufIndex = 0;
        }
        const int chunk = std::min(static_cast<int>(is->audioBufSize) - is->audioBufIndex, len);
        // An empty chunk ends the call instead of going round again.
        if (chunk <= 0)
            break;
        // SDL_MixAudio adds to what the buffer already holds, so it must be zeroed first for
        // volume scaling to work.
        memset(stream, 0, chunk);
        // Maps 0..100 to SDL's 0..128: 50 becomes 64. Values above 100 count as 100.
        const int volume = std::clamp(g.volume.load(), 0, 100) * SDL_MIX_MAXVOLUME / 100;
        SDL_MixAudio(stream, is->audioBuf + is->audioBufIndex, chunk, volume);
        len -= chunk;
        stream += chunk;
        is->audioBufIndex += chunk;
    }
    is->audioWriteBufSize = static_cast<int>(is->audioBufSize) - is->audioBufIndex;
    if (!std::isnan(is->audioClock)) {
        // audioClock is the end of the decoded chunk, so the sound not yet heard is subtracted:
        // two device buffers plus the unread rest. At 192000 bytes per second, 2 * 4096 + 1808
        // bytes put the clock about 0.052 s earlier.
        is->audclk.SetAt(is->audioClock -
                             static_cast<double>(2 * is->audioHwBufSize + is->audioWriteBufSize) / is->audioTgt.bytesPerSec,
                         is->audioClockSerial, callbackTime / 1000000.0);
        is->extclk.FollowClock(is->audclk);
    }
}

// Opens SDL audio as S16, trying other channel counts if refused, and fills target with what was
// obtained. Returns the device buffer size in bytes, or -1. SDL opens the device paused, so target
// can be completed before the first callback.
int OpenAudioDevice(PreviewState* is, int64_t wantedLayout, int wantedChannels, int wantedRate, PreviewAudioParams* target)
{
    // The next channel count to try, indexed by the refused one; 0 gives up. Starting from 8,
    // which uses entry 7, the tries are 6, 4, 2, 1; from 3 they are 6, 4, 2, 1 as well.
    static const int kNextChannels[] = {0, 0, 1, 6, 2, 6, 4, 6};
    if (const char* env = SDL_getenv("SDL_AUDIO_CHANNELS")) {
        wantedChannels = atoi(env);
        wantedLayout = DefaultLayout(wantedChannels);
    }
    // A missing mask, or one that does not fit the count, is replaced by the default layout. The
    // channel count asked of SDL is taken from the mask, so the two must agree.
    if (!wantedLayout || wantedChannels != av_popcount64(static_cast<uint64_t>(wantedLayout))) {
        wantedLayout = DefaultLayout(wantedChannels);
        wantedLayout &= ~static_cast<int64_t>(AV_CH_LAYOUT_STEREO_DOWNMIX);
    }
    SDL_AudioSpec wanted{}, obtained{};
    wanted.channels = static_cast<Uint8>(av_popcount64(static_cast<uint64_t>(wantedLayout)));
    wanted.freq = wantedRate;
    if (wanted.freq <= 0 || wanted.channels <= 0) {
        av_log(nullptr, AV_LOG_ERROR, "Invalid sample rate or channel count!\n");
        return -1;
    }
    wanted.format = AUDIO_S16SYS;
    wanted.silence = 0;
    wanted.samples = 1024;
    wanted.callback = FeedAudioDevice;
    wanted.userdata = is;
    PreviewAudioOpen open = PreviewAudioOpenCall();
    while ((open ? open(&wanted, &obtained) : SDL_OpenAudio(&wanted, &obtained)) < 0) {
        av_log(nullptr, AV_LOG_WARNING, "SDL_OpenAudio (%d channels): %s\n", wanted.channels, SDL_GetError());
        wanted.channels = static_cast<Uint8>(kNextChannels[std::min<int>(7, wanted.channels)]);
        if (!wanted.channels) {
            av_log(nullptr, AV_LOG_ERROR, "No more channel combinations to try, audio open failed\n");
            return -1;
        }
        // The layout must follow the reduced channel count, since it ends up in target.
        wantedLayout = DefaultLayout(wanted.channels);
    }
    // The callback and target assume S16, so another format cannot be used; the device is already
    // open here and must be closed.
    if (obtained.format != AUDIO_S16SYS) {
        av_log(nullptr, AV_LOG_ERROR, "SDL advised audio format %d is not supported!\n", obtained.format);
        SDL_CloseAudio();
        return -1;
    }
    // SDL may grant another channel count than asked; the layout is then derived from the granted
    // one.
    if (obtained.channels != wanted.channels) {
        wantedLayout = DefaultLayout(obtained.channels);
        if (!wantedLayout) {
            av_log(nullptr, AV_LOG_ERROR, "SDL advised channel count %d is not supported!\n", obtained.channels);
            SDL_CloseAudio();
            return -1;
        }
    }
    target->fmt = AV_SAMPLE_FMT_S16;
    target->freq = obtained.freq;
    target->channelLayout = wantedLayout;
    target->channels = obtained.channels;
    // The bytes of one sample for all channels, and of one second: stereo at 48000 Hz gives 4 and
    // 192000. FeedAudioDevice divides by both values, hence the check below.
    target->frameSize = av_samples_get_buffer_size(nullptr, target->channels, 1, target->fmt, 1);
    target->bytesPerSec = av_samples_get_buffer_size(nullptr, target->channels, target->freq, target->fmt, 1);
    if (target->bytesPerSec <= 0 || target->frameSize <= 0) {
        SDL_CloseAudio();
        return -1;
    }
    return static_cast<int>(obtained.size);
}
