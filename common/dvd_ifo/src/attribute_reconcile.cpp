// After VOB scanning: stream numbering, defaults and the attribute report of a domain.
#include "attribute_words.h"
#include "dvd_ifo/attributes.h"

namespace dvd
{

namespace
{

// Completes the attributes of a domain once its VOBs have been scanned. ReconcileAttributes fills
// in video defaults, ties audio streams to the slots that carry data, gives the remaining audio
// fields defaults, numbers the subpictures and prints the result. Audio numbering must precede the
// audio defaults, because a default already in a field would make a stream look incompatible with
// what was observed. A streamNumber of 0 means that no slot has been tied to the stream yet.
void ReconcileVideo(Run& run, VideoAttributes& v)
{
    if (v.mpeg == 0)
        run.Print("WARN: video mpeg version was not autodetected\n");
    if (v.resolution == 0)
        run.Print("WARN: video resolution was not autodetected\n");
    if (v.standard == 0)
        run.Print("WARN: video format was not autodetected\n");
    if (v.aspect == 0)
        run.Print("WARN: aspect ratio was not autodetected\n");
    // The defaults come after all the warnings, since each check relies on 0 still meaning unset.
    if (v.mpeg == 0)
        v.mpeg = 2;
    if (v.resolution == 0)
        v.resolution = 1;
    if (v.standard == 0)
        v.standard = 1;
    if (v.aspect == 0)
        v.aspect = 1;
    // Aspect 1 overrides any widescreen option, including when the 1 is the default set just
    // above.
    if (v.aspect == 1)
        v.widescreen = 3;
}

// An unset value on either side fits anything; only two different known values clash.
bool Compatible(int32_t a, int32_t b)
{
    return a == 0 || b == 0 || a == b;
}

// The audio stream of the set that best fits an observed slot, or -1 for a new one.
int ChooseAudioStream(const VobSet& set, int format, const AudioAttributes& seen)
{
    int best = -1;
    int bestScore = -1;
    for (int i = 0; i < set.audioCount; ++i) {
        const AudioAttributes& a = set.audio[i];
        // A stream already tied to a slot cannot be given to a second one.
        if (a.streamNumber != 0)
            continue;
        if (!Compatible(a.format, format) || !Compatible(a.quantisation, seen.quantisation) ||
            !Compatible(a.surround, seen.surround) || !Compatible(a.channels, seen.channels) ||
            !Compatible(a.sampling, seen.sampling))
            continue;
        // Counts equal fields, two unset ones included. For an observed format 2 with 2 channels
        // and the rest unknown, a blank stream scores 3 and one with only format 2 set scores 4,
        // so the latter wins.
        const int score = (a.format == format) + (a.quantisation == seen.quantisation) +
                          (a.surround == seen.surround) + (a.channels == seen.channels) +
                          (a.sampling == seen.sampling);
        // The strict comparison gives ties to the lowest stream index.
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

void NumberAudio(Run& run, VobSet& set)
{
    // Visits stream 1 of each format before stream 2 of any, so new streams are added in that
    // order. For i = 5, format 2 and stream 2 give slot 9.
    for (int i = 0; i < 32; ++i) {
        const int format = i % 4 + 1;
        const int stream = i / 4 + 1;
        const int slot = (format - 1) * 8 + (stream - 1);
        const AudioChannelStats* stats = nullptr;
        for (const auto& vob : set.vobs)
            if (!vob->streams[slot].timestamps.empty()) {
                // The first VOB with timestamps in the slot supplies the observed attributes;
                // later VOBs are not consulted.
                stats = &vob->streams[slot];
                break;
            }
        if (stats == nullptr)
            continue;
        bool assigned = false;
        for (int k = 0; k < set.audioCount; ++k)
            if (set.audio[k].format == format && set.audio[k].streamNumber == stream)
                assigned = true;
        if (assigned)
            continue;
        int chosen = ChooseAudioStream(set, format, stats->observed);
        if (chosen < 0) {
            // With 8 streams in use and none that fits, the slot gets no stream.
            if (set.audioCount >= 8)
                continue;
            chosen = set.audioCount++;
        }
        AudioAttributes& a = set.audio[chosen];
        AudioAttributes& w = set.audioWarning[chosen];
        // Written directly because ChooseAudioStream only returns a stream whose format is unset
        // or already equal.
        a.format = format;
        a.streamNumber = stream;
        const AudioAttributes& seen = stats->observed;
        // Unknown observations are skipped, since passing 0 to SetAttribute would count as a
        // conflict with a field that is already set.
        if (seen.quantisation)
            SetAttribute(run, a.quantisation, seen.quantisation, w.quantisation,
                         "audio quantization", words::kQuantisation);
        if (seen.surround)
            SetAttribute(run, a.surround, seen.surround, w.surround, "surround", words::kSurround);
        if (seen.channels)
            SetAttribute(run, a.channels, seen.channels, w.channels, "number of channels",
                         words::kChannels);
        if (seen.sampling)
            SetAttribute(run, a.sampling, seen.sampling, w.sampling, "sampling rate",
                         words::kSampling);
    }
}

void DefaultAudio(Run& run, VobSet& set)
{
    for (int i = 0; i < set.audioCount; ++i) {
        AudioAttributes& a = set.audio[i];
        // Settled first, because the quantisation and channel defaults below depend on the format.
        // Fields that already have a value are kept.
        if (a.format == 0) {
            run.Print("WARN: audio stream %d was not autodetected\n", i);
            a.format = 2;
        }
        if (a.format == 1 || a.format == 4) {
            if (a.quantisation == 0)
                a.quantisation = 4;
            if (a.channels == 0)
                a.channels = 6;
        } else if (a.format == 2) {
            if (a.quantisation == 0)
                a.quantisation = 2;
            if (a.channels == 0)
                a.channels = 2;
        } else if (a.format == 3) {
            if (a.channels == 0)
                a.channels = 2;
            if (a.quantisation == 0)
                a.quantisation = 1;
        }
        if (a.sampling == 0)
            a.sampling = 1;
    }
}

// Subpictures have no attributes to compare, so each slot with data takes the first unnumbered
// stream, or a new one. With one declared stream and data in slots 0 and 3, stream 0 gets number 1
// and a new stream 1 gets number 4.
void NumberSubpictures(VobSet& set)
{
    for (int p = 0; p < 32; ++p) {
        bool present = false;
        for (const auto& vob : set.vobs)
            present = present || !vob->streams[kFirstSubpictureSlot + p].timestamps.empty();
        if (!present)
            continue;
        bool assigned = false;
        for (int k = 0; k < set.subpictureCount; ++k)
            assigned = assigned || set.subpicture[k].streamNumber == p + 1;
        if (assigned)
            continue;
        int chosen = -1;
        for (int k = 0; k < set.subpictureCount && chosen < 0; ++k)
            if (set.subpicture[k].streamNumber == 0)
                chosen = k;
        if (chosen < 0) {
            if (set.subpictureCount >= 32)
                continue;
            chosen = set.subpictureCount++;
        }
        set.subpicture[chosen].streamNumber = p + 1;
    }
}

// An out-of-range code prints as an empty string.
const char* Word(std::span<const char* const> table, int code)
{
    return code >= 0 && static_cast<size_t>(code) < table.size() ? table[code] : "";
}

void Report(Run& run, const VobSet& set, int domain)
{
    const VideoAttributes& v = set.video;
    run.Print("INFO: Generating %s with the following video attributes:\n", DomainWord(domain));
    run.Print("INFO: MPEG version: %s\n", Word(words::kMpeg, v.mpeg));
    run.Print("INFO: TV standard: %s\n", Word(words::kStandard, v.standard));
    run.Print("INFO: Aspect ratio: %s\n", Word(words::kAspect, v.aspect));
    const int width = v.resolution == 1 ? 720 : v.resolution == 2 ? 704 : 352;
    // Standard 2 scales the height by 6/5, turning 480 into 576 and 240 into 288; multiplying
    // before dividing keeps this exact.
    const int height = (v.resolution == 4 ? 240 : 480) * (v.standard == 2 ? 6 : 5) / 5;
    run.Print("INFO: Resolution: %dx%d\n", width, height);
    for (int i = 0; i < set.audioCount; ++i) {
        const AudioAttributes& a = set.audio[i];
        // Has no line break, so that surround and language can be added to the same line.
        run.Print("INFO: Audio ch %d format: %s/%s, %s %s", i, Word(words::kAudioFormat, a.format),
                  Word(words::kChannels, a.channels), Word(words::kSampling, a.sampling),
                  Word(words::kQuantisation, a.quantisation));
        if (a.surround == 1)
            run.Print(", surround");
        if (a.language == 2)
            run.Print(", '%c%c'", a.code[0], a.code[1]);
        run.Print("\n");
        // A stream that still has no number was declared by an option, but no slot with data was
        // matched to it.
        if (a.streamNumber == 0)
            run.Print("WARN: Audio ch %d is not used!\n", i);
    }
}

} // namespace

// The domain only affects the wording of the report.
void ReconcileAttributes(Run& run, VobSet& set, int domain)
{
    ReconcileVideo(run, set.video);
    NumberAudio(run, set);
    DefaultAudio(run, set);
    NumberSubpictures(set);
    Report(run, set, domain);
}

} // namespace dvd
