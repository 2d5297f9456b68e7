// The video thread: decoding, the filter chain, rotation, frame dropping, the position.
#include "preview/preview_state.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

// Joins `source` to `sink` through the description (or directly) and configures the graph.
int ConfigurePlayerFilterGraph(AVFilterGraph* graph, const char* description, AVFilterContext* source,
                               AVFilterContext* sink)
{
    int ret = 0;
    // The labels are seen from the description's side: its unlabelled input counts as "in", so the
    // source's output is offered under that name, and its end counts as "out", which feeds the
    // sink. Without a description the two filters are linked pad to pad.
    if (description) {
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (!outputs || !inputs) {
            avfilter_inout_free(&outputs);
            avfilter_inout_free(&inputs);
            return AVERROR(ENOMEM);
        }
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        ret = avfilter_graph_parse_ptr(graph, description, &inputs, &outputs, nullptr);
        // Parsing updates both lists to hold whatever is still unlinked, so they are freed here on
        // success and on failure alike.
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
    } else {
        ret = avfilter_link(source, 0, sink, 0);
    }
    if (ret < 0)
        return ret;
    return avfilter_graph_config(graph, nullptr);
}

namespace {

// Asks the event thread to quit. SDL copies the event into its queue, so a local one is enough;
// the player travels in data1.
void PushQuitEvent(PreviewState* is)
{
    SDL_Event event{};
    event.type = kPlayerQuitEvent;
    event.user.data1 = is;
    SDL_PushEvent(&event);
}

// Builds buffer source, optional description, crop and buffersink in the caller's empty graph. The
// two out pointers are written only on success, and both filters belong to the graph, so freeing
// it also cleans up after a failure halfway.
int ConfigurePlayerVideoFilters(AVFilterGraph* graph, PreviewState* is, const char* description, const AVFrame* frame,
                                AVFilterContext** sourceOut, AVFilterContext** sinkOut)
{
    AVFormatContext* ic = is->ic.load();
    const AVRational rate = av_guess_frame_rate(ic, is->videoSt, nullptr);
    char text[256];
    snprintf(text, sizeof(text), "flags=0x%llx", static_cast<unsigned long long>(Preview().options.swsFlags));
    // The graph takes over this string and releases it when it is freed, hence the heap copy of
    // the stack buffer.
    graph->scale_sws_opts = av_strdup(text);
    const AVRational tb = is->videoSt->time_base;
    const AVRational sar = is->videoDec->sample_aspect_ratio;
    // The source must be told the exact size, format and time base of the frames it will get,
    // which is why the video thread rebuilds the graph when size or format changes. An unknown
    // aspect of 0/0 is passed as 0/1 to keep the denominator valid.
    snprintf(text, sizeof(text), "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
             frame->height, frame->format, tb.num, tb.den, sar.num, std::max(sar.den, 1));
    if (rate.num && rate.den) {
        const size_t used = strlen(text);
        snprintf(text + used, sizeof(text) - used, ":frame_rate=%d/%d", rate.num, rate.den);
    }
    AVFilterContext *source = nullptr, *sink = nullptr, *crop = nullptr;
    int ret = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "preview_buffer", text, nullptr, graph);
    if (ret < 0)
        return ret;
    ret = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "preview_buffersink", nullptr, nullptr, graph);
    if (ret < 0)
        return ret;
    // Restricting the sink to planar 4:2:0 makes libavfilter insert a conversion where needed.
    // StorePicture depends on it, since it copies exactly three planes with halved chroma.
    const enum AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    if ((ret = av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN)) < 0)
        return ret;
    // Rounds both sides down to even numbers, for example 641x481 to 640x480, so the halved chroma
    // planes fit exactly. It sits last before the sink and so also covers sizes produced by the
    // description.
    ret = avfilter_graph_create_filter(&crop, avfilter_get_by_name("crop"), "preview_crop",
                                       "floor(in_w/2)*2:floor(in_h/2)*2", nullptr, graph);
    if (ret < 0 || (ret = avfilter_link(crop, 0, sink, 0)) < 0)
        return ret;
    if ((ret = ConfigurePlayerFilterGraph(graph, description, source, crop)) < 0)
        return ret;
    *sourceOut = source;
    *sinkOut = sink;
    return 0;
}

