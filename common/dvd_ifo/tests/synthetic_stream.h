// Hand-built MPEG-2 program stream packs for the scan and parser tests: navigation packs,
// video packs with a tiny elementary stream (sequence header, GOP, pictures), AC-3 packs
// and padding, each 2048 bytes; plus a run of the engine with its diagnostics kept.
#pragma once

#include "dvd_ifo/run.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace synth
{

using Pack = std::array<uint8_t, 2048>;

inline void PutScr(uint8_t* p, int64_t scr)
{
    p[0] = static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3));
    p[1] = static_cast<uint8_t>(scr >> 20);
    p[2] = static_cast<uint8_t>(0x04 | ((scr >> 12) & 0xF8) | ((scr >> 13) & 3));
    p[3] = static_cast<uint8_t>(scr >> 5);
    p[4] = static_cast<uint8_t>(0x04 | ((scr << 3) & 0xF8));
    p[5] = 0x01;
}

inline void PutPts(uint8_t* p, int64_t pts, int marker = 0x20)
{
    p[0] = static_cast<uint8_t>(marker | ((pts >> 29) & 0x0E) | 1);
    p[1] = static_cast<uint8_t>(pts >> 22);
    p[2] = static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(pts >> 7);
    p[4] = static_cast<uint8_t>(((pts << 1) & 0xFE) | 1);
}

inline Pack PackHeader(int64_t scr)
{
    Pack p{};
    p[2] = 1;
    p[3] = 0xBA;
    PutScr(p.data() + 4, scr);
    p[10] = 0x01;
    p[11] = 0x89;
    p[12] = 0xC3;
    p[13] = 0xF8;
    return p;
}

// Fills from `position` to the end with one padding packet.
inline void Pad(Pack& p, int position)
{
    if (position >= 2048)
        return;
    const int length = 2048 - position - 6;
    p[position + 2] = 1;
    p[position + 3] = 0xBE;
    p[position + 4] = static_cast<uint8_t>(length >> 8);
    p[position + 5] = static_cast<uint8_t>(length);
    for (int i = position + 6; i < 2048; ++i)
        p[i] = 0xFF;
}

