// 33-bit system clock references and presentation time stamps, and the PES walk.
#include "dvd_ifo/stream_parsers.h"

namespace dvd
{

namespace
{

// Time stamps wrap at 33 bits. The writers apply this mask first, so a sum of -1 is stored as
// 0x1FFFFFFFF.
constexpr int64_t kMask33 = (int64_t{1} << 33) - 1;

} // namespace

int64_t ReadScr(const uint8_t* h)
{
    // The clock starts after the four-byte pack start code. Its bits lie in groups of 3, 15 and 15
    // with marker bits between them, which the masks drop; the finer 27 MHz extension is not read.
    const uint8_t* p = h + 4;
    return (int64_t{p[0] & 0x38} << 27) | (int64_t{p[0] & 0x03} << 28) | (int64_t{p[1]} << 20) |
           (int64_t{p[2] & 0xF8} << 12) | (int64_t{p[2] & 0x03} << 13) | (int64_t{p[3]} << 5) |
           (int64_t{p[4]} >> 3);
}

void WriteScr(uint8_t* h, int64_t scr)
{
    scr &= kMask33;
    uint8_t* p = h + 4;
    // The top two bits stay as they were, and 0x04 puts back the marker bit that separates the
    // groups.
    p[0] = static_cast<uint8_t>((p[0] & 0xC0) | ((scr >> 27) & 0x38) | 0x04 | ((scr >> 28) & 0x03));
    p[1] = static_cast<uint8_t>(scr >> 20);
    p[2] = static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03));
    p[3] = static_cast<uint8_t>(scr >> 5);
    // The low two bits belong to the clock extension and are kept, so a shift moves the clock by
    // whole base ticks only.
    p[4] = static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04 | (p[4] & 0x03));
}

int64_t ReadPts(const uint8_t* p)
{
    // Groups of 3, 15 and 15 bits again, but here each marker is the lowest bit of its byte.
    return (int64_t{p[0] & 0x0E} << 29) | (int64_t{p[1]} << 22) | (int64_t{p[2] & 0xFE} << 14) |
           (int64_t{p[3]} << 7) | (int64_t{p[4]} >> 1);
}

void WritePts(uint8_t* p, int64_t pts)
{
    pts &= kMask33;
    // The top four bits tell a lone PTS, a PTS with a DTS and the DTS itself apart, so they must
    // survive the rewrite.
    p[0] = static_cast<uint8_t>((p[0] & 0xF0) | ((pts >> 29) & 0x0E) | 0x01);
    p[1] = static_cast<uint8_t>(pts >> 22);
    p[2] = static_cast<uint8_t>(((pts >> 14) & 0xFE) | 0x01);
    p[3] = static_cast<uint8_t>(pts >> 7);
    p[4] = static_cast<uint8_t>(((pts << 1) & 0xFE) | 0x01);
}

void AdjustPackTimestamps(uint8_t* pack, int64_t offset)
{
    if (!(pack[0] == 0 && pack[1] == 0 && pack[2] == 1 && pack[3] == 0xBA))
        return;
    WriteScr(pack, ReadScr(pack) + offset);
    // Only a packet directly after the 14-byte pack header is adjusted. The clock has been moved
    // by then, so a navigation pack, which has a system header here, gets just that change.
    if (!(pack[14] == 0 && pack[15] == 0 && pack[16] == 1))
        return;
    const int id = pack[17];
    if (!(id == 0xBD || (id >= 0xC0 && id <= 0xEF)))
        return;
    // Byte 21 holds the MPEG-2 header flags. The PTS lies at byte 23, and the DTS follows its five
    // bytes at 28.
    if (pack[21] & 0x80)
        WritePts(pack + 23, ReadPts(pack + 23) + offset);
    if (pack[21] & 0x40)
        WritePts(pack + 28, ReadPts(pack + 28) + offset);
}

bool ReadPesPacket(const uint8_t* pack, int position, PesPacket& packet)
{
    if (position + 6 > kSectorBytes)
        return false;
    // Fields are filled in as the walk goes on, so after a false return the packet may be half set
    // and must not be used.
    packet = PesPacket{};
    packet.start = position;
    packet.id = pack[position + 3];
    const int length = static_cast<int>(pack[position + 4]) << 8 | pack[position + 5];
    packet.end = position + 6 + length;
    // An overlong packet is cut at the sector end and marked, which lets callers read up to end
    // without leaving the buffer.
    if (packet.end > kSectorBytes) {
        packet.end = kSectorBytes;
        packet.truncated = true;
    }
    int p = position + 6;
    // Padding and private stream 2 packets have no header extension: the payload starts right
    // after the length.
    if (packet.id == 0xBE || packet.id == 0xBF) {
        packet.payload = p;
        return true;
    }
    if (p < packet.end && (pack[p] & 0xC0) == 0x80) {
        // MPEG-2 header: flags, header length, then PTS/DTS.
        if (p + 3 > packet.end)
            return false;
        const int flags = pack[p + 1];
        const int headerEnd = p + 3 + pack[p + 2];
        if (headerEnd > packet.end)
            return false;
        // The flag alone is not enough: the five PTS bytes must also fit in the stated header
        // length.
        if ((flags & 0x80) && p + 8 <= headerEnd) {
            packet.hasPts = true;
            packet.pts = ReadPts(pack + p + 3);
        }
        packet.payload = headerEnd;
        return true;
    }
    // MPEG-1 header: stuffing, optional buffer size, then PTS/DTS or 0x0F.
    while (p < packet.end && pack[p] == 0xFF)
        ++p;
    if (p < packet.end && (pack[p] & 0xC0) == 0x40)
        p += 2;
    if (p >= packet.end)
        return false;
    // The prefix 0010 means a PTS alone, 5 bytes, and 0011 a PTS and a DTS, 10 bytes. Without
    // either, a single byte ends the header.
    if ((pack[p] & 0xE0) == 0x20) {
        if (p + 5 > packet.end)
            return false;
        packet.hasPts = true;
        packet.pts = ReadPts(pack + p);
        p += (pack[p] & 0x10) ? 10 : 5;
    } else {
        ++p;
    }
    if (p > packet.end)
        return false;
    packet.payload = p;
    return true;
}

} // namespace dvd
