// The window-free rules of the properties and options dialogs.
#include "dialogs/option_rules.h"

#include "skin/ini_values.h"

#include <algorithm>

namespace option_rules {

namespace {

// The text before the first ':' and the rest after it; without ':' nothing before it and
// the whole text after it.
void SplitAtColon(const CString& text, CString* before, CString* after)
{
    const int colon = text.Find(L':');
    // A text without a colon counts as the last part, so splitting "05:07" and then "07" leaves
    // the seconds in the remainder.
    if (colon < 0) {
        before->Empty();
        *after = text;
        return;
    }
    *before = text.Left(colon);
    *after = text.Mid(colon + 1);
}

CString Number(int32_t value, const wchar_t* format = L"%d")
{
    CString text;
    text.Format(format, value);
    return text;
}

CString Decimal(double value, const wchar_t* unit)
{
    CString text;
    text.Format(L"%.2f", value);
    return text + unit;
}

// An empty text is not a number, and a sign or blank fails as well, so the caller may parse the
// result without further checks.
bool AllDigits(const CString& text)
{
    if (text.IsEmpty())
        return false;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] < L'0' || text[i] > L'9')
            return false;
    return true;
}

int LastSeparator(const CString& path)
{
    return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
}

} // namespace

// Expects "hh:mm:ss" and drops leading zero parts. With units h, m and s, "01:05:00" gives "1h  5m
// 00s": once a part is shown, the later ones follow even when zero. "00:00:00" gives an empty
// text.
CString FormatDurationText(const CString& text, const CString& notAvailable, const DurationUnits& units)
{
    if (text.CompareNoCase(notAvailable) == 0)
        return text;
    CString h, rest, m, s;
    SplitAtColon(text, &h, &rest);
    SplitAtColon(rest, &m, &s);
    const int32_t hours = ParseLeadingInt(h);
    const int32_t minutes = ParseLeadingInt(m);
    const int32_t seconds = ParseLeadingInt(s);

    CString result;
    bool shown = false;
    if (h != L"00") {
        result += Number(hours) + units.hour + L" ";
        shown = true;
    }
    if (m != L"00" || shown) {
        // A zero part keeps its two digits, while another is written as a number with a blank in
        // front, so "05" becomes " 5".
        if (m != L"00")
            m = Number(minutes, L" %d");
        result += m + units.minute + L" ";
        shown = true;
    }
    if (s != L"00" || shown) {
        if (s != L"00")
            s = Number(seconds, L" %d");
        result += s + units.second;
    }
    return result;
}

// In the numeric fields -1 means unknown. Sample rate, audio bit rate and channels then show zero,
// whereas frame size and video bit rate show the "not available" text.
MediaValueTexts FormatMediaValues(const MEDIA_INFO& info, const CString& na)
{
    MediaValueTexts t;
    t[kVideoCodec] = info.video.strCodec.IsEmpty() ? na : info.video.strCodec;
    t[kAudioCodec] = info.audio.strCodec.IsEmpty() ? na : info.audio.strCodec;
    if (info.video.nWidth == -1 && info.video.nHeight == -1)
        t[kFrameSize] = na;
    else
        t[kFrameSize].Format(L"%d X %d", info.video.nWidth, info.video.nHeight);
    // The stored rate is in Hz: 44100 becomes "44.10 kHz".
    t[kSampleRate] = Decimal(info.audio.nSampleRate == -1 ? 0.0 : info.audio.nSampleRate / 1000.0, L" kHz");
    t[kVideoBitRate] = info.video.nBitRate == -1 ? na : Decimal(info.video.nBitRate / 1000.0, L" kbps");
    t[kAudioBitRate] = Decimal(info.audio.fBitRate == -1.0f ? 0.0 : info.audio.fBitRate / 1000.0, L" kbps");
    t[kFrameRate] = info.video.strFrameRate.IsEmpty() ? na : info.video.strFrameRate + L" fps";
    t[kChannels] = Number(info.audio.nChannels == -1 ? 0 : info.audio.nChannels);
    return t;
}

MediaValueTexts UnavailableValues(const CString& na)
{
    MediaValueTexts t;
    t.fill(na);
    return t;
}

CString SplitPartName(const CString& path)
{
    const int dot = path.ReverseFind(L'.');
    // A dot before the last separator belongs to a folder: "C:\a.b\clip" becomes "C:\a.b\clip--1",
    // while "C:\a.b\clip.mp4" becomes "C:\a.b\clip--1.mp4".
    if (dot < 0 || dot < LastSeparator(path))
        return path + L"--1";
    return path.Left(dot) + L"--1" + path.Mid(dot);
}

