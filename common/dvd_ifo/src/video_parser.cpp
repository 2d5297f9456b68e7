// The video start-code scanner: learns the video attributes, counts the fields of each
// VOBU and finds the ends of its first three reference pictures. Start codes may straddle
// two packets; a 15-byte window (7 carried bytes, 8 new ones) finds those and charges them
// to the earlier packet's sector.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/stream_parsers.h"

#include <algorithm>
#include <cstring>

namespace dvd
{

namespace
{

// The start-code handler reads up to p[7]. With seven carried bytes, p[7] of a code found in the
// window is at least window[7], the first new byte, so the aspect byte that gets rewritten always
// lies in the payload at hand and not in a pack already written.
constexpr int kCarry = 7;

void NoteReference(VobuEntry& vobu, GopState& gop, int32_t sector)
{
    // A reference picture's end shows only when a later start code or the end of the VOBU arrives.
    // The picture sets the flag, and the next caller here records its own sector as the end.
    if (!gop.referencePending)
        return;
    gop.referencePending = 0;
    // The flag is cleared before this test, so a fourth reference picture is dropped and doesn't
    // stay pending.
    if (vobu.referenceCount >= 3)
        return;
    vobu.referenceEnds[vobu.referenceCount++] = sector;
}

bool IsStartCode(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

void AddFields(VobuEntry& vobu, const GopState& gop, int fields)
{
    vobu.fields += fields;
    // Phase 2 is the first GOP of the VOBU. Fields of later GOPs add to the total only.
    if (gop.shownBeforeI && gop.phase == 2)
        vobu.fieldsBeforeI += fields;
}

void ScanSequenceHeader(Run& run, VobSet& set, uint8_t* p)
{
    const int rate = p[7] & 0x0F;
    if (rate >= 1 && rate <= 8)
        SetFrameRate(run, set, rate);
    // Codes 2, 5 and 8 set the frame rate above but point to neither standard, so they end in the
    // warning.
    if (rate == 1 || rate == 4 || rate == 7)
        SetVideoOption(run, set, kVideoStandard, "ntsc");
    else if (rate == 3 || rate == 6)
        SetVideoOption(run, set, kVideoStandard, "pal");
    else
        run.Print("WARN: unknown frame rate %d\n", rate);
    // Both sizes are 12 bits and share p[5]. Bytes 2D 01 E0 give 0x2D0 by 0x1E0, or 720x480.
    const int width = p[4] << 4 | p[5] >> 4;
    const int height = (p[5] & 0x0F) << 8 | p[6];
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "%dx%d", width, height);
    SetVideoOption(run, set, kVideoResolution, resolution);
    const int aspect = p[7] >> 4;
    if (set.video.mpeg == 1) {
        switch (aspect) {
        case 3: SetVideoOption(run, set, kVideoAspect, "16:9"); SetVideoOption(run, set, kVideoStandard, "pal"); break;
        case 6: SetVideoOption(run, set, kVideoAspect, "16:9"); SetVideoOption(run, set, kVideoStandard, "ntsc"); break;
        case 8: SetVideoOption(run, set, kVideoAspect, "4:3"); SetVideoOption(run, set, kVideoStandard, "pal"); break;
        case 12: SetVideoOption(run, set, kVideoAspect, "4:3"); SetVideoOption(run, set, kVideoStandard, "ntsc"); break;
        default: run.Print("WARN: unknown mpeg1 aspect ratio %d\n", aspect);
        }
        // Rebuilds the MPEG-1 code from the settled attributes, matching the cases above: 3 is
        // 16:9 PAL, 3 + 3 = 6 is 16:9 NTSC and 3 + 5 = 8 is 4:3 PAL. 4:3 NTSC adds up to 11, but
        // its code is 12.
        int code = 3 + 5 * (set.video.aspect == 1) + 3 * (set.video.standard == 1);
        if (code == 11)
            code = 12;
        p[7] = static_cast<uint8_t>(code << 4 | (p[7] & 0x0F));
    } else {
        if (aspect == 2)
            SetVideoOption(run, set, kVideoAspect, "4:3");
        else if (aspect == 3)
            SetVideoOption(run, set, kVideoAspect, "16:9");
        else
            run.Print("WARN: unknown mpeg2 aspect ratio %d\n", aspect);
        // The header is rewritten from the set's aspect, so the stream agrees with the attributes
        // even where the header said something else. The low four bits keep the frame rate.
        const int code = set.video.aspect == 1 ? 2 : 3;
        p[7] = static_cast<uint8_t>(code << 4 | (p[7] & 0x0F));
    }
}

// What a scan changes in the VOBU, the GOP state and the carried bytes, kept so that a packet can
// be scanned a second time without counting anything twice.
struct Saved
{
    int32_t hasSequenceEnd, fields, fieldsBeforeI, referenceCount;
    std::array<int32_t, 3> referenceEnds;
    GopState gop;
    std::array<uint8_t, 15> carry;
};

} // namespace

void ScanVideoStartCode(Run& run, VobSet& set, uint8_t* p, VobuEntry& vobu, int32_t sector,
                        GopState& gop)
{
    switch (p[3]) {
    case 0x00: {
        // Must come before the flag is set for the new picture: it closes the picture before this
        // one.
        NoteReference(vobu, gop, sector);
        // The temporal reference is the display position within the GOP, 10 bits over two bytes.
        const int temporal = p[4] << 2 | p[5] >> 6;
        const int type = (p[5] >> 3) & 7;
        if (gop.firstTemporalReference < 0)
            gop.firstTemporalReference = temporal;
        // The first coded picture sets the mark. If it has reference 2, the B pictures 0 and 1
        // that follow in the stream are shown before it, while a P picture with 5 is not.
        gop.shownBeforeI = temporal < gop.firstTemporalReference;
        if (type == 1 || type == 2)
            gop.referencePending = 1;
        // An MPEG-1 picture is a whole frame of two fields. For MPEG-2 the count waits for the
        // picture coding extension.
        if (set.video.mpeg == 1)
            AddFields(vobu, gop, 2);
        break;
    }
    case 0xB3:
        NoteReference(vobu, gop, sector);
        ScanSequenceHeader(run, set, p);
        break;
    case 0xB5: {
        SetVideoOption(run, set, kVideoMpeg, "mpeg2");
        const int extension = p[4] >> 4;
        if (extension == 1) {
            NoteReference(vobu, gop, sector);
        } else if (extension == 2) {
            NoteReference(vobu, gop, sector);
            const int format = (p[4] >> 1) & 7;
            if (format == 1)
                SetVideoOption(run, set, kVideoStandard, "pal");
            else if (format == 2)
                SetVideoOption(run, set, kVideoStandard, "ntsc");
        } else if (extension == 8) {
            // This extension belongs to the picture just begun, so it must not call NoteReference,
            // which would end that picture at once.
            const int structure = p[6] & 3;
            const int repeat = (p[7] >> 1) & 1;
            // Structure 3 is a full frame, the others a single field. A frame with the repeat flag
            // counts 2 + 1 = 3 fields.
            AddFields(vobu, gop, (structure == 3 ? 2 : 1) + repeat);
        }
        break;
    }
    case 0xB7:
        vobu.hasSequenceEnd = 1;
        break;
    case 0xB8:
        NoteReference(vobu, gop, sector);
        if (gop.phase == 1) {
            gop.phase = 2;
            gop.firstTemporalReference = -1;
            gop.shownBeforeI = 0;
            gop.referencePending = 0;
        } else if (gop.phase == 2) {
            gop.phase = 0;
        }
        break;
    default:
        break;
    }
}

void ScanVideoPacket(Run& run, VobSet& set, GopState& gop, uint8_t* payload, int length,
                     VobuEntry& vobu, int32_t sector, int32_t lastVideoSector)
{
    if (length <= 0 || payload == nullptr)
        length = 0;
    // The version is learnt once; only until then may a packet have to be scanned again.
    const int32_t versionBefore = set.video.mpeg;
    std::array<uint8_t, kSectorBytes> original;
    if (versionBefore == 0 && length > 0)
        std::memcpy(original.data(), payload, static_cast<size_t>(length));
    const Saved saved{vobu.hasSequenceEnd, vobu.fields, vobu.fieldsBeforeI, vobu.referenceCount,
                      vobu.referenceEnds, gop, run.carry};
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int head = std::min(length, 8);
        uint8_t* window = run.carry.data();
        // 0xFF can't be part of the 00 00 01 prefix, so the unused places behind a short payload
        // never match.
        std::fill(window + kCarry, window + 15, 0xFF);
        if (head > 0)
            std::memcpy(window + kCarry, payload, static_cast<size_t>(head));
        // Positions 0 to 6 start in carried bytes and 7 at the payload's first byte. A shorter
        // payload allows fewer, so the eight bytes a handler may read are all real ones.
        const int windowPositions = length < 8 ? length : 8;
        for (int j = 0; j < windowPositions; ++j)
            if (IsStartCode(window + j))
                ScanVideoStartCode(run, set, window + j, vobu, lastVideoSector, gop);
        // A sequence header found in the window may have had its aspect byte changed there, so the
        // new bytes go back to the payload.
        if (head > 0)
            std::memcpy(payload, window + kCarry, static_cast<size_t>(head));
        // Start codes from the payload's second byte to its eighth-last, found by their
        // 0x01 byte: most of a picture's data holds none.
        for (int j = 1; j + 8 <= length;) {
            // The search covers just the places where the 0x01 of an allowed start can lie. With
            // 20 bytes and j = 1 it looks at 12 bytes, offsets 3 to 14, for starts 1 to 12.
            const void* one = std::memchr(payload + j + 2, 1, static_cast<size_t>(length - 8 - j + 1));
            if (one == nullptr)
                break;
            j = static_cast<int>(static_cast<const uint8_t*>(one) - payload) - 2;
            if (IsStartCode(payload + j))
                ScanVideoStartCode(run, set, payload + j, vobu, sector, gop);
            ++j;
        }
        // No MPEG-2 extension has turned up by the end of a packet, so the stream is taken as
        // MPEG-1.
        if (set.video.mpeg == 0)
            SetVideoOption(run, set, kVideoMpeg, "mpeg1");
        // Field counts and the aspect code depend on the version, and a sequence header comes
        // before the extension that reveals MPEG-2. Once the version is learnt, the results are
        // put back and the packet is scanned again with it; the attempt test limits this to one
        // repeat.
        if (attempt == 0 && set.video.mpeg != versionBefore) {
            vobu.hasSequenceEnd = saved.hasSequenceEnd;
            vobu.fields = saved.fields;
            vobu.fieldsBeforeI = saved.fieldsBeforeI;
            vobu.referenceCount = saved.referenceCount;
            vobu.referenceEnds = saved.referenceEnds;
            gop = saved.gop;
            run.carry = saved.carry;
            if (length > 0)
                std::memcpy(payload, original.data(), static_cast<size_t>(length));
            continue;
        }
        break;
    }
    if (length >= 8)
        std::memcpy(run.carry.data(), payload + length - kCarry, kCarry);
    else
        std::fill(run.carry.begin(), run.carry.begin() + kCarry, 0xFF);
}

void CloseVobu(Run& run, VobSet& set, VobuEntry& vobu, int32_t lastVideoSector, GopState& gop)
{
    uint8_t* window = run.carry.data();
    // No payload follows within this VOBU, so zeros stand in for it. This is how a sequence end
    // code in the last four bytes is still found.
    std::fill(window + kCarry, window + 15, 0);
    for (int j = 0; j < kCarry; ++j)
        if (IsStartCode(window + j))
            ScanVideoStartCode(run, set, window + j, vobu, lastVideoSector, gop);
    // Clearing the carry keeps bytes of this VOBU from joining up with the next one.
    std::fill(run.carry.begin(), run.carry.end(), 0xFF);
    // A reference picture still open at the end of the VOBU ends in the last video sector.
    NoteReference(vobu, gop, lastVideoSector);
}

} // namespace dvd
