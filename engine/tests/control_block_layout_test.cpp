// Pins the control block and status channel layouts by raw bytes at fixed offsets.
#include "engine/task_control_block.h"
#include "engine/worker_status_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// One buffer seen in two ways: Block() hands it to the code under test as the structure, while the
// other helpers reach the same bytes by offset. A field that moves therefore shows up, even if
// sender and receiver move it together.
struct RawBlock {
    // The trailing parentheses zero the buffer. Untouched numbers thus read as 0 and untouched
    // texts as empty, which several tests depend on.
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kTaskControlBlockBytes]()};
    TaskControlBlock& Block() { return *reinterpret_cast<TaskControlBlock*>(bytes.get()); }

    // Copies the bytes out instead of casting a pointer, so that neither alignment nor aliasing
    // rules matter at an arbitrary offset.
    template <class T> T At(size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes.get() + offset, sizeof value);
        return value;
    }
    // T sets how many bytes are written, so callers name it: Put<int64_t>(28296, 999) fills eight
    // bytes, where a plain 999 would fill four.
    template <class T> void Put(size_t offset, T value) { std::memcpy(bytes.get() + offset, &value, sizeof value); }
    // Reads a zero-terminated UTF-16 text of at most `units` units, little-endian bytes.
    std::u16string TextAt(size_t offset, size_t units) const
    {
        std::u16string text;
        for (size_t i = 0; i < units; ++i) {
            // Low byte first: the bytes E4 00 give 0x00E4, the letter ä. Building the unit from
            // bytes keeps the check independent of the machine's byte order.
            char16_t unit = static_cast<char16_t>(bytes[offset + 2 * i] | (bytes[offset + 2 * i + 1] << 8));
            if (unit == 0)
                break;
            text += unit;
        }
        return text;
    }
    void PutText(size_t offset, const std::u16string& text)
    {
        // Runs one step past the text to write the terminator: "mp4" takes four units, or eight
        // bytes. There is no length check, so the caller must keep the text within its field.
        for (size_t i = 0; i <= text.size(); ++i) {
            char16_t unit = i < text.size() ? text[i] : 0;
            bytes[offset + 2 * i] = static_cast<uint8_t>(unit & 0xFF);
            bytes[offset + 2 * i + 1] = static_cast<uint8_t>(unit >> 8);
        }
    }
};

// A task with values chosen to expose mix-ups: fillMode, matchSource and clip are 11, 12 and 13,
// so swapped neighbours would be noticed.
CONVERTING_TEM KnownTask()
{
    CONVERTING_TEM task;
    task.fillMode = 11;
    task.matchSource = 12;
    task.clip = 13;
    task.input = L"/in/ä.mp4";
    task.output = L"/out/b.mkv";
    task.spareText1 = L"s1";
    task.spareText2 = L"s2";
    task.optionText = L"opt";
    task.format = L"mkv";
    // Mode 3 is needed for the two sources to be carried over.
    task.sourceMode = 3;
    task.sources = {CString(L"/in/1.mp4"), CString(L"/in/2.mp4")};
    task.audio.strCodec = L"aac";
    task.video.strCodec = L"h264";
    task.video.strFrameRate = L"29.97";
    task.audio.nChannels = 2;
    // 128.5 here and 1.25 for the ratio are exact in binary, so the test can compare them with
    // plain equality.
    task.audio.fBitRate = 128.5f;
    task.ratio = 1.25;
    task.audio.nSampleRate = 44100;
    task.video.nBitRate = 1500;
    task.video.nWidth = 1280;
    task.video.nHeight = 720;
    task.baseline = 1;
    task.duration = 3600;
    task.splitTime = 1200000000;
    task.splitSize = 734003200;
    task.clipStart = 5;
    task.clipEnd = 65;
    task.optionScale = 7;
    task.engineArg = 8;
    task.spareFlagA = 9;
    task.spareFlagB = 10;
    // Larger than 32 bits can hold, so a field or copy that is too narrow would lose the upper
    // part.
    task.done = 123456789012;
    task.total = 223456789012;
    task.aspectMode = 2;
    task.quality = 1;
    task.code = TC_RUNNING;
    task.mftPath = 0;
    // Must be set for gpuConfig to count; with gpu at 0 that text is not even checked for length.
    task.gpu = 1;
    task.gpuConfig = L"/cfg/gpu.ini";
    return task;
}

} // namespace