inline Pack NavPack(int64_t scr)
{
    Pack p = PackHeader(scr);
    const uint8_t system[24] = {0, 0, 1, 0xBB, 0, 18, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF,
                                0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::copy(system, system + 24, p.begin() + 14);
    const uint8_t pci[6] = {0, 0, 1, 0xBF, 0x03, 0xD4};
    std::copy(pci, pci + 6, p.begin() + 38);
    p[44] = 0;
    const uint8_t dsi[6] = {0, 0, 1, 0xBF, 0x03, 0xFA};
    std::copy(dsi, dsi + 6, p.begin() + 1024);
    p[1030] = 1;
    return p;
}

// One PES packet of `id` at byte 14 with an MPEG-2 header (PTS when pts >= 0), then padding.
inline Pack PesPack(int64_t scr, int id, int64_t pts, const std::vector<uint8_t>& payload)
{
    Pack p = PackHeader(scr);
    const int header = pts >= 0 ? 5 : 0;
    const int length = 3 + header + static_cast<int>(payload.size());
    p[16] = 1;
    p[17] = static_cast<uint8_t>(id);
    p[18] = static_cast<uint8_t>(length >> 8);
    p[19] = static_cast<uint8_t>(length);
    p[20] = 0x81;
    p[21] = pts >= 0 ? 0x80 : 0;
    p[22] = static_cast<uint8_t>(header);
    if (pts >= 0)
        PutPts(p.data() + 23, pts);
    std::copy(payload.begin(), payload.end(), p.begin() + 23 + header);
    Pad(p, 20 + length);
    return p;
}

// Elementary video: an optional sequence header (720x576 or 720x480, 4:3), a GOP header,
// then one I picture and `pictures - 1` P pictures, each a frame picture of two fields.
struct VideoEs
{
    int width = 720;
    int height = 576;
    int frameRateCode = 3;
    int aspect = 2;
    bool mpeg2 = true;
    bool sequenceHeader = true;
    int pictures = 12;
    std::vector<int> temporalReferences; // empty: 0, 1, 2, ...
    std::vector<int> codingTypes;        // empty: I then P
};

inline std::vector<uint8_t> Elementary(const VideoEs& v)
{
    std::vector<uint8_t> es;
    auto code = [&](uint8_t c) { es.insert(es.end(), {0, 0, 1, c}); };
    if (v.sequenceHeader) {
        code(0xB3);
        es.push_back(static_cast<uint8_t>(v.width >> 4));
        es.push_back(static_cast<uint8_t>((v.width & 15) << 4 | v.height >> 8));
        es.push_back(static_cast<uint8_t>(v.height));
        es.push_back(static_cast<uint8_t>(v.aspect << 4 | v.frameRateCode));
        es.insert(es.end(), {0xFF, 0xFF, 0xE0, 0x00});
        if (v.mpeg2) {
            code(0xB5);
            es.insert(es.end(), {0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
        }
    }
    code(0xB8);
    es.insert(es.end(), {0x00, 0x08, 0x00, 0x00});
    for (int i = 0; i < v.pictures; ++i) {
        const int tref = i < static_cast<int>(v.temporalReferences.size()) ? v.temporalReferences[i] : i;
        const int type = i < static_cast<int>(v.codingTypes.size()) ? v.codingTypes[i] : (i == 0 ? 1 : 2);
        code(0x00);
        es.push_back(static_cast<uint8_t>(tref >> 2));
        es.push_back(static_cast<uint8_t>((tref & 3) << 6 | type << 3));
        es.insert(es.end(), {0xFF, 0xF8});
        if (v.mpeg2) {
            code(0xB5);
            es.insert(es.end(), {0x8F, 0xFF, 0xF3, 0x80, 0x00});
        }
        es.insert(es.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    }
    return es;
}

inline Pack VideoPack(int64_t scr, int64_t pts, const std::vector<uint8_t>& es)
{
    return PesPack(scr, 0xE0, pts, es);
}

// An AC-3 packet of substream 0x80 whose first access unit starts right after the 4
// private bytes with a 2-channel 48 kHz header.
inline Pack Ac3Pack(int64_t scr, int64_t pts, int frames, int substream = 0x80)
{
    std::vector<uint8_t> payload = {static_cast<uint8_t>(substream), static_cast<uint8_t>(frames), 0x00, 0x01};
    payload.insert(payload.end(), {0x0B, 0x77, 0x00, 0x00, 0x1E, 0x40, 0x40, 0x00});
    payload.resize(200, 0);
    return PesPack(scr, 0xBD, pts, payload);
}

// An information packet of a subpicture multiplexer for `stream`, its commands from byte 46.
inline Pack InfoPack(int stream, const std::vector<uint8_t>& commands)
{
    Pack info = PackHeader(1);
    const uint8_t start[6] = {0, 0, 1, 0xBE, 0x07, 0xEA};
    std::copy(start, start + 6, info.begin() + 14);
    std::copy_n("orvdvd-data", 11, info.begin() + 20);
    info[35] = 1;
    info[36] = 1;
    info[37] = static_cast<uint8_t>(stream);
    std::copy(commands.begin(), commands.end(), info.begin() + 46);
    return info;
}

inline void WritePacks(const std::string& path, const std::vector<Pack>& packs)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Pack& p : packs)
        out.write(reinterpret_cast<const char*>(p.data()), 2048);
}

// A VOBU per 0.5 s: navigation pack, video with `pictures` frames, AC-3 with 12 frames.
inline std::vector<Pack> SimpleStream(int vobus, int64_t firstScr = 0, bool pal = true)
{
    std::vector<Pack> packs;
    const int64_t frame = pal ? 3600 : 3003;
    const int pictures = pal ? 12 : 15;
    for (int v = 0; v < vobus; ++v) {
        const int64_t scr = firstScr + v * 45000;
        VideoEs es;
        es.pictures = pictures;
        if (!pal) {
            es.height = 480;
            es.frameRateCode = 4;
        }
        packs.push_back(NavPack(scr));
        packs.push_back(VideoPack(scr + 10, firstScr + 45000 + v * pictures * frame, Elementary(es)));
        packs.push_back(Ac3Pack(scr + 20, firstScr + 45000 + v * pictures * frame, pictures * frame / 2880));
    }
    return packs;
}

// A run of the engine with its own state; diagnostics are kept in `log`.
struct TestRun
{
    dvd::EngineState state;
    std::string log;
    dvd::Run run{state};

    TestRun()
    {
        state.sink = [this](std::string_view text) { log += text; };
    }

    // Runs `body`; false when it ended the run.
    template <typename Body>
    bool Try(Body body)
    {
        try {
            body(run);
            return true;
        } catch (const dvd::RunFailure&) {
            return false;
        }
    }
};

inline int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace synth
