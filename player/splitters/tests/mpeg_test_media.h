// Media for the MPEG tests: files written by the FFmpeg libraries with libavformat's view
// of them, hand-made PES and PVA headers, and the seeds of the damaged-data tests.
#pragma once

#include "av_oracle.h"
#include "splitter_test_support.h"
#include "testing/media_temp_folder.h"
#include "testing/media_writer.h"

#include <string>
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
