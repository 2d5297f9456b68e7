// Video refresh (the video side of synchronisation), overlays and drawing.
#include "preview/preview_state.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The early return matters for the casts below: a width of -1 would become 65535 as Uint16. With
// update set, the area is pushed to the display at once; callers that draw many small pieces pass
// false and update once at the end.
void FillRectangle(SDL_Surface* screen, int x, int y, int w, int h, Uint32 color, bool update)
{
    if (!screen || w <= 0 || h <= 0)
        return;
    SDL_Rect rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w), static_cast<Uint16>(h)};
    SDL_FillRect(screen, &rect, color);
    if (update)
        SDL_UpdateRect(screen, x, y, w, h);
}

// The side strips take the full height and the top and bottom strips just the width between them,
// so no pixel is filled twice. For an area of 640x480 and a picture of 640x360 at y 60, w1 and w2
// are 0, h1 is 60 and h2 is 480 - 60 - 360 = 60. FillRectangle skips the empty side strips.
void PaintBorders(int left, int top, int width, int height, const SDL_Rect& pic, Uint32 color)
{
    SDL_Surface* screen = Preview().screen;
    const int w1 = std::max(0, pic.x - left);
    const int w2 = std::max(0, width - (pic.x - left) - pic.w);
    const int h1 = std::max(0, pic.y - top);
    const int h2 = std::max(0, height - (pic.y - top) - pic.h);
    FillRectangle(screen, left, top, w1, height, color, true);
    FillRectangle(screen, left + width - w2, top, w2, height, color, true);
    FillRectangle(screen, left + w1, top, width - w1 - w2, h1, color, true);
    FillRectangle(screen, left + w1, top + height - h2, width - w1 - w2, h2, color, true);
}

// Gives up the slot at the read index. The caller must have seen a size above 0, as nothing here
// stops the count from going negative. The signal wakes a thread that waits on the ring for room.
void AdvancePictureRing(PreviewState* is)
{
    if (++is->pictqRindex == kPictureQueueSize)
        is->pictqRindex = 0;
    SDL_LockMutex(is->pictqMutex);
    --is->pictqSize;
    SDL_CondSignal(is->pictqCond);
    SDL_UnlockMutex(is->pictqMutex);
}

// Steps the read index back to the picture before it, so that a forced refresh can show that one
// again. Returns false, with the index unchanged, if that slot has no overlay yet or its serial is
// not the packet queue's current one.
bool RewindPictureRing(PreviewState* is)
{
    // Adding the ring size first keeps the operand from being negative: from index 0 the result is
    // the last slot, not -1.
    const int prev = (is->pictqRindex + kPictureQueueSize - 1) % kPictureQueueSize;
    bool moved = false;
    if (is->pictq[prev].allocated && is->pictq[prev].serial == is->videoq.Serial()) {
        SDL_LockMutex(is->pictqMutex);
        // With all slots but one in use, the slot before the read index is the free one the next
        // picture goes into, so it cannot be claimed back.
        if (is->pictqSize < kPictureQueueSize - 1) {
            is->pictqRindex = prev;
            ++is->pictqSize;
            moved = true;
        }
        SDL_CondSignal(is->pictqCond);
        SDL_UnlockMutex(is->pictqMutex);
    }
    return moved;
}

void DrawPicture(PreviewState* is)
{
    PreviewPicture* vp = &is->pictq[is->pictqRindex];
    // CreatePictureOverlay leaves the slot without an overlay when it fails, yet still marks it
    // allocated.
    if (!vp->bmp)
        return;
    SDL_Rect rect;
    FitPictureRect(&rect, is->xleft, is->ytop, is->width, is->height, *vp);
    SDL_DisplayYUVOverlay(vp->bmp, &rect);
    if (PreviewPictureShown shown = PreviewPictureShownCall()) {
        // The overlay's pixel pointers are valid just between lock and unlock, so the callback has
        // to finish with the first plane before it returns.
        SDL_LockYUVOverlay(vp->bmp);
        shown(vp->bmp->pixels[0], vp->bmp->pitches[0], vp->bmp->w, vp->bmp->h, vp->pts);
        SDL_UnlockYUVOverlay(vp->bmp);
    }
    // Borders are repainted when the picture's rectangle changed or a refresh is forced, not for
    // every frame. RefreshPicture clears forceRefresh after drawing, so the flag can still be read
    // here.
    if (rect.x != is->lastDisplayRect.x || rect.y != is->lastDisplayRect.y || rect.w != is->lastDisplayRect.w ||
        rect.h != is->lastDisplayRect.h || is->forceRefresh.load()) {
        PaintBorders(is->xleft, is->ytop, is->width, is->height, rect, SDL_MapRGB(Preview().screen->format, 0, 0, 0));
        is->lastDisplayRect = rect;
    }
}

