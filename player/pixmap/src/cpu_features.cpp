// The processor-feature word, detected once while the library loads.
//
// On x86-64 CPUID always exists and SSE is part of the architecture that the
// operating system must save, so neither the ID-bit toggle nor a guarded SSE
// probe is needed: the SSE bit of CPUID is trusted as it stands. Likewise every
// x86-64 processor is above the old processor-level guard.
#include <atomic>

#include "pixmap/pixmap.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

std::atomic<uint32_t> g_cpuFeatures{0};
std::atomic<int> g_simdFeatureBits{0};

#if defined(__x86_64__)
__attribute__((target("xsave"))) uint64_t ReadXcr0() { return _xgetbv(0); }
#endif

struct CpuFeatureInit {
  CpuFeatureInit() {
    EnableCpuFeatures(DetectCpuFeatures());
    g_simdFeatureBits.store(static_cast<int>((GetCpuFeatures() >> 2) & 0x1F));
  }
};
const CpuFeatureInit g_cpuFeatureInit;

}  // namespace

uint32_t DetectCpuFeatures() {
#if defined(__x86_64__)
  using F = CpuFeatureFlags;
  uint32_t flags = F::CpuidPresent | F::FpuPresent;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(0, eax, ebx, ecx, edx);
  if (eax == 0) return flags;
  __cpuid_count(1, 0, eax, ebx, ecx, edx);
  if (edx & (1u << 23)) flags |= F::Mmx;
  if (edx & (1u << 25)) {
    flags |= F::IntegerSse | F::Sse;
    if (edx & (1u << 26)) flags |= F::Sse2;
    if (ecx & (1u << 0)) flags |= F::Sse3;
    if (ecx & (1u << 9)) flags |= F::Ssse3;
    if (ecx & (1u << 19)) flags |= F::Sse41;
    if ((ecx & (1u << 27)) && (ecx & (1u << 28)) && (ReadXcr0() & 6u) == 6u) flags |= F::Avx;
  }
  if (flags & F::Avx) {
    unsigned maxLeaf = 0;
    __cpuid(0, maxLeaf, ebx, ecx, edx);
    if (maxLeaf >= 7) {
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      if (ebx & (1u << 5)) flags |= F::Avx2;
    }
  }
  __cpuid(0x80000000u, eax, ebx, ecx, edx);
  if (eax >= 0x80000001u) {
    __cpuid(0x80000001u, eax, ebx, ecx, edx);
    if (edx & (1u << 31)) flags |= F::Amd3DNow;
    if (edx & (1u << 30)) flags |= F::Amd3DNowExt;
    if (edx & (1u << 22)) flags |= F::IntegerSse;
  }
  return flags;
#else
  return 0;
#endif
}

void EnableCpuFeatures(uint32_t flags) { g_cpuFeatures.store(flags, std::memory_order_relaxed); }

uint32_t GetCpuFeatures() { return g_cpuFeatures.load(std::memory_order_relaxed); }

int SimdFeatureBits() { return g_simdFeatureBits.load(std::memory_order_relaxed); }
