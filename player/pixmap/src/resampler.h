// The general resampler: filters and their tap banks, the geometry of a
// resampled axis, the row and column stages, and the two generators.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "generator.h"

namespace pixmap {

enum ResampleFilterMode : int { FilterPoint = 0, FilterLinear = 1, FilterCubic = 2, FilterLanczos3 = 3 };

// ---- filters --------------------------------------------------------------------------

class IOrvResamplerFilter {
 public:
  virtual ~IOrvResamplerFilter() = default;
  virtual uint32_t GetTapCount() const = 0;
  virtual double Evaluate(double x) const = 0;
  virtual void GeneratePhase(float* dst, double offset) const = 0;
  void GenerateBank(float* dst) const;
};

class OrvResamplerLinearFilter : public IOrvResamplerFilter {
 public:
  explicit OrvResamplerLinearFilter(double scale);
  uint32_t GetTapCount() const override { return m_taps; }
  double Evaluate(double x) const override;
  void GeneratePhase(float* dst, double offset) const override;

 private:
  double m_scale;
  uint32_t m_taps;
};

class OrvResamplerCubicFilter : public IOrvResamplerFilter {
 public:
  OrvResamplerCubicFilter(double scale, double a);
  uint32_t GetTapCount() const override { return m_taps; }
  double Evaluate(double x) const override;
  void GeneratePhase(float* dst, double offset) const override;

 private:
  double Kernel(double t) const;
  double m_scale;
  uint32_t m_taps;
  double m_c[7];  // 1, -3 - A, A + 2, -4A, 8A, -5A, A
};

class OrvResamplerLanczos3Filter : public IOrvResamplerFilter {
 public:
  explicit OrvResamplerLanczos3Filter(double scale);
  uint32_t GetTapCount() const override { return m_taps; }
  double Evaluate(double x) const override;
  void GeneratePhase(float* dst, double offset) const override;

 private:
  double m_scale;
  uint32_t m_taps;
};

// 256 phases of T taps: integers summing to about 16384, or floats to about 1.
void BuildIntegerBank(int32_t* dst, const IOrvResamplerFilter& f);
void BuildFloatBank(float* dst, const IOrvResamplerFilter& f);

// ---- axis -------------------------------------------------------------------------------

struct ResampleAxis {
  int32_t count = 0;
  int32_t start = 0;
  int32_t step = 0;
  int32_t leadFillCount = 0;
  int32_t leadClipCount = 0;
  int32_t insideCount = 0;
  int32_t trailClipCount = 0;
  int32_t trailFillCount = 0;
  int32_t bothClipCount = 0;

  void SetStep(int32_t s) { step = s; }
  void Init(int32_t count, int32_t start, int32_t sourceSize, int32_t taps);
};

// ---- stage interfaces ------------------------------------------------------------------------

class IOrvResamplerStage {
 public:
  virtual ~IOrvResamplerStage() = default;
};

class IOrvResamplerSeparableRowStage2 {
 public:
  virtual void Prepare(const ResampleAxis& axis, uint32_t sourceWidth) = 0;
  virtual void Process(void* dst, const void* src, uint32_t count) = 0;

 protected:
  ~IOrvResamplerSeparableRowStage2() = default;
};

class IOrvResamplerSeparableRowStage : public IOrvResamplerStage {
 public:
  virtual IOrvResamplerSeparableRowStage2* GetRowStage2() { return nullptr; }
  virtual void Process(void* dst, const void* src, uint32_t count, int32_t u, int32_t step) = 0;
  virtual int GetTapCount() const = 0;
};

class IOrvResamplerSeparableColStage : public IOrvResamplerStage {
 public:
  virtual int GetTapCount() const = 0;
  virtual void Process(void* dst, const void* const* rows, uint32_t count, int32_t v) = 0;
};

// A 16-byte-aligned bank of 256 x T taps (integers or floats).
class TapBank {
 public:
  TapBank(const IOrvResamplerFilter& f, bool floats);
  ~TapBank();
  TapBank(const TapBank&) = delete;
  TapBank& operator=(const TapBank&) = delete;
  int Taps() const { return static_cast<int>(m_size / 256); }
  const int32_t* Ints(int phase) const { return static_cast<const int32_t*>(m_data) + phase * Taps(); }
  const float* Floats(int phase) const { return static_cast<const float*>(m_data) + phase * Taps(); }
  // Each pair of neighbouring taps as two 16-bit halves, (t1 << 16) | (t0 & 0xFFFF).
  void PackTapPairs();
  bool Packed() const { return m_packed; }

