// Runs conversions for the transcode tests: builds the task record, watches progress and
// the live preview from a second thread while the conversion runs, and keeps the log.
#pragma once

#include "engine/media/ffmpeg_engine.h"
#include "engine/media/transcode_session.h"
#include "testing/media_fixture.h"
#include "win/text.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// `MakeTask` turns a small shape with workable defaults into the engine's task record, and
// `Convert` runs that record on an engine of its own. The conversion runs on the calling thread
// while a watcher thread samples progress and preview and can raise the abort flag. The two meet
// in atomics and in the preview buffer that the hooks point to. The watcher fills parts of the
// returned record, so it is joined before the final values and the log are added.
struct TaskShape {
    const wchar_t* format = L"mp4";
    const wchar_t* videoCodec = L"h264";
    const wchar_t* audioCodec = L"aac";
    int width = 160;
    int height = 120;
    const wchar_t* frameRate = L"25";
    int videoKbits = 300;
    float audioKbits = 96.0f;
    int sampleRate = 44100;
    int channels = 2;
    const wchar_t* target = L""; // e.g. "pal-dvd"
    int aspectMode = 0;
};

inline CONVERTING_TEM MakeTask(const TaskShape& shape, const std::string& input, const std::string& output) {
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.sourceMode = 1;
    task.input = CString(win::FromUtf8(input).c_str());
    task.output = CString(win::FromUtf8(output).c_str());
    task.format = shape.format;
    task.video.strCodec = shape.videoCodec;
    task.video.nWidth = shape.width;
    task.video.nHeight = shape.height;
    task.video.strFrameRate = shape.frameRate;
    task.video.nBitRate = shape.videoKbits;
    task.audio.strCodec = shape.audioCodec;
    task.audio.fBitRate = shape.audioKbits;
    task.audio.nSampleRate = shape.sampleRate;
    task.audio.nChannels = shape.channels;
    task.optionText = shape.target;
    task.aspectMode = shape.aspectMode;
    task.optionScale = 1;
    task.quality = 0;
    return task;
}

struct ConversionRun {
    int32_t result = 0;
    int64_t total = 0;
    std::vector<int64_t> progress;  // every distinct value seen, in order
    int64_t finalDone = 0;
    bool previewSeenDuringRun = false;
    std::string log;
};

// Each length is cut to whole seconds before adding, so two files of 1.9 seconds give 2, not 3. A
// file that cannot be read adds nothing.
inline int64_t WholeSeconds(const std::vector<std::string>& inputs) {
    int64_t total = 0;
    for (const std::string& input : inputs) {
        const test_media::ReadResult read = test_media::ReadMedia(input, {.decode = false});
        if (read && read.duration > 0)
            total += static_cast<int64_t>(read.duration);
    }
    return total;
}

inline ConversionRun Convert(const CONVERTING_TEM& task, const std::vector<std::string>& inputs,
                             const std::string& logPath, std::function<void(CFFmpeg&)> prepare = {},
                             int64_t total = -1, int64_t abortAtSecond = -1) {
    CFFmpeg engine;
    engine.Reset();
    engine.SetLogFile(logPath.c_str());
    // Runs after `Reset` and before the conversion, so options set here, such as a video filter,
    // are in place when it starts.
    if (prepare)
        prepare(engine);
    ConversionRun run;
    run.total = total >= 0 ? total : WholeSeconds(inputs);
    std::vector<uint8_t> preview(kPreviewFrameBytes, 0);
    std::atomic<int64_t> done{0};
    std::atomic<int32_t> abort{0};
    std::atomic<bool> running{true};
    media::TranscodeHooks hooks;
    hooks.progressDone = &done;
    hooks.progressTotal = run.total;
    hooks.previewDestination = preview.data();
    hooks.abortFlag = &abort;
    media::CreatedOutputs created;
    hooks.createdOutputs = &created;
    std::thread watcher([&] {
        while (running.load()) {
            const int64_t value = done.load();
            if (abortAtSecond >= 0 && value >= abortAtSecond)
                abort = 1;
            // Only a repeat of the last value is dropped. A value that comes and goes between two
            // samples is not recorded.
            if (run.progress.empty() || run.progress.back() != value)
                run.progress.push_back(value);
            if (!run.previewSeenDuringRun) {
                // The step of 97 is one more than a multiple of 4, so successive samples fall on
                // each of a pixel's four bytes in turn.
                for (size_t i = 0; i < preview.size(); i += 97)
                    if (preview[i] != 0) {
                        run.previewSeenDuringRun = true;
                        break;
                    }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    run.result = media::RunConversion(engine, task, inputs, hooks);
    running = false;
    watcher.join();
    run.finalDone = done.load();
    // The run may end between two samples, so the last value is added here unless the watcher
    // already recorded it.
    if (run.progress.empty() || run.progress.back() != run.finalDone)
        run.progress.push_back(run.finalDone);
    engine.SetLogFile(nullptr);
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    run.log = text.str();
    return run;
}
