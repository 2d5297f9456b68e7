// The video decoder's codec table: each accepted compressed subtype with its libavcodec
// codec and, for the codecs the graphics hardware can decode, its DXVA profile.
#pragma once

#include "dshow/streams.h"
#include "dxva/dxva2api.h"

struct DxvaProfile {
    int pictureCount;
    int configBitstreamRaw;
    const GUID* decoderModes[5]; // ends at the first null
    uint16_t restrictedModes[5];
};

struct VideoCodecRow {
    GUID subtype;
    int codecId; // libavcodec's AVCodecID
    const DxvaProfile* profile;
};

inline constexpr int kVideoCodecRows = 140;
extern const VideoCodecRow VideoCodecTable[kVideoCodecRows];

inline constexpr GUID DXVA_Intel_H264_ClearVideo = {0x604F8E68, 0x4951, 0x4C54, {0x88, 0xFE, 0xAB, 0xD2, 0x5C, 0x15, 0xB3, 0xD6}};
inline constexpr GUID MEDIASUBTYPE_H264_Transport = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};

// The profile of a row as this system uses it (H.264 keeps 22 pictures on the newer
// systems); null for software-only codecs.
const DxvaProfile* DxvaProfileOf(const VideoCodecRow& row);
// The first row of this subtype, -1 when none.
int FindVideoCodecRow(const GUID& subtype);