// Draws the recent sound from the sample ring, either as one wave per channel over the whole area
// or as a single spectrum column per call, which moves right with each call while playing.
void DrawSoundView(PreviewState* is)
{
    SDL_Surface* screen = Preview().screen;
    if (!screen || is->audioTgt.channels <= 0)
        return;
    const int channels = is->audioTgt.channels;
    int bits = 1;
    // Finds the smallest power of two that holds twice the height. A height of 480 needs 960, so
    // bits becomes 10, the transform takes 1024 samples and frequencies is 512, enough for one bin
    // per pixel row.
    while ((1 << bits) < 2 * is->height)
        ++bits;
    const int frequencies = 1 << (bits - 1);
    const int needed = is->showMode.load() == SHOW_WAVES ? is->width : 2 * frequencies;
    int start = is->lastIStart;
    // While paused, the stored start is used again, so a redraw shows the same stretch of sound.
    if (!is->paused.load()) {
        // The delay counts sample frames back from the write index: buffered bytes divided by two
        // bytes per sample and the channel count, less what has been played since the last audio
        // callback. At 48000 Hz, 10 ms take off 480 frames.
        int delay = is->audioWriteBufSize / (2 * channels);
        const int64_t sinceCallback = av_gettime_relative() - Preview().audioCallbackTime.load();
        delay -= static_cast<int>(sinceCallback * is->audioTgt.freq / 1000000);
        delay += 2 * needed;
        // Going back at least as many frames as are needed keeps the read from running past the
        // newest sample.
        delay = std::max(delay, needed);
        // The remainder of a negative number is negative in C++, so the ring size is added and the
        // remainder taken again. An index of 100 less 1000 samples thus lands 900 before the
        // ring's end. Going back by whole frames keeps the channel order intact.
        start = ((is->sampleArrayIndex - delay * channels) % kSampleRingSize + kSampleRingSize) % kSampleRingSize;
        is->lastIStart = start;
    }
    const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
    if (is->showMode.load() == SHOW_WAVES) {
        FillRectangle(screen, is->xleft, is->ytop, is->width, is->height, black, false);
        const Uint32 white = SDL_MapRGB(screen->format, 0xff, 0xff, 0xff);
        const Uint32 blue = SDL_MapRGB(screen->format, 0, 0, 0xff);
        const int h = is->height / channels;
        // A full-scale sample reaches 9/20 of the channel's band on either side of its centre.
        // With 480 rows and two channels, h is 240 and h2 is 108, which leaves 12 rows free at
        // each edge.
        const int h2 = h * 9 / 20;
        for (int ch = 0; ch < channels; ++ch) {
            int i = (start + ch) % kSampleRingSize;
            const int centre = is->ytop + ch * h + h / 2;
            for (int x = 0; x < is->width; ++x) {
                const int y = is->sampleArray[i] * h2 / 32768;
                // A bar needs its upper edge and a positive height: positive samples rise from the
                // centre line and negative ones hang from it. The minimum height of 1 draws
                // silence as a line.
                const int top = y < 0 ? centre : centre - y;
                FillRectangle(screen, is->xleft + x, top, 1, std::max(1, std::abs(y)), white, false);
                i = (i + channels) % kSampleRingSize;
            }
        }
        for (int ch = 1; ch < channels; ++ch)
            FillRectangle(screen, is->xleft, is->ytop + ch * h, is->width, 1, blue, false);
        // The bars and separators were drawn without updates, so this single call makes the
        // finished picture visible.
        SDL_UpdateRect(screen, is->xleft, is->ytop, is->width, is->height);
        return;
    }
    const int shown = std::min(channels, 2);
    // The transform and its buffers depend on bits alone, so they are rebuilt when a new height
    // moves it to another power of two, not on every call.
    if (bits != is->rdftBits) {
        av_tx_uninit(&is->rdft);
        av_freep(&is->rdftData);
        av_freep(&is->rdftOut);
        const float scale = 1.0f;
        av_tx_init(&is->rdft, &is->rdftFn, AV_TX_FLOAT_RDFT, 0, 2 * frequencies, &scale, 0);
        is->rdftBits = bits;
        // Room for two channels: each has 2 * frequencies real input samples and frequencies + 1
        // complex results, as a real transform yields. For 512 frequencies that is 2048 floats and
        // 1026 complex values.
        is->rdftData = static_cast<float*>(av_malloc_array(4 * frequencies, sizeof(float)));
        is->rdftOut = static_cast<AVComplexFloat*>(av_malloc_array(2 * (frequencies + 1), sizeof(AVComplexFloat)));
    }
    if (!is->rdft || !is->rdftData || !is->rdftOut)
        return;
    AVComplexFloat* out[2] = {is->rdftOut, is->rdftOut + frequencies + 1};
    for (int ch = 0; ch < shown; ++ch) {
        float* data = is->rdftData + 2 * frequencies * ch;
        int i = (start + ch) % kSampleRingSize;
        for (int x = 0; x < 2 * frequencies; ++x) {
            // A parabolic window fades the block towards its ends to limit spectral leakage. With
            // 512 frequencies the factor is 0 at x = 0, 0.75 at x = 256 and 1 at x = 512.
            const double w = (x - frequencies) * (1.0 / frequencies);
            data[x] = static_cast<float>(is->sampleArray[i] * (1.0 - w * w));
            i = (i + channels) % kSampleRingSize;
        }
        is->rdftFn(is->rdft, out[ch], data, sizeof(float));
    }
    for (int y = 0; y < is->height; ++y) {
        const double norm = 1.0 / std::sqrt(static_cast<double>(frequencies));
        const int k = std::min(y, frequencies);
        auto magnitude = [&](const AVComplexFloat& c) {
            // The square root of the scaled amplitude lifts quiet tones, and the cap keeps the
            // result within a colour byte. With 256 frequencies norm is 1/16, so an amplitude of
            // 160000 gives 10000 and then 100.
            return std::min(255, static_cast<int>(std::sqrt(std::sqrt(c.re * c.re + c.im * c.im) * norm)));
        };
        const int a = magnitude(out[0][k]);
        // The first channel sets red, the second green and their mean blue. A single channel fills
        // in for both, which gives grey.
        const int b = shown > 1 ? magnitude(out[1][k]) : a;
        // Row 0 is drawn at the bottom, so low frequencies lie below high ones.
        FillRectangle(screen, is->xpos, is->ytop + is->height - 1 - y, 1, 1,
                      SDL_MapRGB(screen->format, static_cast<Uint8>(a), static_cast<Uint8>(b), static_cast<Uint8>((a + b) / 2)),
                      false);
    }
    SDL_UpdateRect(screen, is->xpos, is->ytop, 1, is->height);
    if (!is->paused.load() && ++is->xpos >= is->width)
        is->xpos = is->xleft;
}