// Turns the frame by the stream's rotation and queues the result.
int StoreRotatedPicture(PreviewState* is, AVFrame* frame, double pts, int serial)
{
    // The stored rotation is clockwise while RotatePlayerFrame counts counter-clockwise, so a
    // rotation of 90 becomes 270 here.
    const int angle = (360 - is->rotation) % 360;
    const bool quarter = angle == 90 || angle == 270;
    const int w = frame->width, h = frame->height;
    const int rw = quarter ? h : w, rh = quarter ? w : h;
    // Rotation works on packed 4-byte pixels, so each can be moved whole without regard to
    // subsampled chroma. Rows have no padding, as RotatePlayerFrame computes its indexes from the
    // width alone; a quarter turn swaps the sides of the second buffer.
    std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4), turned(static_cast<size_t>(rw) * rh * 4);
    SwsContext* toBgra = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGRA,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
    SwsContext* back = sws_getContext(rw, rh, AV_PIX_FMT_BGRA, rw, rh, static_cast<AVPixelFormat>(frame->format),
                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVFrame* out = av_frame_alloc();
    // Stays 0 when a converter or a frame buffer can't be had: the picture is left out, but the
    // video thread carries on, as it stops only on a negative result.
    int ret = 0;
    if (toBgra && back && out) {
        uint8_t* dst[4] = {bgra.data()};
        int dstStride[4] = {w * 4};
        sws_scale(toBgra, frame->data, frame->linesize, 0, h, dst, dstStride);
        RotatePlayerFrame(turned.data(), bgra.data(), w, h, angle);
        out->width = rw;
        out->height = rh;
        out->format = frame->format;
        if (av_frame_get_buffer(out, 0) >= 0) {
            const uint8_t* src[4] = {turned.data()};
            int srcStride[4] = {rw * 4};
            sws_scale(back, src, srcStride, 0, rh, out->data, out->linesize);
            // A quarter turn also swaps the pixel's sides, so 4:3 becomes 3:4.
            out->sample_aspect_ratio = quarter ? AVRational{frame->sample_aspect_ratio.den, frame->sample_aspect_ratio.num}
                                               : frame->sample_aspect_ratio;
            // StorePicture copies the pixels into the overlay, so the turned frame can be freed
            // right after.
            ret = StorePicture(is, out, pts, frame->pkt_pos, serial);
        }
    }
    av_frame_free(&out);
    sws_freeContext(toBgra);
    sws_freeContext(back);
    return ret;
}

} // namespace

// Returns the clockwise turn needed for display as 0, 90, 180 or 270. The display matrix wins over
// the "rotate" tag, and with neither the result is 0.
int GetStreamRotation(const AVStream* stream)
{
    double theta = 0.0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix) {
        // The matrix turns counter-clockwise; the picture must be turned clockwise by that.
        theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    } else if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        theta = atoi(tag->value);
    }
    // A matrix that can't be inverted gives NaN, which must not reach the rounding below.
    if (std::isnan(theta))
        return 0;
    // Rounds to the nearest quarter turn: 44 gives 0 and 46 gives 90. The remainder keeps its sign
    // in C++, so -90 stays -90 until 360 is added, giving 270.
    int degrees = static_cast<int>(std::lround(theta / 90.0)) * 90 % 360;
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

// Copies w by h 4-byte pixels from src to dst, which must not overlap. For 90 and 270 the result
// is h wide and w high. Any other angle than 90, 180 or 270, including 0, leaves dst untouched.
void RotatePlayerFrame(uint8_t* dst, const uint8_t* src, int w, int h, int angle)
{
    angle %= 360;
    if (!dst || !src || w <= 0 || h <= 0 || (angle != 90 && angle != 180 && angle != 270))
        return;
    const auto* s = reinterpret_cast<const uint32_t*>(src);
    auto* d = reinterpret_cast<uint32_t*>(dst);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t pixel = s[y * w + x];
            // With w = 3 and h = 2, the top right pixel (x 2, y 0) lands at index 0, the top left.
            // For 270 the top left pixel lands at index 1, the top right of the 2-wide result.
            if (angle == 90) // counter-clockwise: destination is h wide
                d[(w - 1 - x) * h + y] = pixel;
            else if (angle == 270) // clockwise
                d[x * h + (h - 1 - y)] = pixel;
            else
                d[(h - 1 - y) * w + (w - 1 - x)] = pixel;
        }
    }
}

