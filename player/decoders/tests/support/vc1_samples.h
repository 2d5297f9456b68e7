// Crafted VC-1 samples for the hardware decoder's tests: no VC-1 encoder exists, so the
// test's own bit writer makes the sequence header, entry point and picture headers of
// advanced and simple/main profile from a table of header values.
#pragma once

#include "decoders/dxva_vc1.h"
#include "dxva/dxva_test_support.h"
#include "testing/bit_writer.h"

#include <cstdint>
#include <vector>

namespace vdec_test {

inline constexpr int kImplicitPquant[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  6,  7,  8,  9,  10, 11, 12,
                                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 29, 31};

// The sequence: advanced-profile header and entry point values, or the WMV3 record's.
struct Seq {
    bool advanced = true;
    int width = 176, height = 144;
    bool postproc = false, pulldown = false, interlace = false, tfcntr = false, finterp = false, psf = false;
    bool panscan = false, refdist = false, loopFilter = false, fastUvmc = false, extendedMv = false;
    int dquant = 0;
    bool vstransform = false, overlap = false;
    int quantizer = 0;
    bool extendedDmv = false;
    bool rangeMapYFlag = false;
    int rangeMapY = 0;
    bool rangeMapUvFlag = false;
    int rangeMapUv = 0;
    bool multires = false, syncMarker = false, rangeRed = false;
    int maxBFrames = 0;
};

enum Framing { kRaw, kFrameUnit, kAllUnits };

struct Pic {
    int type = kVc1I; // of the frame or the first field
    int fcm = 0;
    int fptype = 0;
    bool tff = true, rff = false;
    int rptfrm = 0;
    bool rnd = false;
    bool rangeRedFrm = false;
    int pqindex = 5;
    int mvMode = kMv1Mv;
    int lumScale = 32, lumShift = 0; // intensity compensation when not 32, 0
    Framing framing = kFrameUnit;
    int payload = 40; // bytes of "macroblock data" after the header (of each field)
};

struct Built {
    std::vector<uint8_t> sample;
    std::vector<uint8_t> firstPass;  // what the accelerator must get, before padding
    std::vector<uint8_t> secondPass; // empty for a frame
};

// The sequence header unit, the entry point unit, the WMV3 record.
std::vector<uint8_t> SequenceHeader(const Seq& s);
std::vector<uint8_t> EntryPoint(const Seq& s);
std::vector<uint8_t> Wmv3Record(const Seq& s);
int Pquant(const Seq& s, const Pic& p);
// The escaped frame (or first field) unit payload of an advanced-profile picture.
std::vector<uint8_t> AdvancedHeader(const Seq& s, const Pic& p);
std::vector<uint8_t> SimpleMainHeader(const Seq& s, const Pic& p);
// The sample of a picture and what the accelerator must get for it.
Built Build(const Seq& s, const Pic& p);
// The codec's extra data: the sequence header and entry point, or the WMV3 record.
std::vector<uint8_t> ExtraData(const Seq& s);

// Sequences exercising most header flags.
Seq Progressive();
Seq Pulldown();
Seq Interlaced();
Seq Main();
Pic MakePic(int type, Framing framing = kFrameUnit);
Pic With(Pic p, void (*change)(Pic&));

// The recording service offering VC1_D with NV12 targets and one configuration of raw
// bitstreams, unsigned intra residuals and a residual accelerator (NVIDIA).
dxvatest::DecoderScript Vc1Script();

} // namespace vdec_test
