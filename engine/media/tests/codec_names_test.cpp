// The codec and container name tables, row by row.
#include "engine/media/codec_names.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

struct NameRow {
    const wchar_t* profileName;
    const wchar_t* encoderName;
};

// Every row of the table, in order (AAC and AMR-NB go to the native AAC encoder here).
constexpr NameRow kEncoderRows[] = {
    {L"aac", L"aac"},           {L"mp3", L"libmp3lame"},   {L"h264", L"libx264"},
    {L"xvid", L"libxvid"},      {L"realvideo10", L"rv10"}, {L"realvideo20", L"rv20"},
    {L"amr_nb", L"aac"},        {L"wmv1", L"wmv1"},        {L"wmv2", L"wmv2"},
    {L"wma", L"wmav2"},         {L"mpeg4aac", L"aac"},     {L"msmpegv4", L"msmpeg4"},
    {L"dvvideo", L"dvvideo"},   {L"pcm_s16le", L"pcm_s16le"}, {L"pcm_s16be", L"pcm_s16be"},
    {L"mpeg1", L"mpeg1video"},  {L"MPEG2", L"mpeg2video"}, {L"mpeg2", L"mpeg2video"},
    {L"ac3", L"ac3"},           {L"wma8", L"wmav2"},       {L"h263", L"h263"},
    {L"wmv", L"wmv2"},          {L"theora", L"libtheora"}, {L"vorbis", L"libvorbis"},
    {L"vp8", L"libvpx"},        {L"vc-1", L"wmv3"},
};

TEST(MediaCodecNames, EveryTableRowMapsToItsEncoder) {
    for (const NameRow& row : kEncoderRows)
        EXPECT_EQ(media::LookupEncoderName(row.profileName), row.encoderName) << row.profileName;
}

TEST(MediaCodecNames, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(media::LookupEncoderName(L"Mpeg2"), L"");
    EXPECT_EQ(media::LookupEncoderName(L"H264"), L"");
    EXPECT_EQ(media::LookupEncoderName(L"mp3 "), L"");
    EXPECT_EQ(media::LookupEncoderName(L""), L"");
}

TEST(MediaCodecNames, ContainersOfWindowsMediaFormatsAreAsf) {
    EXPECT_EQ(media::LookupContainerName(L"wmv"), L"asf");
    EXPECT_EQ(media::LookupContainerName(L"wma"), L"asf");
    EXPECT_EQ(media::LookupContainerName(L"WMV"), L"");
    EXPECT_EQ(media::LookupContainerName(L"mp4"), L"");
}

} // namespace

namespace {

// The table names encoders this build has; "wmv3" alone has no encoder in the libraries
// (the conversion fails in the set-up, as with any encoder they lack).
TEST(MediaCodecNames, MappedEncodersExistInTheseLibraries) {
    for (const NameRow& row : kEncoderRows) {
        const std::wstring wide = row.encoderName;
        const std::string name(wide.begin(), wide.end());
        if (name == "wmv3")
            continue;
        EXPECT_NE(avcodec_find_encoder_by_name(name.c_str()), nullptr) << name;
    }
}

} // namespace