 private:
  void* m_data = nullptr;
  uint32_t m_size = 0;  // 256 x T
  bool m_packed = false;
};

// ---- row stages -----------------------------------------------------------------------------

#define PIXMAP_ROW_STAGE_DECL                                                        \
  void Process(void* dst, const void* src, uint32_t count, int32_t u, int32_t step) override;

class OrvResamplerRowStageSeparablePoint8 : public IOrvResamplerSeparableRowStage {
 public:
  PIXMAP_ROW_STAGE_DECL
  int GetTapCount() const override { return 1; }
};
class OrvResamplerRowStageSeparablePoint32 : public IOrvResamplerSeparableRowStage {
 public:
  PIXMAP_ROW_STAGE_DECL
  int GetTapCount() const override { return 1; }
};
// Point32 four pixels to a step: in general registers, and with one vector store.
class OrvResamplerSeparablePointRowStageX86 : public OrvResamplerRowStageSeparablePoint32 {
 public:
  PIXMAP_ROW_STAGE_DECL
};
class OrvResamplerSeparablePointRowStageMMX : public OrvResamplerRowStageSeparablePoint32 {
 public:
  PIXMAP_ROW_STAGE_DECL
};

class OrvResamplerRowStageSeparableLinear8 : public IOrvResamplerSeparableRowStage {
 public:
  PIXMAP_ROW_STAGE_DECL
  int GetTapCount() const override { return 2; }
};
class OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf : public OrvResamplerRowStageSeparableLinear8 {
 public:
  PIXMAP_ROW_STAGE_DECL
};
class OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf_ISSE
    : public OrvResamplerRowStageSeparableLinear8 {
 public:
  PIXMAP_ROW_STAGE_DECL
};
class OrvResamplerRowStageSeparableLinear32 : public IOrvResamplerSeparableRowStage {
 public:
  PIXMAP_ROW_STAGE_DECL
  int GetTapCount() const override { return 2; }
};
// Every byte (a (256 - p) + b p) >> 8: no rounding term, the fourth byte too.
class OrvResamplerSeparableLinearRowStageMMX : public IOrvResamplerSeparableRowStage {
 public:
  PIXMAP_ROW_STAGE_DECL
  int GetTapCount() const override { return 2; }
};

// The table stages of either axis: one tap bank of the filter, fixed-point or float.
template <class Stage, bool kFloatTaps>
class OrvResamplerTableStage : public Stage {
 public:
  explicit OrvResamplerTableStage(const IOrvResamplerFilter& f) : m_bank(f, kFloatTaps) {}
  int GetTapCount() const override { return m_bank.Taps(); }

