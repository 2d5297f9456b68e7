// The detailed settings' selections and the four audio rebuilds with their handlers.
#include "dialogs/detail_rules.h"

#include "skin/ini_values.h"

#include <algorithm>

namespace {

// Holds the rules that keep codec, channels, sample rate and bitrate compatible, and moves
// selections between a profile and the dialog. A handler reads the new choice from its ComboModel,
// turns it into an index of the profile's full list, stores it in m_sel and rebuilds the other
// lists. Each rebuild filters the profile's entries by m_flags and the stored selections, then
// finds the current entry again. Box positions and profile indexes differ once an entry is left
// out, so the text links the two. The flags must be set before the rebuilds that read them.
bool Is(const CString* entry, const wchar_t* text)
{
    return entry && *entry == text;
}

// The first (or last) list index whose entry equals `text`, or -1.
int IndexOf(const PARAM_ITEM& item, const CString& text, bool last = false)
{
    int found = -1;
    for (int i = 0; i < item.choices.GetSize(); ++i) {
        if (item.choices[i] == text) {
            found = i;
            if (!last)
                break;
        }
    }
    return found;
}

// The text before the blank in front of a unit's first letter ("44100 Hz" -> "44100").
CString WithoutUnit(const CString& text, wchar_t unitLetter)
{
    // For "44100 Hz" the H is at 6, so Left(5) gives "44100". A text without the letter comes back
    // unchanged, and max keeps the length from going negative when the letter comes first.
    const int at = text.Find(unitLetter);
    if (at < 0)
        return text;
    return text.Left(std::max(0, at - 1));
}

} // namespace

// The entries move up by one, so a selection moves with them and still names the same text; -1
// stays "nothing selected".
void ComboModel::InsertFirst(const CString& text)
{
    m_entries.insert(m_entries.begin(), text);
    if (m_selection >= 0)
        ++m_selection;
}

CString ComboModel::SelectedText() const
{
    return m_selection >= 0 ? m_entries[static_cast<size_t>(m_selection)] : CString();
}

// Ignores case, unlike IndexOf, which needs an exact match.
int ComboModel::FindExact(const CString& text) const
{
    for (int i = 0; i < Count(); ++i)
        if (Text(i).CompareNoCase(text) == 0)
            return i;
    return -1;
}

int ComboModel::FindPrefix(int start, const CString& text) const
{
    const int count = Count();
    if (count == 0)
        return -1;
    // The search begins behind `start` and wraps round, so `start` itself is tested last: with 3
    // entries and start 0 the order is 1, 2, 0. A start outside the list begins at entry 0.
    const int first = (start < 0 || start >= count) ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        if (Text(i).GetLength() >= text.GetLength() && Text(i).Left(text.GetLength()).CompareNoCase(text) == 0)
            return i;
    }
    return -1;
}

// Gives null for an index outside the list, -1 included, so callers can pass a missing selection.
// The pointer refers into item.choices and is valid until that list changes.
const CString* EntryAt(const PARAM_ITEM& item, int index)
{
    if (index < 0 || index >= item.choices.GetSize())
        return nullptr;
    return &item.choices[index];
}

// Reads defaultIndex, not selectedIndex; SelectionsChanged compares with the same field. The
// format has no list in the profile and starts at 0.
void LoadSelectionsFromProfile(const PROFILE_PARAM& p, DetailSelections& s)
{
    s.format = 0;
    s.videoCodec = p.VideoCodec.defaultIndex;
    s.videoBitrate = p.VideoBitrate.defaultIndex;
    s.size = p.Size.defaultIndex;
    s.frameRate = p.VideoFramRate.defaultIndex;
    s.audioCodec = p.AudioCodec.defaultIndex;
    s.channels = p.AudioChannels.defaultIndex;
    s.sampleRate = p.AudioSampleRate.defaultIndex;
    s.audioBitrate = p.AudioBitrate.defaultIndex;
}

