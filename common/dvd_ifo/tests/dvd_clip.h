// A converted clip for the authoring tests: a generated clip with a tone, converted by the
// media engine's "pal-dvd" or "ntsc-dvd" target into an MPEG-2 program stream.
#pragma once

#include "engine/media/ffmpeg_engine.h"
#include "engine/media/transcode_session.h"
#include "testing/media_fixture.h"
#include "win/text.h"

#include <atomic>
#include <string>
#include <vector>

// Generates a short H.264 and AAC clip and converts it with the media engine into a DVD-ready
// MPEG-2 stream. MakeDvdClip reports a failed fixture or conversion through error and returns
// early; otherwise it reads the result back into read. A failure of that last step shows only in
// read, so callers must check both.
struct DvdClip
{
    std::string path;
    bool pal = true;
    test_media::ReadResult read; // the converted stream as the FFmpeg libraries see it
    std::string error;
};

inline DvdClip MakeDvdClip(const test_media::TempFolder& folder, bool pal, double seconds)
{
    DvdClip clip;
    clip.pal = pal;
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = seconds;
    recipe.video.encoder = "libx264";
    recipe.video.width = 320;
    recipe.video.height = 240;
    // NTSC uses the exact fraction 30000/1001, while the conversion task below takes the rounded
    // text 29.97.
    recipe.video.frame_rate = pal ? AVRational{25, 1} : AVRational{30000, 1001};
    recipe.audio.encoder = "aac";
    recipe.audio.sample_rate = 48000;
    const std::string source = folder.File(pal ? "pal_source.mp4" : "ntsc_source.mp4");
    const test_media::WriteResult written = test_media::WriteMedia(source, recipe);
    if (!written) {
        clip.error = "fixture: " + written.error;
        return clip;
    }
    clip.path = folder.File(pal ? "pal.mpg" : "ntsc.mpg");
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.sourceMode = 1;
    task.input = CString(win::FromUtf8(source).c_str());
    task.output = CString(win::FromUtf8(clip.path).c_str());
    task.format = L"vob";
    task.video.strCodec = L"mpeg2";
    task.video.nWidth = 720;
    task.video.nHeight = pal ? 576 : 480;
    task.video.strFrameRate = pal ? L"25" : L"29.97";
    task.video.nBitRate = 4000;
    task.audio.strCodec = L"ac3";
    task.audio.fBitRate = 192.0f;
    task.audio.nSampleRate = 48000;
    task.audio.nChannels = 2;
    task.optionText = pal ? L"pal-dvd" : L"ntsc-dvd";
    task.optionScale = 1;
    task.quality = 0;
    CFFmpeg engine;
    engine.Reset();
    engine.SetLogFile(folder.File("convert.log").c_str());
    // The hooks point at this buffer and the two atomics, so all three must live until
    // RunConversion returns.
    std::vector<uint8_t> preview(kPreviewFrameBytes, 0);
    std::atomic<int64_t> done{0};
    std::atomic<int32_t> abort{0};
    media::TranscodeHooks hooks;
    hooks.progressDone = &done;
    // The cast drops any fraction of a second.
    hooks.progressTotal = static_cast<int64_t>(seconds);
    hooks.previewDestination = preview.data();
    hooks.abortFlag = &abort;
    const int32_t result = media::RunConversion(engine, task, {source}, hooks);
    // Detached before the result is checked, so both the failing and the successful path release
    // the log file.
    engine.SetLogFile(nullptr);
    if (result != 0) {
        clip.error = "conversion failed with " + std::to_string(result);
        return clip;
    }
    clip.read = test_media::ReadMedia(clip.path);
    return clip;
}