// At most every 30 ms: the clocks' difference, drops and queue sizes.
void LogStatusLine(PreviewState* is)
{
    static int64_t lastTime = 0;
    const int64_t now = av_gettime_relative();
    // A zero lastTime marks the first call, which prints at once. The variable is static, so the
    // interval carries over from one playback to the next.
    if (lastTime && now - lastTime < 30000)
        return;
    lastTime = now;
    const double master = ReferenceClockValue(*is);
    const char* label = "   ";
    double difference = 0.0;
    // The label tells which two clocks are compared. An audio clock at 10.050 and a video clock at
    // 10.000 show as A-V 0.050, so a positive value means the sound is ahead. With one stream, the
    // reference clock takes the other side.
    if (is->audioSt && is->videoSt) {
        label = "A-V";
        difference = is->audclk.Get() - is->vidclk.Get();
    } else if (is->videoSt) {
        label = "M-V";
        difference = master - is->vidclk.Get();
    } else if (is->audioSt) {
        label = "M-A";
        difference = master - is->audclk.Get();
    }
    // The carriage return at the end lets each status line overwrite the one before.
    av_log(nullptr, AV_LOG_INFO, "%7.2f %s:%7.3f fd=%4d aq=%5dKB vq=%5dKB sq=%5dB f=%llx/%llx   \r", master, label,
           difference, is->frameDropsEarly + is->frameDropsLate, is->audioq.Size() / 1024, is->videoq.Size() / 1024,
           is->subtitleq.Size(), 0ULL, 0ULL);
    fflush(stdout);
}

} // namespace

