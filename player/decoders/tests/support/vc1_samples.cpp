/*
 * Writes VC-1 headers bit by bit from a Seq and a Pic, then joins them into the sample a decoder
 * is fed and the bytes its accelerator passes should hold. Build picks the path: simple/main
 * pictures are a bare header and payload, while advanced ones are escaped and framed by start
 * codes. The sequence flags decide which fields a picture header has, so ExtraData and Build must
 * get the same Seq, or a parser would read the picture's bits at wrong positions.
 */
#include "support/vc1_samples.h"
#include "support/dxva_rig.h"

namespace vdec_test {

namespace {

// Writes a variable-length code spelled as text, one bit per character from left to right.
void Put(test_media::BitWriter& w, const char* code)
{
    for (; *code; ++code)
        w.Bits(*code == '1', 1);
}

// The mode indexes both tables, so it must be 0 to 4. The quantizer picks the table: mode 1 is
// "01" at pquant 13 but "1" at pquant 12, so a wrong pquant also shifts the bits that follow.
void MvMode(test_media::BitWriter& w, int mode, int pquant)
{
    static const char* kLow[5] = {"1", "01", "001", "0000", "0001"};  // bilin, 1MV, hpel, mixed, IC
    static const char* kHigh[5] = {"0000", "1", "001", "01", "0001"}; // same order of modes
    Put(w, (pquant > 12 ? kLow : kHigh)[mode]);
}

void Motion(test_media::BitWriter& w, const Pic& p, int pquant)
{
    // The first code only announces the scale and shift, so the real mode still has to follow it,
    // ahead of the two 6-bit values.
    if (p.lumScale != 32 || p.lumShift != 0) {
        MvMode(w, kMvIntensityComp, pquant);
        MvMode(w, p.mvMode, pquant);
        w.Bits(uint64_t(p.lumScale), 6);
        w.Bits(uint64_t(p.lumShift), 6);
    } else {
        MvMode(w, p.mvMode, pquant);
    }
}

// Goes straight to the output and never through Escape, which would break up the 0, 0, 1 prefix.
void StartCode(std::vector<uint8_t>& out, uint8_t code) { out.insert(out.end(), {0, 0, 1, code}); }

// Repeats seven bytes, 0x55, 0x65 and so on up to 0xB5. None is 0, so the run needs no escaping;
// Build relies on this for the second field.
std::vector<uint8_t> Payload(int bytes)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(0x55 + i % 7 * 16));
    return out;
}

} // namespace

