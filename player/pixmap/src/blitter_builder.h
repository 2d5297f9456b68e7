// Turns a pair of pixel formats into a generator-graph blitter: colour space
// first, then pixel type, then chroma sampling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generator.h"

namespace pixmap {

class GeneratorStack;

struct PlaneSamplingInfo {
  int32_t x, y;            // offset from the covered area's centre, 1/16 chroma sample
  int32_t xShift, yShift;  // subsampling as shifts
};

struct ChromaSamplingInfo {
  bool interlaced;
  PlaneSamplingInfo plane1Cb, plane1Cr, plane2Cb, plane2Cr;
};

uint32_t GetFormatWord(int32_t code);
const ChromaSamplingInfo& GetChromaSamplingInfo(uint32_t word);

// The blitter for src -> dst at src.w x src.h, or null for a pair without a
// route. Out of memory leaves as MyMemoryError after deleting what was built.
// A trace, when given, receives one line per stack operation.
IOrvPixmapBlitter* CreatePixmapBlitter(const Pixmap& dst, const Pixmap& src,
                                       std::vector<std::string>* trace = nullptr);

uint32_t ConvertPixelType(GeneratorStack& stack, uint32_t current, uint32_t target, int w, int h);
uint32_t ConvertChromaSampling(GeneratorStack& stack, uint32_t current, uint32_t target, int w,
                               int h);
void ResamplePlane(GeneratorStack& stack, const PlaneSamplingInfo& to,
                   const PlaneSamplingInfo& from, int newWidth, int newHeight);

}  // namespace pixmap