TEST(ControlBlockLayout, SendingCodeWritesEachFieldAtItsOffset)
{
    RawBlock raw;
    ASSERT_EQ(CopyTaskToControlBlock(raw.Block(), KnownTask()), TaskEncodeResult::Ok);

    // These are offsets of 32-bit fields. Gaps come partly from alignment: the float at 28256 ends
    // at 28260, but the double after it starts at 28264, a multiple of eight.
    struct IntAt { size_t offset; int32_t value; } ints[] = {
        {0, 11}, {4, 12}, {8, 13}, {28252, 2}, {28272, 44100}, {28276, 1500}, {28280, 1280},
        {28284, 720}, {28288, 1}, {28336, 7}, {28340, 8}, {28344, 9}, {28348, 10},
        {28352, 3}, {28400, 2}, {28404, 1}, {28408, 1}, {28412, 0}, {28416, 1},
    };
    for (const auto& expected : ints)
        EXPECT_EQ(raw.At<int32_t>(expected.offset), expected.value) << "offset " << expected.offset;

    struct Int64At { size_t offset; int64_t value; } wides[] = {
        {28296, 3600}, {28304, 1200000000}, {28312, 734003200}, {28320, 5}, {28328, 65},
        {28360, 123456789012}, {28368, 223456789012},
    };
    for (const auto& expected : wides)
        EXPECT_EQ(raw.At<int64_t>(expected.offset), expected.value) << "offset " << expected.offset;

    EXPECT_EQ(raw.At<float>(28256), 128.5f);
    EXPECT_EQ(raw.At<double>(28264), 1.25);

    // The offsets follow from the field sizes. A text of 256 units takes 512 bytes, so 12 leads to
    // 524, 1036, 1548 and 2060; ten units take 20 bytes, giving 2080 and 2100. Fifty source slots
    // of 512 bytes then end at 2100 + 25600 = 27700, where the audio codec starts. The entry at
    // 3124 is the third source slot, empty because the task has two sources.
    struct TextAt { size_t offset; size_t units; std::u16string value; } texts[] = {
        {12, 256, u"/in/ä.mp4"}, {524, 256, u"/out/b.mkv"}, {1036, 256, u"s1"}, {1548, 256, u"s2"},
        {2060, 10, u"opt"}, {2080, 10, u"mkv"}, {2100, 256, u"/in/1.mp4"}, {2612, 256, u"/in/2.mp4"},
        {3124, 256, u""}, {27700, 10, u"aac"}, {27720, 10, u"h264"}, {27740, 10, u"29.97"},
        {28420, 256, u"/cfg/gpu.ini"},
    };
    for (const auto& expected : texts)
        EXPECT_EQ(raw.TextAt(expected.offset, expected.units), expected.value) << "offset " << expected.offset;

    // The address and the command are the sender's to write, not the task's.
    EXPECT_EQ(raw.At<int32_t>(28936), 0);
    EXPECT_EQ(raw.At<int32_t>(28940), 0);
}

