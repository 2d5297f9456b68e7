/*
 * Runs the row generator graph. A blit binds the source picture to the leaves, starts the
 * generators and then pulls rows from the outputs; each generator pulls what it needs from its own
 * sources. Window-based generators keep recent rows in a ring, sized from the row offsets
 * requested before Start, so rows have to be pulled in rising order. Where outputs share such a
 * ring, the blitter advances their planes together instead of finishing one plane before the next.
 */
#include "generator.h"

#include <algorithm>
#include <cstring>

#include "converter_cells.h"
#include "memory_routines.h"
#include "plane_sizes.h"

namespace pixmap {

OrvPixmapGenWindowBased::OrvPixmapGenWindowBased(int width, int height, uint32_t format,
                                                 int rowBytes, int planes)
    : m_width(width), m_height(height), m_format(format), m_rowBytes(rowBytes), m_planes(planes) {}

OrvPixmapGenWindowBased::~OrvPixmapGenWindowBased() { AlignedFree(m_buffer); }

// Requests only widen the range, and it is not reset by Start. The range takes effect at the next
// Start, which sizes the ring from it.
void OrvPixmapGenWindowBased::RequestRows(int minOffset, int maxOffset) {
  m_lowest = std::min(m_lowest, minOffset);
  m_highest = std::max(m_highest, maxOffset);
}

void OrvPixmapGenWindowBased::Start() {
  StartSources();
  // Rounds the row size up to a multiple of 16, with a minimum of one byte before rounding: 20
  // bytes give a pitch of 32, and 0 bytes give 16.
  m_pitch = (std::max(m_rowBytes, 1) + 15) & ~15;
  // Offsets -1 to 2 give 4 rows. With no request made the initial limits are inverted and the
  // difference is negative, so the length is raised to 1.
  m_length = std::max(m_highest - m_lowest + 1, 1);
  const size_t bytes = static_cast<size_t>(m_length) * m_planes * m_pitch;
  if (bytes != m_bufferBytes || !m_buffer) {
    uint8_t* fresh = static_cast<uint8_t*>(AlignedAlloc(bytes, 16));
    AlignedFree(m_buffer);
    m_buffer = fresh;
    m_bufferBytes = bytes;
  }
  // Each slot pointer is stored twice, m_length apart, so FetchRow can index back from the ring
  // position without wrapping.
  m_rows.assign(static_cast<size_t>(m_length) * 2, nullptr);
  for (int i = 0; i < m_length; ++i) {
    uint8_t* slot = m_buffer + static_cast<size_t>(i) * m_planes * m_pitch;
    m_rows[i] = slot;
    m_rows[i + m_length] = slot;
  }
  m_ring = 0;
  // This is -1073741823, far below any real row, so the first fetch takes the jump path in
  // FetchRow. It is not the smallest int because y - m_last would then overflow for y of 0 or
  // more.
  m_last = static_cast<int>(0xC0000001u);
  m_computed = 0;
}

// Computes the rows between the newest cached one and y, then returns a pointer into the ring.
// With length 4 and newest row 10, asking for 12 computes 11 and 12. A request older than the last
// m_length rows is not detected, and the returned pointer holds its row only until the ring comes
// round to that slot.
const uint8_t* OrvPixmapGenWindowBased::FetchRow(int y, int output) {
  int n = y - m_last;
  // After a jump of a whole window or more just row y is computed, and the other slots keep stale
  // rows. A consumer that needs several neighbouring rows must therefore fetch the lowest one
  // first.
  if (n >= m_length) {
    m_last = y - 1;
    n = 1;
  }
  while (n > 0) {
    ++m_last;
    ComputeRow(m_rows[m_ring], m_last);
    ++m_computed;
    if (++m_ring == m_length) m_ring = 0;
    --n;
  }
  // m_ring names the next slot to overwrite, so the newest row sits one before it. With length 3
  // and m_ring 0, the newest row is at index 2 and the one before it at index 1.
  return m_rows[m_ring + m_length + (y - m_last) - 1] + static_cast<ptrdiff_t>(output) * m_pitch;
}

void OrvPixmapGenWindowBased::WriteRow(uint8_t* dst, int y) {
  // With one output the row is computed straight into dst and the ring is bypassed. With more,
  // ComputeRow writes every output at pitch intervals and would run past a single destination row,
  // so the row is computed in the ring and output 0 is copied.
  if (m_planes == 1) {
    ComputeRow(dst, y);
    return;
  }
  std::memcpy(dst, FetchRow(y, 0), static_cast<size_t>(m_rowBytes));
}

OrvPixmapGenWindowBasedOneSource::OrvPixmapGenWindowBasedOneSource(GenOutput source, int width,
                                                                   int height, uint32_t format,
                                                                   int rowBytes, int planes)
    : OrvPixmapGenWindowBased(width, height, format, rowBytes, planes),
      m_source(source.gen),
      m_sourceOutput(source.output),
      m_sourceWidth(source.gen->OutputWidth(source.output)),
      m_sourceHeight(source.gen->OutputHeight(source.output)) {
  if (m_width < 0) m_width = m_sourceWidth;
  if (m_height < 0) m_height = m_sourceHeight;
}

void OrvPixmapGenWindowBasedOneSource::Rebind(GenOutput source) {
  m_source = source.gen;
  m_sourceOutput = source.output;
  m_sourceWidth = source.gen->OutputWidth(source.output);
  m_sourceHeight = source.gen->OutputHeight(source.output);
}

void OrvPixmapGenWindowBasedOneSource::RequestRows(int minOffset, int maxOffset) {
  OrvPixmapGenWindowBased::RequestRows(minOffset, maxOffset);
  m_source->RequestRows(minOffset, maxOffset);
}

OrvPixmapGenWindowBasedOneSourceSimple::OrvPixmapGenWindowBasedOneSourceSimple(
    GenOutput source, uint32_t format, int bytesPerSample)
    : OrvPixmapGenWindowBasedOneSource(source, -1, -1, format, 0, 1) {
  // The width is known only after the base constructor has replaced -1 with the source's width, so
  // the row size is set here: 100 samples of 4 bytes give 400.
  m_rowBytes = m_width * bytesPerSample;
}

OrvPixmapGenWindowBasedMulti::OrvPixmapGenWindowBasedMulti(std::vector<GenOutput> sources,
                                                           int width, int height, uint32_t format,
                                                           int rowBytes, int planes)
    : OrvPixmapGenWindowBased(width, height, format, rowBytes, planes),
      m_sources(std::move(sources)) {
  // Reads the member, because the sources parameter has already been moved from.
  for (const GenOutput& s : m_sources) s.gen->RequestRows(0, 0);
}

void OrvPixmapGenWindowBasedMulti::StartSources() {
  for (const GenOutput& s : m_sources) s.gen->Start();
}

// Returns a pointer into the bound picture itself, without a copy, so that picture must stay in
// place during the blit.
const uint8_t* OrvPixmapGenSrc::FetchRow(int y, int) {
  if (y < 0) return m_data;
  if (y >= m_height) y = m_height - 1;
  return m_data + m_pitch * y;
}

void OrvPixmapGenSrc::WriteRow(uint8_t* dst, int y) {
  std::memcpy(dst, FetchRow(y, 0), static_cast<size_t>(m_rowBytes));
}

void OrvPixmapGenFill8::WriteRow(uint8_t* dst, int) {
  if (!m_row.empty()) std::memset(dst, m_row[0], m_row.size());
}

namespace {

struct PlaneRef {
  uint8_t* data;
  int32_t pitch;
  int32_t rowBytes;
  int32_t rows;
  uint8_t* Row(int32_t y) const { return RowOf(data, pitch, y); }
};

// Writes row y of an output: straight into the destination when the output is
// a generator's first, else fetched and copied.
void WriteOutput(const GenOutput& o, const PlaneRef& plane, int32_t y) {
  if (o.output == 0)
    o.gen->WriteRow(plane.Row(y), y);
  else
    std::memcpy(plane.Row(y), o.gen->FetchRow(y, o.output), static_cast<size_t>(plane.rowBytes));
}

// Unlike WriteOutput, this fetches even output 0 through the ring. Rows that another output also
// needs are then computed once and stay cached.
void CopyOutput(const GenOutput& o, const PlaneRef& plane, int32_t y) {
  std::memcpy(plane.Row(y), o.gen->FetchRow(y, o.output), static_cast<size_t>(plane.rowBytes));
}

void WriteAll(const GenOutput& o, const PlaneRef& plane) {
  for (int32_t y = 0; y < plane.rows; ++y) WriteOutput(o, plane, y);
}

// The step makes a 32-bit accumulator wrap to 0 every 2^shift rows. Shift 0 gives 2 * 0x80000000,
// which wraps to 0, so every row matches; shift 1 gives 0x80000000, every second row; shift 2
// gives 0x40000000, every fourth.
constexpr uint32_t CadenceStep(int32_t shift) {
  return static_cast<uint32_t>(2u * (0x80000000u >> shift));
}

}  // namespace

// Deletes in reverse creation order, so a consumer goes before the sources it points to.
OrvPixmapGraphBlitter::~OrvPixmapGraphBlitter() {
  for (auto it = generators.rbegin(); it != generators.rend(); ++it) delete *it;
}

void OrvPixmapGraphBlitter::Blit(const Pixmap& dst, const PixmapRect* rect, const Pixmap& src) {
  for (const SourceBinding& b : bindings) {
    const uint8_t* base = static_cast<const uint8_t*>(b.plane == 0 ? src.data : b.plane == 1 ? src.data2 : src.data3);
    const int32_t pitch = b.plane == 0 ? src.pitch : b.plane == 1 ? src.pitch2 : src.pitch3;
    b.source->BindSource(base + static_cast<ptrdiff_t>(b.rowOffset) * pitch + b.byteOffset, pitch,
                         src.palette);
  }
  for (int k = 0; k < outputCount; ++k) {
    // The request has to precede Start, which allocates the window from it. Start also discards
    // the rows cached from the previous picture, and reaches the sources through StartSources.
    outputs[k].gen->RequestRows(0, 0);
    outputs[k].gen->Start();
  }
  const PixmapFormatInfo& info = GetPixmapFormatInfo(dst.format);
  int32_t mainW = dst.w, mainH = dst.h;
  if (info.packed) {
    // Partial blocks count as whole: a width of 5 with 2-pixel, 4-byte blocks gives 3 blocks, or
    // 12 bytes.
    mainW = (dst.w + info.blockW - 1) / info.blockW;
    mainH = CeilShift(dst.h, info.blockHShift);
  }
  PlaneRef main{static_cast<uint8_t*>(dst.data), dst.pitch, mainW * info.blockBytes, mainH};
  const int32_t extraRowBytes = CeilShift(dst.w, info.extraWShift) * info.extraBytes;
  const int32_t extraRows = CeilShift(dst.h, info.extraHShift);
  PlaneRef plane2{static_cast<uint8_t*>(dst.data2), dst.pitch2, extraRowBytes, extraRows};
  PlaneRef plane3{static_cast<uint8_t*>(dst.data3), dst.pitch3, extraRowBytes, extraRows};
  const uint32_t step = CadenceStep(info.extraHShift);

  if (outputCount == 1) {
    PlaneRef area = main;
    if (rect) {
      int32_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
      if (info.packed) {
        // Left and top round down and right and bottom round up, so partly covered blocks are
        // included. With 2-pixel, 4-byte blocks, left 3 and right 6 become blocks 1 to 3, or 8
        // bytes per row. Generator row 0 lands on the rectangle's top row.
        left /= info.blockW;
        top /= info.blockH;
        right = (right + info.blockW - 1) / info.blockW;
        bottom = (bottom + info.blockH - 1) / info.blockH;
      }
      area.data = RowOf(dst.data, dst.pitch, top) + static_cast<ptrdiff_t>(left) * info.blockBytes;
      area.rowBytes = (right - left) * info.blockBytes;
      area.rows = bottom - top;
    }
    WriteAll(outputs[0], area);
  } else if (outputCount == 2) {
    if (outputsIndependent) {
      WriteAll(outputs[0], main);
      WriteAll(outputs[1], plane2);
    } else {
      // The planes advance in step so that a shared ring moves forward only. With extraHShift 1,
      // the extra plane gets a row after main rows 0, 2, 4 and so on; the row check stops it at
      // the end of its plane.
      uint32_t acc = 0;
      int32_t extra = 0;
      for (int32_t j = 0; j < main.rows; ++j) {
        CopyOutput(outputs[0], main, j);
        if (acc == 0 && extra < plane2.rows) CopyOutput(outputs[1], plane2, extra++);
        acc += step;
      }
    }
  } else if (outputCount == 3) {
    if (outputsIndependent) {
      // The output order is that of the generator stack from the bottom up: output 1 goes to data,
      // output 2 to data2 and output 0 to data3.
      WriteAll(outputs[1], main);
      WriteAll(outputs[2], plane2);
      WriteAll(outputs[0], plane3);
    } else if (outputsZeroShareWindow) {
      WriteAll(outputs[1], main);
      for (int32_t y = 0; y < extraRows; ++y) {
        CopyOutput(outputs[2], plane2, y);
        CopyOutput(outputs[0], plane3, y);
      }
    } else {
      uint32_t acc = 0;
      int32_t extra = 0;
      for (int32_t j = 0; j < main.rows; ++j) {
        CopyOutput(outputs[1], main, j);
        if (acc == 0 && extra < extraRows) {
          CopyOutput(outputs[2], plane2, extra);
          CopyOutput(outputs[0], plane3, extra);
          ++extra;
        }
        acc += step;
      }
    }
  }
  EndSimdSection();
}

void OrvPixmapGraphBlitterDirectCopy::Blit(const Pixmap& dst, const PixmapRect* rect,
                                          const Pixmap& src) {
  const PixmapFormatInfo& info = GetPixmapFormatInfo(dst.format);
  // Without a rectangle, the area common to both pictures is copied. With one, its size sets the
  // area and its corner offsets the destination only; the source is read from its own first pixel.
  int32_t w = std::min(src.w, dst.w), h = std::min(src.h, dst.h);
  int32_t left = 0, top = 0;
  if (rect) {
    w = rect->right - rect->left;
    h = rect->bottom - rect->top;
    left = rect->left;
    top = rect->top;
  }
  int32_t mainW = w, mainH = h, mainLeft = left, mainTop = top;
  if (info.packed) {
    mainW = (w + info.blockW - 1) / info.blockW;
    mainH = CeilShift(h, info.blockHShift);
    mainLeft = left / info.blockW;
    mainTop = top / info.blockH;
  }
  const auto copy = [](void* d, int32_t dp, const void* s, int32_t sp, int32_t bytes, int32_t rows) {
    // An empty or inverted area must stop here, since a negative count cast to size_t would become
    // a huge copy.
    if (bytes > 0 && rows > 0)
      CopyRect(d, dp, s, sp, static_cast<size_t>(bytes), static_cast<size_t>(rows));
  };
  copy(RowOf(dst.data, dst.pitch, mainTop) + static_cast<ptrdiff_t>(mainLeft) * info.blockBytes,
       dst.pitch, src.data, src.pitch, mainW * info.blockBytes, mainH);
  const int32_t eBytes = CeilShift(w, info.extraWShift) * info.extraBytes;
  const int32_t eRows = CeilShift(h, info.extraHShift);
  // Scales the left edge to extra-plane samples before turning it into bytes: left 10 with shift 1
  // and 2 bytes per sample gives an offset of 10.
  const ptrdiff_t eOffset = static_cast<ptrdiff_t>(left >> info.extraWShift) * info.extraBytes;
  if (info.extraPlanes >= 1)
    copy(RowOf(dst.data2, dst.pitch2, top >> info.extraHShift) + eOffset, dst.pitch2, src.data2,
         src.pitch2, eBytes, eRows);
  if (info.extraPlanes >= 2)
    copy(RowOf(dst.data3, dst.pitch3, top >> info.extraHShift) + eOffset, dst.pitch3, src.data3,
         src.pitch3, eBytes, eRows);
}

}  // namespace pixmap
