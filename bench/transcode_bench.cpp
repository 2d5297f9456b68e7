// Converts a generated 1080p H.264 + AAC clip to the heavy targets and to every shipped
// default target and prints, for each, the engine's wall and CPU time next to the
// codec-bound floor and the pipelined bound. Decode, scaling to the target's size and
// encode are each measured alone in the same run, as the engine runs them: the floor is
// their sum (what the conversion cannot do with less CPU), the pipelined bound the
// largest of the three (what it cannot do in less wall time when the three overlap), and
// the floor spread over the processors (what no overlap beats when each stage alone keeps
// several of them busy).
// Each figure is the least of several runs, the conversion's and the stages' taken in
// turn, so that a moment of a busy or shared machine does not count as the code's cost.
//
//   transcode_bench [--seconds N] [--clip PATH] [--only NAME] [--runs N]
//
// --clip reuses the clip at PATH, writing it there first when it does not exist yet;
// --only runs the targets whose name contains NAME (e.g. "H.264"); --runs sets how many
// runs each figure is the least of (3).
#include "codec_floor.h"

#include "engine/media/ffmpeg_engine.h"
#include "engine/media/stage_threads.h"
#include "engine/media/transcode_session.h"
#include "testing/media_fixture.h"
#include "win/text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kCpuTarget = 1.05;
constexpr double kWallTarget = 1.2;

struct Target {
    const char* name;
    const wchar_t* format;
    const wchar_t* videoCodec;
    const wchar_t* audioCodec;
    const wchar_t* optionText; // a television target, or empty
    const char* extension;
    bench::EncodeSettings floor;
};

// The three heavy targets, then every shipped default target (the first choice of each
// setting of its profile), at the clip's own 25 frames a second so that no picture is
// repeated and the floor encodes the same pictures.
std::vector<Target> Targets() {
    std::vector<Target> targets;
    targets.push_back({"H.264/AAC MP4 fast", L"mp4", L"h264", L"aac", L"", "mp4",
                       {"libx264", 1920, 1080, 25, 8000000, "faster", "aac", 44100, 2, 128000, true}});
    targets.push_back({"MPEG-2/AC-3 DVD", L"vob", L"mpeg2", L"ac3", L"pal-dvd", "vob",
                       {"mpeg2video", 720, 576, 25, 6000000, "", "ac3", 48000, 2, 448000, false}});
    targets.push_back({"MPEG-4/MP3 AVI 720p", L"avi", L"mpeg4", L"mp3", L"", "avi",
                       {"mpeg4", 1280, 720, 25, 4000000, "", "libmp3lame", 44100, 2, 128000, false}});
    targets.push_back({"default MP4", L"mp4", L"h264", L"aac", L"", "mp4",
                       {"libx264", 640, 480, 25, 1500000, "faster", "aac", 44100, 2, 128000, true}});
    targets.push_back({"default AVI", L"avi", L"mpeg4", L"mp3", L"", "avi",
                       {"mpeg4", 640, 480, 25, 1500000, "", "libmp3lame", 44100, 2, 128000, false}});
    targets.push_back({"default WMV", L"wmv", L"wmv2", L"wma", L"", "wmv",
                       {"wmv2", 640, 480, 25, 1500000, "", "wmav2", 44100, 2, 128000, false}});
    targets.push_back({"default MKV", L"mkv", L"h264", L"aac", L"", "mkv",
                       {"libx264", 720, 480, 25, 2000000, "faster", "aac", 44100, 2, 128000, true}});
    targets.push_back({"default DVD", L"vob", L"mpeg2", L"ac3", L"pal-dvd", "vob",
                       {"mpeg2video", 720, 576, 25, 6000000, "", "ac3", 48000, 2, 448000, false}});
    targets.push_back({"default MP3", L"mp3", L"N/A", L"mp3", L"", "mp3",
                       {"", 0, 0, 25, 0, "", "libmp3lame", 44100, 2, 128000, false}});
    return targets;
}

CONVERTING_TEM MakeTask(const Target& t, const std::string& clip, const std::string& output) {
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.sourceMode = 1;
    task.input = CString(win::FromUtf8(clip).c_str());
    task.output = CString(win::FromUtf8(output).c_str());
    task.format = t.format;
    task.video.strCodec = t.videoCodec;
    task.video.nWidth = t.floor.width;
    task.video.nHeight = t.floor.height;
    task.video.strFrameRate = L"25";
    task.video.nBitRate = static_cast<int32_t>(t.floor.videoBitRate / 1000);
    task.audio.strCodec = t.audioCodec;
    task.audio.fBitRate = static_cast<float>(t.floor.audioBitRate / 1000);
    task.audio.nSampleRate = t.floor.sampleRate;
    task.audio.nChannels = t.floor.channels;
    task.optionText = t.optionText;
    task.optionScale = 1;
    task.quality = 0; // "fast": the H.264 preset "faster"
    return task;
}

struct EngineRun {
    std::string path;
    CONVERTING_TEM task;
    int64_t total = 0;
    int32_t result = 0;
};

