// The codec name table of the profiles. Encoders this build of the libraries lacks are
// mapped to the nearest one it has: AAC goes to the native "aac" encoder (no libfaac),
// AMR-NB to "aac" as well (no AMR-NB encoder at all; 3GP carries AAC).
#include "engine/media/codec_names.h"

#include <array>
#include <utility>

namespace media {

namespace {

using NamePair = std::pair<std::wstring_view, std::wstring_view>;

constexpr std::array<NamePair, 28> kEncoderNameTable = {{
    {L"aac", L"aac"},
    {L"mp3", L"libmp3lame"},
    {L"h264", L"libx264"},
    {L"xvid", L"libxvid"},
    {L"realvideo10", L"rv10"},
    {L"realvideo20", L"rv20"},
    {L"amr_nb", L"aac"},
    {L"wmv1", L"wmv1"},
    {L"wmv2", L"wmv2"},
    {L"wma", L"wmav2"},
    {L"mpeg4aac", L"aac"},
    {L"msmpegv4", L"msmpeg4"},
    {L"dvvideo", L"dvvideo"},
    {L"pcm_s16le", L"pcm_s16le"},
    {L"pcm_s16be", L"pcm_s16be"},
    {L"mpeg1", L"mpeg1video"},
    {L"MPEG2", L"mpeg2video"},
    {L"mpeg2", L"mpeg2video"},
    {L"ac3", L"ac3"},
    {L"wmv1", L"wmv1"},
    {L"wmv2", L"wmv2"},
    {L"wma8", L"wmav2"},
    {L"h263", L"h263"},
    {L"wmv", L"wmv2"},
    {L"theora", L"libtheora"},
    {L"vorbis", L"libvorbis"},
    {L"vp8", L"libvpx"},
    {L"vc-1", L"wmv3"},
}};

constexpr std::array<NamePair, 2> kContainerNameTable = {{
    {L"wmv", L"asf"},
    {L"wma", L"asf"},
}};

template <size_t N>
std::wstring Lookup(const std::array<NamePair, N>& table, std::wstring_view name) {
    for (const auto& [from, to] : table)
        if (from == name)
            return std::wstring(to);
    return {};
}

} // namespace

std::wstring LookupEncoderName(std::wstring_view profileName) {
    return Lookup(kEncoderNameTable, profileName);
}

std::wstring LookupContainerName(std::wstring_view formatName) {
    return Lookup(kContainerNameTable, formatName);
}

} // namespace media