// The result goes to SDL_SetVideoMode, where 0 stands for the display's current depth. It is also
// returned when SDL has no video information.
int PreviewScreenDepth()
{
    // The display's own depth; overlays need 16 bits or more (the dummy driver offers 8).
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    return info && info->vfmt && info->vfmt->BitsPerPixel < 16 ? 32 : 0;
}

// Fits the picture to the full height first and, if that is too wide, to the width, then centres
// it. A 1920x1080 picture with square pixels in 640x480 would be 852 wide, so it becomes 640x360
// at y 60. Masking the lowest bit keeps the computed side even, and neither side falls below 1.
void FitPictureRect(SDL_Rect* rect, int left, int top, int width, int height, const PreviewPicture& picture)
{
    double aspect = 0.0;
    // A missing or invalid sample aspect ratio is taken as square pixels.
    if (picture.sar.num > 0 && picture.sar.den > 0)
        aspect = av_q2d(picture.sar);
    if (aspect <= 0.0)
        aspect = 1.0;
    aspect *= static_cast<double>(picture.width) / std::max(1, picture.height);
    int h = height;
    int w = static_cast<int>(std::rint(h * aspect)) & ~1;
    if (w > width) {
        w = width;
        h = static_cast<int>(std::rint(w / aspect)) & ~1;
    }
    const int x = (width - w) / 2;
    const int y = (height - h) / 2;
    rect->x = static_cast<Sint16>(left + x);
    rect->y = static_cast<Sint16>(top + y);
    rect->w = static_cast<Uint16>(std::max(w, 1));
    rect->h = static_cast<Uint16>(std::max(h, 1));
}

// Corrects the time to wait before the next picture by how far video is from the reference clock.
// If video is the reference there is nothing to correct, and a difference that is NaN or reaches
// maxFrameDuration is ignored rather than chased.
double AdjustFrameDelay(double delay, PreviewState* is)
{
    if (ReferenceClockKind(*is) == SYNC_VIDEO)
        return delay;
    const double diff = is->vidclk.Get() - ReferenceClockValue(*is);
    // The tolerance is the frame delay itself, held between the two limits.
    const double threshold = std::max(kSyncThresholdMin, std::min(kSyncThresholdMax, delay));
    if (!std::isnan(diff) && std::fabs(diff) < is->maxFrameDuration) {
        // With a threshold of 0.04 and a delay of 0.04, video 0.1 s behind gives max(0, -0.06), so
        // the picture is due at once. Video 0.1 s ahead gives 0.08 by doubling, or 0.14 if the
        // delay is above kFrameDupThreshold.
        if (diff <= -threshold)
            return std::max(0.0, delay + diff);
        if (diff >= threshold)
            return delay > kFrameDupThreshold ? delay + diff : 2 * delay;
    }
    return delay;
}