bool SelectionsChanged(const PROFILE_PARAM& p, const DetailSelections& s)
{
    return s.videoCodec != p.VideoCodec.defaultIndex || s.videoBitrate != p.VideoBitrate.defaultIndex ||
           s.size != p.Size.defaultIndex || s.frameRate != p.VideoFramRate.defaultIndex ||
           s.audioCodec != p.AudioCodec.defaultIndex || s.channels != p.AudioChannels.defaultIndex ||
           s.sampleRate != p.AudioSampleRate.defaultIndex || s.audioBitrate != p.AudioBitrate.defaultIndex;
}

void WriteSelectionsToProfile(DetailSelections& s, PROFILE_PARAM& p, const ComboModel& channelBox,
                              const ComboModel& bitrateBox)
{
    // Mono at 256 kbps is stored as 128 when the box offers it. With the profile list 64, 128, 256
    // the index goes from 2 to 1. The caller's `s` changes too, while the box keeps its selection.
    if (channelBox.SelectedText() == L"1" && bitrateBox.SelectedText() == L"256 kbps" &&
        bitrateBox.FindExact(L"128 kbps") >= 0) {
        const int index = IndexOf(p.AudioBitrate, L"128");
        if (index >= 0)
            s.audioBitrate = index;
    }
    // With both indexes equal to the selection, SelectionsChanged reports no change after this
    // call.
    const auto write = [](PARAM_ITEM& item, int selection) {
        item.selectedIndex = selection;
        item.defaultIndex = selection;
    };
    write(p.VideoCodec, s.videoCodec);
    write(p.VideoBitrate, s.videoBitrate);
    write(p.Size, s.size);
    write(p.VideoFramRate, s.frameRate);
    write(p.AudioCodec, s.audioCodec);
    write(p.AudioChannels, s.channels);
    write(p.AudioSampleRate, s.sampleRate);
    write(p.AudioBitrate, s.audioBitrate);
}

// ---- audio rules ----

bool AudioRules::IsBitrateAllowed(const CString& bitrate, const CString& sampleRate) const
{
    if (!m_flags.aac)
        return true;
    const double b = ParseLeadingInt(bitrate);
    const double s = ParseLeadingInt(sampleRate);
    // The limit is six times the sample rate, rounded by the 0.5. At 44100 it is 264600, so 256
    // kbps passes and 320 does not; at 22050 it is 132300, so 128 passes and 160 does not.
    const auto limit = static_cast<unsigned>(s * 6144 / 1024 + 0.5);
    return b * 1000 <= limit;
}

void AudioRules::SetCodecFlags(const CString& codec)
{
    m_flags.aac = codec == L"AAC" || codec == L"MPEG4AAC";
    m_flags.mp3Guard = codec == L"MP3";
    m_flags.ac3 = codec == L"AC3";
    m_flags.vorbis = codec == L"vorbis";
}

void AudioRules::RebuildAudioCodecList()
{
    codecBox.Clear();
    const PARAM_ITEM& list = m_profile.AudioCodec;
    // mp3Guard drops MP3 here after OnChannelChanged has set it for 5.1. The SetCodecFlags call at
    // the end then gives the flag its codec meaning again, so the filter must run before it.
    for (int i = 0; i < list.choices.GetSize(); ++i)
        if (!(m_flags.mp3Guard && list.choices[i] == L"MP3"))
            codecBox.Add(list.choices[i]);
    const CString* current = EntryAt(list, m_sel.audioCodec);
    codecBox.Select(current ? codecBox.FindExact(*current) : -1);
    SetCodecFlags(current ? *current : CString());
}

