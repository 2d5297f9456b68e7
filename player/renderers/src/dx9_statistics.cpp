// The statistics overlay of the Direct3D 9 presenter: text lines through the D3DX font and
// the jitter graph through the D3DX line, drawn into the back buffer before presenting.
#include "dx9_presenter.h"

#include "api/app_settings.h"
#include "d3d_texts.h"
#include "dxva_capture.h"

#include <cmath>

namespace renderers {
namespace {

double Ms(int64_t units)
{
    // The inputs are 100-nanosecond units, 10,000 to the millisecond, so 166,833 becomes 16.6833.
    return units / 10000.0;
}

} // namespace

void CDX9AllocatorPresenter::DrawText(const RECT& rect, const std::wstring& text, int outline)
{
    // Without a font nothing is drawn, and the same goes for an outline below 1.
    if (!m_font || outline < 1)
        return;
    RECT shadow = rect;
    // The same string is drawn twice: first in opaque black, two pixels right and down, then in
    // colour on top. The order matters, because the later copy covers the earlier one and leaves
    // just the shifted edge as a shadow that keeps the text legible over bright video.
    OffsetRect(&shadow, 2, 2);
    m_font->DrawTextW(m_sprite, text.c_str(), -1, &shadow, DT_NOCLIP, 0xFF000000);
    RECT place = rect;
    // The length of -1 lets D3DX measure the null-terminated string. DT_NOCLIP means the rectangle
    // sets only the start position, so a line longer than the window width is not cut at its right
    // edge. The sprite batches the glyphs, so the caller must have begun it.
    m_font->DrawTextW(m_sprite, text.c_str(), -1, &place, DT_NOCLIP, 0xFFFF3333);
}

std::wstring CDX9AllocatorPresenter::SettingsLine() const
{
    // The tags come from two sources: the s fields are the configured options, while the m_
    // members are the presenter's own state. A tag from the first group tells what was asked for,
    // not what the device ended up doing.
    const PresenterSettingsEVR& s = GetRendererSettings().Presenter;
    std::wstring line = L"Settings     : ";
    line += m_evrMode ? L"EVR " : L"VMR9 ";
    if (m_fullScreen)
        line += L"FS ";
    if (s.VMRFullscreenGUISupport)
        line += L"FSGui ";
    if (s.VMRDisableDesktopComposition)
        line += L"DisDC ";
    if (m_colorManagement)
        line += L"ColorMan ";
    if (s.VMRFlushGPUBeforeVSync)
        line += L"GPUFlushBV ";
    if (s.VMRFlushGPUAfterPresent)
        line += L"GPUFlushAP ";
    if (s.VMRFlushGPUWait)
        line += L"GPUFlushWt ";
    if (s.VMRVSync)
        line += L"VS ";
    if (s.VMRAlternateVSync)
        line += L"AltVS ";
    if (s.VMRVSyncAccurate2)
        line += L"AccVS ";
    if (s.VMRVSyncOffset)
        line += FormatText(L"VSOfst(%d)", s.VMRVSyncOffset);
    if (m_fullFloat)
        line += L"FullFP ";
    if (m_halfFloat)
        line += L"HalfFP ";
    if (m_evrMode) {
        if (m_tenBitOutput)
            line += L"10bitOut ";
        if (m_tenBitInput)
            line += L"For10bitIn ";
        if (s.EVREnableFrameTimeCorrection)
            line += L"FTC ";
        // Range 0 prints as full range; any other value prints as 16-235.
        line += s.EVROutputRange == 0 ? L"0-255 " : L"16-235 ";
    }
    return line;
}

void CDX9AllocatorPresenter::DrawStatistics()
{
    const int level = GetRendererData().statsLevel;
    // Maps the level to an amount of detail: level 2 gives 1 (short text and graph), level 3 gives
    // 0 (short text alone), and any other level gives 2 (full text and graph).
    const int detail = level == 2 ? 1 : level == 3 ? 0 : 2;
    const LONG width = m_windowRect.right - m_windowRect.left;
    const LONG height = m_windowRect.bottom - m_windowRect.top;
    // Text needs both the font and the sprite. The graph further down depends only on the line
    // object, so either part can appear without the other.
    if (m_font && m_sprite) {
        m_sprite->Begin(D3DXSPRITE_ALPHABLEND);
        // Adding 0.5 before the cast rounds to the nearest pixel: a scale of 1.5 gives 37.5, which
        // becomes 38.
        const int lineHeight = static_cast<int>(m_textScale * 25 + 0.5);
        RECT rect = {40, 40, width, height};
        // Draws at the current position, then moves the shared rectangle down one row. The order
        // of the calls below is therefore the order on screen, and a line that is skipped leaves
        // no gap.
        auto line = [&](const std::wstring& text, int outline = 1) {
            DrawText(rect, text, outline);
            OffsetRect(&rect, 0, lineHeight);
        };
        const double videoRate = GetVideoFrameRate();
        // Ten million units make a second, so a duration of 333,667 gives 29.97 frames per second.
        // A duration of zero means it is unknown and shows as 0 instead of dividing by zero.
        const double durationRate = m_frameDuration ? 10000000.0 / m_frameDuration : 0;
        const wchar_t* scan = m_interlaced ? L"I" : L"P";
        if (detail < 2)
            line(FormatText(L"Frame rate   : %7.03f   (%.03f%ls)", m_measuredFrameRate, videoRate, m_detected ? L" L" : L""));
        else if (m_evrMode)
            line(FormatText(L"Frame rate   : %7.03f   (%7.3f ms = %.03f, %ls)   (%7.3f ms = %.03f%ls, %2.03f StdDev)  Clock: %1.4f %%",
                        m_measuredFrameRate, Ms(m_frameDuration), durationRate, scan, m_detectedFrameTime * 1000.0,
                        m_detectedFrameRate, m_detected ? L" L" : L"", 0.0, m_clockRatio * 100));
        else
            line(FormatText(L"Frame rate   : %7.03f   (%7.3f ms = %.03f, %ls)", m_measuredFrameRate, Ms(m_frameDuration),
                        durationRate, scan));
        // Type 0 hides the line. Of the other values, 3 is progressive, 2 is bottom field first,
        // and everything else is shown as top field first.
        if (m_frameType != 0)
            line(FormatText(L"Frame type   : %ls", m_frameType == 3   ? L"Progressive"
                                               : m_frameType == 2 ? L"Interlaced : Bottom field first"
                                                                  : L"Interlaced : Top field first"));
        if (detail == 2) {
            line(SettingsLine());
            line(FormatText(L"Formats      : Surface %ls    Backbuffer %ls    Display %ls     Device %ls      D3DExError: %ls",
                        GetD3DFormatShortName(m_surfaceFormat), GetD3DFormatShortName(m_backBufferFormat),
                        GetD3DFormatShortName(m_displayFormat), m_deviceEx ? L"D3DDevEx" : L"D3DDev",
                        m_d3dExError.c_str()));
            if (m_evrMode)
                line(FormatText(L"Refresh rate : %.05f Hz    SL: %4d     (%3d Hz)      Last Duration: %10.6f      Corrected Frame Time: %ls",
                            m_detectedRefreshRate, static_cast<int>(m_detectedLinesPerFrame + 0.5), m_refreshRate, 0.0,
                            L"No"));
        }
        // These values are printed as they are, already in milliseconds, unlike the jitter values
        // below, which go through Ms or a division by 10,000.
        if (m_syncOffsetValid) {
            if (detail < 2)
                line(FormatText(L"Sync offset  : Mode = %d", m_syncOffsetMode));
            else
                line(FormatText(L"Sync offset  : Min = %+8.3f ms, Max = %+8.3f ms, StdDev = %7.3f ms, Avr = %7.3f ms, Mode = %d",
                            m_syncOffsetMin, m_syncOffsetMax, m_syncOffsetDeviation, m_syncOffsetAverage,
                            m_syncOffsetMode));
        }
        if (detail == 2) {
            line(FormatText(L"Jitter       : Min = %+8.3f ms, Max = %+8.3f ms, StdDev = %7.3f ms", Ms(m_jitterMin),
                        Ms(m_jitterMax), m_jitterDeviation / 10000.0));
            // Pool counts exist only on this allocator class, so with another allocator, or none,
            // the cast yields null and the line is left out.
            if (auto* allocator = dynamic_cast<CDX9SubPicAllocator*>(m_allocator.Get())) {
                int free = 0, allocated = 0, buffered = 0;
                REFERENCE_TIME now = 0, start = 0, stop = 0;
                allocator->GetPoolStats(&free, &allocated);
                // Without a queue the zeros set above stay, and the line still prints with an
                // empty buffer and both times at 0.
                if (m_queue)
                    m_queue->GetQueueState(&buffered, &now, &start, &stop);
                // Queue times are shown in seconds relative to the queue's current time: a start
                // 50,000,000 units ahead prints as 5.000, and one already passed prints as
                // negative.
                line(FormatText(L"Subtitles    : Free %d     Allocated %d     Buffered %d     QueueStart %7.3f     QueueEnd %7.3f",
                            free, allocated, buffered, (start - now) / 10000000.0, (stop - now) / 10000000.0));
            }
        }
        // -100000 marks an end-present line that is not known; its column is then dropped in both
        // the short and the full form.
        const bool endPresentKnown = m_endPresentLine != -100000;
        if (detail < 2) {
            std::wstring vblank = FormatText(L"VBlank Wait  : Start %4d   End %4d", m_vsyncStartLine, m_vsyncEndLine);
            if (endPresentKnown)
                vblank += FormatText(L"   EP %4d", m_endPresentLine);
            line(vblank);
            // The paint time includes the GPU wait, so the wait is subtracted to get the drawing
            // share: 80,000 painted with 30,000 waiting prints Draw 5.000 and GPU 3.000.
            line(m_gpuWait ? FormatText(L"Paint Time   : Draw %7.3f ms   GPU %7.3f ms", Ms(m_paintTime - m_gpuWait), Ms(m_gpuWait))
                           : FormatText(L"Paint Time   : Draw %7.3f ms", Ms(m_paintTime)));
            line(FormatText(L"Buffered     : %3d", m_bufferedSamples));
        } else {
            std::wstring vblank =
                FormatText(L"VBlank Wait  : Start %4d   End %4d   Wait %7.3f ms   Lock %7.3f ms   Offset %4d   Max %4d",
                       m_vsyncStartLine, m_vsyncEndLine, Ms(m_vsyncWaitTime), Ms(m_deviceLockTime), m_scanLineOffset,
                       m_largestScanLine - m_scanLineOffset);
            if (endPresentKnown)
                vblank += FormatText(L"   EndPresent %4d", m_endPresentLine);
            line(vblank);
            // The present wait is listed when VSync is switched off, or when neither desktop
            // composition nor the alternative VSync is active.
            const bool vsyncInPresent = (!m_compositionEnabled && !m_alternativeVSync) || !m_settings.VMRVSync;
            if (vsyncInPresent)
                line(FormatText(L"Present Wait : Wait %7.3f ms   Min %7.3f ms   Max %7.3f ms", Ms(m_presentWait),
                            Ms(m_presentWaitMin), Ms(m_presentWaitMax)));
            line(m_gpuWait ? FormatText(L"Paint Time   : Draw %7.3f ms   Min %7.3f ms   Max %7.3f ms   GPU %7.3f ms",
                                    Ms(m_paintTime - m_gpuWait), Ms(m_paintTimeMin), Ms(m_paintTimeMax), Ms(m_gpuWait))
                           : FormatText(L"Paint Time   : Draw %7.3f ms   Min %7.3f ms   Max %7.3f ms", Ms(m_paintTime),
                                    Ms(m_paintTimeMin), Ms(m_paintTimeMax)),
                 2);
            line(FormatText(L"Raster Status: Wait %7.3f ms   Min %7.3f ms   Max %7.3f ms", Ms(m_rasterStatusTime),
                        Ms(m_rasterStatusMin), Ms(m_rasterStatusMax)));
            if (m_evrMode)
                line(FormatText(L"Buffering    : Buffered %3d    Free %3d    Current Surface %3d", m_bufferedSamples,
                            m_surfaceCount - m_bufferedSamples, m_currentSurface));
            else
                line(FormatText(L"Buffering    : VMR9Surfaces %3d   VMR9Surface %3d", m_vmrSurfaces, m_vmrSurface));
            line(FormatText(L"Video size   : %d x %d  (AR = %d : %d)", static_cast<int>(m_nativeVideoSize.cx),
                        static_cast<int>(m_nativeVideoSize.cy), static_cast<int>(m_aspectRatio.cx),
                        static_cast<int>(m_aspectRatio.cy)));
            // The first video texture is asked for its size, or the first surface when there is no
            // texture. The line appears only if that size is known and differs from the native
            // video size, for example when the texture is larger than the picture.
            D3DSURFACE_DESC desc{};
            bool known = false;
            if (m_videoTextures[0])
                known = SUCCEEDED(m_videoTextures[0]->GetLevelDesc(0, &desc));
            else if (m_videoSurfaces[0])
                known = SUCCEEDED(m_videoSurfaces[0]->GetDesc(&desc));
            if (known && (static_cast<LONG>(desc.Width) != m_nativeVideoSize.cx ||
                          static_cast<LONG>(desc.Height) != m_nativeVideoSize.cy))
                line(FormatText(L"Texture size : %d x %d", static_cast<int>(desc.Width), static_cast<int>(desc.Height)));
            // Padding the name to 13 characters lines its colon up with the fixed labels. The
            // temporary strings live until the whole call ends, so their c_str() pointers stay
            // valid while the text is formatted.
            line(FormatText(L"%-13ls: %ls", GetDXVAVersion().c_str(), DescribeDxvaDecoder().c_str()));
            line(FormatText(L"DirectX SDK  : %d", GetRendererData().d3dx9SdkRelease));
            if (!m_adapterDescription.empty())
                line(L"Render device: " + m_adapterDescription);
            if (!m_decoderName.empty())
                line(L"Decoder      : " + m_decoderName);
            for (int i = 0; i < 6; ++i)
                if (!m_extraLines[i].empty())
                    line(m_extraLines[i]);
        }
        // Ends the batch and submits the text that is still queued, before the graph starts.
        m_sprite->End();
    }
    if (m_line && detail > 0) {
        // The panel is 675 by 250 pixels and sits 20 pixels from the right and bottom window
        // edges. Everything in the graph is placed relative to its top left corner.
        const float left = static_cast<float>(width - 695), top = static_cast<float>(height - 270);
        DrawRect(RGB(0, 0, 0), 80, RECT{width - 695, height - 270, width - 20, height - 20});
        m_line->SetWidth(2.5f);
        m_line->SetAntialias(TRUE);
        m_line->Begin();
        for (int i = 10; i <= 240; i += 10) {
            // Scale marks come every 10 pixels. The one at 130 is the longest, those at 10, 50,
            // 90, 170 and 210 are 625 pixels long, and the rest are 50-pixel ticks.
            const float length = i == 130 ? 675.0f : (i - 10) % 40 == 0 && i <= 210 ? 625.0f : 50.0f;
            const D3DXVECTOR2 points[2] = {{left + 10, top + i}, {left + 10 + length, top + i}};
            m_line->Draw(points, 2, 0xFF6464FF);
        }
        // Turns a ring buffer into a curve. The slot after the newest holds the oldest sample, so
        // starting there and wrapping with the modulo runs from oldest at the left to newest at
        // the right, 5 pixels apart. Zero lies at top + 125 and positive values go down; a jitter
        // deviation of 10,000 units, or 1 ms, moves the curve 2 pixels.
        auto curve = [&](const std::array<int64_t, kJitterRing>& values, int newest, D3DCOLOR colour) {
            D3DXVECTOR2 points[kJitterRing];
            for (int i = 0; i < kJitterRing; ++i) {
                const int64_t v = values[(newest + 1 + i) % kJitterRing];
                points[i] = {static_cast<float>(width - 680 + i * 5), top + 125 + static_cast<float>(v) / 5000.0f};
            }
            m_line->Draw(points, kJitterRing, colour);
        };
        if (m_frameDuration) {
            // The average is subtracted so that the curve shows deviation from even pacing; raw
            // frame times would lie far from the centre line.
            std::array<int64_t, kJitterRing> deviations{};
            for (int i = 0; i < kJitterRing; ++i)
                deviations[i] = static_cast<int64_t>(m_jitter[i] - m_averageFrameTime);
            curve(deviations, m_jitterIndex, 0xFFFF6464);
        }
        if (m_syncOffsetValid)
            curve(m_syncOffset, m_syncOffsetIndex, 0xFF64C864);
        m_line->End();
    }
}

} // namespace renderers
