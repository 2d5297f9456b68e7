// The fixture recipe of the oracle tests: one second of video and audio of the given
// encoders, optionally a second, smaller video track and a timed-text track.
#pragma once

#include "testing/media_fixture.h"

#include <string>
#include <vector>

namespace mp4_test
{

inline test_media::MediaRecipe OracleRecipe(const std::string& video, const std::string& audio, int audio_rate,
                                            int channels, const std::vector<test_media::SubtitleCue>& cues = {})
{
    test_media::MediaRecipe recipe;
    recipe.duration = 1.0;
    recipe.video.encoder = video;
    recipe.video.pixel_format = video == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_NONE;
    recipe.audio.encoder = audio;
    recipe.audio.sample_rate = audio_rate;
    recipe.audio.channels = channels;
    if (!cues.empty())
    {
        test_media::VideoRecipe second;
        second.encoder = "mpeg4";
        second.width = 64;
        second.height = 48;
        recipe.extra_video.push_back(second);
        recipe.subtitles.present = true;
        recipe.subtitles.cues = cues;
    }
    return recipe;
}

} // namespace mp4_test