 protected:
  TapBank m_bank;
};
class OrvResamplerRowStageSeparableTable8 : public OrvResamplerTableStage<IOrvResamplerSeparableRowStage, false> {
 public:
  using OrvResamplerTableStage::OrvResamplerTableStage;
  PIXMAP_ROW_STAGE_DECL
};
class OrvResamplerRowStageSeparableTable32 : public OrvResamplerTableStage<IOrvResamplerSeparableRowStage, false> {
 public:
  using OrvResamplerTableStage::OrvResamplerTableStage;
  PIXMAP_ROW_STAGE_DECL
};
class OrvResamplerRowStageSeparableTable32F : public OrvResamplerTableStage<IOrvResamplerSeparableRowStage, true> {
 public:
  using OrvResamplerTableStage::OrvResamplerTableStage;
  PIXMAP_ROW_STAGE_DECL
};
class OrvResamplerRowStageSeparableTable32Fx4 : public OrvResamplerTableStage<IOrvResamplerSeparableRowStage, true> {
 public:
  using OrvResamplerTableStage::OrvResamplerTableStage;
  PIXMAP_ROW_STAGE_DECL
};
// The 32-bit table stage with the fourth byte filtered like the others.
class OrvResamplerSeparableTableRowStageMMX : public OrvResamplerRowStageSeparableTable32 {
 public:
  explicit OrvResamplerSeparableTableRowStageMMX(const IOrvResamplerFilter& f);
  PIXMAP_ROW_STAGE_DECL
};
// The same bytes, two pixels a step into one 8-byte store.
class OrvResamplerSeparableTableRowStageSSE2 : public OrvResamplerSeparableTableRowStageMMX {
 public:
  using OrvResamplerSeparableTableRowStageMMX::OrvResamplerSeparableTableRowStageMMX;
  PIXMAP_ROW_STAGE_DECL
};
// The 32-bit table stage over a 4-tap cubic bank of scale 1.
class OrvResamplerSeparableCubicRowStageMMX : public OrvResamplerSeparableTableRowStageMMX {
 public:
  explicit OrvResamplerSeparableCubicRowStageMMX(double a);
};
// 8-bit table stages that fold taps outside the row into its edge samples once
// per axis and then read the row in place.
class OrvResamplerSeparableTableRowStage8MMX : public OrvResamplerRowStageSeparableTable32,
                                               public IOrvResamplerSeparableRowStage2 {
 public:
  using OrvResamplerRowStageSeparableTable32::OrvResamplerRowStageSeparableTable32;
  IOrvResamplerSeparableRowStage2* GetRowStage2() override { return this; }
  PIXMAP_ROW_STAGE_DECL
  void Prepare(const ResampleAxis& axis, uint32_t sourceWidth) override;
  void Process(void* dst, const void* src, uint32_t count) override;
  int PrepareCount() const { return m_prepares; }

 protected:
  // Four pixels a step over the prepared tap pairs (SSE2).
  void ProcessPairs(uint8_t* dst, const uint8_t* src, uint32_t count) const;

  std::vector<int32_t> m_first;  // first source index of each pixel's run
  std::vector<int32_t> m_taps;   // m_run taps per pixel
  // Per group of four pixels, per tap pair: the four pixels' pairs (t0 | t1 << 16).
  std::vector<int32_t> m_pairs;
  int m_run = 0;
  bool m_pairsFit = false;  // every prepared tap fits 16 bits

 private:
  bool m_prepared = false;
  int32_t m_lastWidth = 0, m_lastCount = 0, m_lastStart = 0, m_lastStep = 0;
  int m_prepares = 0;
};
class OrvResamplerSeparableTableRowStage8SSE41 : public OrvResamplerSeparableTableRowStage8MMX {
 public:
  using OrvResamplerSeparableTableRowStage8MMX::OrvResamplerSeparableTableRowStage8MMX;
  using OrvResamplerSeparableTableRowStage8MMX::Process;
  void Process(void* dst, const void* src, uint32_t count) override;
};
#undef PIXMAP_ROW_STAGE_DECL

// ---- column stages ---------------------------------------------------------------------------

#define PIXMAP_COL_STAGE_DECL \
  void Process(void* dst, const void* const* rows, uint32_t count, int32_t v) override;

class OrvResamplerColStageSeparableLinear8 : public IOrvResamplerSeparableColStage {
 public:
  int GetTapCount() const override { return 2; }
  PIXMAP_COL_STAGE_DECL
};
class OrvResamplerColStageSeparableLinear32 : public IOrvResamplerSeparableColStage {
 public:
  int GetTapCount() const override { return 2; }
  PIXMAP_COL_STAGE_DECL
};
class OrvResamplerSeparableLinearColStageMMX : public IOrvResamplerSeparableColStage {
 public:
  int GetTapCount() const override { return 2; }
  PIXMAP_COL_STAGE_DECL
};
class OrvResamplerColStageSeparableTable8 : public OrvResamplerTableStage<IOrvResamplerSeparableColStage, false> {
 public:
  using OrvResamplerTableStage::OrvResamplerTableStage;
  PIXMAP_COL_STAGE_DECL
};
class OrvResamplerColStageSeparableTable32 : public OrvResamplerTableStage<IOrvResamplerSeparableColStage, false> {
 public:
  using OrvResamplerTableStage::OrvResamplerTableStage;
  PIXMAP_COL_STAGE_DECL
};
class OrvResamplerColStageSeparableTable32F : public OrvResamplerTableStage<IOrvResamplerSeparableColStage, true> {
 public:
  using OrvResamplerTableStage::OrvResamplerTableStage;
  PIXMAP_COL_STAGE_DECL
};
class OrvResamplerColStageSeparableTable32Fx4 : public OrvResamplerColStageSeparableTable32F {
 public:
  using OrvResamplerColStageSeparableTable32F::OrvResamplerColStageSeparableTable32F;
  PIXMAP_COL_STAGE_DECL
};
// The 8-bit column table stage on packed tap pairs, 16 pixels a step (SSE2, or
// the same body built for SSE4.1).
class OrvResamplerSeparableTableColStage8MMX : public OrvResamplerColStageSeparableTable8 {
 public:
  explicit OrvResamplerSeparableTableColStage8MMX(const IOrvResamplerFilter& f);
  PIXMAP_COL_STAGE_DECL