void AudioRules::RebuildChannelList()
{
    channelBox.Clear();
    const PARAM_ITEM& list = m_profile.AudioChannels;
    const CString* lastAdded = nullptr;
    for (int i = 0; i < list.choices.GetSize(); ++i) {
        const CString& entry = list.choices[i];
        // The guards work in both directions: monoGuard comes from a 320 kbps choice and removes
        // "1", and mp3Guard comes from the MP3 codec and removes "5.1".
        if ((m_flags.monoGuard && entry == L"1") || (m_flags.mp3Guard && entry == L"5.1"))
            continue;
        channelBox.Add(entry);
        lastAdded = &entry;
    }
    const CString* current = EntryAt(list, m_sel.channels);
    m_flags.surround = Is(current, L"5.1");
    const int found = current ? channelBox.FindPrefix(0, *current) : -1;
    if (found >= 0) {
        channelBox.Select(found);
        return;
    }
    // The current entry was filtered out or there was none, so the last one offered takes its
    // place and m_sel follows. With an empty box this selects -1 and leaves m_sel alone.
    channelBox.Select(channelBox.Count() - 1);
    if (lastAdded)
        m_sel.channels = IndexOf(list, *lastAdded);
}

void AudioRules::RebuildSampleRateList()
{
    sampleRateBox.Clear();
    const PARAM_ITEM& list = m_profile.AudioSampleRate;
    const CString* bitrate = m_sel.audioBitrate != -1 ? EntryAt(m_profile.AudioBitrate, m_sel.audioBitrate) : nullptr;
    const CString& last = m_flags.lastValue;
    const CString* lastAdded = nullptr;
    for (int i = 0; i < list.choices.GetSize(); ++i) {
        const CString& entry = list.choices[i];
        // lastValue is the number last picked in either the sample rate or the bitrate box. Here
        // it is tested as a bitrate; a picked sample rate such as "44100" matches none of these
        // values.
        const bool leaveOut = (m_flags.ac3 && m_flags.surround && last == L"32" && entry == L"48000") ||
                              (m_flags.vorbis && (last == L"16" || last == L"32") && entry == L"48000") ||
                              (bitrate && !IsBitrateAllowed(*bitrate, entry));
        if (leaveOut)
            continue;
        sampleRateBox.Add(entry + L" Hz");
        lastAdded = &entry;
    }
    const CString* current = EntryAt(list, m_sel.sampleRate);
    const int found = current ? sampleRateBox.FindExact(*current + L" Hz") : -1;
    if (found >= 0) {
        sampleRateBox.Select(found);
    } else {
        sampleRateBox.Select(sampleRateBox.Count() - 1);
        if (lastAdded)
            m_sel.sampleRate = IndexOf(list, *lastAdded);
    }
    // The report is made after the selection is settled, and m_sel.sampleRate keeps its old index
    // when nothing could be offered.
    if (sampleRateBox.Count() == 0 && m_report)
        m_report(Empty::SampleRate);
}

void AudioRules::RebuildAudioBitrateList()
{
    bitrateBox.Clear();
    const PARAM_ITEM& list = m_profile.AudioBitrate;
    const CString& last = m_flags.lastValue;
    const bool ac3At48000 = m_flags.ac3 && m_flags.surround && last == L"48000";
    const bool h263NarrowAudio = Is(EntryAt(m_profile.VideoCodec, m_sel.videoCodec), L"H263") &&
                                 Is(EntryAt(m_profile.AudioCodec, m_sel.audioCodec), L"AAC") && m_flags.monoGuard &&
                                 last == L"22050";
    const CString* sampleRate =
        m_sel.sampleRate != -1 ? EntryAt(m_profile.AudioSampleRate, m_sel.sampleRate) : nullptr;
    // Runs backwards because InsertFirst puts each entry in front; the box ends up in the
    // profile's order.
    for (int i = list.choices.GetSize() - 1; i >= 0; --i) {
        const CString& entry = list.choices[i];
        const bool leaveOut = (m_flags.monoGuard && entry == L"320") || (ac3At48000 && entry == L"32") ||
                              (h263NarrowAudio && ParseLeadingInt(entry) > 64) ||
                              (m_flags.vorbis && last == L"48000" && (entry == L"32" || entry == L"16")) ||
                              (sampleRate && !IsBitrateAllowed(entry, *sampleRate));
        if (!leaveOut)
            bitrateBox.InsertFirst(entry + L" kbps");
    }
    const CString* current = EntryAt(list, m_sel.audioBitrate);
    const int found = current ? bitrateBox.FindExact(*current + L" kbps") : -1;
    if (found >= 0) {
        bitrateBox.Select(found);
    } else if (bitrateBox.Count() > 0) {
        // The box and the stored selection name the same entry: the last one offered.
        bitrateBox.Select(bitrateBox.Count() - 1);
        m_sel.audioBitrate = IndexOf(list, WithoutUnit(bitrateBox.SelectedText(), L'k'));
    }
    if (bitrateBox.Count() == 0 && m_report)
        m_report(Empty::Bitrate);
}