// Tells whether a frame lies before the seek target and should be dropped, and meanwhile reports
// the target as the position so it doesn't jump back. Applies only while seekCounter is nonzero.
bool SkipFrameBeforeSeekTarget(PreviewState*, bool* hasBase, double pts, double* basePos, bool mpeg2)
{
    PreviewGlobals& g = Preview();
    if (g.seekCounter.load() == 0)
        return false;
    // The target is kept in microseconds. Written as !(target > pts), the test is also true for a
    // NaN pts, so a frame without a timestamp is shown rather than skipped.
    double target = g.latestSeekTarget.load() / 1e6;
    if (target <= 0 || !(target > pts))
        return false;
    // The comparison above used raw stream time; only the reported position is shifted. With an
    // offset of 100, a target of 112 s is reported as 12 s.
    if (g.videoStartOffset.load() > 10)
        target -= static_cast<double>(g.videoStartOffset.load());
    // Before the first MPEG-2 frame has set the base, the target is subtracted from itself and the
    // position reads 0.
    if (mpeg2)
        target -= *hasBase ? *basePos : target;
    g.currentPosition = std::min(target, g.totalDuration.load());
    return true;
}

// Returns 1 with a frame, 0 when there is none to show this time (flush, drained or dropped), and
// -1 when the queue gives no more packets or memory runs out. Taking a packet also updates
// *serial.
int DecodePicture(PreviewState* is, AVFrame* frame, int* serial)
{
    int result = 0;
    // Send and receive: frames the decoder holds come out before the next packet goes in.
    for (;;) {
        const int received = avcodec_receive_frame(is->videoDec, frame);
        if (received >= 0)
            break;
        if (received == AVERROR_EOF)
            is->videoDrained = true;
        AVPacket* pkt = av_packet_alloc();
        if (!pkt || is->videoq.Take(pkt, serial) < 0) {
            av_packet_free(&pkt);
            return -1;
        }
        if (IsFlushPacket(pkt)) {
            pkt->data = nullptr;
            av_packet_free(&pkt);
            // A flush packet marks a break in the stream: the decoder forgets its reference
            // frames, then the pictures already queued are waited out. The timed wait rechecks for
            // an abort every 100 ms.
            avcodec_flush_buffers(is->videoDec);
            is->videoDrained = false;
            SDL_LockMutex(is->pictqMutex);
            while (is->pictqSize && !is->videoq.Aborted())
                SDL_CondWaitTimeout(is->pictqCond, is->pictqMutex, 100);
            is->videoCurrentPos = -1;
            // NaN switches off the early drop below until a new picture has been timed, so a frame
            // after the break isn't measured against one before it.
            is->frameLastPts = NAN;
            is->frameLastDuration = 0;
            is->frameTimer = PreviewNow();
            is->frameLastDroppedPts = NAN;
            SDL_UnlockMutex(is->pictqMutex);
            return 0;
        }
        // The queue's end-of-stream packet has a buffer of its own but no bytes: it asks
        // the decoder to give out what it holds.
        const bool data = pkt->size > 0;
        if (data)
            is->videoDrained = false;
        const int sent = avcodec_send_packet(is->videoDec, data ? pkt : nullptr);
        av_packet_free(&pkt);
        if (sent == AVERROR_EOF)
            return 0; // drained already: wait for the next packet
    }
    const PreviewOptions& o = Preview().options;
    // -1 selects libavcodec's best guess, 0 the packet's decoding time, and any other value leaves
    // the decoder's own pts.
    if (o.decoderReorderPts == -1)
        frame->pts = frame->best_effort_timestamp;
    else if (!o.decoderReorderPts)
        frame->pts = frame->pkt_dts;
    const double dpts = frame->pts == AV_NOPTS_VALUE ? NAN : av_q2d(is->videoSt->time_base) * frame->pts;
    frame->sample_aspect_ratio = av_guess_sample_aspect_ratio(is->ic.load(), is->videoSt, frame);
    // A positive framedrop always allows dropping; a negative one does so only when video isn't
    // the reference clock.
    if (o.framedrop > 0 || (o.framedrop && ReferenceClockKind(*is) != SYNC_VIDEO)) {
        SDL_LockMutex(is->pictqMutex);
        if (!std::isnan(is->frameLastPts) && frame->pts != AV_NOPTS_VALUE) {
            const double clockdiff = is->vidclk.Get() - ReferenceClockValue(*is);
            const double ptsdiff = dpts - is->frameLastPts;
            // Drops a frame that would already be late before it costs filtering and copying. With
            // the video clock 0.10 s behind, a frame step of 0.04 and a filter delay of 0.01, the
            // sum is -0.07, so it goes. Gaps beyond the sync threshold are ignored, and a frame is
            // kept when no packet waits behind it.
            if (!std::isnan(clockdiff) && std::fabs(clockdiff) < kNoSyncThreshold && !std::isnan(ptsdiff) &&
                ptsdiff > 0 && ptsdiff < kNoSyncThreshold && clockdiff + ptsdiff - is->frameLastFilterDelay < 0 &&
                is->videoq.Count()) {
                is->frameLastDroppedPos = frame->pkt_pos;
                is->frameLastDroppedPts = dpts;
                is->frameLastDroppedSerial = *serial;
                ++is->frameDropsEarly;
                av_frame_unref(frame);
                result = 0;
                SDL_UnlockMutex(is->pictqMutex);
                return result;
            }
        }
        SDL_UnlockMutex(is->pictqMutex);
    }
    return 1;
}

