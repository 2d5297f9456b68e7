// PixmapBlit and the test-support resize against libswscale (bilinear, accurate
// rounding, no dither, one thread) on the same frames with detail, at 720x576 and
// 1920x1080. Run by hand, pinned to one core (taskset); prints one comparison line
// per case and size at the end, then the lowest ratio of the player's conversions.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pixmap/pixmap.h"
#include "pixmap_resample.h"

namespace {

// Owns the bytes of up to three planes. Wrap hands out bare pointers into them, so a Frame has to
// outlive its Pixmap and its vectors must not be resized meanwhile. Planes the format does not use
// stay empty with pitch 0.
struct Frame {
  std::vector<uint8_t> planes[3];
  int pitches[3] = {};
};

struct Case {
  std::string name;
  int32_t src, dst;
  AVPixelFormat avSrc, avDst;
  int sw, sh, dw, dh;
  bool resize = false;  // PixmapResample with the linear filter instead of PixmapBlit
  bool player = true;   // one of the player's per-frame conversions (counted in the worst ratio)
};

// A conversion without a frame size; MakeCases turns each row into one Case per size.
struct Kind {
  const char* name;
  int32_t src, dst;
  AVPixelFormat avSrc, avDst;
  int resize;  // 0 none, -1 down to 2/3, +1 up from 2/3
  bool player;
};

// Each row names the same layout twice, once for either library. AV_PIX_FMT_BGR0 lists bytes in
// memory order, which is how a little-endian XRGB word is stored. The resizes use BGRA, where the
// fourth byte is a channel of its own.
const Kind kKinds[] = {
    {"YV12->RGB32", kPixmapFormatYUV420, kPixmapFormatXRGB8888, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR0, 0, true},
    {"YUY2->RGB32", kPixmapFormatYUYV, kPixmapFormatXRGB8888, AV_PIX_FMT_YUYV422, AV_PIX_FMT_BGR0, 0, true},
    {"UYVY->RGB32", kPixmapFormatUYVY, kPixmapFormatXRGB8888, AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGR0, 0, true},
    {"RGB32->YV12", kPixmapFormatXRGB8888, kPixmapFormatYUV420, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P, 0, true},
    // Through the generic cell.
    {"NV12->RGB32", kPixmapFormatNV12, kPixmapFormatXRGB8888, AV_PIX_FMT_NV12, AV_PIX_FMT_BGR0, 0, true},
    {"RGB32-resize-down", kPixmapFormatXRGB8888, kPixmapFormatXRGB8888, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA, -1, true},
    {"RGB32-resize-up", kPixmapFormatXRGB8888, kPixmapFormatXRGB8888, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA, 1, true},
    // For information only.
    {"YUY2->YV12", kPixmapFormatYUYV, kPixmapFormatYUV420, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P, 0, false},
    {"RGB565->RGB32", kPixmapFormatRGB565, kPixmapFormatXRGB8888, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_BGR0, 0, false},
};

// Nine kinds at two sizes give 18 cases.
std::vector<Case> MakeCases() {
  std::vector<Case> cases;
  for (const auto& [w, h] : {std::pair{720, 576}, std::pair{1920, 1080}})
    for (const Kind& k : kKinds) {
      // The name, such as "YV12->RGB32/720x576", is also the key under which main pairs the two
      // libraries' rates, so it has to be unique.
      Case c{std::string(k.name) + "/" + std::to_string(w) + "x" + std::to_string(h), k.src, k.dst, k.avSrc,
             k.avDst, w, h, w, h, k.resize != 0, k.player};
      // The resizes take the frame size as the larger side of a 2/3 step.
      if (k.resize < 0) c.dw = w * 2 / 3, c.dh = h * 2 / 3;
      // At 1920x1080 the step down writes 1280x720 and the step up reads 1280x720; at 720x576 the
      // smaller side is 480x384.
      if (k.resize > 0) c.sw = w * 2 / 3, c.sh = h * 2 / 3;
      cases.push_back(c);
    }
  return cases;
}

// A frame with detail: gradients, fine stripes and a little noise in every plane.
Frame MakeFrame(int32_t format, int w, int h) {
  const PixmapFormatInfo& info = GetPixmapFormatInfo(format);
  Frame f;
  // A packed row is rounded up to whole blocks: with 2 pixels in a 4-byte block, 720 pixels take
  // 360 blocks or 1440 bytes.
  const int rowBytes = info.packed ? (w + info.blockW - 1) / info.blockW * info.blockBytes : w * info.blockBytes;
  // The fixed seed makes every call with the same format and size produce the same bytes, so both
  // libraries convert identical input. It runs on from plane to plane.
  uint32_t seed = 12345;
  const auto fill = [&](std::vector<uint8_t>& plane, int bytes, int rows) {
    plane.resize(static_cast<size_t>(bytes) * rows);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < bytes; ++x) {
        // Unsigned arithmetic wraps by definition, which this generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // The waves give 68 to 188, the stripes add up to 36 and the top three bits of the seed up
        // to 7, so values stay within 68 to 231 and the clamp is only a guard.
        const double v = 128 + 60 * std::sin(x / 37.0) * std::cos(y / 23.0) + ((x / 3 + y) % 7) * 6;
        plane[static_cast<size_t>(y) * bytes + x] = static_cast<uint8_t>(std::clamp(v + (seed >> 29), 0.0, 255.0));
      }
  };
  fill(f.planes[0], rowBytes, h);
  f.pitches[0] = rowBytes;
  for (int p = 1; p <= info.extraPlanes; ++p) {
    // Negating around the shift rounds up instead of down: a width of 5 with shift 1 gives 3, so
    // an odd last column still has its chroma sample.
    const int cw = -((-w) >> info.extraWShift), ch = -((-h) >> info.extraHShift);
    fill(f.planes[p], cw * info.extraBytes, ch);
    f.pitches[p] = cw * info.extraBytes;
  }
  return f;
}

