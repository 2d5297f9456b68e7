// The stack machine that assembles generator graphs: operations push leaves,
// replace top entries by generators consuming them and rearrange entries;
// Create turns what is left into the outputs of a graph blitter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generator.h"
#include "generators.h"

namespace pixmap {

class GeneratorStack {
 public:
  GeneratorStack() = default;
  ~GeneratorStack();
  GeneratorStack(const GeneratorStack&) = delete;
  GeneratorStack& operator=(const GeneratorStack&) = delete;

  void LoadSource(int plane, int xOffsetBytes, int yOffsetRows, int width, int height,
                  uint32_t format, int rowBytes);
  void LoadConstant(uint8_t fillByte, int rowBytes, int width, int height, uint32_t format);
  void Dup();
  void Pop();
  void Swap(int depth);
  void ExtractByte32(int offset, int width, int height);
  void ExtractByte16(int offset, int width, int height);
  void SwapBytePairs(int width, int height, int rowBytes);
  void ConvertPal1ToRGB32();
  void ConvertPal2ToRGB32();
  void ConvertPal4ToRGB32();
  void ConvertPal8ToRGB32();
  void ConvertRGB1555ToRGB32();
  void ConvertRGB565ToRGB32();
  void ConvertRGB888ToRGB32();
  void ConvertRGB32ToRGB1555();
  void ConvertRGB1555ToRGB565();
  void ConvertRGB565ToRGB1555();
  void ConvertRGB32ToRGB565();
  void ConvertRGB32ToRGB888();
  void Convert8To32F();
  void Convert16FTo32F();
  void Convert32FTo8();
  void Convert32FRGBToRGB32();
  void Convert32FTo16F();
  void ConvertV210To32F();
  void Convert32FToV210();
  void PackUYVY();
  void PackYUYV();
  void PackPlanesToRGB32();
  void Interleave2();
  void MergeFields(int width, int height, int rowBytes);
  void SplitFields(int rowBytes);
  void ConvertYCbCr601ToRGB32();
  void ConvertYCbCr709ToRGB32();
  void ConvertYCbCr601ToRGB32F();
  void ConvertYCbCr709ToRGB32F();
  void ConvertRGB32ToYCbCr601();
  void ConvertRGB32ToYCbCr709();
  void ConvertYCbCr601To709();
  void ConvertYCbCr709To601();
  void ConvertYCbCrToRGB32Generic(const ColorMatrixSpec& matrix, bool studioRange);
  void ConvertRGB32ToYCbCrGeneric(const ColorMatrixSpec& matrix, bool studioRange, uint32_t spaceBits);
  void ConvertYCbCrToYCbCrGeneric(const ColorMatrixSpec& dstMatrix, bool dstStudio,
                                  const ColorMatrixSpec& srcMatrix, bool srcStudio,
                                  uint32_t spaceBits);
  void LinearRows(float offset, float step, int newWidth, bool interpolateOnly);
  void LinearColumns(float offset, float step, int newHeight, bool interpolateOnly);
  // The general resamplers with any filter mode (LinearRows and LinearColumns
  // use them with the linear filter when no fixed-factor generator fits).
  void ResampleRows(float offset, float step, int newWidth, int mode, float sharpness,
                    bool interpolateOnly);
  void ResampleColumns(float offset, float step, int newHeight, int mode, float sharpness,
                       bool interpolateOnly);
  void Linear(float xOffset, float xStep, int newWidth, float yOffset, float yStep, int newHeight);
  // The blitter over the bottom three entries; the caller owns it.
  IOrvPixmapBlitter* Create();

  // For inspection: the entries (bottom first), the generators and, when a
  // trace is attached, one line per operation.
  const std::vector<GenOutput>& Entries() const { return m_entries; }
  const std::vector<IOrvPixmapGen*>& Generators() const { return m_generators; }
  void SetTrace(std::vector<std::string>* trace) { m_trace = trace; }

 private:
  template <typename G>
  G* Add(G* gen, std::initializer_list<GenOutput> sources);
  GenOutput Top(int depth = 0) const { return m_entries[m_entries.size() - 1 - depth]; }
  void ReplaceTop(IOrvPixmapGen* gen, int taken);
  void PushThree(IOrvPixmapGen* gen, int taken);
  void Note(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void PalToRGB32(int bits);

  std::vector<IOrvPixmapGen*> m_generators;
  std::vector<GenOutput> m_entries;
  std::vector<std::pair<size_t, size_t>> m_edges;
  std::vector<SourceBinding> m_bindings;
  std::vector<std::string>* m_trace = nullptr;
};

}  // namespace pixmap
