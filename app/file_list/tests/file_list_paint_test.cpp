// What the cards say and show: sizes, times, titles, target sizes, every mode's lines for each
// code, sprite frames, tooltips, and the pixels of the ring and the live preview on a skin the
// test makes (read back with stb_image as the oracle).
#include "file_list_fixture.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <fstream>

namespace filelisttest {
namespace {

using namespace cardtext;

// Ten pixels a character, eleven for "W".
int FakeWidth(const CString& text)
{
    // The wider "W" lets a text reach 341, which no multiple of ten can, so the limit can be
    // tested to the pixel.
    int width = 0;
    for (int i = 0; i < text.GetLength(); ++i)
        width += text[i] == L'W' ? 11 : 10;
    return width;
}

const CString kDefaults; // no language file: every text is its English default

// The unit changes only above its limit: 1024 bytes are still bytes and 1025 give 1 KB, cut down
// to a whole number. Gigabytes alone get two decimals. The conversion text ends in a separator
// because more text follows it on the card, and above 1024 GB it is empty while the disc text goes
// on.
TEST(FileListPaint, SizeTexts)
{
    struct Case {
        int64_t bytes;
        const wchar_t* conversion;
        const wchar_t* other;
    };
    const Case cases[] = {
        {0, L"0B | ", L"0B"},
        {1024, L"1024B | ", L"1024B"},
        {1025, L"1 KB | ", L"1KB"},
        {1048576, L"1024 KB | ", L"1024KB"},
        {1048577, L"1 MB | ", L"1MB"},
        {1073741825, L"1.00 GB | ", L"1.00GB"},
        {(int64_t{1} << 40) + 1, L"", L"1024.00GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConversionSizeText(c.bytes), c.conversion) << c.bytes;
        EXPECT_EQ(DiscSizeText(c.bytes), c.other) << c.bytes;
    }
    // 3661 seconds are 3600 + 60 + 1, one of each unit.
    EXPECT_EQ(FormatDuration(3661), L"1h 1m 1s");
    EXPECT_EQ(FormatDuration(59), L"0h 0m 59s");
    EXPECT_EQ(FormatDuration(-1), L"0h 0m 0s"); // a new entry's unset times
}

// A title up to 340 pixels stays whole. A longer one is rebuilt from the start of the stem, three
// dots, the last two characters of the stem and the extension. The start is the longest that keeps
// the whole below 340: 28 characters plus "...aa" take 330, and a 29th would reach 340. The
// extension is never cut, so a very long one still runs past the limit.
TEST(FileListPaint, TitleIsShortenedFrom341PixelsKeepingTheStemsEndAndTheExtension)
{
    struct Case {
        std::wstring title;
        std::wstring shown;
    };
    // 24 characters, the dots, "aW" and ".mp4" take 240 + 30 + 21 + 40 = 331 pixels. One more
    // would make 341.
    const std::wstring a24(24, L'a');
    const Case cases[] = {
        {std::wstring(30, L'a') + L".mp4", std::wstring(30, L'a') + L".mp4"},           // 340 px: whole
        {std::wstring(29, L'a') + L"W.mp4", a24 + L"...aW.mp4"},                        // 341 px
        {std::wstring(40, L'a'), std::wstring(28, L'a') + L"...aa"},                    // no dot
        {L"x." + std::wstring(40, L'e'), L"...x." + std::wstring(40, L'e')},            // a one-character stem
        {L"." + std::wstring(40, L'e'), L"..." + (L"." + std::wstring(40, L'e'))},      // no stem at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(ShortenTitle(c.title.c_str(), FakeWidth).GetString()), c.shown) << std::string(c.title.begin(), c.title.end());
    // A long stem never gives more than 127 characters before the dots.
    const CString longTitle = CString(std::wstring(400, L'a').c_str()) + L"zz.avi";
    // With one pixel a character the 406 characters are still too wide, but 331 of them would fit
    // before the dots. The cut at 127 therefore comes from the limit on characters, not from the
    // width.
    const auto wide = [](const CString& t) { return t.GetLength(); };
    const CString shown = ShortenTitle(longTitle, wide);
    EXPECT_EQ(std::wstring(shown.GetString()), std::wstring(127, L'a') + L"...zz.avi");
}

// The label and the profile share one line, so the room for the profile depends on the width of
// the label, and a longer label in another language leaves less of it.
TEST(FileListPaint, OutputFormatLineCutsTheProfileToFit)
{
    EXPECT_EQ(OutputFormatLine(L"MP4 [H264]", kDefaults, FakeWidth), L"Output Format: MP4 [H264]");
    // 340 - 140 ("Output Format:") = 200: a 21-character profile is cut to what is narrower
    // than 340 - 30 - 10 - 140 = 160 (15 characters), then "...".
    EXPECT_EQ(std::wstring(OutputFormatLine(CString(std::wstring(21, L'p').c_str()), kDefaults, FakeWidth).GetString()),
              L"Output Format: " + std::wstring(15, L'p') + L"...");
    // 20 characters take exactly the 200 pixels that are left and stay whole, so the cut starts
    // above that width and not at it.
    EXPECT_EQ(std::wstring(OutputFormatLine(CString(std::wstring(20, L'p').c_str()), kDefaults, FakeWidth).GetString()),
              L"Output Format: " + std::wstring(20, L'p'));
}

// The source is scaled to fit inside the target with its shape kept. Width limits 1920x1080 in
// 640x480, giving 640x360, and height limits 720x1280, giving 480 * 720 / 1280 = 270 by 480.
TEST(FileListPaint, TargetSizeKeepsTheSourceAspect)
{
    struct Case {
        int srcW, srcH, dstW, dstH;
        const wchar_t* codec;
        int aspect;
        const wchar_t* profile;
        int wantW, wantH;
    };
    // 1280x720 at width 720 gives a height of 405. H264 raises the odd number to 406, while MPEG1,
    // MPEG2 and VP8 keep it. An aspect setting of 1 or the DV profile takes the target size as it
    // stands. A target of -1 falls back to the source size, and an unknown source leaves the
    // target unchanged, even when that is -1 too.
    const Case cases[] = {
        {1920, 1080, 640, 480, L"H264", 0, L"MP4", 640, 360},
        {1920, 1080, 640, 480, L"MPEG2", 0, L"MP4", 640, 360},
        {1280, 720, 720, 576, L"H264", 0, L"MP4", 720, 406},
        {1280, 720, 720, 576, L"MPEG2", 0, L"MP4", 720, 405},
        {1280, 720, 720, 576, L"MPEG1", 0, L"MP4", 720, 405},
        {1280, 720, 720, 576, L"VP8", 0, L"MP4", 720, 405},
        {1280, 720, 720, 576, L"H264", 1, L"MP4", 720, 576},
        {1280, 720, 720, 576, L"H264", 0, L"DV [DV,dvvideo,9000 kbps,720x576,25 fps,PCM_s16le]", 720, 576},
        {1280, 720, -1, -1, L"H264", 0, L"MP4", 1280, 720},
        {-1, -1, -1, -1, L"H264", 0, L"MP3", -1, -1},
        {-1, -1, 640, 480, L"H264", 0, L"MP3", 640, 480},
        {720, 1280, 640, 480, L"H264", 0, L"MP4", 270, 480},
    };
    for (const Case& c : cases) {
        CListItemCell cell;
        cell.nSrcWidth = c.srcW;
        cell.nSrcHeight = c.srcH;
        cell.nDstWidth = c.dstW;
        cell.nDstHeight = c.dstH;
        cell.strOutCodec = c.codec;
        cell.strProfile = c.profile;
        const Size got = TargetSize(cell, c.aspect);
        EXPECT_EQ(got.width, c.wantW) << c.srcW << "x" << c.srcH << " " << c.dstW << "x" << c.dstH;
        EXPECT_EQ(got.height, c.wantH) << c.srcW << "x" << c.srcH << " " << c.dstW << "x" << c.dstH;
    }
}

// Builds the card behind all the expected lines below. Its values fix their texts: 3661 and 59
// seconds become "1h 1m 1s" and "0h 0m 59s", 1025 bytes become 1 KB, and 1920x1080 into 640x480
// shows as 640 x 360. A change here changes nearly every expectation.
CListItemCell Cell(int kind, int code, int phase = 0)
{
    CListItemCell cell;
    cell.nTaskKind = kind;
    cell.nTaskCode = code;
    cell.nPhase = phase;
    cell.nElapsed = 3661;
    cell.nRemaining = 59;
    cell.nPercent = 40;
    cell.llFileSize = 1025;
    cell.strTitle = L"clip.mp4";
    cell.strSrcDuration = L"00:01:00";
    cell.strDstDuration = L"00:01:00";
    cell.nSrcWidth = 1920;
    cell.nSrcHeight = 1080;
    cell.nDstWidth = 640;
    cell.nDstHeight = 480;
    cell.strProfile = L"MP4";
    cell.strDiscName = L"HOLIDAY";
    cell.strOutputType = L"UDF";
    cell.nFileCount = 3;
    return cell;
}

// The lines are compared as a whole vector, so a missing, extra or empty line also counts as a
// difference.
struct LinesCase {
    int kind, code, phase;
    std::vector<std::wstring> lines;
};

// Runs each case twice, once with no language file and once with the shipped English one, and
// expects the same lines. The built-in defaults and the shipped texts must therefore be changed
// together.
void CheckLines(const std::vector<LinesCase>& cases, const std::function<void(CListItemCell&)>& edit = {})
{
    for (const CString& language : {kDefaults, Shipped("/Languages/1English.ini")})
        for (const LinesCase& c : cases) {
            CListItemCell cell = Cell(c.kind, c.code, c.phase);
            // The edit runs after Cell has filled the card, so it can override any of the common
            // values. An empty std::function must not be called, hence the test.
            if (edit)
                edit(cell);
            std::vector<std::wstring> got;
            for (const CString& line : CardLines(cell, language, 0, FakeWidth))
                got.push_back(line.GetString());
            EXPECT_EQ(got, c.lines) << "kind " << c.kind << " code " << c.code << " step " << c.phase
                                    << (language.IsEmpty() ? " (defaults)" : " (shipped texts)");
        }
}

// The two time texts that Cell's seconds produce. The first carries its separator, since a further
// part follows it in each line that uses it.
const std::wstring kE = L"Elapsed: 1h 1m 1s | ";
const std::wstring kRemain = L"Remaining: 0h 0m 59s";

// The first two lines do not depend on the code, and the third is chosen by it. The remaining time
// appears for an idle and a running task, and the percentage for a running, paused or finished
// one. A code that is not known, here 7, leaves the third line empty but still present.
TEST(FileListPaint, ConversionCardLinesForEachCode)
{
    const std::wstring first = L"Source: 00:01:00 1920 x 1080 1 KB | Target: 00:01:00 640 x 360";
    const std::wstring second = L"Output Format: MP4";
    CheckLines({
        {TASK_CONVERT, TC_NONE, 0, {first, second, kE + kRemain}},
        {TASK_CONVERT, TC_RUNNING, 0, {first, second, kE + kRemain + L" | Percent: 40%"}},
        {TASK_CONVERT, TC_NO_FREE_SLOT, 0, {first, second, kE + L"File Convert Status: Waiting!"}},
        {TASK_CONVERT, TC_PAUSED, 0, {first, second, kE + L"File Convert Status: Pasued! | Percent: 40%"}},
        {TASK_CONVERT, TC_COMPLETED, 0, {first, second, kE + L"File Convert Status: Finished! | Percent: 40%"}},
        {TASK_CONVERT, TC_STOPPED, 0, {first, second, kE + L"File Convert Status: Stopped!"}},
        {TASK_CONVERT, TC_FAILED, 0, {first, second, kE + L"File Convert Status: Failed!"}},
        {TASK_CONVERT, 7, 0, {first, second, L""}},
    });
    // A target width of -2 shows N/A in place of the size. It differs from -1, which makes the
    // card use the source size.
    CheckLines({{TASK_CONVERT, TC_NONE, 0, {L"Source: 00:01:00 1920 x 1080 1 KB | Target: 00:01:00 N/A",
                                            L"Output Format: MP4", kE + kRemain}}},
               [](CListItemCell& c) { c.nDstWidth = -2; });
    // Above 1024 GB the conversion size text is empty, and then the whole first line is empty too,
    // not just the size in it.
    CheckLines({{TASK_CONVERT, TC_NONE, 0, {L"", L"Output Format: MP4", kE + kRemain}}},
               [](CListItemCell& c) { c.llFileSize = (int64_t{1} << 40) + 1; });
}

// A refused source's cause reaches the failed line of a conversion card and of a DVD
// card; other codes and unknown causes show nothing more.
TEST(FileListPaint, FailedCardsNameTheCauseTheWorkerGave)
{
    const std::wstring first = L"Source: 00:01:00 1920 x 1080 1 KB | Target: 00:01:00 640 x 360";
    const std::wstring second = L"Output Format: MP4";
    const std::wstring disc = L"TITLE: HOLIDAY | File Size: 1KB";
    const std::wstring failed = kE + L"File Convert Status: Failed!";
    const std::wstring noVideo = L" | The source has no video for this video target";
    const std::wstring noStream = L" | The source has no stream this target can use";
    struct Cause {
        int failure;
        std::vector<LinesCase> cases;
    };
    // The running and stopped cases have the cause set as well, which shows that the code decides
    // whether it is named. The DVD card names it both in step 0 and in step 1, though its other
    // texts differ between these steps. CF_NONE and the unknown 99 leave the plain failed line.
    for (const Cause& cause : {
             Cause{CF_NO_VIDEO,
                   {{TASK_CONVERT, TC_FAILED, 0, {first, second, failed + noVideo}},
                    {TASK_BURN_DVD, TC_FAILED, 1, {disc, L"state: Failed" + noVideo}},
                    {TASK_CONVERT, TC_RUNNING, 0, {first, second, kE + kRemain + L" | Percent: 40%"}},
                    {TASK_CONVERT, TC_STOPPED, 0, {first, second, kE + L"File Convert Status: Stopped!"}}}},
             Cause{CF_NO_USABLE_STREAM,
                   {{TASK_CONVERT, TC_FAILED, 0, {first, second, failed + noStream}},
                    {TASK_BURN_DVD, TC_FAILED, 0, {disc, L"state: Failed" + noStream}}}},
             Cause{CF_NONE, {{TASK_CONVERT, TC_FAILED, 0, {first, second, failed}}}},
             Cause{99, {{TASK_CONVERT, TC_FAILED, 0, {first, second, failed}}}},
         })
        CheckLines(cause.cases, [&](CListItemCell& c) { c.nFailure = cause.failure; });
}

// A rip card takes its name from strDiscName and shows a state word without times, although Cell
// sets both elapsed and remaining seconds.
TEST(FileListPaint, RipCardLinesForEachCode)
{
    const std::wstring first = L"File Name: HOLIDAY | File Size: 1KB";
    const std::wstring second = L"Output Format: MP4";
    CheckLines({
        {TASK_RIP_DVD, TC_NONE, 0, {first, second, L"state: begin"}},
        {TASK_RIP_DVD, TC_NO_FREE_SLOT, 0, {first, second, L"state: Wait"}},
        {TASK_RIP_DVD, TC_RUNNING, 0, {first, second, L"state: Converting"}},
        {TASK_RIP_DVD, TC_COMPLETED, 0, {first, second, L"state: Completed"}},
        {TASK_RIP_DVD, TC_STOPPED, 0, {first, second, L"state: Stop"}},
        {TASK_RIP_DVD, TC_PAUSED, 0, {first, second, L"state: Pause"}},
        {TASK_RIP_DVD, TC_FAILED, 0, {first, second, L"state: Failed"}},
    });
    // The title of a rip is a source device, so it gets a label in front. A conversion shows its
    // title alone.
    EXPECT_EQ(TitleLine(Cell(TASK_RIP_DVD, 0), kDefaults, FakeWidth), L"Source Device clip.mp4");
    EXPECT_EQ(TitleLine(Cell(TASK_CONVERT, 0), kDefaults, FakeWidth), L"clip.mp4");
}

// The step chooses the set of texts and the code then picks one from it. Step 1 speaks like a
// conversion, with times and convert status, except that a failure uses the short state word.
// Steps 0 and 2 use state words, and a pair without one, such as running in step 0 or stopped in
// step 2, gives an empty second line.
TEST(FileListPaint, DvdCardLinesForEachCodeAndStep)
{
    const std::wstring first = L"TITLE: HOLIDAY | File Size: 1KB";
    CheckLines({
        {TASK_BURN_DVD, TC_NONE, 0, {first, L"state: begin"}},
        {TASK_BURN_DVD, TC_COMPLETED, 0, {first, L"state: Completed"}},
        {TASK_BURN_DVD, TC_STOPPED, 0, {first, L"state: Stop"}},
        {TASK_BURN_DVD, TC_NO_FREE_SLOT, 0, {first, L"state: Wait"}},
        {TASK_BURN_DVD, TC_FAILED, 0, {first, L"state: Failed"}},
        {TASK_BURN_DVD, TC_RUNNING, 0, {first, L""}},
        {TASK_BURN_DVD, TC_NONE, 2, {first, L"state: begin"}},
        {TASK_BURN_DVD, TC_RUNNING, 2, {first, L"state: Burnning"}},
        {TASK_BURN_DVD, TC_COMPLETED, 2, {first, L"state: Completed"}},
        {TASK_BURN_DVD, TC_NO_FREE_SLOT, 2, {first, L"state: Wait"}},
        {TASK_BURN_DVD, TC_STOPPED, 2, {first, L""}},
        {TASK_BURN_DVD, TC_NONE, 1, {first, kE + kRemain}},
        {TASK_BURN_DVD, TC_RUNNING, 1, {first, kE + kRemain}},
        {TASK_BURN_DVD, TC_NO_FREE_SLOT, 1, {first, kE + L"File Convert Status: Waiting!"}},
        {TASK_BURN_DVD, TC_PAUSED, 1, {first, kE + L"File Convert Status: Pasued!"}},
        {TASK_BURN_DVD, TC_COMPLETED, 1, {first, kE + L"File Convert Status: Finished!"}},
        {TASK_BURN_DVD, TC_STOPPED, 1, {first, kE + L"File Convert Status: Stopped!"}},
        {TASK_BURN_DVD, TC_FAILED, 1, {first, L"state: Failed"}},
    });
}

// The codes come first with no error set, where a failure reads just "Failed". The error numbers
// are then tried on a failed card, since they replace that word.
TEST(FileListPaint, UploadCardLinesForEachCodeAndError)
{
    const std::wstring first = L"File Size: 1KB";
    CheckLines({
        {TASK_UPLOAD, TC_NONE, 0, {first, L"state: begin"}},
        {TASK_UPLOAD, TC_NO_FREE_SLOT, 0, {first, L"state: Wait"}},
        {TASK_UPLOAD, TC_STOPPED, 0, {first, L"state: Stop"}},
        {TASK_UPLOAD, TC_RUNNING, 0, {first, L"state: Converting"}},
        {TASK_UPLOAD, TC_COMPLETED, 0, {first, L"state: Completed"}},
        {TASK_UPLOAD, TC_FAILED, 0, {first, L"state: Failed"}},
        {TASK_UPLOAD, TC_PAUSED, 0, {first, L""}},
    });
    struct Error {
        int error;
        const wchar_t* detail;
        const wchar_t* word;
    };
    // Error 2 has two meanings that its detail text tells apart: "Token invalid" speaks of the
    // account or password, and other details of a missing linked account. Errors 3 and 6 have no
    // words of their own and fall back to "Failed".
    for (const Error& e : {Error{1, L"", L"Connect error!"}, Error{4, L"", L"The file is too large!"},
                           Error{2, L"Token invalid", L"Account or Password error!"},
                           Error{2, L"other", L"No linked video-sharing account!"}, Error{3, L"", L"Failed"},
                           Error{5, L"", L"The file cannot be read!"}, Error{6, L"", L"Failed"}})
        CheckLines({{TASK_UPLOAD, TC_FAILED, 0, {first, std::wstring(L"state: ") + e.word}}}, [&](CListItemCell& c) {
            c.nUploadError = e.error;
            c.strUploadDetail = e.detail;
        });
}

// Format and state share the second line, so a code without a state word, here paused, leaves the
// format with its separator at the end.
TEST(FileListPaint, ImageCardLinesForEachCode)
{
    const std::wstring first = L"File Number: 3 | File Size: 1KB";
    const std::wstring format = L"Output Format: UDF | ";
    CheckLines({
        {TASK_ISO, TC_NONE, 0, {first, format + L"state: begin"}},
        {TASK_ISO, TC_NO_FREE_SLOT, 0, {first, format + L"state: Wait"}},
        {TASK_ISO, TC_RUNNING, 0, {first, format + L"state: Converting"}},
        {TASK_ISO, TC_COMPLETED, 0, {first, format + L"state: Completed"}},
        {TASK_ISO, TC_STOPPED, 0, {first, format + L"State: Stop"}},
        {TASK_ISO, TC_FAILED, 0, {first, format + L"state: Failed"}},
        {TASK_ISO, TC_PAUSED, 0, {first, format}},
    });
    // With a file count of 0 the card has no lines at all, which differs from having empty ones.
    CheckLines({{TASK_ISO, TC_NONE, 0, {}}}, [](CListItemCell& c) { c.nFileCount = 0; });
}

// Checks what the skin's sprite strips are indexed by, and what a click on the control button
// does. Frames and actions count from 0, and -1 means there is none.
TEST(FileListPaint, RingAndButtonFrames)
{
    EXPECT_EQ(RingFrame(0), 0);
    EXPECT_EQ(RingFrame(40), 4);
    // 99 percent still shows frame 11, so the ring looks complete only when the task has reached
    // 100 percent.
    EXPECT_EQ(RingFrame(99), 11);
    EXPECT_EQ(RingFrame(100), 12);
    struct Case {
        int kind, code, phase, hover, normal, action;
    };
    // The last three columns are the frame under the mouse, the frame otherwise and the action.
    // The DVD card depends on its step while running: in step 2 it shows frame 6 but has no
    // action, so a click there does nothing. The unknown code 7 has neither frame nor action.
    const Case cases[] = {
        {TASK_CONVERT, TC_NONE, 0, 1, 2, 4},        {TASK_CONVERT, TC_COMPLETED, 0, 1, 2, 4},
        {TASK_CONVERT, TC_FAILED, 0, 1, 2, 4},      {TASK_CONVERT, TC_PAUSED, 0, 1, 2, 4},
        {TASK_CONVERT, TC_STOPPED, 0, 1, 2, 4},     {TASK_CONVERT, TC_RUNNING, 0, 4, 5, 5},
        {TASK_RIP_DVD, TC_RUNNING, 0, 4, 5, 5},     {TASK_UPLOAD, TC_RUNNING, 0, 7, 8, 3},
        {TASK_ISO, TC_RUNNING, 0, 7, 8, 3},         {TASK_BURN_DVD, TC_RUNNING, 1, 5, 5, 5},
        {TASK_BURN_DVD, TC_RUNNING, 2, 6, 6, -1},   {TASK_BURN_DVD, TC_RUNNING, 0, 8, 8, 3},
        {TASK_UPLOAD, TC_NO_FREE_SLOT, 0, 7, 8, 3}, {TASK_CONVERT, 7, 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        const CListItemCell cell = Cell(c.kind, c.code, c.phase);
        EXPECT_EQ(ControlButtonFrame(cell, true), c.hover) << c.kind << "/" << c.code << "/" << c.phase;
        EXPECT_EQ(ControlButtonFrame(cell, false), c.normal) << c.kind << "/" << c.code << "/" << c.phase;
        EXPECT_EQ(ControlButtonAction(cell), c.action) << c.kind << "/" << c.code << "/" << c.phase;
    }
}

// The format button's tooltip depends on the kind of task alone, while the control button's also
// follows the code and, for a DVD, the step: running can be paused in step 1 but only stopped in
// step 2.
TEST(FileListPaint, TooltipsAndFormatPictures)
{
    struct Case {
        int kind, code, phase;
        const wchar_t* format;
        const wchar_t* control;
    };
    const Case cases[] = {
        {TASK_CONVERT, TC_NONE, 0, L"Change output format", L"Ready"},
        {TASK_CONVERT, TC_RUNNING, 0, L"Change output format", L"Pause"},
        {TASK_CONVERT, TC_PAUSED, 0, L"Change output format", L"Continue"},
        {TASK_CONVERT, TC_NO_FREE_SLOT, 0, L"Change output format", L"Stop"},
        {TASK_UPLOAD, TC_COMPLETED, 0, L"Change video-sharing upload", L"Ready"},
        {TASK_UPLOAD, TC_RUNNING, 0, L"Change video-sharing upload", L"Stop"},
        {TASK_BURN_DVD, TC_STOPPED, 0, L"Change burning disc", L"Ready"},
        {TASK_BURN_DVD, TC_RUNNING, 1, L"Change burning disc", L"Pause"},
        {TASK_BURN_DVD, TC_PAUSED, 1, L"Change burning disc", L"Continue"},
        {TASK_BURN_DVD, TC_RUNNING, 2, L"Change burning disc", L"Stop"},
        {TASK_ISO, TC_FAILED, 0, L"Change burning iso", L"Ready"},
        {TASK_ISO, TC_NO_FREE_SLOT, 0, L"Change burning iso", L"Stop"},
        {TASK_RIP_DVD, TC_NONE, 0, L"Change output format", L"Ready"},
        {TASK_RIP_DVD, TC_PAUSED, 0, L"Change output format", L"Continue"},
    };
    // As with the lines, the defaults and the shipped English texts have to agree.
    for (const CString& language : {kDefaults, Shipped("/Languages/1English.ini")})
        for (const Case& c : cases) {
            const CListItemCell cell = Cell(c.kind, c.code, c.phase);
            EXPECT_EQ(FormatButtonTooltip(c.kind, language), c.format);
            EXPECT_EQ(ControlButtonTooltip(cell, language), c.control) << c.kind << "/" << c.code;
        }
    // Cell sets no strFormatImage, so the picture is the default one, and the hover flag picks the
    // folder. Once a profile has given the card its own picture, that path is used as it is, even
    // under the mouse.
    CListItemCell cell = Cell(TASK_CONVERT, 0);
    EXPECT_EQ(FormatButtonPicture(cell, false), L"Profiles\\ListViewButton\\default.png");
    EXPECT_EQ(FormatButtonPicture(cell, true), L"Profiles\\ListViewMouseMoveButton\\default.png");
    cell.strFormatImage = L"Profiles\\Buttons\\GeneralMP4.png";
    EXPECT_EQ(FormatButtonPicture(cell, true), L"Profiles\\Buttons\\GeneralMP4.png");
    // The other kinds have a fixed picture each, and hovering changes the folder in the same way.
    EXPECT_EQ(FormatButtonPicture(Cell(TASK_ISO, 0), true), L"Profiles\\ListViewMouseMoveButton\\Format\\ISO.png");
    EXPECT_EQ(FormatButtonPicture(Cell(TASK_UPLOAD, 0), false), L"Profiles\\ListViewButton\\Format\\YouTube.png");
    EXPECT_EQ(FormatButtonPicture(Cell(TASK_BURN_DVD, 0), false), L"Profiles\\ListViewButton\\Format\\BurnDVD.png");
    EXPECT_EQ(FormatButtonPicture(Cell(TASK_RIP_DVD, 0), false), L"Profiles\\ListViewButton\\Format\\Ripping.png");
}

// ---- pixels on a skin the test makes ----

constexpr int kRingSize = 40;
// Partly transparent, so the result depends on both the ring and what lies beneath. A plain copy
// of the ring would give a different colour and fail.
constexpr int kRingAlpha = 160;

// Packs the colour as 0x00RRGGBB with a different value for each frame. For frames 0 to 12 the
// parts stay within a byte: red goes from 10 to 190, green from 200 down to 80 and blue from 50 to
// 110.
uint32_t RingColour(int frame) { return static_cast<uint32_t>(((10 + 15 * frame) << 16) | ((200 - 10 * frame) << 8) | (50 + 5 * frame)); }

// Replaces the list's skin by a sheet whose pixels are known, so that painted colours can be
// calculated. Layout and sheet are members because the list is given the layout's address and the
// sheet's DC, which must still exist when a test paints.
class FileListPaintPixels : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        // Card backgrounds, buttons and frames fully transparent; ring frame k one flat colour.
        const int width = 13 * kRingSize, height = 200;
        // Zero bytes mean fully transparent pixels, so just the ring strip drawn below leaves a
        // mark on the list's background. The card and button areas in the layout avoid the strip
        // in rows 100 to 139.
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
        for (int k = 0; k < 13; ++k)
            for (int y = 100; y < 100 + kRingSize; ++y)
                for (int x = k * kRingSize; x < (k + 1) * kRingSize; ++x) {
                    uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                    const uint32_t c = RingColour(k);
                    // The writer expects the bytes in the order red, green, blue, alpha.
                    p[0] = static_cast<uint8_t>(c >> 16);
                    p[1] = static_cast<uint8_t>(c >> 8);
                    p[2] = static_cast<uint8_t>(c);
                    p[3] = kRingAlpha;
                }
        m_sheetPath = (TempPath() / "Controls.png").string();
        ASSERT_TRUE(stbi_write_png(m_sheetPath.c_str(), width, height, 4, rgba.data(), width * 4));
        const std::string layout = (TempPath() / "Controls.xml").string();
        // The stream is a temporary that closes at the end of this statement, so the layout is
        // completely written before LoadFile opens it. ProcessCtrlBg names the first ring frame,
        // and the others follow to its right.
        std::ofstream(layout) << "<Skin><Picture Id=\"1\"><Control Name=\"CardListCtrl\">"
                                 "<Position Name=\"FormatBtnBk\" X=\"0\" Y=\"0\" Width=\"60\" Height=\"60\"/>"
                                 "<Position Name=\"FormatBtnMoveInBk\" X=\"0\" Y=\"0\" Width=\"60\" Height=\"60\"/>"
                                 "<Position Name=\"SelectedBg\" X=\"100\" Y=\"0\" Width=\"100\" Height=\"79\"/>"
                                 "<Position Name=\"UnselectedBg\" X=\"100\" Y=\"0\" Width=\"100\" Height=\"79\"/>"
                                 "<Position Name=\"ProcessCtrlBg\" X=\"0\" Y=\"100\" Width=\"40\" Height=\"40\"/>"
                                 "<Position Name=\"ControlBtn\" X=\"0\" Y=\"150\" Width=\"20\" Height=\"20\"/>"
                                 "</Control></Picture></Skin>";
        m_testLayout.LoadFile(CString(layout.c_str()));
        // A layout that failed to load would leave the list without positions, and the pixel tests
        // would then fail in ways hard to trace.
        ASSERT_TRUE(m_testLayout.HasLayout());
        m_testSheet = LoadSkinPicture(CString(m_sheetPath.c_str()));
        ASSERT_NE(m_testSheet, nullptr);
        m_list.SetControlsDC(m_testSheet->Dc());
        m_list.SetLayoutDocument(&m_testLayout);
    }
    void Paint(Surface& surface) { m_list.PaintAll(surface.Dc()); }

    std::string m_sheetPath;
    SkinLayout m_testLayout;
    std::unique_ptr<SkinPicture> m_testSheet;
};

TEST_F(FileListPaintPixels, RingShowsItsFrameBlendedOverTheCardBackground)
{
    // The oracle: the sheet as stb_image reads it, blended over the list's background.
    int w = 0, h = 0, n = 0;
    // Asking for four channels fixes the pixel size at 4 bytes, which the index into the sheet
    // below relies on.
    stbi_uc* sheet = stbi_load(m_sheetPath.c_str(), &w, &h, &n, 4);
    ASSERT_NE(sheet, nullptr);
    const int percents[] = {0, 99, 100};
    for (int percent : percents)
        Add(TASK_CONVERT, TC_NONE, [&](ListFile_Process&, CListItemCell& c) { c.nPercent = percent; });
    const CRect area = m_list.ContentArea();
    // The surface has the size of the content area and the list is not scrolled, so card
    // rectangles serve directly as pixel positions.
    Surface surface(area.Width(), area.Height());
    Paint(surface);
    const int frames[] = {0, 11, 12};
    for (int i = 0; i < 3; ++i) {
        const RECT ring = Card(i).rcProgress;
        // The ring must be drawn at its size in the sheet. Were it scaled, a pixel on the surface
        // would no longer match the one at the same offset in the frame.
        ASSERT_EQ(ring.right - ring.left, kRingSize);
        // Nine points in the ring, just inside the edges and in the middle. A frame taken from the
        // wrong place in the sheet would show a neighbour's colour or nothing along one side.
        for (int dy : {1, kRingSize / 2, kRingSize - 2})
            for (int dx : {1, kRingSize / 2, kRingSize - 2}) {
                // Frame k starts at column k * 40 of row 100, so frame 11 begins at column 440.
                const stbi_uc* s = sheet + (static_cast<size_t>(100 + dy) * w + frames[i] * kRingSize + dx) * 4;
                const int a = s[3];
                const int bg[3] = {GetRValue(kBackgroundColour), GetGValue(kBackgroundColour), GetBValue(kBackgroundColour)};
                const uint32_t got = surface.At(ring.left + dx, ring.top + dy);
                const int gotRgb[3] = {static_cast<int>(got >> 16) & 0xFF, static_cast<int>(got >> 8) & 0xFF,
                                       static_cast<int>(got) & 0xFF};
                for (int c = 0; c < 3; ++c) {
                    // The ring's share is alpha / 255 and the background gets the rest; 127 rounds
                    // to the nearest number. For frame 11, red 175 adds 175 * 160 / 255, about
                    // 110.
                    const int want = (s[c] * a + bg[c] * (255 - a) + 127) / 255;
                    // Two steps are allowed for different rounding. Neighbouring frames still
                    // can't be mixed up, as their reds lie 15 * 160 / 255, about 9, apart.
                    EXPECT_NEAR(gotRgb[c], want, 2) << "percent " << percents[i] << " at " << dx << "," << dy;
                }
            }
    }
    stbi_image_free(sheet);
}

// Above the first card there is only the list's background, whatever the card's mode; the
// selected first card alone gets one row of the skin's top-line colour along its top edge.
TEST_F(FileListPaintPixels, OnlyASelectedFirstCardHasItsOneRowTopLine)
{
    const COLORREF line = ReadIniColor(L"QXListCtrl", L"CardSelectedTopLine", L"0,0,0", Shipped("/Skin/Silver/skin.cfg"));
    // Black is the fallback handed to ReadIniColor, so any other colour proves that the entry was
    // found in the shipped skin.
    ASSERT_NE(line, RGB(0, 0, 0));
    // A COLORREF has red in its lowest byte, while Surface::At returns red in the highest of the
    // three. The parts are put in that order before comparing.
    auto rgb = [](COLORREF c) { return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)); };
    const uint32_t background = rgb(kBackgroundColour);
    for (int kind : {TASK_CONVERT, TASK_UPLOAD, TASK_BURN_DVD, TASK_ISO, TASK_RIP_DVD})
        for (bool firstSelected : {true, false}) {
            m_list.RemoveAllItems();
            // The queue is emptied along with the list, so each round starts with just the two
            // tasks added here.
            while (m_tasks.TaskCount() > 0)
                m_tasks.RemoveAt(0);
            Add(kind, TC_NONE, [&](ListFile_Process&, CListItemCell& c) { c.bSelected = firstSelected; });
            // The second card is selected in both rounds, to show that selection alone does not
            // bring the line.
            Add(kind, TC_NONE, [&](ListFile_Process&, CListItemCell& c) { c.bSelected = true; });
            const CRect area = m_list.ContentArea();
            Surface surface(area.Width(), area.Height());
            Paint(surface);
            const RECT first = Card(0).rcItem;
            const RECT second = Card(1).rcItem;
            // Without a gap above the first card the loop over the rows above it would check
            // nothing and pass.
            ASSERT_GT(first.top, 0);
            // Each counter holds the sampled pixels that differ from what is expected, so all four
            // must end at 0.
            int above = 0, lineRow = 0, below = 0, secondLine = 0;
            // The card runs past the content area's right edge by the layout's margin.
            for (int x = first.left; x < std::min<int>(first.right, surface.Width()); x += 3) {
                for (int y = 0; y < first.top; ++y)
                    above += surface.At(x, y) != background;
                // The expected colour of this row is the line's when the first card is selected
                // and the background's when it is not.
                lineRow += surface.At(x, first.top) != (firstSelected ? rgb(line) : background);
                below += surface.At(x, first.top + 1) != background;
                secondLine += surface.At(x, second.top) != background;
            }
            const std::string what = "kind " + std::to_string(kind) + (firstSelected ? " selected" : " unselected");
            EXPECT_EQ(above, 0) << what;
            EXPECT_EQ(lineRow, 0) << what;
            EXPECT_EQ(below, 0) << what << ": the line is one row";
            EXPECT_EQ(secondLine, 0) << what << ": only the first card has it";
        }
}

// Follows one card through the sources of its picture: the live frame of a running task, nothing
// while the task is stopping, and the stored thumbnail of an entry whose task has no frame.
TEST_F(FileListPaintPixels, RunningTaskShowsItsPreviewAndNothingWhileStopping)
{
    std::vector<uint8_t> frame(kCardPictureBytes);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = 10;      // blue
        frame[i + 1] = 20;  // green
        frame[i + 2] = 200; // red
        frame[i + 3] = 255;
    }
    // The fourth byte of each pixel stays 0 here, and the thumbnail is still expected in full
    // colour, so its alpha must not be used for blending.
    std::vector<uint8_t> stored(kCardPictureBytes, 0);
    for (size_t i = 1; i < stored.size(); i += 4)
        stored[i] = 180; // green
    Add(TASK_CONVERT, TC_RUNNING, [&](ListFile_Process& t, CListItemCell& c) {
        // The task gets just a pointer into the vector, which must therefore outlive the painting
        // and is cleared from the task further down.
        t.previewFrame = frame.data();
        c.nSrcWidth = 640;
        c.nSrcHeight = 480;
    });
    const CRect area = m_list.ContentArea();
    const POINT centre = Centre(Card(0).rcThumbnail);
    {
        Surface surface(area.Width(), area.Height());
        Paint(surface);
        // Blue 10, green 20 and red 200 in the buffer read back as 0xC8140A, with red first.
        EXPECT_EQ(surface.At(centre.x, centre.y), 0xC8140Au); // the worker's frame
    }
    {
        // The task is changed under the table's lock, and the block ends before the painting
        // starts so that the lock is free again by then.
        TaskTable::Guard guard(m_tasks.TaskLock());
        m_tasks.LookupTask(9001)->value.state = TS_STOPPING;
    }
    {
        Surface surface(area.Width(), area.Height());
        Paint(surface);
        // Red and blue are passed to RGB in each other's place, which turns the COLORREF order
        // into the order that Surface::At returns.
        EXPECT_EQ(surface.At(centre.x, centre.y), static_cast<uint32_t>(RGB(GetBValue(kBackgroundColour),
                                                                            GetGValue(kBackgroundColour),
                                                                            GetRValue(kBackgroundColour))));
    }
    // Without a frame the stored thumbnail shows.
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        m_tasks.LookupTask(9001)->value.previewFrame = nullptr;
    }
    CListItemCell withThumbnail;
    withThumbnail.nTaskKind = TASK_CONVERT;
    withThumbnail.bHasThumbnail = 1;
    // The entry takes over the buffer, so the picture is copied into one made for it and the
    // vector remains the test's own.
    auto buffer = std::make_unique<uint8_t[]>(kCardPictureBytes);
    std::copy(stored.begin(), stored.end(), buffer.get());
    m_list.RemoveAllItems();
    m_list.AddItem(withThumbnail, std::move(buffer));
    // The entry is added directly and not through the fixture's Add, so it is laid out here before
    // its rcThumbnail is used.
    m_list.LayoutItems();
    Surface surface(area.Width(), area.Height());
    Paint(surface);
    const POINT c = Centre(Card(0).rcThumbnail);
    // Green 180 is 0xB4, and red and blue are 0.
    EXPECT_EQ(surface.At(c.x, c.y), 0x00B400u);
}