// Matches the external clock's speed to the supply of packets: one short queue is enough to slow
// it by a step, while speeding up needs every open stream well filled. In between, the speed
// drifts back to 1.
void TuneExternalClockRate(PreviewState* is)
{
    const bool videoShort = is->videoStream >= 0 && is->videoq.Count() <= kExternalLowPackets;
    const bool audioShort = is->audioStream >= 0 && is->audioq.Count() <= kExternalLowPackets;
    const double speed = is->extclk.Speed();
    if (videoShort || audioShort) {
        is->extclk.SetSpeed(std::max(kExternalSpeedMin, speed - kExternalSpeedStep));
    } else if ((is->videoStream < 0 || is->videoq.Count() > kExternalHighPackets) &&
               (is->audioStream < 0 || is->audioq.Count() > kExternalHighPackets)) {
        is->extclk.SetSpeed(std::min(kExternalSpeedMax, speed + kExternalSpeedStep));
    } else if (speed != 1.0) {
        // The quotient is just the sign, +1 below normal speed and -1 above it. The check for
        // exactly 1.0 avoids dividing zero by zero.
        is->extclk.SetSpeed(speed + kExternalSpeedStep * (1.0 - speed) / std::fabs(1.0 - speed));
    }
}

// Makes this picture the video clock's new position. Both calls in RefreshPicture hold pictqMutex.
// The stored pts is what the next picture's duration is measured from.
void SetVideoClockFromPicture(PreviewState* is, double pts, int64_t pos, int serial)
{
    is->vidclk.Set(pts, serial);
    is->extclk.FollowClock(is->vidclk);
    is->videoCurrentPos = pos;
    is->frameLastPts = pts;
}

void TogglePreviewPause(PreviewState* is)
{
    if (is->paused.load()) {
        // On resume, the frame timer moves ahead to make up for the time spent paused. Otherwise
        // RefreshPicture would find the next pictures long overdue and rush or drop them.
        is->frameTimer += PreviewNow() + is->vidclk.Drift() - is->vidclk.Pts();
        if (is->readPauseReturn != AVERROR(ENOSYS))
            is->vidclk.SetPaused(0);
        // Setting a clock to its own current reading anchors it to the present moment without
        // making it jump.
        is->vidclk.Set(is->vidclk.Get(), is->vidclk.Serial());
    }
    is->extclk.Set(is->extclk.Get(), is->extclk.Serial());
    // The new state is worked out once and given to all three clocks, so they stop and start
    // together.
    const int paused = !is->paused.load();
    is->paused = paused;
    is->audclk.SetPaused(paused);
    is->vidclk.SetPaused(paused);
    is->extclk.SetPaused(paused);
}

// Opens or resizes the window and returns 0, or -1 if SDL gives no surface. A full-screen size
// wins over a requested window size, and that over the default, which follows the picture when one
// is passed.
int OpenVideoSurface(PreviewState* is, int force, const PreviewPicture* picture)
{
    PreviewGlobals& g = Preview();
    PreviewOptions& o = g.options;
    int flags = SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_HWACCEL;
    flags |= o.isFullScreen ? SDL_FULLSCREEN : SDL_RESIZABLE;
    if (picture && picture->width) {
        SDL_Rect rect;
        // With an unlimited width, the height decides and the aspect ratio sets the width: 720x576
        // with a sample ratio of 16:15 gives 768x576. Just the size is used, not the position.
        FitPictureRect(&rect, 0, 0, INT_MAX, picture->height, *picture);
        o.defaultWidth = rect.w;
        o.defaultHeight = rect.h;
    }
    int w, h;
    if (o.isFullScreen && o.fsScreenWidth) {
        w = o.fsScreenWidth;
        h = o.fsScreenHeight;
    } else if (o.screenWidth && o.screenHeight) {
        w = o.screenWidth;
        h = o.screenHeight;
    } else {
        w = o.defaultWidth;
        h = o.defaultHeight;
    }
    w = std::min(16383, w);
    // An unchanged window is kept unless forced. The sizes in the state are compared too, so a new
    // PreviewState passes through the full setup once and gets its width and height.
    if (g.screen && is->width == g.screen->w && g.screen->w == w && is->height == g.screen->h && g.screen->h == h &&
        !force)
        return 0;
    // SDL frees the previous display surface here, so pointers to it must not be kept. After a
    // failure the screen is null, and PresentCurrentPicture tries again.
    g.screen = SDL_SetVideoMode(w, h, PreviewScreenDepth(), flags);
    if (!g.screen)
        return -1;
    const std::string& title = o.windowTitle.empty() ? o.inputFilename : o.windowTitle;
    SDL_WM_SetCaption(title.c_str(), title.c_str());
    // The sizes are read from the surface, which need not have the size asked for.
    is->width = g.screen->w;
    is->height = g.screen->h;
    return 0;
}