// Copies nothing. An absent plane is passed as a null pointer, told by its empty vector.
Pixmap Wrap(Frame& f, int32_t format, int w, int h) {
  Pixmap p;
  p.data = f.planes[0].data();
  p.pitch = f.pitches[0];
  p.data2 = f.planes[1].empty() ? nullptr : f.planes[1].data();
  p.pitch2 = f.pitches[1];
  p.data3 = f.planes[2].empty() ? nullptr : f.planes[2].data();
  p.pitch3 = f.pitches[2];
  p.w = w;
  p.h = h;
  p.format = format;
  return p;
}

// Filled by SummaryReporter and read by main after the runs; the keys are case names without the
// library prefix.
std::map<std::string, double> g_rates[2];  // Mpx/s: ours, libswscale

// The destination is built by MakeFrame too, which sizes its planes and touches their memory
// before the timed loop.
void BM_Ours(benchmark::State& state, const Case* c) {
  Frame src = MakeFrame(c->src, c->sw, c->sh), dst = MakeFrame(c->dst, c->dw, c->dh);
  const Pixmap s = Wrap(src, c->src, c->sw, c->sh), d = Wrap(dst, c->dst, c->dw, c->dh);
  for (auto _ : state) {
    // A refused pair is marked as an error, so the reporter leaves it out and main prints no ratio
    // for it.
    const bool ok = c->resize ? pixmap_test::PixmapResample(d, s, 1) : PixmapBlit(d, s);
    if (!ok) state.SkipWithError("pair not converted");
    // Makes the compiler treat the written pixels as used, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Counts destination pixels, on both sides alike: a 1920x1080 target is 2.07 Mpx an iteration,
  // the 1280x720 one 0.92.
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(c->dw) * c->dh * state.iterations() / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_Swscale(benchmark::State& state, const Case* c) {
  Frame src = MakeFrame(c->src, c->sw, c->sh), dst = MakeFrame(c->dst, c->dw, c->dh);
  // The context is set up through options because the dither and thread choices have to be in
  // place before sws_init_context.
  SwsContext* ctx = sws_alloc_context();
  av_opt_set_int(ctx, "srcw", c->sw, 0);
  av_opt_set_int(ctx, "srch", c->sh, 0);
  av_opt_set_int(ctx, "src_format", c->avSrc, 0);
  av_opt_set_int(ctx, "dstw", c->dw, 0);
  av_opt_set_int(ctx, "dsth", c->dh, 0);
  av_opt_set_int(ctx, "dst_format", c->avDst, 0);
  av_opt_set_int(ctx, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND, 0);
  av_opt_set(ctx, "sws_dither", "none", 0);
  av_opt_set_int(ctx, "threads", 1, 0);
  if (sws_init_context(ctx, nullptr, nullptr) < 0) {
    state.SkipWithError("libswscale refused the pair");
    sws_freeContext(ctx);
    return;
  }
  const uint8_t* in[4] = {src.planes[0].data(), src.planes[1].data(), src.planes[2].data()};
  uint8_t* out[4] = {dst.planes[0].data(), dst.planes[1].data(), dst.planes[2].data()};
  for (auto _ : state) {
    // The whole picture goes in as one slice, from row 0 to the source height.
    sws_scale(ctx, in, src.pitches, 0, c->sh, out, dst.pitches);
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(c->dw) * c->dh * state.iterations() / 1e6,
                                               benchmark::Counter::kIsRate);
}

// Collects the rates as the runs finish, for the closing lines.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // The base call keeps the usual console table; the rates are picked up besides.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // function_name is the registered name alone, without the minimum-time and real-time
      // suffixes of the full name, which would spoil the key.
      const std::string name = run.run_name.function_name;
      const auto rate = run.counters.find("Mpx/s");
      if (rate == run.counters.end() || run.error_occurred) continue;
      // rfind from position 0 is a prefix test. What follows the first slash is the key:
      // "ours/YV12->RGB32/720x576" is stored as "YV12->RGB32/720x576".
      const bool ours = name.rfind("ours/", 0) == 0;
      g_rates[ours ? 0 : 1][name.substr(name.find('/') + 1)] = rate->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks keep pointers to these elements, so the vector must not grow or go away before
  // the runs end.
  static const std::vector<Case> cases = MakeCases();
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), BM_Ours, &c)->MinTime(1.0)->UseRealTime();
    benchmark::RegisterBenchmark(("libswscale/" + c.name).c_str(), BM_Swscale, &c)->MinTime(1.0)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");  // past the reporter's last colour code
  double worst = 0;
  bool any = false;
  for (const Case& c : cases) {
    const auto ours = g_rates[0].find(c.name), theirs = g_rates[1].find(c.name);
    // A filter on the command line or a failed run can leave one side without a rate; such a case
    // gets no line.
    if (ours == g_rates[0].end() || theirs == g_rates[1].end()) continue;
    const double ratio = ours->second / theirs->second;
    std::printf("%s ours %.1f Mpx/s libswscale %.1f Mpx/s ratio %.2f%s\n", c.name.c_str(), ours->second,
                theirs->second, ratio, c.player ? "" : " (information)");
    // A ratio under 1 means slower than libswscale. The flag marks the first counted case, since
    // the starting 0 would otherwise stay the lowest.
    if (c.player && (!any || ratio < worst)) worst = ratio, any = true;
  }
  if (any) std::printf("pixmap worst ratio %.2f\n", worst);
  return 0;
}