// Copies a frame into the next overlay and queues it, blocking while the queue is full. Returns -1
// once the video queue is aborted. The frame stays the caller's.
int StorePicture(PreviewState* is, AVFrame* frame, double pts, int64_t pos, int serial)
{
    SDL_LockMutex(is->pictqMutex);
    while (is->pictqSize >= kPictureQueueSize - 1 && !is->videoq.Aborted())
        SDL_CondWaitTimeout(is->pictqCond, is->pictqMutex, 100);
    SDL_UnlockMutex(is->pictqMutex);
    if (is->videoq.Aborted())
        return -1;
    PreviewPicture* vp = &is->pictq[is->pictqWindex];
    vp->sar = frame->sample_aspect_ratio;
    // Overlays are reused between pictures; a new one is requested only when missing, marked for
    // reallocation or of another size.
    if (!vp->bmp || vp->reallocate || !vp->allocated || vp->width != frame->width || vp->height != frame->height) {
        vp->allocated = 0;
        vp->reallocate = 0;
        vp->width = frame->width;
        vp->height = frame->height;
        SDL_Event event{};
        event.type = kAllocEvent;
        event.user.data1 = is;
        // The overlay is created by the thread that handles events, so this one posts a request
        // and sleeps until `allocated` is set.
        SDL_PushEvent(&event);
        SDL_LockMutex(is->pictqMutex);
        while (!vp->allocated && !is->videoq.Aborted())
            SDL_CondWait(is->pictqCond, is->pictqMutex);
        if (is->videoq.Aborted() && !vp->allocated) {
            // Take the request back; when the event thread already has it, it answers.
            if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENTMASK(kAllocEvent)) != 1) {
                // The event thread is already working on this slot, so leaving now could pull the
                // state from under it.
                while (!vp->allocated)
                    SDL_CondWaitTimeout(is->pictqCond, is->pictqMutex, 100);
            }
        }
        SDL_UnlockMutex(is->pictqMutex);
        if (is->videoq.Aborted())
            return -1;
    }
    if (vp->bmp) {
        SDL_LockYUVOverlay(vp->bmp);
        // YV12: Y, then V (the frame's third plane), then U.
        const int planes[3] = {0, 2, 1};
        for (int i = 0; i < 3; ++i) {
            const int src = planes[i];
            // Chroma sizes round up, so 5 rows of luma have 3 of chroma. Copying row by row is
            // needed because frame and overlay strides may differ.
            const int rows = i == 0 ? frame->height : (frame->height + 1) / 2;
            const int bytes = std::min<int>(i == 0 ? frame->width : (frame->width + 1) / 2, vp->bmp->pitches[i]);
            for (int y = 0; y < rows; ++y)
                memcpy(vp->bmp->pixels[i] + y * vp->bmp->pitches[i], frame->data[src] + y * frame->linesize[src], bytes);
        }
        PadOverlayRightEdge(vp->bmp);
        SDL_UnlockYUVOverlay(vp->bmp);
        vp->pts = pts;
        vp->pos = pos;
        vp->serial = serial;
        // The slot is filled before the count goes up, so a reader going by pictqSize doesn't meet
        // a half-written picture.
        is->pictqWindex = (is->pictqWindex + 1) % kPictureQueueSize;
        SDL_LockMutex(is->pictqMutex);
        ++is->pictqSize;
        SDL_UnlockMutex(is->pictqMutex);
    }
    return 0;
}

