// The job as the control block carries it, and the conversion through the outside Media
// Foundation library with its split-by-time pieces.
#include "converting.h"

#include "win/module.h"
#include "win/shell_path.h"
#include "win/text.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr int64_t kTicksPerSecond = 10000000; // the library's 100-ns units

// a * b when it fits an int32.
std::optional<int32_t> Int32Product(int64_t a, int64_t b)
{
    int64_t product = 0;
    // The 64-bit product can itself overflow, so that test comes first and the range comparison
    // sees only a valid product.
    if (__builtin_mul_overflow(a, b, &product) || product < std::numeric_limits<int32_t>::min() ||
        product > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(product);
}

std::optional<int64_t> Ticks(int64_t seconds)
{
    int64_t ticks = 0;
    if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks))
        return std::nullopt;
    return ticks;
}

// kbit/s as the record holds it, in bytes a second.
std::optional<int32_t> AudioBytesPerSecond(float kbits)
{
    const double bytes = static_cast<double>(kbits) * 0.125 * 1000;
    // NaN and infinity go first, since converting them to an integer is undefined. The cast drops
    // the fraction, so values less than one beyond either int32 limit still fit; 128 kbit/s gives
    // 128 * 0.125 * 1000 = 16000.
    if (!std::isfinite(bytes) || bytes <= std::numeric_limits<int32_t>::min() - 1.0 ||
        bytes >= std::numeric_limits<int32_t>::max() + 1.0)
        return std::nullopt;
    return static_cast<int32_t>(bytes);
}

// The id is the position in the list, 0 to 4. An unlisted name gives -1, which LoadTask passes on
// without refusing the record.
int32_t AudioCodecId(const CString& codec)
{
    const wchar_t* names[] = {L"aac", L"mpeg", L"wma8", L"wma9", L"wmalossless"};
    for (int32_t id = 0; id < 5; ++id) {
        if (codec.Compare(names[id]) == 0)
            return id;
    }
    return -1;
}

// Video ids carry on after the five audio ones: h264 is 5 and mpeg1 is 10, with -1 again for an
// unlisted name.
int32_t VideoCodecId(const CString& codec)
{
    const wchar_t* names[] = {L"h264", L"wmv1", L"wmv2", L"wmv3", L"vc-1", L"mpeg1"};
    for (int32_t i = 0; i < 6; ++i) {
        if (codec.Compare(names[i]) == 0)
            return 5 + i;
    }
    return -1;
}

} // namespace

// DispatchCommand calls this on the listener thread before it releases the start signal, so the
// conversion thread finds the job filled in. A refusal does not stop the loading; RunConversion
// acts on it, and only when mftPath is 1.
void CConverting::LoadTask(const TaskControlBlock& received)
{
    ReadTaskFromControlBlock(received, m_job);
    m_mftRefusal = nullptr;
    // Only the first refused field is kept, and that is the one the log names.
    auto refuse = [this](const char* field) {
        if (!m_mftRefusal)
            m_mftRefusal = field;
    };
    // The record comes from another process: a number this path cannot take is a broken
    // record, refused by name, never wrapped around.
    auto mft = std::make_unique<MftTransformParams>();
    // The parameters hold bare pointers into these two member strings, so the strings must outlive
    // them, and any later assignment to a string means setting its pointer again.
    m_mftInput = win::ToUtf16(m_job.input.View());
    m_mftOutput = win::ToUtf16(m_job.output.View());
    mft->input = m_mftInput.c_str();
    mft->output = m_mftOutput.c_str();
    mft->audioCodec = AudioCodecId(m_job.audio.strCodec);
    mft->sampleRate = m_job.audio.nSampleRate;
    mft->channels = m_job.audio.nChannels;
    if (const auto bytes = AudioBytesPerSecond(m_job.audio.fBitRate))
        mft->audioBytesPerSecond = *bytes;
    else
        refuse("audio bit rate");
    mft->videoCodec = VideoCodecId(m_job.video.strCodec);
    // Nine digits at most (the field's size): an int32 holds them.
    mft->frameRate = std::atoi(win::ToUtf8(m_job.video.strFrameRate.View()).c_str());
    mft->one = 1;
    mft->width = m_job.video.nWidth;
    mft->height = m_job.video.nHeight;
    // The division comes first and drops the remainder: 1500 / 8 = 187, which gives 187000 bytes a
    // second.
    if (const auto bytes = Int32Product(m_job.video.nBitRate / 8, 1000))
        mft->videoBytesPerSecond = *bytes;
    else
        refuse("video bit rate");
    mft->progress = 0.0;
    const auto start = Ticks(m_job.clipStart);
    const auto end = Ticks(m_job.clipEnd);
    if (start && end) {
        mft->windowStart = *start;
        mft->windowEnd = *end;
    } else {
        refuse("clip window");
    }
    m_mft = std::move(mft);
    if (m_job.mftPath == 1) {
        m_clip = m_job.clip;
        m_split = (m_job.splitTime != 0 || m_job.splitSize != 0) ? 1 : 0;
        // A size limit wins when both limits are set: RunConversion then skips this path and uses
        // the engine.
        m_bySize = m_job.splitSize != 0 ? 1 : 0;
        m_windowStart = m_job.clipStart;
        m_windowEnd = m_job.clipEnd;
        m_splitTime = m_job.splitTime;
        m_duration = received.duration;
        m_segmentCount = 0;
        m_segmentIndex = 0;
        // Every piece's window must be expressible in ticks, and the pieces countable.
        if (m_split != 0 && m_bySize == 0) {
            const int64_t first = m_clip ? m_windowStart : 0;
            const int64_t last = m_clip ? m_windowEnd : m_duration;
            // Split time is held in millionths of a second: 90000000 gives 90. Less than a second
            // gives 0, which is not refused here but makes RunThroughMft return false.
            const int64_t length = m_splitTime / 1000000;
            int64_t span = 0, lastEnd = 0;
            // The last piece may start just before the end and run a full length past it, so last
            // + length must fit in ticks too. The quotient stays below the int32 maximum because a
            // remainder adds one more piece.
            if (length > 0 && last > first &&
                (__builtin_sub_overflow(last, first, &span) || __builtin_add_overflow(last, length, &lastEnd) ||
                 !Ticks(first) || !Ticks(lastEnd) || !Ticks(length) || span / length >= std::numeric_limits<int32_t>::max()))
                refuse("split window");
        }
    }
}

