// PixmapBlit and the test-support resize against libswscale (bilinear, one
// thread) on the same frames with detail. Run by hand; prints one comparison
// line per case at the end.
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

constexpr int kW = 1920, kH = 1080;

struct Frame {
  std::vector<uint8_t> planes[3];
  int pitches[3] = {};
};

struct Case {
  const char* name;
  int32_t src, dst;
  AVPixelFormat avSrc, avDst;
  int sw = kW, sh = kH, dw = kW, dh = kH;
  bool resize = false;  // PixmapResample with the linear filter instead of PixmapBlit
};

const Case kCases[] = {
    {"YV12->RGB32", kPixmapFormatYUV420, kPixmapFormatXRGB8888, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR0},
    {"YUY2->YV12", kPixmapFormatYUYV, kPixmapFormatYUV420, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P},
    {"UYVY->RGB32", kPixmapFormatUYVY, kPixmapFormatXRGB8888, AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGR0},
    {"RGB32->YV12", kPixmapFormatXRGB8888, kPixmapFormatYUV420, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P},
    {"RGB565->RGB32", kPixmapFormatRGB565, kPixmapFormatXRGB8888, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_BGR0},
    {"RGB32-resize-down", kPixmapFormatXRGB8888, kPixmapFormatXRGB8888, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA,
     1920, 1080, 1280, 720, true},
    {"RGB32-resize-up", kPixmapFormatXRGB8888, kPixmapFormatXRGB8888, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA,
     1280, 720, 1920, 1080, true},
    // Through the generic cell, for information.
    {"NV12->RGB32", kPixmapFormatNV12, kPixmapFormatXRGB8888, AV_PIX_FMT_NV12, AV_PIX_FMT_BGR0},
};

// A frame with detail: gradients, fine stripes and a little noise in every plane.
Frame MakeFrame(int32_t format, int w, int h) {
  const PixmapFormatInfo& info = GetPixmapFormatInfo(format);
  Frame f;
  const int rowBytes = info.packed ? (w + info.blockW - 1) / info.blockW * info.blockBytes : w * info.blockBytes;
  uint32_t seed = 12345;
  const auto fill = [&](std::vector<uint8_t>& plane, int bytes, int rows) {
    plane.resize(static_cast<size_t>(bytes) * rows);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < bytes; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const double v = 128 + 60 * std::sin(x / 37.0) * std::cos(y / 23.0) + ((x / 3 + y) % 7) * 6;
        plane[static_cast<size_t>(y) * bytes + x] = static_cast<uint8_t>(std::clamp(v + (seed >> 29), 0.0, 255.0));
      }
  };
  fill(f.planes[0], rowBytes, h);
  f.pitches[0] = rowBytes;
  for (int p = 1; p <= info.extraPlanes; ++p) {
    const int cw = -((-w) >> info.extraWShift), ch = -((-h) >> info.extraHShift);
    fill(f.planes[p], cw * info.extraBytes, ch);
    f.pitches[p] = cw * info.extraBytes;
  }
  return f;
}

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

std::map<std::string, double> g_rates[2];  // Mpx/s: ours, libswscale

void BM_Ours(benchmark::State& state, const Case* c) {
  Frame src = MakeFrame(c->src, c->sw, c->sh), dst = MakeFrame(c->dst, c->dw, c->dh);
  const Pixmap s = Wrap(src, c->src, c->sw, c->sh), d = Wrap(dst, c->dst, c->dw, c->dh);
  for (auto _ : state) {
    const bool ok = c->resize ? pixmap_test::PixmapResample(d, s, 1) : PixmapBlit(d, s);
    if (!ok) state.SkipWithError("pair not converted");
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(c->dw) * c->dh * state.iterations() / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_Swscale(benchmark::State& state, const Case* c) {
  Frame src = MakeFrame(c->src, c->sw, c->sh), dst = MakeFrame(c->dst, c->dw, c->dh);
  SwsContext* ctx = sws_alloc_context();
  av_opt_set_int(ctx, "srcw", c->sw, 0);
  av_opt_set_int(ctx, "srch", c->sh, 0);
  av_opt_set_int(ctx, "src_format", c->avSrc, 0);
  av_opt_set_int(ctx, "dstw", c->dw, 0);
  av_opt_set_int(ctx, "dsth", c->dh, 0);
  av_opt_set_int(ctx, "dst_format", c->avDst, 0);
  av_opt_set_int(ctx, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(ctx, "threads", 1, 0);
  if (sws_init_context(ctx, nullptr, nullptr) < 0) {
    state.SkipWithError("libswscale refused the pair");
    sws_freeContext(ctx);
    return;
  }
  const uint8_t* in[4] = {src.planes[0].data(), src.planes[1].data(), src.planes[2].data()};
  uint8_t* out[4] = {dst.planes[0].data(), dst.planes[1].data(), dst.planes[2].data()};
  for (auto _ : state) {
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
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      const auto rate = run.counters.find("Mpx/s");
      if (rate == run.counters.end() || run.error_occurred) continue;
      const bool ours = name.rfind("ours/", 0) == 0;
      g_rates[ours ? 0 : 1][name.substr(name.find('/') + 1)] = rate->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), BM_Ours, &c)->MinTime(2.0)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("libswscale/") + c.name).c_str(), BM_Swscale, &c)->MinTime(2.0)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");  // past the reporter's last colour code
  for (const Case& c : kCases) {
    const auto ours = g_rates[0].find(c.name), theirs = g_rates[1].find(c.name);
    if (ours == g_rates[0].end() || theirs == g_rates[1].end()) continue;
    std::printf("%s ours %.1f Mpx/s libswscale %.1f Mpx/s ratio %.2f\n", c.name, ours->second, theirs->second,
                ours->second / theirs->second);
  }
  return 0;
}