// Fills the block by offset alone, without the sending code, so an error made alike in both
// directions cannot cancel itself out.
TEST(ControlBlockLayout, ReceivingCodeReadsEachFieldFromItsOffset)
{
    RawBlock raw;
    raw.Put<int32_t>(0, 21);
    raw.Put<int32_t>(4, 22);
    raw.Put<int32_t>(8, 1);
    raw.PutText(12, u"/in/x.avi");
    raw.PutText(524, u"/out/x.mp4");
    // Nine units and the terminator exactly fill this field of ten.
    raw.PutText(2060, u"123456789");
    raw.PutText(2080, u"mp4");
    raw.PutText(2100, u"/j/1.avi");
    raw.PutText(2100 + 512 * 2, u"/j/3.avi"); // entry 1 left empty: skipped
    // The last of the 50 slots: 2100 + 512 * 49 = 27188, and 27188 + 512 = 27700 is where the next
    // field begins.
    raw.PutText(2100 + 512 * 49, u"/j/50.avi");
    raw.PutText(27700, u"mp3");
    raw.PutText(27720, u"mpeg4");
    raw.PutText(27740, u"25.00");
    raw.Put<int32_t>(28252, 6);
    raw.Put<float>(28256, 192.0f);
    raw.Put<double>(28264, 0.75);
    raw.Put<int32_t>(28272, 48000);
    raw.Put<int32_t>(28276, 2500);
    raw.Put<int32_t>(28280, 720);
    raw.Put<int32_t>(28284, 576);
    raw.Put<int32_t>(28288, 1);
    // Put there to be ignored: the job's duration must stay 0 although the block holds 999.
    raw.Put<int64_t>(28296, 999);
    raw.Put<int64_t>(28304, 60000000);
    raw.Put<int64_t>(28312, 1048576);
    raw.Put<int64_t>(28320, 3);
    raw.Put<int64_t>(28328, 33);
    raw.Put<int32_t>(28336, 4);
    raw.Put<int32_t>(28352, 3);
    raw.Put<int64_t>(28360, 10);
    raw.Put<int64_t>(28368, 20);
    raw.Put<int32_t>(28400, 5);
    raw.Put<int32_t>(28404, 2);
    raw.Put<int32_t>(28408, 14);
    raw.Put<int32_t>(28412, 1);
    raw.Put<int32_t>(28416, 0);
    // Present in the block while gpu is 0, so the empty gpuConfig expected below shows that the
    // flag is obeyed and not that the text was missing.
    raw.PutText(28420, u"/not/read.ini");

    CONVERTING_TEM job;
    ReadTaskFromControlBlock(raw.Block(), job);
    EXPECT_EQ(job.fillMode, 21);
    EXPECT_EQ(job.matchSource, 22);
    EXPECT_EQ(job.clip, 1);
    EXPECT_EQ(job.input, CString(L"/in/x.avi"));
    EXPECT_EQ(job.output, CString(L"/out/x.mp4"));
    EXPECT_EQ(job.optionText, CString(L"123456789"));
    EXPECT_EQ(job.format, CString(L"mp4"));
    // Slots 0, 2 and 49 close up to entries 0, 1 and 2 in their old order. The size check is fatal
    // because the lines after it index the list.
    ASSERT_EQ(job.sources.size(), 3u);
    EXPECT_EQ(job.sources[0], CString(L"/j/1.avi"));
    EXPECT_EQ(job.sources[1], CString(L"/j/3.avi"));
    EXPECT_EQ(job.sources[2], CString(L"/j/50.avi"));
    EXPECT_EQ(job.audio.strCodec, CString(L"mp3"));
    EXPECT_EQ(job.video.strCodec, CString(L"mpeg4"));
    EXPECT_EQ(job.video.strFrameRate, CString(L"25.00"));
    EXPECT_EQ(job.audio.nChannels, 6);
    EXPECT_EQ(job.audio.fBitRate, 192.0f);
    EXPECT_EQ(job.ratio, 0.75);
    EXPECT_EQ(job.audio.nSampleRate, 48000);
    EXPECT_EQ(job.video.nBitRate, 2500);
    EXPECT_EQ(job.video.nWidth, 720);
    EXPECT_EQ(job.video.nHeight, 576);
    EXPECT_EQ(job.baseline, 1);
    EXPECT_EQ(job.duration, 0) << "duration is left to the outside-library path";
    EXPECT_EQ(job.splitTime, 60000000);
    EXPECT_EQ(job.splitSize, 1048576);
    EXPECT_EQ(job.clipStart, 3);
    EXPECT_EQ(job.clipEnd, 33);
    EXPECT_EQ(job.optionScale, 4);
    EXPECT_EQ(job.sourceMode, 3);
    EXPECT_EQ(job.done, 10);
    EXPECT_EQ(job.total, 20);
    EXPECT_EQ(job.aspectMode, 5);
    EXPECT_EQ(job.quality, 2);
    EXPECT_EQ(job.code, 14);
    EXPECT_EQ(job.mftPath, 1);
    EXPECT_TRUE(job.gpuConfig.IsEmpty()) << "gpuConfig is read only when gpu is set";
}

