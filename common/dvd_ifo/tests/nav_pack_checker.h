// An independent reader of authored VOBs for the tests, written from the published
// DVD-Video layout of navigation packs (not from the engine's writer): decodes the fields
// the checks need straight from the bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace navcheck
{

inline uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The 33-bit SCR base of an MPEG-2 pack header.
inline int64_t PackScr(const uint8_t* p)
{
    return (int64_t{p[4] & 0x38} << 27) | (int64_t{p[4] & 0x03} << 28) | (int64_t{p[5]} << 20) |
           (int64_t{p[6] & 0xF8} << 12) | (int64_t{p[6] & 0x03} << 13) | (int64_t{p[7]} << 5) | (p[8] >> 3);
}

struct NavPack
{
    uint32_t sector = 0;
    bool headerOk = false;  // pack header, 18-byte system header, PCI and DSI packets in place
    int64_t packScr = 0;
    uint32_t pciLbn = 0, startPtm = 0, endPtm = 0, cellElapsed = 0;
    uint32_t dsiScr = 0, dsiLbn = 0, vobuEnd = 0;
    uint32_t vobId = 0, cellId = 0;
    uint32_t nextVideo = 0, nextVobu = 0, previousVobu = 0, previousVideo = 0;
    uint32_t forward[19] = {}, backward[19] = {}; // index 0 = 0.5 s
    uint32_t audioSync[8] = {};
    uint32_t highlightStatus = 0;
};

inline NavPack DecodeNavPack(const uint8_t* p, uint32_t sector)
{
    NavPack n;
    n.sector = sector;
    n.headerOk = p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && (p[4] & 0xC0) == 0x40 &&
                 p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBB && Be16(p + 18) == 18 &&
                 p[38] == 0 && p[39] == 0 && p[40] == 1 && p[41] == 0xBF && Be16(p + 42) == 0x3D4 && p[44] == 0 &&
                 p[1024] == 0 && p[1025] == 0 && p[1026] == 1 && p[1027] == 0xBF && Be16(p + 1028) == 0x3FA &&
                 p[1030] == 1;
    n.packScr = PackScr(p);
    const uint8_t* pci = p + 45;
    n.pciLbn = Be32(pci + 0);
    n.startPtm = Be32(pci + 12);
    n.endPtm = Be32(pci + 16);
    n.cellElapsed = Be32(pci + 24);
    n.highlightStatus = Be16(pci + 96);
    const uint8_t* dsi = p + 1031;
    n.dsiScr = Be32(dsi + 0);
    n.dsiLbn = Be32(dsi + 4);
    n.vobuEnd = Be32(dsi + 8);
    n.vobId = Be16(dsi + 24);
    n.cellId = dsi[27];
    const uint8_t* sri = dsi + 234;
    n.nextVideo = Be32(sri);
    for (int i = 0; i < 19; ++i)
        n.forward[i] = Be32(sri + 4 + 4 * (18 - i));
    n.nextVobu = Be32(sri + 80);
    n.previousVobu = Be32(sri + 84);
    for (int i = 0; i < 19; ++i)
        n.backward[i] = Be32(sri + 88 + 4 * i);
    n.previousVideo = Be32(sri + 164);
    for (int i = 0; i < 8; ++i)
        n.audioSync[i] = Be16(sri + 168 + 2 * i);
    return n;
}

// A DVD time (BCD hours, minutes, seconds, frames with the rate in the top two bits).
inline bool ValidBcdTime(uint32_t t)
{
    auto ok = [](uint32_t b, uint32_t max) { return (b >> 4) <= 9 && (b & 15) <= 9 && ((b >> 4) * 10 + (b & 15)) <= max; };
    const uint32_t rate = (t >> 6) & 3;
    return ok(t >> 24, 99) && ok((t >> 16) & 255, 59) && ok((t >> 8) & 255, 59) && ok(t & 0x3F, 29) &&
           (rate == 1 || rate == 3);
}

inline double BcdSeconds(uint32_t t, double fps)
{
    auto v = [](uint32_t b) { return (b >> 4) * 10 + (b & 15); };
    return v(t >> 24) * 3600.0 + v((t >> 16) & 255) * 60.0 + v((t >> 8) & 255) + v(t & 0x3F) / fps;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when the sector's pack carries a private-stream-1 packet of AC-3 substream `sub`.
inline bool PackHasAc3(const std::vector<uint8_t>& vob, uint32_t sector, int sub)
{
    if ((sector + 1) * 2048ull > vob.size())
        return false;
    const uint8_t* p = vob.data() + sector * 2048ull;
    int pos = 14;
    while (pos + 9 < 2048 && p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 1) {
        const int id = p[pos + 3];
        const int length = static_cast<int>(Be16(p + pos + 4));
        if (id == 0xBD && pos + 9 < 2048) {
            const int payload = pos + 9 + p[pos + 8];
            if (payload < 2048 && p[payload] == sub)
                return true;
        }
        if (id == 0xBB || id >= 0xBD)
            pos += 6 + length;
        else
            break;
    }
    return false;
}

} // namespace navcheck