// Prepares the overlay of the slot at the write index for the picture size already stored there.
// The window comes first, because an overlay is created for a display surface.
void CreatePictureOverlay(PreviewState* is)
{
    PreviewPicture* vp = &is->pictq[is->pictqWindex];
    if (vp->bmp)
        SDL_FreeYUVOverlay(vp->bmp);
    vp->bmp = nullptr;
    bool usable = OpenVideoSurface(is, 0, vp) == 0;
    if (usable) {
        vp->bmp = SDL_CreateYUVOverlay(vp->width, vp->height, SDL_YV12_OVERLAY, Preview().screen);
        // A row must hold the full width, and the second plane must start at least height rows
        // after the first. For 640x360 with a pitch of 640 that is 230400 bytes; a smaller overlay
        // would overflow when filled.
        usable = vp->bmp && vp->bmp->pitches[0] >= vp->width &&
                 vp->bmp->pixels[1] - vp->bmp->pixels[0] >= static_cast<ptrdiff_t>(vp->height) * vp->bmp->pitches[0];
        if (!usable) {
            av_log(nullptr, AV_LOG_FATAL,
                   "Error: the video system does not support an image\nsize of %dx%d pixels. Try using -lowres or -vf "
                   "\"scale=w:h\"\nto reduce the image size.\n",
                   vp->width, vp->height);
            if (vp->bmp)
                SDL_FreeYUVOverlay(vp->bmp);
            vp->bmp = nullptr;
        }
    }
    // The slot is marked and the waiter woken after a failure too, or it would wait on. A null bmp
    // tells the two cases apart.
    SDL_LockMutex(is->pictqMutex);
    vp->allocated = 1;
    SDL_CondSignal(is->pictqCond);
    SDL_UnlockMutex(is->pictqMutex);
    if (!usable) {
        // The playback ends as with the quit key, counted as a failure.
        Preview().playFailed = 1;
        SDL_Event event{};
        event.type = kPlayerQuitEvent;
        event.user.data1 = is;
        // SDL copies the event into its queue, so a local variable will do.
        SDL_PushEvent(&event);
    }
}

void PresentCurrentPicture(PreviewState* is)
{
    if (!Preview().screen && OpenVideoSurface(is, 0, nullptr) < 0)
        return;
    if (is->audioSt && is->showMode.load() != SHOW_VIDEO)
        DrawSoundView(is);
    else if (is->videoSt)
        DrawPicture(is);
}

