// The binary attribute block of an IFO and the 90 kHz timing helpers.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/big_endian.h"

namespace dvd
{

namespace
{

// Packs a VobSet's attributes into IFO bytes and converts 90 kHz tick counts into frame lengths
// and BCD playback times. Both tables are indexed by the code from FrameRateCode, which keeps it
// within 1 to 8, so entry 0 is never used as a divisor. The VOBU searches turn a cell or time into
// an index, and VobCellDuration and PgcDuration build on them.
constexpr int64_t kDenominators[9] = {0, 90090, 90000, 90000, 90090, 90000, 90000, 90090, 90000};
constexpr int64_t kEvenRates[9] = {0, 24, 24, 25, 30, 30, 50, 60, 60};

// For 59 this gives 5 * 16 + 9 = 0x59; two digits fill one byte.
uint32_t Bcd(int64_t n)
{
    return static_cast<uint32_t>((n / 10) * 16 + n % 10);
}

int64_t StartOf(const VobuEntry& v)
{
    return v.sectpts[0];
}

} // namespace

// Attribute codes start at 1 with 0 for unset, so most are stored minus 1. Bytes without a value
// are left untouched, so the caller supplies a zeroed block, at least 0x116 bytes long for 32
// subpictures.
void WriteAttributeBlock(uint8_t* block, const VobSet& set)
{
    const VideoAttributes& v = set.video;
    uint32_t video = 0;
    if (v.mpeg == 2)
        video |= 0x4000;
    if (v.standard == 2)
        video |= 0x1000;
    if (v.aspect == 2)
        video |= 0x0C00;
    video |= static_cast<uint32_t>(v.widescreen) << 8;
    if (v.caption & 1)
        video |= 0x80;
    if (v.caption & 2)
        video |= 0x40;
    if (v.resolution > 0)
        video |= static_cast<uint32_t>(v.resolution - 1) << 2;
    Put16(block, video);
    block[3] = static_cast<uint8_t>(set.audioCount);
    for (int i = 0; i < set.audioCount; ++i) {
        const AudioAttributes& a = set.audio[i];
        uint8_t* p = block + 4 + 8 * i;
        p[0] = static_cast<uint8_t>((a.format > 0 ? a.format - 1 : 0) << 6);
        if (a.language == 2) {
            p[0] |= 0x04;
            p[2] = static_cast<uint8_t>(a.code[0]);
            p[3] = static_cast<uint8_t>(a.code[1]);
        }
        if (a.surround == 1) {
            p[0] |= 0x02;
            p[7] = 8;
        }
        // Quantisation 4, sampling 1 and channels 6 give 3 << 6 | 0 << 4 | 5 = 0xC5.
        p[1] = static_cast<uint8_t>((a.quantisation > 0 ? a.quantisation - 1 : 0) << 6 |
                                    (a.sampling > 0 ? a.sampling - 1 : 0) << 4 |
                                    (a.channels > 0 ? a.channels - 1 : 0));
    }
    block[0x55] = static_cast<uint8_t>(set.subpictureCount);
    for (int i = 0; i < set.subpictureCount; ++i) {
        const SubpictureAttributes& s = set.subpicture[i];
        uint8_t* p = block + 0x56 + 6 * i;
        if (s.language == 2) {
            p[0] = 1;
            p[2] = static_cast<uint8_t>(s.code[0]);
            p[3] = static_cast<uint8_t>(s.code[1]);
        }
    }
}

int FrameRateCode(const VobSet& set)
{
    const int code = set.video.frameRate;
    return code >= 1 && code <= 8 ? code : 4;
}

int64_t FrameDuration(const VobSet& set)
{
    const int code = FrameRateCode(set);
    return kDenominators[code] / kEvenRates[code];
}

int64_t ClockDenominator(const VobSet& set)
{
    return kDenominators[FrameRateCode(set)];
}

uint32_t EncodePlaybackTime(const VobSet& set, int64_t duration)
{
    const int64_t c = ClockDenominator(set);
    const int64_t rate = c == 90090 ? 30 : 25;
    const uint32_t flag = c == 90090 ? 3 : 1;
    // Adds just over half a frame so that the divisions below round to the nearest frame. With c =
    // 90000, a duration of 135000 becomes 136801, which is 1 second and 13 frames, encoded as
    // 0x00000153 with flag 1.
    const int64_t d = duration + c / (2 * rate) + 1;
    const int64_t s = d / c;
    const int64_t f = ((d % c) * rate) / c;
    return Bcd(s / 3600) << 24 | Bcd((s / 60) % 60) << 16 | Bcd(s % 60) << 8 | Bcd(f) | flag << 6;
}

// Lower bound search: the first VOBU whose id is not below the key, or n when all are below. The
// entries must be sorted by vobCellId.
int FindVobuOfCell(const VobFile& vob, int cell)
{
    const int key = (cell % 256) | vob.vobId << 8;
    const int n = static_cast<int>(vob.vi.size());
    if (n == 0 || key < vob.vi[0].vobCellId)
        return 0;
    if (vob.vi[n - 1].vobCellId < key)
        return n;
    int low = 0;
    int high = n - 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (vob.vi[middle].vobCellId >= key)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

int FindVobuAtTime(const VobFile& vob, int64_t time, int low, int high)
{
    if (high < low || time < StartOf(vob.vi[low]))
        return low - 1;
    if (time >= vob.vi[high].sectpts[1])
        return high + 1;
    while (low < high) {
        // Rounds up because low = middle would otherwise loop forever once high is low + 1.
        const int middle = (low + high + 1) / 2;
        if (StartOf(vob.vi[middle]) <= time)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

int64_t VobCellDuration(const VobFile& vob, int cell)
{
    // The cell covers VOBUs first up to but not including next; equal indexes mean it has none.
    const int first = FindVobuOfCell(vob, cell);
    const int next = FindVobuOfCell(vob, cell + 1);
    if (first == next)
        return 0;
    return vob.vi[next - 1].sectpts[1] - vob.vi[first].sectpts[0];
}

int64_t PgcDuration(const Pgc& pgc)
{
    int64_t total = 0;
    // lastVobCell is exclusive.
    for (const auto& source : pgc.sources)
        for (const SourceCell& cell : source->cells)
            for (int c = cell.firstVobCell; c < cell.lastVobCell; ++c)
                total += VobCellDuration(*source->vob, c);
    return total;
}

int AudioSlotOfStream(const VobSet& set, int stream)
{
    const AudioAttributes& a = set.audio[stream];
    if (a.streamNumber == 0)
        return -1;
    // Same slot formula as in NumberAudio: format 3 with stream number 2 gives 17.
    return (a.format - 1) * 8 + (a.streamNumber - 1);
}

} // namespace dvd