 protected:
  bool m_pairsFit = false;  // every tap fits 16 bits, so the bank is packed
};
class OrvResamplerSeparableTableColStage8SSE41 : public OrvResamplerSeparableTableColStage8MMX {
 public:
  using OrvResamplerSeparableTableColStage8MMX::OrvResamplerSeparableTableColStage8MMX;
  PIXMAP_COL_STAGE_DECL
};
// The 32-bit table stage with the fourth byte filtered like the others.
class OrvResamplerSeparableTableColStageMMX : public OrvResamplerColStageSeparableTable32 {
 public:
  explicit OrvResamplerSeparableTableColStageMMX(const IOrvResamplerFilter& f);
  PIXMAP_COL_STAGE_DECL
};
class OrvResamplerSeparableTableColStageSSE2 : public OrvResamplerSeparableTableColStageMMX {
 public:
  using OrvResamplerSeparableTableColStageMMX::OrvResamplerSeparableTableColStageMMX;
};
class OrvResamplerSeparableCubicColStageMMX : public OrvResamplerSeparableTableColStageMMX {
 public:
  explicit OrvResamplerSeparableCubicColStageMMX(double a);
};
class OrvResamplerSeparableCubicColStageSSE2 : public OrvResamplerSeparableCubicColStageMMX {
 public:
  using OrvResamplerSeparableCubicColStageMMX::OrvResamplerSeparableCubicColStageMMX;
};
#undef PIXMAP_COL_STAGE_DECL

// ---- generators ------------------------------------------------------------------------------

class OrvPixmapGenResampleRow : public OrvPixmapGenWindowBasedOneSource {
 public:
  explicit OrvPixmapGenResampleRow(GenOutput source);
  ~OrvPixmapGenResampleRow() override;
  void InitRows(GenOutput source, int newWidth, float offset, float step, int mode,
                float sharpness, bool interpolateOnly);
  void Start() override;
  void ComputeRow(uint8_t* dst, int y) override;

  IOrvResamplerSeparableRowStage* Stage() const { return m_stage.get(); }
  const ResampleAxis& Axis() const { return m_axis; }
  int Taps() const { return m_taps; }

 private:
  std::unique_ptr<IOrvResamplerSeparableRowStage> m_stage;
  IOrvResamplerSeparableRowStage2* m_stage2 = nullptr;
  int m_taps = 0;
  int m_bytesPerPixel = 1;
  ResampleAxis m_axis;
  uint8_t* m_scratch = nullptr;
  size_t m_scratchBytes = 0;
};

class OrvPixmapGenResampleCol : public OrvPixmapGenWindowBasedOneSource {
 public:
  explicit OrvPixmapGenResampleCol(GenOutput source);
  void InitColumns(GenOutput source, int newHeight, float offset, float step, int mode,
                   float sharpness, bool interpolateOnly);
  void Start() override;
  void ComputeRow(uint8_t* dst, int y) override;

  IOrvResamplerSeparableColStage* Stage() const { return m_stage.get(); }
  const ResampleAxis& Axis() const { return m_axis; }
  int Taps() const { return m_taps; }

 private:
  std::unique_ptr<IOrvResamplerSeparableColStage> m_stage;
  int m_taps = 1;
  int m_bytesPerPixel = 1;
  int m_bytesPerRow = 0;
  ResampleAxis m_axis;
  std::vector<const void*> m_rowAddresses;
};

}  // namespace pixmap