// False sends RunConversion to the engine for the whole job; true means that each transform call
// returned 0.
bool CConverting::RunThroughMft()
{
    auto transform = m_mftModule ? ExportAs<MftTransformFilesFn>(GetProcAddress(m_mftModule, "MFTTransformFiles"))
                                 : nullptr;
    if (!transform || !m_mft)
        return false;
    if (m_split == 0)
        return transform(m_mft.get()) == 0;
    const int64_t start = m_clip ? m_windowStart : 0;
    const int64_t end = m_clip ? m_windowEnd : m_duration;
    const int64_t length = m_splitTime / 1000000;
    if (length <= 0 || end <= start)
        return false; // nothing this path can cut: the engine converts instead
    // LoadTask has checked that the pieces are countable and their windows fit in ticks.
    m_segmentCount = static_cast<int32_t>((end - start) / length + ((end - start) % length ? 1 : 0));
    // The loop overwrites m_mftOutput, so the job's own output name is kept here as the base for
    // each piece.
    const CString output(win::FromUtf16(m_mftOutput).c_str());
    // With start 0, end 100 and length 30 there are four pieces, at 0, 30, 60 and 90; the last
    // window runs to 120, past the end.
    for (int64_t t = start; t < end; t += length) {
        m_mftOutput = win::ToUtf16(MakeSegmentFileName(output).View());
        // The assignment above may have moved the string's buffer, so the pointer is taken afresh.
        m_mft->output = m_mftOutput.c_str();
        m_mft->progress = 0.0;
        m_mft->windowStart = t * kTicksPerSecond;
        m_mft->windowEnd = m_mft->windowStart + length * kTicksPerSecond;
        if (transform(m_mft.get()) != 0)
            return false;
        ++m_segmentIndex;
    }
    return true;
}

CString CConverting::MakeSegmentFileName(const CString& path)
{
    const std::wstring text(path.View());
    const size_t slash = text.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? text : text.substr(slash + 1);
    // A dot before the last slash belongs to a folder name, so "a.b/film" has no extension.
    const size_t dot = text.rfind(L'.');
    const std::wstring extension =
        (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) ? std::wstring() : text.substr(dot);
    std::wstring base;
    // An existing piece number is replaced, not extended: "film--3.mp4" starts again from "film".
    // Only the file name is searched, so dashes in a folder name do not matter.
    const size_t dashes = name.find(L"--");
    if (dashes != std::wstring::npos)
        base = folder + name.substr(0, dashes);
    else
        base = text.substr(0, text.size() - extension.size());
    // Numbers are tried from 1 until no such file exists. Nothing is created here, so the next
    // piece gets a new number only once the previous one is on disk.
    for (int n = 1;; ++n) {
        const std::wstring candidate = base + L"--" + std::to_wstring(n) + extension;
        if (!PathFileExistsW(candidate.c_str()))
            return CString(candidate.c_str());
    }
}
