// The generator graph: row generators that compute the rows of their outputs on
// demand from rows of their sources, the two leaves, and the blitters that
// drive up to three outputs into the planes of a destination picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixmap/pixmap.h"

namespace pixmap {

// Format word of a generator output: pixel type in bits 0-5, chroma sampling
// index in bits 6-11, colour space in bits 12-17.
constexpr uint32_t WordType(uint32_t word) { return word & 0x3F; }
constexpr uint32_t WordSampling(uint32_t word) { return (word >> 6) & 0x3F; }
constexpr uint32_t WordSpace(uint32_t word) { return (word >> 12) & 0x3F; }
constexpr uint32_t WithType(uint32_t word, uint32_t type) { return (word & ~0x3Fu) | type; }
constexpr uint32_t WithSampling(uint32_t word, uint32_t sampling) {
  return (word & ~(0x3Fu << 6)) | (sampling << 6);
}
constexpr uint32_t WithSpace(uint32_t word, uint32_t space) {
  return (word & ~(0x3Fu << 12)) | (space << 12);
}
constexpr uint32_t MakeWord(uint32_t type, uint32_t sampling, uint32_t space) {
  return type + 64 * sampling + 4096 * space;
}

class IOrvPixmapGen {
 public:
  virtual ~IOrvPixmapGen() = default;
  virtual void RequestRows(int minOffset, int maxOffset) = 0;
  virtual void Start() = 0;
  virtual int OutputWidth(int output) const = 0;
  virtual int OutputHeight(int output) const = 0;
  virtual bool KeepsRowWindow() const = 0;
  virtual uint32_t OutputFormat(int output) const = 0;
  virtual const uint8_t* FetchRow(int y, int output) = 0;
  virtual void WriteRow(uint8_t* dst, int y) = 0;
};

class IOrvPixmapGenSrc {
 public:
  virtual void BindSource(const void* data, ptrdiff_t pitch, const uint32_t* palette) = 0;

 protected:
  ~IOrvPixmapGenSrc() = default;
};

// A source taken from the generator stack: a generator and its output number.
struct GenOutput {
  IOrvPixmapGen* gen = nullptr;
  int output = 0;
};

// Caches computed rows in a ring of window rows; every window row holds one row
// per output, each output at a multiple of the 16-byte-padded pitch.
class OrvPixmapGenWindowBased : public IOrvPixmapGen {
 public:
  OrvPixmapGenWindowBased(int width, int height, uint32_t format, int rowBytes, int planes);
  ~OrvPixmapGenWindowBased() override;

  void RequestRows(int minOffset, int maxOffset) override;
  void Start() override;
  int OutputWidth(int) const override { return m_width; }
  int OutputHeight(int) const override { return m_height; }
  bool KeepsRowWindow() const override { return true; }
  uint32_t OutputFormat(int) const override { return m_format; }
  const uint8_t* FetchRow(int y, int output) override;
  void WriteRow(uint8_t* dst, int y) override;

  // Computes row y of every output into dst (output k at dst + k x pitch).
  virtual void ComputeRow(uint8_t* dst, int y) = 0;

  int WindowLength() const { return m_length; }
  int RowBytes() const { return m_rowBytes; }
  int ComputedRows() const { return m_computed; }  // rows computed since Start

 protected:
  virtual void StartSources() {}
  int WindowPitch() const { return m_pitch; }

  int m_width;
  int m_height;
  uint32_t m_format;
  int m_rowBytes;
  int m_planes;

 private:
  uint8_t* m_buffer = nullptr;
  size_t m_bufferBytes = 0;
  std::vector<uint8_t*> m_rows;
  int m_pitch = 0;
  int m_ring = 0;
  int m_lowest = 65535;
  int m_highest = -65535;
  int m_length = 0;
  int m_last = 0;
  int m_computed = 0;
};

class OrvPixmapGenWindowBasedOneSource : public OrvPixmapGenWindowBased {
 public:
  // width/height < 0 take the source's.
  OrvPixmapGenWindowBasedOneSource(GenOutput source, int width, int height, uint32_t format,
                                   int rowBytes, int planes);
  void RequestRows(int minOffset, int maxOffset) override;

 protected:
  void StartSources() override { m_source->Start(); }
  // Attaches another source (the resamplers' initialisation names it again).
  void Rebind(GenOutput source);
  const uint8_t* SourceRow(int y) { return m_source->FetchRow(y, m_sourceOutput); }