// Repeats the last pixel of each row once into the padding, so a read one pixel past the edge
// finds the edge colour. Planes without padding are skipped, as there the write would hit the next
// row.
void PadOverlayRightEdge(SDL_Overlay* overlay)
{
    if (!overlay)
        return;
    for (int i = 0; i < 3 && i < overlay->planes; ++i) {
        const int width = i == 0 ? overlay->w : overlay->w / 2;
        const int height = i == 0 ? overlay->h : overlay->h / 2;
        if (width <= 0 || width >= overlay->pitches[i])
            continue;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = overlay->pixels[i] + y * overlay->pitches[i];
            row[width] = row[width - 1];
        }
    }
}

int PreviewVideoThread(void* arg)
{
    auto* is = static_cast<PreviewState*>(arg);
    PreviewGlobals& g = Preview();
    AVFrame* frame = av_frame_alloc();
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext *source = nullptr, *sink = nullptr;
    // -2 matches no pixel format, not even AV_PIX_FMT_NONE (-1), so the first frame always builds
    // the graph.
    int lastW = 0, lastH = 0, lastFormat = -2, lastSerial = -1, serial = 0;
    bool hasBase = false;
    double basePos = 0.0;
    const bool mpeg2 = is->videoSt->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO;
    if (!frame || !graph)
        goto end;
    for (;;) {
        // A pending seek keeps decoding going while paused, so the picture at the new position
        // still appears.
        while (is->paused.load() && !is->videoq.Aborted() && g.seekCounter.load() == 0)
            SDL_Delay(10);
        const int got = DecodePicture(is, frame, &serial);
        if (got < 0)
            break;
        if (!got)
            continue;
        // A new serial also forces a rebuild, which throws away frames the old filters still held
        // from before the break. The source and sink pointers die with the old graph and are set
        // anew.
        if (lastW != frame->width || lastH != frame->height || lastFormat != frame->format || lastSerial != serial) {
            avfilter_graph_free(&graph);
            graph = avfilter_graph_alloc();
            if (!graph || ConfigurePlayerVideoFilters(graph, is, nullptr, frame, &source, &sink) < 0) {
                PushQuitEvent(is);
                break;
            }
            lastW = frame->width;
            lastH = frame->height;
            lastFormat = frame->format;
            lastSerial = serial;
        }
        // The source takes over the frame's references and leaves it blank, so the same AVFrame
        // can receive the filtered output below.
        if (av_buffersrc_add_frame(source, frame) < 0)
            break;
        bool stop = false;
        // One input may yield no output, one or several, so the sink is read until it has nothing
        // more.
        for (;;) {
            is->frameLastReturnedTime = PreviewNow();
            if (av_buffersink_get_frame_flags(sink, frame, 0) < 0)
                break;
            is->frameLastFilterDelay = PreviewNow() - is->frameLastReturnedTime;
            if (std::fabs(is->frameLastFilterDelay) > 1.0)
                is->frameLastFilterDelay = 0;
            const AVRational tb = av_buffersink_get_time_base(sink);
            const double pts = frame->pts == AV_NOPTS_VALUE ? NAN : frame->pts * av_q2d(tb);
            if (SkipFrameBeforeSeekTarget(is, &hasBase, pts, &basePos, mpeg2)) {
                av_frame_unref(frame);
                // Skipped frames lower the counter no further than 2. Starting at 5 it stops there
                // however many are skipped, and the next two frames that get through bring it to
                // 0, ending the seek.
                if (g.seekCounter.load() >= 3)
                    --g.seekCounter;
                continue;
            }
            const int stored = is->rotation ? StoreRotatedPicture(is, frame, pts, serial)
                                            : StorePicture(is, frame, pts, frame->pkt_pos, serial);
            av_frame_unref(frame);
            if (!std::isnan(pts)) {
                double position = pts;
                if (g.videoStartOffset.load() > 10)
                    position -= static_cast<double>(g.videoStartOffset.load());
                if (mpeg2) {
                    // The first MPEG-2 frame that gets through becomes zero: if it is at 3600.5 s,
                    // a later one at 3602.5 reports 2.0.
                    if (!hasBase) {
                        basePos = position;
                        hasBase = true;
                    }
                    position -= basePos;
                }
                g.currentPosition = std::min(position, g.totalDuration.load());
            }
            if (g.seekCounter.load() >= 1)
                --g.seekCounter;
            if (stored < 0) {
                stop = true;
                break;
            }
        }
        if (stop)
            break;
    }
end:
    // Every way out ends here, including the early goto, and the free calls accept null. The
    // filters go with their graph.
    if (is->videoDec)
        avcodec_flush_buffers(is->videoDec);
    avfilter_graph_free(&graph);
    av_frame_free(&frame);
    return 0;
}
