// The properties dialog over real files: what it shows equals what the FFmpeg libraries read
// from the same files through the test reader.
#include "dialogs/file_property_dlg.h"

#include "testing/cstring_print.h"

#include "dialogs_fixture.h"

#include "engine/media/ffmpeg_engine.h"
#include "engine/task_codes.h"
#include "engine/task_records.h"
#include "testing/media_fixture.h"
#include "win/text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>

namespace {

using dialogstest::DialogTest;
using namespace option_rules;

// Gives failure messages readable UTF-8 in place of wide text.
std::string Text(const CString& text)
{
    return win::ToUtf8(text.View());
}

CString Wide(const std::string& path)
{
    return CString(win::FromUtf8(path).c_str());
}

// What the libraries say of one file, in the dialog's words.
struct Oracle {
    test_media::ReadResult read;
    // Stays -1 when the file cannot be opened or has no stream of that kind.
    int64_t videoBitRate = -1;
    int64_t audioBitRate = -1;
};

Oracle ReadOracle(const std::string& path)
{
    Oracle oracle;
    // Only the stream facts are needed, so no frames are decoded. The bit rates come from a second
    // opening of the file below.
    oracle.read = test_media::ReadMedia(path, {.decode = false});
    AVFormatContext* file = nullptr;
    // On failure avformat_open_input frees the context itself, so the close belongs only in the
    // branch where it succeeded, whether or not the stream information could then be read.
    if (avformat_open_input(&file, path.c_str(), nullptr, nullptr) == 0) {
        if (avformat_find_stream_info(file, nullptr) >= 0)
            for (unsigned i = 0; i < file->nb_streams; ++i) {
                // The last stream of a kind sets the rate, while Expected takes its other values
                // from the first. The two agree for files with one stream of each kind, so a
                // recipe with more would need this changed.
                const AVCodecParameters* par = file->streams[i]->codecpar;
                if (par->codec_type == AVMEDIA_TYPE_VIDEO)
                    oracle.videoBitRate = par->bit_rate;
                else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
                    oracle.audioBitRate = par->bit_rate;
            }
        avformat_close_input(&file);
    }
    return oracle;
}

CString Kilo(double value, const wchar_t* unit)
{
    CString text;
    // A sample rate of 22050 with " kHz" becomes "22.05 kHz".
    text.Format(L"%.2f%s", value / 1000.0, unit);
    return text;
}

// The eight texts the oracle gives for a file.
MediaValueTexts Expected(const Oracle& oracle)
{
    MediaValueTexts t;
    // A file without video keeps this text in all its video values. Without audio only the codec
    // does, as the three other audio values are set to zero texts next.
    t.fill(L"N/A");
    t[kSampleRate] = L"0.00 kHz";
    t[kAudioBitRate] = L"0.00 kbps";
    t[kChannels] = L"0";
    if (const test_media::ReadStream* video = oracle.read.First(AVMEDIA_TYPE_VIDEO)) {
        // This is the name of the decoder the library would pick, which need not equal the codec's
        // own name. A stream whose codec has no decoder in the linked library would give null
        // here.
        t[kVideoCodec] = Wide(avcodec_find_decoder(video->codec_id)->name);
        t[kFrameSize].Format(L"%d X %d", video->width, video->height);
        t[kVideoBitRate] = Kilo(static_cast<double>(oracle.videoBitRate), L" kbps");
        t[kFrameRate].Format(L"%.2f fps", av_q2d(video->frame_rate));
    }
    if (const test_media::ReadStream* audio = oracle.read.First(AVMEDIA_TYPE_AUDIO)) {
        t[kAudioCodec] = Wide(avcodec_find_decoder(audio->codec_id)->name);
        t[kSampleRate] = Kilo(audio->sample_rate, L" kHz");
        t[kAudioBitRate] = Kilo(static_cast<double>(oracle.audioBitRate), L" kbps");
        t[kChannels].Format(L"%d", audio->channels);
    }
    return t;
}

CString ExpectedDuration(const Oracle& oracle)
{
    // Part seconds are dropped, not rounded. 3725.9 becomes 3725, which splits into 3725 / 3600 =
    // 1, 62 % 60 = 2 and 3725 % 60 = 5, so "01:02:05".
    const auto seconds = static_cast<long>(std::floor(oracle.read.duration));
    CString hms;
    hms.Format(L"%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return FormatDurationText(hms, L"N/A", DurationUnits{});
}

// Write makes small media files, Run shows the dialog on them with a probe that goes through a
// real engine, and the checks compare the shown texts with what ReadOracle finds in the same
// files. The dialog must be given its source, task code and destination before Run, as Run goes
// straight into the modal loop.
class FileProperties : public DialogTest {
protected:
    std::string Write(const std::string& name, bool video, bool audio, double seconds = 2.0)
    {
        test_media::MediaRecipe recipe;
        recipe.duration = seconds;
        recipe.video.present = video;
        recipe.audio.present = audio;
        const std::string path = (TempPath() / name).string();
        const test_media::WriteResult written = test_media::WriteMedia(path, recipe);
        // A failed write is reported but does not stop the test; the path comes back all the same.
        EXPECT_TRUE(written) << written.error;
        return path;
    }

    // Runs the dialog modally, calls `check` once it is up, then presses OK.
    void Run(CFilePropertyDlg& dialog, const std::function<void(CFilePropertyDlg&)>& check)
    {
        // This replaces a probe set earlier, so a test that needs its own must drive the dialog
        // without Run.
        dialog.SetMediaProbe([this](const CString& path, MEDIA_INFO& info) {
            // The order of these entries tells which file was probed first, and their count shows
            // whether the destination was probed at all.
            m_probed.push_back(path);
            // One engine serves all the probes of a test, so it is reset before each file.
            m_engine.Reset();
            m_engine.RegisterCodecs();
            m_engine.ProbeMedia(path, info);
        });
        bool done = false;
        WithSteps(
            [&] {
                if (!dialog.m_hWnd || done)
                    return;
                // Set before the check, since a check may pump messages and let the timer call in
                // again.
                done = true;
                check(dialog);
                // Posted rather than sent, so the callback returns before the dialog handles its
                // OK button and closes.
                dialog.PostMessage(WM_COMMAND, 1118);
            },
            [&] { EXPECT_EQ(dialog.DoModal(), IDOK); });
        EXPECT_TRUE(done);
    }

    static CString Shown(CFilePropertyDlg& dialog, int id)
    {
        CString text;
        dialog.GetDlgItemText(id, text);
        return text;
    }

    static void ExpectColumn(CFilePropertyDlg& dialog, const int (&ids)[kMediaValueCount],
                             const MediaValueTexts& expected, const char* column)
    {
        // The three tables run in parallel: ids[i] must be the control that shows expected[i]. The
        // column and index in the message tell which value differs.
        for (int i = 0; i < kMediaValueCount; ++i)
            EXPECT_EQ(Shown(dialog, ids[i]), expected[i]) << column << " value " << i;
    }

    CFFmpeg m_engine;
    std::vector<CString> m_probed;
    // Both lists follow the order of the value indexes used in MediaValueTexts. Index 2, for
    // example, is the frame size, in 1034 for the input and 1129 for the output. Reordering the
    // indexes means reordering both lists.
    static constexpr int kInput[kMediaValueCount] = {1017, 1019, 1034, 1067, 1018, 1068, 1020, 1070};
    static constexpr int kOutput[kMediaValueCount] = {1128, 1132, 1129, 1133, 1130, 1134, 1131, 1135};
};

TEST_F(FileProperties, CompletedItemShowsWhatTheLibrariesReadFromBothFiles)
{
    // The two lengths differ, so a dialog that showed the duration of the output instead of the
    // source would fail.
    const std::string source = Write("holiday.mp4", true, true, 2.0);
    const std::string output = Write("holiday-out.mov", true, true, 3.0);
    CFilePropertyDlg dialog;
    EXPECT_TRUE(dialog.SetBackgroundDC(&m_background, &m_image));
    dialog.SetSourceFile(Wide(source));
    dialog.SetTaskCode(TC_COMPLETED);
    dialog.SetDestinationFile(Wide(output), false);
    dialog.SetConvertTime(ConvertSecondsText(0));
    Run(dialog, [&](CFilePropertyDlg& d) {
        EXPECT_EQ(Shown(d, 1060), Wide(source));
        EXPECT_EQ(Shown(d, 1062), Wide(output));
        EXPECT_EQ(Shown(d, 1064), ExpectedDuration(ReadOracle(source)));
        // A conversion time of 0 seconds is shown as one second.
        EXPECT_EQ(Shown(d, 1066), L" 1s");
        ExpectColumn(d, kInput, Expected(ReadOracle(source)), "input");
        ExpectColumn(d, kOutput, Expected(ReadOracle(output)), "output");
        CString title;
        d.GetWindowText(title);
        EXPECT_EQ(title, L"Details");
        EXPECT_EQ(Shown(d, 1059), L"Source     File");
        EXPECT_EQ(Shown(d, 1012), L"Audio Codec:") << Text(Shown(d, 1012)); // the language file's text
    });
    // Stops before the index below when the destination was not probed. The source is probed
    // first, the destination second.
    ASSERT_EQ(m_probed.size(), 2u);
    EXPECT_EQ(m_probed[1], Wide(output));
}

TEST_F(FileProperties, ItemNotCompletedShowsNotAvailableAndProbesNoDestination)
{
    const std::string source = Write("clip.mp4", true, true);
    for (int code : {TC_NONE, TC_RUNNING, TC_FAILED, TC_PAUSED, TC_STOPPED}) {
        // The list belongs to the fixture and would otherwise carry over from the previous code.
        m_probed.clear();
        CFilePropertyDlg dialog;
        dialog.SetSourceFile(Wide(source));
        dialog.SetTaskCode(code);
        // The destination is a file that exists, so the "N/A" texts come from the task code and
        // not from a missing file.
        dialog.SetDestinationFile(Wide(source), false);
        // A time is given as well, to show that it is held back until the task is completed.
        dialog.SetConvertTime(L"00:01:05");
        Run(dialog, [&](CFilePropertyDlg& d) {
            EXPECT_EQ(Shown(d, 1062), L"N/A") << code;
            EXPECT_EQ(Shown(d, 1066), L"N/A") << code;
            ExpectColumn(d, kOutput, UnavailableValues(L"N/A"), "output");
            ExpectColumn(d, kInput, Expected(ReadOracle(source)), "input");
        });
        EXPECT_EQ(m_probed, std::vector<CString>{Wide(source)}) << code;
    }
}

TEST_F(FileProperties, SourceWithoutAudioAndOutputWithoutVideo)
{
    const std::string source = Write("silent.mp4", true, false);
    const std::string output = Write("sound.m4a", false, true);
    CFilePropertyDlg dialog;
    dialog.SetSourceFile(Wide(source));
    dialog.SetTaskCode(TC_COMPLETED);
    dialog.SetDestinationFile(Wide(output), false);
    dialog.SetConvertTime(L"01:02:03");
    Run(dialog, [&](CFilePropertyDlg& d) {
        const MediaValueTexts in = Expected(ReadOracle(source));
        // These literal texts pin the oracle itself, so the column comparison after them cannot
        // pass merely because both sides share a mistake.
        EXPECT_EQ(in[kAudioCodec], L"N/A");
        EXPECT_EQ(in[kSampleRate], L"0.00 kHz");
        EXPECT_EQ(in[kAudioBitRate], L"0.00 kbps");
        EXPECT_EQ(in[kChannels], L"0");
        ExpectColumn(d, kInput, in, "input");
        const MediaValueTexts out = Expected(ReadOracle(output));
        // A file without video has "N/A" in all four of its video values, unlike the zero texts
        // for missing audio.
        for (int i : {kVideoCodec, kFrameSize, kVideoBitRate, kFrameRate})
            EXPECT_EQ(out[i], L"N/A") << i;
        ExpectColumn(d, kOutput, out, "output");
        EXPECT_EQ(Shown(d, 1066), L"1h  2m  3s");
    });
}

TEST_F(FileProperties, SplitConversionShowsAndProbesThePartThatExists)
{
    // A real split conversion: the first part keeps the output name, later ones are numbered.
    const std::string source = Write("long.mp4", true, true, 3.0);
    const std::string output = (TempPath() / "long-out.mp4").string();
    CONVERTING_TEM task;
    task.sourceMode = 1;
    task.input = Wide(source);
    task.output = Wide(output);
    task.format = L"mp4";
    task.video.strCodec = L"h264";
    task.video.nWidth = 320;
    task.video.nHeight = 240;
    task.video.strFrameRate = L"25";
    task.video.nBitRate = 300;
    task.audio.strCodec = L"aac";
    task.audio.fBitRate = 96.0f;
    task.audio.nSampleRate = 22050;
    task.audio.nChannels = 1;
    task.optionScale = 1;
    task.split = 1;
    task.splitTime = 1200000;
    {
        // This engine is separate from the one that probes, and it is gone before the dialog opens
        // the files it wrote.
        CFFmpeg engine;
        engine.Reset();
        engine.SetLogFile((TempPath() / "log.txt").string().c_str());
        // The dialog rounds below need the written parts, so a failed conversion ends the test
        // here.
        ASSERT_EQ(engine.Convert(task, 0), 0);
    }
    const std::string firstNumbered = (TempPath() / "long-out--1.mp4").string();
    ASSERT_TRUE(std::filesystem::exists(output));
    ASSERT_TRUE(std::filesystem::exists(firstNumbered));

    // The first round finds the output under its own name. That file is then removed, and the
    // second round must fall back to long-out--1.mp4. Removing it again at the end of the second
    // round does nothing.
    for (const std::string& expected : {output, firstNumbered}) {
        m_probed.clear();
        CFilePropertyDlg dialog;
        dialog.SetSourceFile(Wide(source));
        dialog.SetTaskCode(TC_COMPLETED);
        // The plain output name is passed in both rounds; finding the part that exists is left to
        // the dialog.
        dialog.SetDestinationFile(Wide(output), true);
        Run(dialog, [&](CFilePropertyDlg& d) {
            EXPECT_EQ(Shown(d, 1062), Wide(expected));
            ExpectColumn(d, kOutput, Expected(ReadOracle(expected)), "output");
            EXPECT_EQ(Shown(d, 1129), L"320 X 240");
        });
        ASSERT_EQ(m_probed.size(), 2u);
        EXPECT_EQ(m_probed[1], Wide(expected));
        // Without the first part the numbered name is the one to show.
        std::filesystem::remove(output);
    }
}

TEST_F(FileProperties, UnreadableSourceAndUnknownDuration)
{
    const std::filesystem::path text = TempPath() / "notes.avi";
    // The extension says video but the content is text, so the probe finds no streams to report.
    ASSERT_TRUE(test_media::WriteTextFile(text.string()));
    CFilePropertyDlg unreadable;
    unreadable.SetSourceFile(Wide(text.string()));
    Run(unreadable, [&](CFilePropertyDlg& d) {
        EXPECT_EQ(Shown(d, 1064), L"0h  0m  0s");
        // An unreadable file must show the same as a MEDIA_INFO that was never filled in.
        ExpectColumn(d, kInput, FormatMediaValues(MEDIA_INFO{}, L"N/A"), "input");
    });

    CFilePropertyDlg unknown;
    unknown.SetSourceFile(L"/nowhere/stream.ts");
    // Only the duration is set, and no file is opened, so the path need not exist. Run would put
    // the engine's probe in place of this one, hence the loop written out below.
    unknown.SetMediaProbe([](const CString&, MEDIA_INFO& info) { info.strDuration = L"N/A"; });
    bool done = false;
    WithSteps(
        [&] {
            if (!unknown.m_hWnd || done)
                return;
            done = true;
            EXPECT_EQ(Shown(unknown, 1064), L"N/A");
            // Closing the window counts as Cancel, unlike the OK button that Run presses.
            unknown.PostMessage(WM_CLOSE);
        },
        [&] { EXPECT_EQ(unknown.DoModal(), IDCANCEL); });
    EXPECT_TRUE(done);
}

TEST_F(FileProperties, LayoutLinesAndButtonFollowTheControlFile)
{
    const std::string source = Write("clip.mp4", true, true);
    CFilePropertyDlg dialog;
    // Both surfaces are needed: without the picture the call is refused, and the next call then
    // succeeds.
    EXPECT_FALSE(dialog.SetBackgroundDC(&m_background, nullptr));
    EXPECT_TRUE(dialog.SetBackgroundDC(&m_background, &m_image));
    dialog.SetSourceFile(Wide(source));
    const SkinRect line = m_app.GetSkinRect("Line", "SubDlg_line");
    // An empty rectangle would leave nothing painted in the marker colour, and the pixel checks
    // below could not work.
    ASSERT_GT(line.Width(), 0);
    // Paints the skin's line in a colour used nowhere else in the test pictures, so a matching
    // pixel in the dialog can only come from this spot. It must be done before the dialog paints.
    m_image.FillSolidRect(line.left, line.top, line.Width(), line.Height(), RGB(1, 2, 3));
    Run(dialog, [&](CFilePropertyDlg& d) {
        const CString file = m_app.GetControlConfigPath(L"FilePropertyDlg");
        auto rect = [&](const wchar_t* section, const wchar_t* key) { return ReadIniRect(section, key, file); };
        const SkinRect frameRate = rect(L"INPUT VIDEO", L"IDS_FRAME_RATE");
        const SkinRect audioCodec = rect(L"INPUT VIDEO", L"IDSV_AUDIO_CODEC");
        const CFilePropertyDlg::Separators& lines = d.SeparatorLines();
        // The line is one pixel high and lies halfway between the two rows. With a bottom of 100
        // and a top of 120 it runs from 110 to 111.
        EXPECT_EQ(lines.input, CRect(frameRate.left - 5, frameRate.bottom + (audioCodec.top - frameRate.bottom) / 2,
                                     audioCodec.right - 5, frameRate.bottom + (audioCodec.top - frameRate.bottom) / 2 + 1));
        const SkinRect outRate = rect(L"OUTPUT VIDEO", L"IDC_OUTPUT_FRAME_RATE");
        const SkinRect outCodec = rect(L"OUTPUT VIDEO", L"IDSV_OUTPUT_AUDIO_CODEC");
        EXPECT_EQ(lines.output.left, outRate.left - 5);
        // The output line stops 8 short of its right edge, while the input line stops 5 short.
        EXPECT_EQ(lines.output.right, outCodec.right - 8);
        EXPECT_EQ(lines.across.top, rect(L"MAINFRAME", L"IDS_TOTAL_TIME").bottom + 4);
        EXPECT_EQ(lines.across.left, rect(L"INPUT VIDEO", L"IDC_INPUT_VIDEO").left);
        EXPECT_EQ(lines.across.right, rect(L"OUTPUT VIDEO", L"IDC_OUTPUT_VIDEO").right);
        CRect ok;
        d.m_ok.GetWindowRect(&ok);
        // GetWindowRect answers in screen coordinates, while the control file counts from the
        // dialog's client area.
        d.ScreenToClient(&ok);
        const SkinRect okRect = rect(L"MAINFRAME", L"IDC_OK");
        EXPECT_EQ(ok, CRect(okRect.left, okRect.top, okRect.right, okRect.bottom));
        // Guards the index in the next two checks.
        ASSERT_EQ(d.m_ok.ImageSets().size(), 1u);
        EXPECT_EQ(d.m_ok.ImageSets()[0].left, 585);
        EXPECT_EQ(d.m_ok.ImageSets()[0].top, 412);
        // The lines as painted: the two short ones and the stretched one across.
        d.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = ::GetDC(d.m_hWnd);
        for (const CRect& l : {lines.input, lines.output, lines.across}) {
            EXPECT_EQ(::GetPixel(dc, l.left + 1, l.top), RGB(1, 2, 3));
            // The pixel just below already has the background colour, which proves that the line
            // is one pixel thick.
            EXPECT_EQ(::GetPixel(dc, l.left + 1, l.top + 1), dialogstest::kBackgroundColour);
        }
        // A pixel near the far end shows that the stretching covers the full width and not just
        // the length of the skin's line.
        EXPECT_EQ(::GetPixel(dc, lines.across.right - 2, lines.across.top), RGB(1, 2, 3));
        ::ReleaseDC(d.m_hWnd, dc);
    });
}

} // namespace