// The caller must load m_sel from the profile first, since the rebuilds read it. Channels come
// first because they refresh the surround flag that both later rebuilds use, and the bitrate is
// settled before the sample rates are checked against it.
void AudioRules::ApplyAudioDefaults()
{
    m_flags.monoGuard = false;
    const CString* codec = EntryAt(m_profile.AudioCodec, m_profile.AudioCodec.defaultIndex);
    codecBox.Select(codec ? codecBox.FindExact(*codec) : -1);
    RebuildChannelList();
    RebuildAudioBitrateList();
    RebuildSampleRateList();
}

void AudioRules::OnAudioCodecChanged()
{
    const int p = codecBox.Selection();
    const CString t = codecBox.SelectedText();
    SetCodecFlags(t);
    int i = IndexOf(m_profile.AudioCodec, t);
    if (i < 0)
        i = p;
    if (i == m_sel.audioCodec)
        return;
    m_sel.audioCodec = i;
    RebuildAudioBitrateList();
    // For AAC the sample rates stay as they are: the bitrate list has just been cut to what the
    // current rate allows.
    if (!m_flags.aac)
        RebuildSampleRateList();
    RebuildChannelList();
}

void AudioRules::OnChannelChanged()
{
    const int p = channelBox.Selection();
    const CString t = channelBox.SelectedText();
    // These flags steer the rebuilds below: "1" removes 320 kbps from the bitrates, and "5.1"
    // removes MP3 from the codecs.
    m_flags.monoGuard = t == L"1";
    m_flags.mp3Guard = m_flags.surround = t == L"5.1";
    int i = IndexOf(m_profile.AudioChannels, t);
    if (i < 0)
        i = p;
    if (i == m_sel.channels)
        return;
    m_sel.channels = i;
    RebuildAudioBitrateList();
    RebuildAudioCodecList();
    RebuildSampleRateList();
}

void AudioRules::OnSampleRateChanged()
{
    const int p = sampleRateBox.Selection();
    const CString v = WithoutUnit(sampleRateBox.SelectedText(), L'H');
    // Searches for the last match, so of duplicate rates the later index is stored.
    int i = IndexOf(m_profile.AudioSampleRate, v, true);
    if (i < 0)
        i = p;
    // Set before the early return, so lastValue follows the box even when the index is unchanged.
    m_flags.lastValue = v;
    if (i == m_sel.sampleRate)
        return;
    m_sel.sampleRate = i;
    RebuildAudioBitrateList();
}

void AudioRules::OnAudioBitrateChanged()
{
    const int p = bitrateBox.Selection();
    const CString t = bitrateBox.SelectedText();
    // A choice of 320 kbps makes RebuildChannelList leave out mono.
    m_flags.monoGuard = t == L"320 kbps";
    const CString v = WithoutUnit(t, L'k');
    int i = IndexOf(m_profile.AudioBitrate, v);
    if (i < 0)
        i = p;
    m_flags.lastValue = v;
    if (i == m_sel.audioBitrate)
        return;
    m_sel.audioBitrate = i;
    RebuildSampleRateList();
    RebuildChannelList();
}
