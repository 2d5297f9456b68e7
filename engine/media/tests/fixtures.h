// Fixture files for the engine's probe and thumbnail tests, written once per test
// through the shared fixture generator.
#pragma once

#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <string>

struct FixtureKind {
    const char* name;       // file name, extension included
    const char* container;  // muxer
    const char* videoEncoder; // null: no video
    const char* audioEncoder; // null: no audio
    int width = 320;
    int height = 240;
    int sampleRate = 44100;
    int channels = 2;
    double duration = 2.5;
};

inline test_media::WriteResult WriteFixture(const test_media::TempFolder& folder, const FixtureKind& kind) {
    test_media::MediaRecipe recipe;
    recipe.container = kind.container;
    recipe.duration = kind.duration;
    recipe.video.present = kind.videoEncoder != nullptr;
    if (kind.videoEncoder)
        recipe.video.encoder = kind.videoEncoder;
    recipe.video.width = kind.width;
    recipe.video.height = kind.height;
    recipe.audio.present = kind.audioEncoder != nullptr;
    if (kind.audioEncoder)
        recipe.audio.encoder = kind.audioEncoder;
    recipe.audio.sample_rate = kind.sampleRate;
    recipe.audio.channels = kind.channels;
    return test_media::WriteMedia(folder.File(kind.name), recipe);
}
