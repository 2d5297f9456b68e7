// The option setters: video, frame rate, audio and subpicture attributes from words.
#include "attribute_words.h"
#include "dvd_ifo/attributes.h"

#include <cctype>
#include <string>

namespace dvd
{

namespace
{

// Turns option words into attribute codes. Each setter tries the word tables in a fixed order and
// stops at the first match; kind 0 opens the search to all of the setter's attributes, another
// kind narrows it to one. Match returns 0 for no match, so a setter subtracts 1 to return 0 for
// accepted or 1 for a conflict with an earlier value. A word that nothing accepts ends in
// run.Fail, which must not return because no return statement follows it.
bool Applies(int kind, int own)
{
    return kind == 0 || kind == own;
}

// 0 when no word matched, else 1 + the setter's result.
int Match(Run& run, int32_t& field, std::string_view text, int32_t& warning, const char* name,
          WordTable words)
{
    return MatchAttributeWord(run, field, text, warning, name, words);
}

// Leaves position on the first character that is not a digit. "720x480" from 0 gives 720 and
// position 3; without a digit the result is 0 and position stays put.
int ParseLeadingNumber(std::string_view text, size_t& position)
{
    int value = 0;
    while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
        value = value * 10 + (text[position] - '0');
        ++position;
    }
    return value;
}

// Reads two characters unchecked, so callers test for a size of 2 first. A non-zero code[0] later
// tells them that a code was already stored.
void StoreCode(std::array<char, 3>& code, std::string_view text)
{
    code[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    code[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
    code[2] = '\0';
}

} // namespace

int SetVideoOption(Run& run, VobSet& set, int kind, std::string_view text)
{
    VideoAttributes& v = set.video;
    VideoAttributes& w = set.videoWarning;
    int matched = 0;
    if (Applies(kind, kVideoMpeg) &&
        (matched = Match(run, v.mpeg, text, w.mpeg, "mpeg format", words::kMpeg)))
        return matched - 1;
    if (Applies(kind, kVideoStandard) &&
        (matched = Match(run, v.standard, text, w.standard, "tv format", words::kStandard)))
        return matched - 1;
    if (Applies(kind, kVideoAspect) &&
        (matched = Match(run, v.aspect, text, w.aspect, "aspect ratio", words::kAspect)))
        return matched - 1;
    if (Applies(kind, kVideoWidescreen) &&
        (matched = Match(run, v.widescreen, text, w.widescreen, "16:9 disallow", words::kWidescreen)))
        return matched - 1;
    // The two fields are separate bits that add up, so giving both is no conflict. Unlike the
    // table words, these are compared case-sensitively.
    if (Applies(kind, kVideoCaption)) {
        if (text == "field1") {
            v.caption |= 1;
            return 0;
        }
        if (text == "field2") {
            v.caption |= 2;
            return 0;
        }
    }
    if (Applies(kind, kVideoResolution) && text.find('x') != std::string_view::npos) {
        size_t position = 0;
        const int width = ParseLeadingNumber(text, position);
        const size_t x = text.find('x');
        position = x + 1;
        int height = 0;
        if (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
            height = ParseLeadingNumber(text, position);
        } else {
            const std::string_view word = text.substr(position);
            // The two heights lie on either side of the 384 test below. Neither divides by 5 or 9,
            // so a height given as a word never selects a TV standard.
            height = word == "full" || word == "high" ? 384 : 383;
        }
        // Width decides first, and height only matters up to 352: 720x480 gives 1, 704x480 gives
        // 2, 352x480 gives 3 and 352x240 gives 4.
        int code = 4;
        if (width > 704)
            code = 1;
        else if (width > 352)
            code = 2;
        else if (height >= 384)
            code = 3;
        const int result = SetAttribute(run, v.resolution, code, w.resolution, "resolution",
                                        words::kResolution);
        // An unset standard is inferred from the height: 480 and 240 divide by 5 and give 1, while
        // 576 and 288 divide only by 9 and give 2. An explicit standard is kept, without a
        // warning.
        if (v.standard == 0) {
            if (height % 5 == 0)
                v.standard = 1;
            else if (height % 9 == 0)
                v.standard = 2;
        }
        return result;
    }
    run.Fail("ERR:  Cannot parse video option '%.*s'\n", static_cast<int>(text.size()), text.data());
}

int SetFrameRate(Run& run, VobSet& set, int code)
{
    // Codes outside 1 to 8 are ignored and count as success, which also keeps the table lookups
    // below in range.
    if (code < 1 || code > 8)
        return 0;
    // Tested before the field is filled, so the warning appears only while no frame rate has been
    // set.
    if (set.video.frameRate == 0 && code != 3 && code != 4)
        run.Print("WARN: not a valid DVD frame rate: %s\n", words::kFrameRate[code]);
    // Passing the code's own word guarantees a match, so subtracting 1 cannot give a negative
    // result.
    return MatchAttributeWord(run, set.video.frameRate, words::kFrameRate[code],
                              set.videoWarning.frameRate, "frame rate", words::kFrameRate) - 1;
}

int SetAudioOption(Run& run, AudioAttributes& a, AudioAttributes& w, int kind, std::string_view text)
{
    int matched = 0;
    if (Applies(kind, kAudioFormat) &&
        (matched = Match(run, a.format, text, w.format, "audio format", words::kAudioFormat)))
        return matched - 1;
    if (Applies(kind, kAudioQuantisation) &&
        (matched = Match(run, a.quantisation, text, w.quantisation, "audio quantization",
                         words::kQuantisation)))
        return matched - 1;
    if (Applies(kind, kAudioSurround) &&
        (matched = Match(run, a.surround, text, w.surround, "surround", words::kSurround)))
        return matched - 1;
    // The language words are tried only when no kind was given; with kAudioLanguage, only a
    // two-letter code is accepted.
    if (kind == kAudioAny &&
        (matched = Match(run, a.language, text, w.language, "audio language", words::kLanguage)))
        return matched - 1;
    if (Applies(kind, kAudioChannels) &&
        (matched = Match(run, a.channels, text, w.channels, "number of channels", words::kChannels)))
        return matched - 1;
    if (Applies(kind, kAudioSampling) &&
        (matched = Match(run, a.sampling, text, w.sampling, "sampling rate", words::kSampling)))
        return matched - 1;
    // Comes last, so a two-letter word found in an earlier table is not taken for a language. The
    // result reports whether a code was already there, and the new one replaces it: "en" then "fr"
    // returns 1 and leaves "fr".
    if (Applies(kind, kAudioLanguage) && text.size() == 2) {
        SetAttribute(run, a.language, 2, w.language, "audio language", words::kLanguage);
        const int result = a.code[0] != '\0' ? 1 : 0;
        StoreCode(a.code, text);
        return result;
    }
    run.Fail("ERR:  Cannot parse audio option '%.*s'\n", static_cast<int>(text.size()), text.data());
}

int SetVobSetAudioOption(Run& run, VobSet& set, int kind, std::string_view text, int stream)
{
    if (stream < 0 || stream >= 8)
        run.Fail("ERR:  Cannot parse audio option '%.*s'\n", static_cast<int>(text.size()), text.data());
    // Raising the count also brings in the lower streams: an option for stream 2 on an empty set
    // makes three, with 0 and 1 still unset until ReconcileAttributes.
    if (set.audioCount < stream + 1)
        set.audioCount = stream + 1;
    return SetAudioOption(run, set.audio[stream], set.audioWarning[stream], kind, text);
}

int SetSubpictureOption(Run& run, VobSet& set, int kind, std::string_view text, int stream)
{
    if (stream < 0 || stream >= 32)
        run.Fail("ERR:  Cannot parse subpicture option '%.*s' on track %d\n",
                 static_cast<int>(text.size()), text.data(), stream);
    // Grows the list as for audio, but up to 32 streams.
    if (set.subpictureCount < stream + 1)
        set.subpictureCount = stream + 1;
    SubpictureAttributes& s = set.subpicture[stream];
    SubpictureAttributes& w = set.subpictureWarning[stream];
    int matched = 0;
    if (kind == 0 && (matched = Match(run, s.language, text, w.language, "subpicture language",
                                      words::kLanguage)))
        return matched - 1;
    // Two letters are a language code here too, once the word table has had its turn for kind 0.
    if ((kind == 0 || kind == 1) && text.size() == 2) {
        SetAttribute(run, s.language, 2, w.language, "subpicture language", words::kLanguage);
        const int result = s.code[0] != '\0' ? 1 : 0;
        StoreCode(s.code, text);
        return result;
    }
    run.Fail("ERR:  Cannot parse subpicture option '%.*s' on track %d\n",
             static_cast<int>(text.size()), text.data(), stream);
}

} // namespace dvd