void RunEngine(void* context) {
    EngineRun& run = *static_cast<EngineRun*>(context);
    CFFmpeg engine;
    engine.Reset();
    std::atomic<int64_t> done{0};
    std::atomic<int32_t> abort{0};
    media::TranscodeHooks hooks;
    hooks.progressDone = &done;
    hooks.progressTotal = run.total;
    hooks.abortFlag = &abort;
    run.result = media::RunConversion(engine, run.task, {run.path}, hooks);
}

// The least wall time and the least CPU time, each on its own.
bench::Timing Least(const bench::Timing& a, const bench::Timing& b) {
    return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 20.0;
    std::string clip;
    std::string only;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--clip") && i + 1 < argc)
            clip = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            runs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--clip PATH] [--only NAME] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    av_log_set_level(AV_LOG_ERROR);
    test_media::TempFolder folder("bench");
    if (clip.empty())
        clip = folder.File("clip-1080p.mp4");
    if (FILE* existing = std::fopen(clip.c_str(), "rb")) {
        std::fclose(existing);
    } else {
        test_media::MediaRecipe recipe;
        recipe.container = "mp4";
        recipe.duration = seconds;
        recipe.video.encoder = "libx264";
        recipe.video.width = 1920;
        recipe.video.height = 1080;
        recipe.video.bit_rate = 8000000;
        recipe.audio.encoder = "aac";
        recipe.audio.bit_rate = 128000;
        std::printf("Writing a %.0f s 1920x1080 H.264 + AAC clip...\n", seconds);
        std::fflush(stdout);
        const test_media::WriteResult written = test_media::WriteMedia(clip, recipe);
        if (!written) {
            std::fprintf(stderr, "cannot write the clip: %s\n", written.error.c_str());
            return 1;
        }
    }
    const test_media::ReadResult facts = test_media::ReadMedia(clip, {.decode = false});
    const int64_t total = facts.duration > 0 ? static_cast<int64_t>(facts.duration) : 0;

    const int processors = media::ProcessorsForThisProcess();
    std::printf("\n%-22s %9s %9s %9s %9s %9s %10s %10s %9s %8s %8s\n", "target", "eng wall", "eng cpu", "dec wall",
                "scale", "enc wall", "floor cpu", "bound wall", "spread", "cpu x", "wall x");
    bench::Timing decode = bench::DecodeAlone(clip);
    bench::Timing decodeSound = bench::DecodeAlone(clip, false);
    for (int i = 1; i < runs; ++i) {
        decode = Least(decode, bench::DecodeAlone(clip));
        decodeSound = Least(decodeSound, bench::DecodeAlone(clip, false));
    }
    int failures = 0;
    for (const Target& target : Targets()) {
        if (!only.empty() && std::string(target.name).find(only) == std::string::npos)
            continue;
        EngineRun run;
        run.path = clip;
        run.total = total;
        const std::string output = folder.File(std::string("out.") + target.extension);
        run.task = MakeTask(target, clip, output);
        bench::Timing engine, scale, encode;
        for (int i = 0; i < runs; ++i) {
            const bench::Timing converted = bench::Measure(&RunEngine, &run);
            const bench::PreparedTimings prepared = bench::EncodeAlone(clip, target.floor, folder.File("frames.raw"));
            engine = i == 0 ? converted : Least(engine, converted);
            scale = i == 0 ? prepared.scale : Least(scale, prepared.scale);
            encode = i == 0 ? prepared.encode : Least(encode, prepared.encode);
            if (run.result != 0)
                break;
        }
        const bench::Timing& decoded = target.floor.videoEncoder.empty() ? decodeSound : decode;
        const double floorCpu = decoded.cpu + scale.cpu + encode.cpu;
        const double boundWall = std::max({decoded.wall, scale.wall, encode.wall});
        const double cpuRatio = engine.cpu / floorCpu;
        const double wallRatio = engine.wall / boundWall;
        const bool met = cpuRatio <= kCpuTarget && wallRatio <= kWallTarget;
        std::printf("%-22s %8.2fs %8.2fs %8.2fs %8.2fs %8.2fs %9.2fs %9.2fs %8.2fs %8.3f %8.3f%s%s\n", target.name,
                    engine.wall, engine.cpu, decoded.wall, scale.wall, encode.wall, floorCpu, boundWall,
                    floorCpu / processors, cpuRatio, wallRatio, met ? "" : "  (above target)",
                    run.result == 0 ? "" : "  (conversion failed)");
        std::fflush(stdout);
        failures += run.result != 0;
        std::remove(output.c_str());
    }
    std::printf("\nfloor cpu = decode + scale + encode alone (decode %.2fs wall, %.2fs cpu; sound only %.2fs);\n"
                "bound wall = the largest of the three alone (the pipelined bound);\n"
                "spread = floor cpu over the %d processors this run may use: no overlap of the stages takes less\n"
                "  wall time, so where it is above the bound, the bound cannot be reached;\n"
                "cpu x = engine cpu / floor cpu (target %.2f); wall x = engine wall / bound wall (target %.2f);\n"
                "each figure the least of %d runs\n",
                decode.wall, decode.cpu, decodeSound.wall, processors, kCpuTarget, kWallTarget, runs);
    return failures == 0 ? 0 : 1;
}