TEST(ControlBlockLayout, SourcesAreReadOnlyForAJoinedList)
{
    RawBlock raw;
    // Mode 1 is not a joined list, so the text in the first slot must be left alone.
    raw.Put<int32_t>(28352, 1);
    raw.PutText(2100, u"/j/1.avi");
    CONVERTING_TEM job;
    // The job already holds an entry, so the read has to empty the list and not merely skip
    // filling it.
    job.sources = {CString(L"/stale.avi")};
    ReadTaskFromControlBlock(raw.Block(), job);
    EXPECT_TRUE(job.sources.empty());
}

TEST(ControlBlockLayout, UnterminatedTextStopsAtTheFieldEnd)
{
    RawBlock raw;
    // Ten units fill bytes 2080 to 2099 and leave no terminator, so the field's length has to end
    // the text.
    for (size_t i = 0; i < 10; ++i)
        raw.Put<char16_t>(2080 + 2 * i, u'x');
    raw.PutText(27700, u"aac");
    CONVERTING_TEM job;
    ReadTaskFromControlBlock(raw.Block(), job);
    EXPECT_EQ(job.format, CString(L"xxxxxxxxxx"));
    EXPECT_EQ(job.audio.strCodec, CString(L"aac"));
}

TEST(ControlBlockLayout, ThreeSourcesAfterFiveArriveAsThree)
{
    RawBlock raw;
    CONVERTING_TEM five;
    five.sourceMode = 3;
    for (int i = 0; i < 5; ++i)
        five.sources.push_back(CString((L"/five/" + std::to_wstring(i) + L".mp4").c_str()));
    ASSERT_EQ(CopyTaskToControlBlock(raw.Block(), five), TaskEncodeResult::Ok);
    CONVERTING_TEM three;
    three.sourceMode = 3;
    for (int i = 0; i < 3; ++i)
        three.sources.push_back(CString((L"/three/" + std::to_wstring(i) + L".mp4").c_str()));
    ASSERT_EQ(CopyTaskToControlBlock(raw.Block(), three), TaskEncodeResult::Ok);

    CONVERTING_TEM job;
    ReadTaskFromControlBlock(raw.Block(), job);
    ASSERT_EQ(job.sources.size(), 3u);
    EXPECT_EQ(job.sources[2], CString(L"/three/2.mp4"));
    // Offset 2100 + 1536 = 3636 is the fourth slot, which held /five/3.mp4 after the first copy.
    EXPECT_EQ(raw.TextAt(2100 + 512 * 3, 256), u"");
}