CString DestinationPath(const CString& outputPath, bool split, bool outputExists)
{
    // The part name is used only for a split output that does not exist yet.
    if (!split || outputExists)
        return outputPath;
    return SplitPartName(outputPath);
}

CString ConvertSecondsText(int64_t seconds)
{
    // Anything under a second, negative values included, is shown as "00:00:01".
    if (seconds < 1)
        seconds = 1;
    CString text;
    // 3725 gives "01:02:05". The hours are not wrapped, so 100 hours take three digits.
    text.Format(L"%02d:%02ld:%02ld", static_cast<int>(seconds / 3600), static_cast<long>(seconds / 60 % 60),
                static_cast<long>(seconds % 60));
    return text;
}

SecondsOutcome ApplySecondsText(const CString& text, const CString& previous, int32_t optionTime)
{
    // An empty field is accepted so the user can clear it while typing; the old time stays in
    // force, and SecondsPassOk refuses the empty text later.
    if (text.IsEmpty())
        return SecondsOutcome{true, text, optionTime};
    if (AllDigits(text)) {
        const int32_t value = ParseLeadingInt(text);
        if (value >= 1 && value <= 60)
            return SecondsOutcome{true, text, value};
    }
    // Anything but 1 to 60 is turned down, and the previous text and its value are restored: "75"
    // after "20" gives 20 again.
    return SecondsOutcome{false, previous, ParseLeadingInt(previous)};
}

int32_t SpinSeconds(int32_t delta, int32_t optionTime)
{
    // A delta of -1 counts up and 1 counts down. The bounds stop it at 60 and 0.
    if (delta == -1 && optionTime >= 0 && optionTime <= 59)
        return optionTime + 1;
    if (delta == 1 && optionTime >= 1 && optionTime <= 60)
        return optionTime - 1;
    return optionTime;
}

bool SecondsPassOk(const CString& text, int32_t optionTime)
{
    return !text.IsEmpty() && optionTime >= 0 && optionTime <= 60;
}

int32_t ClampTaskCountIndex(int32_t value)
{
    // The value is used as a list index, so a stored number out of range falls back to the nearest
    // of 0, 1 and 2.
    return std::clamp<int32_t>(value, 0, 2);
}

CString GpuLabel(const CString& adapterName, const CString& noGpuText)
{
    return adapterName.IsEmpty() ? noGpuText : CString(L"NVIDIA ") + adapterName;
}

bool ResetOutputFolder(const std::list<CString>& history, CString* folder)
{
    // The folder taken is the third from the end, so a shorter list has none and *folder stays
    // untouched. From A, B, C, D it is B.
    if (history.size() < 3)
        return false;
    *folder = *std::prev(history.end(), 3);
    return true;
}

int FolderListIndex(const std::list<CString>& history, const CString& chosen)
{
    int index = 0;
    int found = -1;
    for (const CString& entry : history) {
        // The search runs on after a match, so the last of several equal entries wins; an unknown
        // folder selects index 0.
        if (entry == chosen)
            found = index;
        ++index;
    }
    return found < 0 ? 0 : found;
}

int WheelFolderIndex(int current, int wheelDelta, int count)
{
    // The last two entries are not reached by the wheel: with 5 entries it stops at index 2, the
    // same one ResetOutputFolder takes.
    const int lastFolder = count - 3;
    if (wheelDelta < 0)
        return current < lastFolder ? current + 1 : current;
    if (wheelDelta > 0)
        return current > 0 ? current - 1 : current;
    return current;
}

SoundPathParts SplitSoundPath(const CString& path)
{
    const CString full = path.IsEmpty() ? CString(kDefaultSoundPath) : path;
    const int separator = LastSeparator(full);
    if (separator < 0)
        return SoundPathParts{CString(), full};
    // The folder keeps its separator, so JoinSoundPath can simply put the parts together again:
    // "C:\S\a.wav" splits into "C:\S\" and "a.wav".
    return SoundPathParts{full.Left(separator + 1), full.Mid(separator + 1)};
}

CString JoinSoundPath(const CString& folder, const CString& shown)
{
    // A text with a separator is taken as a path of its own and replaces the folder.
    return LastSeparator(shown) < 0 ? folder + shown : shown;
}

CString SoundDialogFolder(const CString& soundPath, const CString& programFolder)
{
    if (soundPath.CompareNoCase(kDefaultSoundPath) == 0)
        return programFolder + L"\\Sounds";
    const int separator = LastSeparator(soundPath);
    // Here the folder comes without its closing separator. A separator at index 0, or none, gives
    // an empty folder.
    return separator > 0 ? soundPath.Left(separator) : CString();
}

} // namespace option_rules
