// Media for the MPEG tests: files written by the FFmpeg libraries with libavformat's view
// of them, hand-made PES and PVA headers, and the seeds of the damaged-data tests.
#pragma once

#include "av_oracle.h"
#include "splitter_test_support.h"
#include "testing/media_temp_folder.h"
#include "testing/media_writer.h"

#include <string>
#include <tuple>
#include <vector>

namespace splitter_test {

std::vector<BYTE> ReadFile(const std::string& path);
REFERENCE_TIME From90k(int64_t v);
// Writes a 33-bit time stamp with its prefix and marker bits.
void TimeStamp(BitWriter& w, int prefix, int64_t v);
// An MPEG-2 PES header after the start code: length, flags, optional PTS/DTS, extension.
std::vector<BYTE> Mpeg2Pes(int length, bool pts, bool dts, int ptsPrefix, std::vector<BYTE> extension = {});
// A PVA packet of the stream with `length` payload bytes.
std::vector<BYTE> Pva(int streamId, int length, bool pts);

struct Written {
    std::string path;
    AvFile av;
};
// One second of video and two audio streams ("eng", then "ger" at another tone), read back.
Written Write(test_media::TempFolder& folder, const std::string& name, const std::string& container,
              const std::string& videoEncoder, const std::string& audioEncoder,
              test_media::NamedValues options = {});
// TS, M2TS, PS, PES and PVA, each its first 16 KiB.
std::vector<std::vector<BYTE>> Seeds(test_media::TempFolder& folder);

} // namespace splitter_test

namespace splitter_test {

// Big-endian bytes of a Blu-ray clip information or playlist file.
struct BeBytes {
    std::vector<BYTE> b;
    BeBytes& u8(uint32_t v);
    BeBytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    BeBytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    BeBytes& text(const std::string& s);
    void At(size_t at, uint32_t v);
};

struct ClipStream {
    WORD pid;
    BYTE type;
    std::string language; // audio and graphics streams
};
std::vector<BYTE> ClipInfoFile(const std::vector<ClipStream>& streams);
// Play items (clip name, in and out in 45 kHz ticks) and entry marks (item, 45 kHz time).
std::vector<BYTE> PlaylistFile(const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& items,
                               const std::vector<std::pair<int, uint32_t>>& marks);
void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);

} // namespace splitter_test