// The terminator takes one unit, so 256-unit fields hold 255 and ten-unit fields hold nine. Length
// is counted in UTF-16 units: five characters outside the basic plane need two each, which makes
// ten and is too long. Limits apply only to what would be sent: an overlong gpuConfig passes with
// gpu off, and 51 sources pass in mode 1.
TEST(ControlBlockLayout, TasksThatDoNotFitAreRefusedAndWriteNothing)
{
    const std::wstring path255(255, L'p');
    const std::wstring path256(256, L'p');
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so the two long paths
        // are passed in as arguments.
        void (*change)(CONVERTING_TEM&, const std::wstring&, const std::wstring&);
        TaskEncodeResult expected;
    } cases[] = {
        {"input of 255 units fits", [](CONVERTING_TEM& t, const std::wstring& ok, const std::wstring&) { t.input = ok.c_str(); }, TaskEncodeResult::Ok},
        {"input of 256 units", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring& bad) { t.input = bad.c_str(); }, TaskEncodeResult::TextTooLong},
        {"output of 256 units", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring& bad) { t.output = bad.c_str(); }, TaskEncodeResult::TextTooLong},
        {"format of 9 units fits", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring&) { t.format = L"123456789"; }, TaskEncodeResult::Ok},
        {"format of 10 units", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring&) { t.format = L"1234567890"; }, TaskEncodeResult::TextTooLong},
        {"codec needing surrogates", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring&) { t.audio.strCodec = L"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"; }, TaskEncodeResult::TextTooLong},
        {"gpu config of 256 units, gpu off", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring& bad) { t.gpuConfig = bad.c_str(); }, TaskEncodeResult::Ok},
        {"gpu config of 256 units, gpu on", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring& bad) { t.gpu = 1; t.gpuConfig = bad.c_str(); }, TaskEncodeResult::TextTooLong},
        {"50 joined sources fit", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring&) { t.sourceMode = 3; t.sources.assign(50, CString(L"/s.mp4")); }, TaskEncodeResult::Ok},
        {"51 joined sources", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring&) { t.sourceMode = 3; t.sources.assign(51, CString(L"/s.mp4")); }, TaskEncodeResult::TooManySources},
        {"joined source of 256 units", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring& bad) { t.sourceMode = 3; t.sources.assign(1, CString(bad.c_str())); }, TaskEncodeResult::TextTooLong},
        {"51 sources of a single file", [](CONVERTING_TEM& t, const std::wstring&, const std::wstring&) { t.sourceMode = 1; t.sources.assign(51, CString(L"/s.mp4")); }, TaskEncodeResult::Ok},
    };
    for (const auto& c : cases) {
        RawBlock raw;
        CONVERTING_TEM task;
        // Gives the copy something to write early in the block. If it stored the input before
        // finding a later text too long, the bytes from offset 12 on would no longer be zero.
        task.input = L"/untouched";
        c.change(task, path255, path256);
        // The check alone and the copy must give the same verdict, so a caller may ask first and
        // rely on the answer.
        EXPECT_EQ(CheckTaskFitsControlBlock(task), c.expected) << c.name;
        EXPECT_EQ(CopyTaskToControlBlock(raw.Block(), task), c.expected) << c.name;
        if (c.expected != TaskEncodeResult::Ok) {
            // Scans the whole block, not just the offending field, because a refusal must leave no
            // partial task behind. The buffer is new for each case and starts as zeros.
            for (size_t i = 0; i < kTaskControlBlockBytes; ++i)
                ASSERT_EQ(raw.bytes[i], 0) << c.name << ": byte " << i << " written";
        }
    }
}

// Pins the numbers behind the names as well as the offsets: the literals 4, 14 and 2 are what
// TS_PAUSED, TC_PAUSED and CF_NO_USABLE_STREAM must be in memory. Renumbering one of them fails
// here even if the fields stay in place.
TEST(StatusBlockLayout, HeaderFieldsSitAtTheirOffsets)
{
    auto bytes = std::make_unique<uint8_t[]>(kWorkerStatusBlockBytes);
    auto* block = reinterpret_cast<WorkerStatusBlock*>(bytes.get());
    block->pid = 4242;
    block->state = TS_PAUSED;
    block->code = TC_PAUSED;
    block->reason = CF_NO_USABLE_STREAM;
    block->done = 77;
    block->total = 88;
    block->preview[0] = 0xAB;
    // The first and last preview bytes are marked to fix both ends of the array: it starts at 32,
    // after four 32-bit and two 64-bit fields (16 + 16 bytes).
    block->preview[kPreviewFrameBytes - 1] = 0xCD;
    int32_t i32;
    int64_t i64;
    std::memcpy(&i32, bytes.get() + 0, 4);
    EXPECT_EQ(i32, 4242);
    std::memcpy(&i32, bytes.get() + 4, 4);
    EXPECT_EQ(i32, 4);
    std::memcpy(&i32, bytes.get() + 8, 4);
    EXPECT_EQ(i32, 14);
    std::memcpy(&i32, bytes.get() + 12, 4);
    EXPECT_EQ(i32, 2);
    std::memcpy(&i64, bytes.get() + 16, 8);
    EXPECT_EQ(i64, 77);
    std::memcpy(&i64, bytes.get() + 24, 8);
    EXPECT_EQ(i64, 88);
    EXPECT_EQ(bytes[32], 0xAB);
    // The last preview byte is also the last byte of the block, so the size is 32 +
    // kPreviewFrameBytes with no padding at the end.
    EXPECT_EQ(bytes[kWorkerStatusBlockBytes - 1], 0xCD);
}