  IOrvPixmapGen* m_source;
  int m_sourceOutput;
  int m_sourceWidth;
  int m_sourceHeight;
};

// One source row per output row, of the source's size.
class OrvPixmapGenWindowBasedOneSourceSimple : public OrvPixmapGenWindowBasedOneSource {
 public:
  OrvPixmapGenWindowBasedOneSourceSimple(GenOutput source, uint32_t format, int bytesPerSample);
};

// Several sources, each asked for (0, 0) when attached; later requests stay here.
class OrvPixmapGenWindowBasedMulti : public OrvPixmapGenWindowBased {
 public:
  OrvPixmapGenWindowBasedMulti(std::vector<GenOutput> sources, int width, int height,
                               uint32_t format, int rowBytes, int planes);

 protected:
  void StartSources() override;
  const uint8_t* SourceRow(size_t i, int y) {
    return m_sources[i].gen->FetchRow(y, m_sources[i].output);
  }
  std::vector<GenOutput> m_sources;
};

// Leaf reading rows of the source picture; rows outside it repeat its edge rows.
class OrvPixmapGenSrc : public IOrvPixmapGen, public IOrvPixmapGenSrc {
 public:
  OrvPixmapGenSrc(int width, int height, uint32_t format, int rowBytes)
      : m_rowBytes(rowBytes), m_width(width), m_height(height), m_format(format) {}
  void BindSource(const void* data, ptrdiff_t pitch, const uint32_t*) override {
    m_data = static_cast<const uint8_t*>(data);
    m_pitch = pitch;
  }
  void RequestRows(int, int) override {}
  void Start() override {}
  int OutputWidth(int) const override { return m_width; }
  int OutputHeight(int) const override { return m_height; }
  bool KeepsRowWindow() const override { return false; }
  uint32_t OutputFormat(int) const override { return m_format; }
  const uint8_t* FetchRow(int y, int output) override;
  void WriteRow(uint8_t* dst, int y) override;

 private:
  const uint8_t* m_data = nullptr;
  ptrdiff_t m_pitch = 0;
  int m_rowBytes;
  int m_width;
  int m_height;
  uint32_t m_format;
};

// Leaf repeating one constant row.
class OrvPixmapGenFill8 : public IOrvPixmapGen {
 public:
  OrvPixmapGenFill8(uint8_t fill, int rowBytes, int width, int height, uint32_t format)
      : m_width(width), m_height(height), m_format(format), m_row(static_cast<size_t>(rowBytes), fill) {}
  void RequestRows(int, int) override {}
  void Start() override {}
  int OutputWidth(int) const override { return m_width; }
  int OutputHeight(int) const override { return m_height; }
  bool KeepsRowWindow() const override { return false; }
  uint32_t OutputFormat(int) const override { return m_format; }
  const uint8_t* FetchRow(int, int) override { return m_row.data(); }
  void WriteRow(uint8_t* dst, int) override;

 private:
  int m_width;
  int m_height;
  uint32_t m_format;
  std::vector<uint8_t> m_row;
};

// A leaf (or palette converter) that must see the source picture at each blit.
struct SourceBinding {
  IOrvPixmapGenSrc* source = nullptr;
  int plane = 0;  // 0 data, 1 data2, 2 data3
  int byteOffset = 0;
  int rowOffset = 0;
};

struct PixmapRect {
  int left, top, right, bottom;
};

class IOrvPixmapBlitter {
 public:
  virtual ~IOrvPixmapBlitter() = default;
  virtual void Blit(const Pixmap& dst, const PixmapRect* rect, const Pixmap& src) = 0;
  void Blit(const Pixmap& dst, const Pixmap& src) { Blit(dst, nullptr, src); }
};

// Runs a generator graph. The destination's w and h are the area written; the
// graph must have been built for that size.
class OrvPixmapGraphBlitter : public IOrvPixmapBlitter {
 public:
  ~OrvPixmapGraphBlitter() override;
  void Blit(const Pixmap& dst, const PixmapRect* rect, const Pixmap& src) override;
  using IOrvPixmapBlitter::Blit;

  GenOutput outputs[3];
  int outputCount = 0;
  std::vector<IOrvPixmapGen*> generators;  // owned, in creation order
  std::vector<SourceBinding> bindings;
  bool outputsZeroShareWindow = true;
  bool outputsIndependent = true;
};

// Plane copies between two pictures of one format.
class OrvPixmapGraphBlitterDirectCopy : public IOrvPixmapBlitter {
 public:
  void Blit(const Pixmap& dst, const PixmapRect* rect, const Pixmap& src) override;
  using IOrvPixmapBlitter::Blit;
};

}  // namespace pixmap
