/*
 * Checks the stream records as plain values: what a new one holds, and that copies and assignments
 * carry the contents over without tying the two objects together. The tests share no state and
 * need no media file.
 */
#include "media_params/media_params.h"

#include <gtest/gtest.h>

TEST(MediaParams, NewMediaInfoHoldsUnknownValues)
{
    MEDIA_INFO info;
    EXPECT_TRUE(info.strFormat.IsEmpty());
    EXPECT_TRUE(info.strDuration.IsEmpty());
    // The size starts at zero, unlike the numeric stream fields, which use -1 for unknown.
    EXPECT_EQ(info.dFileSize, 0.0);
    EXPECT_TRUE(info.audio.strCodec.IsEmpty());
    EXPECT_EQ(info.audio.nChannels, -1);
    EXPECT_EQ(info.audio.fBitRate, -1.0f);
    EXPECT_EQ(info.audio.nSampleRate, -1);
    EXPECT_TRUE(info.video.strCodec.IsEmpty());
    EXPECT_EQ(info.video.nBitRate, -1);
    EXPECT_TRUE(info.video.strFrameRate.IsEmpty());
    EXPECT_EQ(info.video.nWidth, -1);
    EXPECT_EQ(info.video.nHeight, -1);
}

// The copy is changed both by assigning strings and by appending to one, since strings share a
// buffer until one side changes; an append in place would show up in the original.
TEST(MediaParams, ChangingACopyLeavesTheOriginal)
{
    MEDIA_INFO original;
    original.strFormat = L"matroska,webm";
    original.audio.strCodec = L"aac";
    original.video.strFrameRate = L"25.00";
    original.video.nWidth = 640;

    MEDIA_INFO copy = original;
    copy.strFormat = L"avi";
    copy.audio.strCodec += L"x";
    copy.video.strFrameRate = L"29.97";
    copy.video.nWidth = 320;

    EXPECT_EQ(original.strFormat, CString(L"matroska,webm"));
    EXPECT_EQ(original.audio.strCodec, CString(L"aac"));
    EXPECT_EQ(original.video.strFrameRate, CString(L"25.00"));
    EXPECT_EQ(original.video.nWidth, 640);
    EXPECT_EQ(copy.audio.strCodec, CString(L"aacx"));
}

// Uses AUDIO_PARAM alone, with each member set away from its default so that a skipped one would
// show.
TEST(MediaParams, AssignmentCopiesEveryMember)
{
    AUDIO_PARAM audio;
    audio.strCodec = L"mp3";
    audio.nChannels = 2;
    audio.fBitRate = 128000.0f;
    audio.nSampleRate = 44100;
    AUDIO_PARAM target;
    target = audio;
    EXPECT_EQ(target.strCodec, CString(L"mp3"));
    EXPECT_EQ(target.nChannels, 2);
    EXPECT_EQ(target.fBitRate, 128000.0f);
    EXPECT_EQ(target.nSampleRate, 44100);
}
