// Every shipped profile converts a short source through the media engine: its default
// choices are filled into a task the way the main window fills them, mapped to encoder
// options by the engine and converted; the output is read back with the FFmpeg libraries.
#include "profile_fixture.h"

#include "engine/media/ffmpeg_engine.h"
#include "testing/media_reader.h"
#include "testing/media_writer.h"

#include <cwchar>

using namespace profile_test;

namespace {

// Walks the library from categories through subcategories to profiles and loads each profile from
// the definition file its subcategory names. FillTask turns the selected choices into a
// CONVERTING_TEM, and a fresh CFFmpeg converts the one generated clip with it. Reading the result
// back shows whether its streams match the codecs the profile names.
std::string Narrow(const CString& text) { return std::string(CStringA(text).GetString()); }

// The item must hold at least one choice and selectedIndex must lie within the list.
CString Chosen(const PARAM_ITEM& item) { return item.choices.GetAt(item.selectedIndex); }

// Parses leading digits only and gives 0 for text that starts with no number.
int ReadInt(const CString& text) { return static_cast<int>(wcstol(text, nullptr, 10)); }

// The main window's rules for turning a profile into a task's conversion values.
void FillTask(CONVERTING_TEM& task, const CString& brand, const PROFILE_PARAM& p)
{
    const bool original = p.LangID.Find(L"ORIGINAL") >= 0;
    const bool hd = brand.Find(L"IDS_HD") >= 0;
    CString videoCodec = Chosen(p.VideoCodec);
    CString lowered = videoCodec;
    lowered.MakeLower();
    // Profiles that keep the original format leave rates, size and channels open, with -1 as the
    // mark for "not set". MPEG-1, MPEG-2 and HD profiles take the other branch, which reads every
    // value from the choices.
    if (original && lowered != L"mpeg1" && lowered != L"mpeg2" && !hd) {
        task.audio.strCodec = Chosen(p.AudioCodec) == L"automatic selection" ? CString() : Chosen(p.AudioCodec);
        task.audio.nChannels = task.audio.nSampleRate = -1;
        task.video.nBitRate = task.video.nWidth = task.video.nHeight = -1;
        task.audio.fBitRate = -1.0f;
        task.video.strFrameRate = L"-1";
        // Automatic selection is passed on as an empty codec name.
        task.video.strCodec = lowered == L"automatic selection" ? CString() : videoCodec;
        task.fillMode = 1;
        task.matchSource = 0;
    } else {
        task.fillMode = original ? 1 : 0;
        task.matchSource = hd ? 1 : 0;
        task.audio.strCodec = Chosen(p.AudioCodec);
        const CString audioRate = Chosen(p.AudioBitrate);
        task.audio.fBitRate = audioRate == L"Automatic Selection" ? -1.0f : float(wcstod(audioRate, nullptr));
        task.audio.nSampleRate = ReadInt(Chosen(p.AudioSampleRate));
        task.audio.nChannels = ReadInt(Chosen(p.AudioChannels));
        const CString videoRate = Chosen(p.VideoBitrate);
        task.video.nBitRate = videoRate == L"N/A" || videoRate == L"Automatic Selection" ? -1 : ReadInt(videoRate);
        const CString size = Chosen(p.Size);
        // For "640x480" the x is at 3, so Left(3) gives 640 and Mid(4) gives 480. A size without
        // an x gives -1 for both.
        const int x = size.ReverseFind(L'x');
        task.video.nWidth = size != L"Input Video Frame Size" && x >= 0 ? ReadInt(size.Left(x)) : -1;
        task.video.nHeight = size != L"Input Video Frame Size" && x >= 0 ? ReadInt(size.Mid(x + 1)) : -1;
        const CString frameRate = Chosen(p.VideoFramRate);
        task.video.strFrameRate = frameRate == L"N/A" || frameRate == L"Automatic Selection" ? CString(L"-1") : frameRate;
        task.video.strCodec = videoCodec;
    }
    CString extension = p.FileExt;
    extension.MakeLower();
    task.format = extension;
    task.useEngine = p.ffmpegTranscoder;
    task.sourceMode = 1;
    task.quality = 0;
}

class ShippedProfileConversions : public testing_env::TempFolderTest {
protected:
    // Points the program folder at the shipped resources, while the base class supplies a
    // temporary folder for the user's files and the output.
    ProgramFolderOverride m_program{ORV_SHIPPED_RESOURCES};
};

TEST_F(ShippedProfileConversions, EveryProfileConvertsAShortSource)
{
    const std::string source = (TempPath() / "source.mp4").string();
    test_media::MediaRecipe recipe;
    recipe.duration = 0.6;
    recipe.video.width = 320;
    recipe.video.height = 240;
    ASSERT_TRUE(test_media::WriteMedia(source, recipe).error.empty());

    CProfileManager library;
    ASSERT_TRUE(library.Load());
    CStringArray categories, icons;
    library.GetCategories(categories, icons);
    int converted = 0;
    for (int c = 0; c < categories.GetSize(); ++c) {
        CStringArray subs, subIcons;
        library.GetSubCategories(categories[c], subs, subIcons);
        for (int s = 0; s < subs.GetSize(); ++s) {
            CStringArray keys, ids, profileIcons;
            library.GetProfiles(subs[s], keys, ids, profileIcons);
            for (int i = 0; i < keys.GetSize(); ++i) {
                SCOPED_TRACE(Narrow(subs[s]) + "/" + Narrow(keys[i]));
                PROFILE_PARAM param;
                ResetProfileParam(param);
                // The definition id of the subcategory is the name of the file that holds the
                // profile's parameters.
                ASSERT_TRUE(library.LoadProfileParam(ids[i], library.GetDefinitionId(subs[s]), param));
                CONVERTING_TEM task;
                FillTask(task, subs[s], param);
                task.input = CString(source.c_str());
                // FillTask must have run, since it sets the lower-case extension used here.
                task.output = CString((TempPath() / Narrow(ids[i])).c_str()) + L"." + task.format;
                // A new engine for each profile keeps settings of one conversion from reaching the
                // next.
                CFFmpeg engine;
                engine.Reset();
                engine.RegisterCodecs();
                EXPECT_EQ(engine.Convert(task, 0), 0);
                const test_media::ReadResult read = test_media::ReadMedia(Narrow(task.output), {});
                EXPECT_EQ(read.error, "");
                // The comparison works both ways: a stream must exist when a codec is chosen and
                // must be absent when the choice is N/A.
                EXPECT_EQ(read.First(AVMEDIA_TYPE_VIDEO) != nullptr, Chosen(param.VideoCodec) != L"N/A");
                EXPECT_EQ(read.First(AVMEDIA_TYPE_AUDIO) != nullptr, Chosen(param.AudioCodec) != L"N/A");
                ++converted;
            }
        }
    }
    // Without this floor the test would pass when the walk finds no profiles and the loops never
    // run.
    EXPECT_GE(converted, 40);
}

} // namespace
