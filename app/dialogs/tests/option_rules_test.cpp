// The window-free rules of the properties and options dialogs, as tables.
#include "dialogs/option_rules.h"

#include "testing/cstring_print.h"

#include "win/text.h"

#include <gtest/gtest.h>

namespace {

using namespace option_rules;

// Turns a text into UTF-8 so that a failure message can print the input of the table row
// concerned.
std::string Text(const CString& text)
{
    return win::ToUtf8(text.View());
}

TEST(PropertiesRules, DurationTexts)
{
    // Leading units that are zero are dropped, a later zero is shown as "00", and other numbers
    // are padded with a blank to two places. With fewer than three fields the first of several
    // counts as hours and the last as seconds, so "12:34" has 0 minutes. An all-zero duration
    // gives an empty text, and "n/a" comes back unchanged.
    const struct {
        const wchar_t* text;
        const wchar_t* shown;
    } cases[] = {
        {L"01:02:03", L"1h  2m  3s"},
        {L"00:05:00", L" 5m 00s"},
        {L"02:00:00", L"2h 00m 00s"},
        {L"00:00:07", L" 7s"},
        {L"00:00:00", L""},
        {L"N/A", L"N/A"},
        {L"n/a", L"n/a"},
        {L"", L"0h  0m  0s"},
        {L"95", L"0h  0m  95s"},
        {L"12:34", L"12h  0m  34s"},
        {L"100:00:01", L"100h 00m  1s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDurationText(c.text, L"N/A", DurationUnits{}), CString(c.shown)) << Text(c.text);
    EXPECT_EQ(FormatDurationText(L"01:02:03", L"N/A", DurationUnits{L" Std.", L" Min.", L" Sek."}),
              L"1 Std.  2 Min.  3 Sek.");
}

TEST(PropertiesRules, StreamValueTexts)
{
    // A default MEDIA_INFO does not give the placeholder everywhere: sample rate and audio bit
    // rate show 0.00, and the channel count shows 0.
    MEDIA_INFO unknown;
    const MediaValueTexts none = FormatMediaValues(unknown, L"N/A");
    const wchar_t* noneExpected[] = {L"N/A", L"N/A", L"N/A", L"0.00 kHz", L"N/A", L"0.00 kbps", L"N/A", L"0"};
    for (int i = 0; i < kMediaValueCount; ++i)
        EXPECT_EQ(none[i], CString(noneExpected[i])) << i;

    // Rates are divided by 1000 and shown with two decimals: 2500500 becomes "2500.50 kbps" and
    // 44100 becomes "44.10 kHz".
    MEDIA_INFO full;
    full.video.strCodec = L"h264";
    full.video.nWidth = 1920;
    full.video.nHeight = 1080;
    full.video.nBitRate = 2500500;
    full.video.strFrameRate = L"29.97";
    full.audio.strCodec = L"aac";
    full.audio.nSampleRate = 44100;
    full.audio.fBitRate = 128000.0f;
    full.audio.nChannels = 6;
    const MediaValueTexts all = FormatMediaValues(full, L"-");
    const wchar_t* allExpected[] = {L"h264", L"aac", L"1920 X 1080", L"44.10 kHz", L"2500.50 kbps", L"128.00 kbps",
                                    L"29.97 fps", L"6"};
    for (int i = 0; i < kMediaValueCount; ++i)
        EXPECT_EQ(all[i], CString(allExpected[i])) << i;

    // Only both sizes unknown make the size unknown.
    MEDIA_INFO half;
    // The height keeps its default of -1, which then appears in the text as it is.
    half.video.nWidth = 320;
    EXPECT_EQ(FormatMediaValues(half, L"N/A")[kFrameSize], L"320 X -1");
    for (const CString& text : UnavailableValues(L"k.A."))
        EXPECT_EQ(text, L"k.A.");
}

TEST(PropertiesRules, DestinationOfSplitOutputs)
{
    // "--1" is added only when the output is split and the plain path does not exist. It goes
    // before the last dot of the file name; the dot in the folder "out.d" does not count, so
    // "clip" gets it at its end.
    const struct {
        const wchar_t* path;
        bool split;
        bool exists;
        const wchar_t* shown;
    } cases[] = {
        {L"C:\\out\\clip.mp4", false, false, L"C:\\out\\clip.mp4"},
        {L"C:\\out\\clip.mp4", true, true, L"C:\\out\\clip.mp4"},
        {L"C:\\out\\clip.mp4", true, false, L"C:\\out\\clip--1.mp4"},
        {L"C:\\out.d\\clip", true, false, L"C:\\out.d\\clip--1"},
        {L"/tmp/a.b.mkv", true, false, L"/tmp/a.b--1.mkv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DestinationPath(c.path, c.split, c.exists), CString(c.shown)) << Text(c.path);
    // Zero seconds are shown as one. 3723 is 1 * 3600 + 2 * 60 + 3, and the hours run on past 99
    // instead of wrapping.
    const struct {
        int64_t seconds;
        const wchar_t* text;
    } times[] = {{0, L"00:00:01"}, {1, L"00:00:01"}, {59, L"00:00:59"}, {3723, L"01:02:03"}, {360000, L"100:00:00"}};
    for (const auto& t : times)
        EXPECT_EQ(ConvertSecondsText(t.seconds), CString(t.text)) << t.seconds;
}

TEST(OptionsRules, SecondsField)
{
    // Typed text must be a whole number from 1 to 60. Refused text gives way to the previous text,
    // and the value follows that text: after "99" over an empty field it is 0, not the earlier 61.
    // An empty field is accepted and leaves the value alone.
    const struct {
        const wchar_t* typed;
        const wchar_t* previous;
        int32_t before;
        bool accepted;
        const wchar_t* shown;
        int32_t after;
    } cases[] = {
        {L"60", L"6", 6, true, L"60", 60},
        {L"1", L"", 3, true, L"1", 1},
        {L"0", L"5", 5, false, L"5", 5},
        {L"61", L"6", 6, false, L"6", 6},
        {L"a", L"3", 3, false, L"3", 3},
        {L"4a", L"4", 4, false, L"4", 4},
        {L"a4", L"4", 4, false, L"4", 4},
        {L"1a1", L"11", 11, false, L"11", 11},
        {L"-1", L"1", 1, false, L"1", 1},
        {L"", L"7", 7, true, L"", 7},
        {L"99", L"", 61, false, L"", 0},
    };
    for (const auto& c : cases) {
        const SecondsOutcome out = ApplySecondsText(c.typed, c.previous, c.before);
        EXPECT_EQ(out.accepted, c.accepted) << Text(c.typed);
        EXPECT_EQ(out.text, CString(c.shown)) << Text(c.typed);
        EXPECT_EQ(out.optionTime, c.after) << Text(c.typed);
    }
}

TEST(OptionsRules, SpinAndOkChecks)
{
    // A negative delta raises the value and a positive one lowers it, as with the arrows of an
    // up-down control. The value stops at 60 and at 0. Values already outside, -1 and 61, are left
    // as they are, even where the step would lead back into the range.
    const struct {
        int32_t delta;
        int32_t value;
        int32_t result;
    } steps[] = {{-1, 1, 2}, {-1, 59, 60}, {-1, 60, 60}, {-1, 0, 1}, {-1, -1, -1},
                 {1, 1, 0},  {1, 59, 58},  {1, 60, 59},  {1, 0, 0},  {1, 61, 61}};
    for (const auto& s : steps)
        EXPECT_EQ(SpinSeconds(s.delta, s.value), s.result) << s.delta << " at " << s.value;

    // Both text and value count: an empty field fails although its value 3 is in range. 0 passes
    // here, though the field above refuses it when typed; the spin arrows can reach it.
    const struct {
        const wchar_t* text;
        int32_t value;
        bool passes;
    } ok[] = {{L"", 3, false}, {L"0", 0, true}, {L"-1", -1, false}, {L"60", 60, true}, {L"61", 61, false}, {L"3", 3, true}};
    for (const auto& o : ok)
        EXPECT_EQ(SecondsPassOk(o.text, o.value), o.passes) << Text(o.text);
}

TEST(OptionsRules, ValuesFromTheSettingsFile)
{
    // The index is held between 0 and 2, so 10 from the file becomes 2 and -5 becomes 0.
    const int32_t counts[][2] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {10, 2}};
    for (const auto& c : counts)
        EXPECT_EQ(ClampTaskCountIndex(c[0]), c[1]) << c[0];
    EXPECT_EQ(GpuLabel(L"", L"No Compatible GPU detected"), L"No Compatible GPU detected");
    EXPECT_EQ(GpuLabel(L"GeForce GT 640", L"none"), L"NVIDIA GeForce GT 640");
}

TEST(OptionsRules, ResetFolderAndFolderList)
{
    // The two markers at the end of the list are not folders. The last real folder, "old", is the
    // one taken; with markers alone the function answers false and leaves the caller's text
    // untouched.
    CString folder = L"unchanged";
    EXPECT_FALSE(ResetOutputFolder({kBrowseMarker, kClearMarker}, &folder));
    EXPECT_EQ(folder, L"unchanged");
    EXPECT_TRUE(ResetOutputFolder({L"new", L"old", kBrowseMarker, kClearMarker}, &folder));
    EXPECT_EQ(folder, L"old");

    // The last exact match wins, so "A" gives 2, not 0. Letter case counts: "B" finds 1 and not
    // the "b" at 3, and "a" finds nothing, which gives 0.
    const std::list<CString> history = {L"A", L"B", L"A", L"b", kBrowseMarker, kClearMarker};
    EXPECT_EQ(FolderListIndex(history, L"A"), 2);
    EXPECT_EQ(FolderListIndex(history, L"B"), 1);
    EXPECT_EQ(FolderListIndex(history, L"a"), 0);
    const int count = static_cast<int>(history.size());
    // Rows hold start, wheel delta and result. Six entries less two markers leave 3 as the highest
    // index, so the wheel can never select a marker.
    const int wheel[][3] = {{0, -120, 1}, {2, -120, 3}, {3, -120, 3}, {3, 120, 2}, {0, 120, 0}};
    for (const auto& w : wheel)
        EXPECT_EQ(WheelFolderIndex(w[0], w[1], count), w[2]) << w[0] << " " << w[1];
}

TEST(OptionsRules, SoundPaths)
{
    // The cut is after the last separator of either kind, so the folder keeps its separator and
    // can be joined again unchanged. An empty path stands for the default sound, and a bare name
    // has an empty folder.
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    } splits[] = {
        {L"Sounds\\orvkvCompleted.wav", L"Sounds\\", L"orvkvCompleted.wav"},
        {L"", L"Sounds\\", L"orvkvCompleted.wav"},
        {L"ding.wav", L"", L"ding.wav"},
        {L"/home/u/a\\b/ding.wav", L"/home/u/a\\b/", L"ding.wav"},
        {L"C:\\Media\\ding.wav", L"C:\\Media\\", L"ding.wav"},
    };
    for (const auto& s : splits) {
        const SoundPathParts parts = SplitSoundPath(s.path);
        EXPECT_EQ(parts.folder, CString(s.folder)) << Text(s.path);
        EXPECT_EQ(parts.name, CString(s.name)) << Text(s.path);
    }
    EXPECT_EQ(JoinSoundPath(L"Sounds\\", L"orvkvCompleted.wav"), L"Sounds\\orvkvCompleted.wav");
    EXPECT_EQ(JoinSoundPath(L"", L"ding.wav"), L"ding.wav");
    // A name that is a full path of its own, in either style, replaces the folder instead of being
    // appended to it.
    EXPECT_EQ(JoinSoundPath(L"Sounds\\", L"/home/u/ding.wav"), L"/home/u/ding.wav");
    EXPECT_EQ(JoinSoundPath(L"Sounds\\", L"C:\\x\\ding.wav"), L"C:\\x\\ding.wav");

    // The default sound is recognised regardless of letter case and leads to the Sounds folder
    // under the program's. Other paths give their own folder without the last separator, so
    // "\\ding.wav" and a bare name both give an empty text.
    EXPECT_EQ(SoundDialogFolder(L"sounds\\ORVKVCOMPLETED.WAV", L"/opt/orv"), L"/opt/orv\\Sounds");
    EXPECT_EQ(SoundDialogFolder(L"/home/u/ding.wav", L"/opt/orv"), L"/home/u");
    EXPECT_EQ(SoundDialogFolder(L"\\ding.wav", L"/opt/orv"), L"");
    EXPECT_EQ(SoundDialogFolder(L"ding.wav", L"/opt/orv"), L"");
}

} // namespace