// Shows whatever is due and lowers *remaining to the time until the next work; it is not raised,
// so the caller sets the longest wait beforehand. Pictures that are stale or too late are dropped
// in the loop until one is shown, one is not due yet or the ring is empty.
void RefreshPicture(PreviewState* is, double* remaining)
{
    const PreviewOptions& o = Preview().options;
    if (!is->paused.load() && ReferenceClockKind(*is) == SYNC_EXTERNAL && is->realtime)
        TuneExternalClockRate(is);
    if (!o.displayDisable && is->showMode.load() != SHOW_VIDEO && is->audioSt) {
        const double time = PreviewNow();
        // The sound view has its own pace of one drawing per rdftSpeed seconds, unless a refresh
        // is forced.
        if (is->forceRefresh.load() || is->lastVisTime + o.rdftSpeed < time) {
            PresentCurrentPicture(is);
            is->lastVisTime = time;
        }
        *remaining = std::min(*remaining, is->lastVisTime + o.rdftSpeed - time);
    }
    if (is->videoSt) {
        bool redisplay = false;
        if (is->forceRefresh.load())
            redisplay = RewindPictureRing(is);
        for (;;) {
            int size;
            SDL_LockMutex(is->pictqMutex);
            size = is->pictqSize;
            // With nothing left to show, a dropped picture newer than the last shown one still
            // moves the video clock on. Resetting it to NAN makes sure it counts once.
            if (size == 0 && !std::isnan(is->frameLastDroppedPts) &&
                (std::isnan(is->frameLastPts) || is->frameLastDroppedPts > is->frameLastPts)) {
                SetVideoClockFromPicture(is, is->frameLastDroppedPts, is->frameLastDroppedPos, is->frameLastDroppedSerial);
                is->frameLastDroppedPts = NAN;
            }
            SDL_UnlockMutex(is->pictqMutex);
            if (size == 0)
                break;
            PreviewPicture* vp = &is->pictq[is->pictqRindex];
            // Pictures with an outdated serial are skipped without waiting for their time.
            if (vp->serial != is->videoq.Serial()) {
                AdvancePictureRing(is);
                redisplay = false;
                continue;
            }
            if (!is->paused.load()) {
                const double lastDuration = vp->pts - is->frameLastPts;
                // A duration that is not positive, is NaN or is too long, as after a jump in
                // timestamps, leaves the last good one in use.
                if (!std::isnan(lastDuration) && lastDuration > 0 && lastDuration < is->maxFrameDuration)
                    is->frameLastDuration = lastDuration;
                const double delay = redisplay ? 0.0 : AdjustFrameDelay(is->frameLastDuration, is);
                const double time = PreviewNow();
                // Not due yet: with a frame timer of 10.00, a delay of 0.04 and a time of 10.01,
                // 0.03 s remain. The return skips the end of the method, so a forced refresh stays
                // pending.
                if (time < is->frameTimer + delay && !redisplay) {
                    *remaining = std::min(is->frameTimer + delay - time, *remaining);
                    return;
                }
                is->frameTimer += delay;
                // If the timer has fallen too far behind, it restarts from now, so that a long
                // stall is not made up by a burst of pictures.
                if (delay > 0 && time - is->frameTimer > kSyncThresholdMax)
                    is->frameTimer = time;
                SDL_LockMutex(is->pictqMutex);
                if (!redisplay && !std::isnan(vp->pts))
                    SetVideoClockFromPicture(is, vp->pts, vp->pos, vp->serial);
                SDL_UnlockMutex(is->pictqMutex);
                if (size > 1) {
                    const PreviewPicture* next = &is->pictq[(is->pictqRindex + 1) % kPictureQueueSize];
                    const double duration = next->pts - vp->pts;
                    // A picture is dropped if the next one's time has passed too: at a frame timer
                    // of 10.04 and a duration of 0.04, that is after 10.08. A positive framedrop
                    // permits this in any mode, a negative one just when video is not the
                    // reference. Single steps drop nothing, and a redisplayed picture is not
                    // counted because it was shown before.
                    if (!is->step && (redisplay || o.framedrop > 0 || (o.framedrop && ReferenceClockKind(*is) != SYNC_VIDEO)) &&
                        time > is->frameTimer + duration) {
                        if (!redisplay)
                            ++is->frameDropsLate;
                        AdvancePictureRing(is);
                        redisplay = false;
                        continue;
                    }
                }
            }
            if (!o.displayDisable && is->showMode.load() == SHOW_VIDEO)
                PresentCurrentPicture(is);
            if (!is->paused.load())
                AdvancePictureRing(is);
            break;
        }
    }
    is->forceRefresh = 0;
    if (o.showStatus)
        LogStatusLine(is);
}

void EndPlayback()
{
    PreviewGlobals& g = Preview();
    // The exchange hands the pointer to one caller, so a second call does not close the same
    // playback again. Closing comes before the screen is given up.
    if (PreviewState* is = g.current.exchange(nullptr))
        ClosePreview(is);
    if (g.screen) {
        // Without a preview area the whole window is cleared.
        const int w = g.previewRect.w ? static_cast<Uint16>(g.previewRect.w) : g.screen->w;
        const int h = g.previewRect.h ? static_cast<Uint16>(g.previewRect.h) : g.screen->h;
        FillRectangle(g.screen, 0, 0, w, h,
                      SDL_MapRGB(g.screen->format, 0, 0, 0), false);
        SDL_Flip(g.screen);
        // SDL owns the display surface, so the pointer is dropped and not freed.
        g.screen = nullptr;
    }
}