TEST_F(ListTest, ShippedFormatPicturesAreTheGeneratorsAndIndexButtonsExist)
{
    // Every picture the shipped profile library names for a format button exists.
    for (const char* path : {"/Profiles/ListViewButton/default.png", "/Profiles/ListViewButton/Format/YouTube.png",
                             "/Profiles/ListViewButton/Format/BurnDVD.png", "/Profiles/ListViewButton/Format/ISO.png",
                             "/Profiles/ListViewButton/Format/Ripping.png",
                             "/Profiles/ListViewMouseMoveButton/default.png",
                             "/Profiles/ListViewMouseMoveButton/Format/Ripping.png", "/Profiles/Buttons/GeneralMP4.png",
                             "/Profiles/Buttons/UserDefined.png"}) {
        // Set anew for each path, so a picture that can't be read leaves the width at 0 and not at
        // the last picture's value.
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load((std::string(ORV_SHIPPED_RESOURCES) + path).c_str(), &w, &h, &n, 4);
        // An EXPECT lets the loop go on, so one run names all the pictures that are missing.
        // Freeing the null pointer afterwards does no harm.
        EXPECT_NE(pixels, nullptr) << path;
        EXPECT_EQ(w, 56) << path;
        stbi_image_free(pixels);
    }
}

} // namespace
} // namespace filelisttest