std::vector<uint8_t> SequenceHeader(const Seq& s)
{
    test_media::BitWriter w;
    w.Bits(3, 2);
    w.Bits(2, 3);
    w.Bits(1, 2);
    w.Bits(0, 3 + 5);
    w.Bits(s.postproc, 1);
    // The size is coded twice: here as half minus one (176 x 144 gives 87 and 71), below as the
    // display size minus one (175 and 143). Odd sizes would not survive the halving.
    w.Bits(uint64_t(s.width / 2 - 1), 12);
    w.Bits(uint64_t(s.height / 2 - 1), 12);
    w.Bits(s.pulldown, 1);
    w.Bits(s.interlace, 1);
    w.Bits(s.tfcntr, 1);
    w.Bits(s.finterp, 1);
    w.Bits(1, 1);
    w.Bits(s.psf, 1);
    w.Bits(1, 1); // DISPLAY_EXT
    w.Bits(uint64_t(s.width - 1), 14);
    w.Bits(uint64_t(s.height - 1), 14);
    w.Bits(1, 1);
    w.Bits(15, 4);
    w.Bits(0x0B0B, 16); // ASPECT_HORIZ/VERT_SIZE
    w.Bits(1, 1);
    w.Bits(0, 1);
    w.Bits(0x21, 12);   // FRAMERATENR, FRAMERATEDR
    w.Bits(0, 1);       // COLOR_FORMAT_FLAG
    w.Bits(1, 1);       // HRD_PARAM_FLAG
    // The bucket count fixes how many rate and buffer values follow here and how many HRD_FULL
    // bytes EntryPoint writes, so the two functions must change together.
    w.Bits(1, 5);       // one bucket
    w.Bits(0x77, 8);
    w.Bits(0x12345678, 32);
    w.Trailing();
    std::vector<uint8_t> out;
    StartCode(out, 0x0F);
    const auto escaped = test_media::Escape(w.bytes);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

std::vector<uint8_t> EntryPoint(const Seq& s)
{
    test_media::BitWriter w;
    w.Bits(0, 1);
    w.Bits(1, 1);
    w.Bits(s.panscan, 1);
    w.Bits(s.refdist, 1);
    w.Bits(s.loopFilter, 1);
    w.Bits(s.fastUvmc, 1);
    w.Bits(s.extendedMv, 1);
    w.Bits(uint64_t(s.dquant), 2);
    w.Bits(s.vstransform, 1);
    w.Bits(s.overlap, 1);
    w.Bits(uint64_t(s.quantizer), 2);
    w.Bits(0x40, 8); // HRD_FULL of the one bucket
    w.Bits(0, 1);    // CODED_SIZE_FLAG
    // This bit exists only behind extendedMv, so a Seq that sets extendedDmv must set both, as
    // Progressive and Interlaced do. AdvancedHeader takes that for granted.
    if (s.extendedMv)
        w.Bits(s.extendedDmv, 1);
    w.Bits(s.rangeMapYFlag, 1);
    if (s.rangeMapYFlag)
        w.Bits(uint64_t(s.rangeMapY), 3);
    w.Bits(s.rangeMapUvFlag, 1);
    if (s.rangeMapUvFlag)
        w.Bits(uint64_t(s.rangeMapUv), 3);
    w.Trailing();
    std::vector<uint8_t> out;
    StartCode(out, 0x0E);
    const auto escaped = test_media::Escape(w.bytes);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

// The fields add up to exactly 32 bits, so the four bytes need no trailing or alignment bits. The
// picture size is not part of the record.
std::vector<uint8_t> Wmv3Record(const Seq& s)
{
    test_media::BitWriter w;
    w.Bits(4, 4); // PROFILE: main
    w.Bits(0, 3 + 5);
    w.Bits(s.loopFilter, 1);
    w.Bits(0, 1);
    w.Bits(s.multires, 1);
    w.Bits(1, 1);
    w.Bits(s.fastUvmc, 1);
    w.Bits(s.extendedMv, 1);
    w.Bits(uint64_t(s.dquant), 2);
    w.Bits(s.vstransform, 1);
    w.Bits(0, 1);
    w.Bits(s.overlap, 1);
    w.Bits(s.syncMarker, 1);
    w.Bits(s.rangeRed, 1);
    w.Bits(uint64_t(s.maxBFrames), 3);
    w.Bits(uint64_t(s.quantizer), 2);
    w.Bits(s.finterp, 1);
    w.Bits(1, 1);
    return w.bytes;
}

// With quantizer 0 the index goes through the implicit table: pqindex 13 gives 10, otherwise 13,
// which lands on the other side of MvMode's limit of 12. The index must be 0 to 31.
int Pquant(const Seq& s, const Pic& p) { return s.quantizer == 0 ? kImplicitPquant[p.pqindex] : p.pqindex; }

// The escaped frame (or first field) unit payload of an advanced-profile picture.
std::vector<uint8_t> AdvancedHeader(const Seq& s, const Pic& p)
{
    test_media::BitWriter w;
    if (s.interlace)
        Put(w, p.fcm == 0 ? "0" : p.fcm == 1 ? "10" : "11");
    // A field pair carries fptype in place of the picture type code. Later conditions test both
    // type and fptype, so the caller must keep the two in agreement.
    if (p.fcm == 2) {
        w.Bits(uint64_t(p.fptype), 3);
    } else {
        static const char* kPtype[5] = {"0", "10", "110", "1110", "1111"};
        Put(w, kPtype[p.type]);
    }
    if (s.tfcntr)
        w.Bits(0x5A, 8);
    if (s.pulldown) {
        if (!s.interlace || s.psf)
            w.Bits(uint64_t(p.rptfrm), 2);
        else {
            w.Bits(p.tff, 1);
            w.Bits(p.rff, 1);
        }
    }
    if (s.panscan)
        w.Bits(0, 1); // PS_PRESENT
    // A skipped picture has none of these fields, but the marker byte and payload below still
    // follow.
    if (p.type != kVc1Skipped) {
        w.Bits(p.rnd, 1);
        if (s.interlace)
            w.Bits(1, 1); // UVSAMP
        if (p.fcm == 2 && s.refdist && p.fptype < 4)
            w.Bits(1, 2); // REFDIST
        if (s.finterp && p.fcm == 0)
            w.Bits(0, 1);
        if (p.type == kVc1B || (p.fcm == 2 && p.fptype >= 4))
            w.Bits(2, 3); // BFRACTION
        w.Bits(uint64_t(p.pqindex), 5);
        // The extra bit depends on the index, not on the mapped quantizer: 8 writes it, 9 does
        // not.
        if (p.pqindex <= 8)
            w.Bits(0, 1);
        if (s.quantizer == 1)
            w.Bits(1, 1);
        if (s.postproc)
            w.Bits(1, 2);
        if (p.fcm == 0 && (p.type == kVc1P || p.type == kVc1B) && s.extendedMv)
            w.Bits(0, 1); // MVRANGE
        if (p.fcm == 0 && p.type == kVc1P)
            Motion(w, p, Pquant(s, p));
        else if (p.fcm == 0 && p.type == kVc1B)
            w.Bits(p.mvMode == kMv1Mv, 1);
        else if (p.fcm == 2 && p.type == kVc1P) {
            if (s.extendedMv)
                w.Bits(0, 1);
            if (s.extendedDmv)
                w.Bits(0, 1);
            w.Bits(1, 1); // NUMREF
            Motion(w, p, Pquant(s, p));
        }
    }
    // Starts right after the last header bit, so it usually straddles two bytes; AlignZero then
    // fills up the second.
    w.Bits(0xA5, 8);
    w.AlignZero();
    auto bytes = w.bytes;
    const auto payload = Payload(p.payload);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return test_media::Escape(bytes);
}

std::vector<uint8_t> SimpleMainHeader(const Seq& s, const Pic& p)
{
    test_media::BitWriter w;
    if (s.finterp)
        w.Bits(0, 1);
    w.Bits(2, 2); // FRMCNT
    if (s.rangeRed)
        w.Bits(p.rangeRedFrm, 1);
    if (p.type == kVc1P)
        Put(w, "1");
    else if (p.type == kVc1I)
        Put(w, s.maxBFrames ? "01" : "0");
    else
        Put(w, "00");
    if (p.type == kVc1B)
        w.Bits(2, 3);
    if (p.type == kVc1BI)
        w.Bits(0x7F, 7);
    if (p.type == kVc1I || p.type == kVc1BI)
        w.Bits(0x11, 7); // BF
    w.Bits(uint64_t(p.pqindex), 5);
    if (p.pqindex <= 8)
        w.Bits(0, 1);
    if (s.quantizer == 1)
        w.Bits(0, 1);
    if (s.extendedMv && p.type == kVc1P)
        w.Bits(0, 1);
    if (s.multires && (p.type == kVc1I || p.type == kVc1P))
        w.Bits(0, 2);
    if (p.type == kVc1P)
        Motion(w, p, Pquant(s, p));
    else if (p.type == kVc1B)
        w.Bits(p.mvMode == kMv1Mv, 1);
    w.AlignZero();
    auto bytes = w.bytes;
    const auto payload = Payload(p.payload);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Built Build(const Seq& s, const Pic& p)
{
    Built b;
    // Framing and fcm play no part in simple/main profile: the accelerator gets the sample
    // unchanged.
    if (!s.advanced) {
        b.sample = SimpleMainHeader(s, p);
        b.firstPass = b.sample;
        return b;
    }
    const auto frame = AdvancedHeader(s, p);
    std::vector<uint8_t> field;
    // Each field has its own payload of the same size, so the default 40 makes a second unit of 4
    // + 40 = 44 bytes. For other pictures it stays empty and adds nothing below.
    if (p.fcm == 2) {
        StartCode(field, 0x0C);
        const auto rest = Payload(p.payload);
        field.insert(field.end(), rest.begin(), rest.end());
    }
    // A raw sample begins without a start code, yet the expected first pass has one, so the
    // decoder must add it. A second field keeps its start code in this framing too.
    if (p.framing == kRaw) {
        b.sample = frame;
        b.firstPass = {0, 0, 1, 0x0D};
        b.firstPass.insert(b.firstPass.end(), frame.begin(), frame.end());
    } else {
        // These two units go into the sample alone; the expected passes begin at the frame unit.
        if (p.framing == kAllUnits) {
            b.sample = SequenceHeader(s);
            const auto e = EntryPoint(s);
            b.sample.insert(b.sample.end(), e.begin(), e.end());
        }
        std::vector<uint8_t> unit;
        StartCode(unit, 0x0D);
        unit.insert(unit.end(), frame.begin(), frame.end());
        b.sample.insert(b.sample.end(), unit.begin(), unit.end());
        b.firstPass = unit;
    }
    b.sample.insert(b.sample.end(), field.begin(), field.end());
    b.secondPass = field;
    return b;
}

std::vector<uint8_t> ExtraData(const Seq& s)
{
    if (!s.advanced)
        return Wmv3Record(s);
    auto out = SequenceHeader(s);
    const auto e = EntryPoint(s);
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

Seq Progressive()
{
    Seq s;
    s.postproc = true;
    s.tfcntr = true;
    s.finterp = true;
    s.panscan = true;
    s.loopFilter = true;
    s.extendedMv = true;
    s.dquant = 2;
    s.vstransform = true;
    s.overlap = true;
    s.quantizer = 1;
    s.extendedDmv = true;
    s.rangeMapYFlag = true;
    s.rangeMapY = 5;
    return s;
}

// Not interlaced, so pulldown writes the 2-bit rptfrm; quantizer stays 0, which sends pqindex
// through the implicit table.
Seq Pulldown()
{
    Seq s;
    s.pulldown = true;
    s.fastUvmc = true;
    s.refdist = true;
    s.rangeMapUvFlag = true;
    s.rangeMapUv = 3;
    return s;
}

// With pulldown on and psf off, pictures carry tff and rff instead of rptfrm.
Seq Interlaced()
{
    Seq s;
    s.interlace = true;
    s.pulldown = true;
    s.refdist = true;
    s.extendedMv = true;
    s.extendedDmv = true;
    return s;
}

Seq Main()
{
    Seq s;
    s.advanced = false;
    s.loopFilter = true;
    s.multires = true;
    s.fastUvmc = true;
    s.extendedMv = true;
    s.dquant = 1;
    s.vstransform = true;
    s.overlap = true;
    s.syncMarker = true;
    s.rangeRed = true;
    s.maxBFrames = 2;
    s.quantizer = 2;
    s.finterp = true;
    return s;
}

Pic MakePic(int type, Framing framing)
{
    Pic p;
    p.type = type;
    p.framing = framing;
    return p;
}

// Works on a copy, so a shared base picture stays as it was. A lambda passed as the change cannot
// capture, since the parameter is a plain function pointer.
Pic With(Pic p, void (*change)(Pic&))
{
    change(p);
    return p;
}

dxvatest::DecoderScript Vc1Script()
{
    auto script = DxvaRig::Script(DXVA2_ModeVC1_D, 1, 0x10DE);
    script.modes[0].configurations[0].ConfigIntraResidUnsigned = 1;
    script.modes[0].configurations[0].ConfigResidDiffAccelerator = 1;
    return script;
}

} // namespace vdec_test
