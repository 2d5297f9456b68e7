// The rules of the detailed settings dialog as plain state: the nine selections, the
// changed test, what OK writes into the profile, and the four audio boxes, which offer only
// the entries of their lists that fit the other audio choices and rebuild each other in a
// fixed order. The dialog keeps the boxes here and copies them onto its combo boxes after
// every rule ran. GUI thread only like the dialog.
#pragma once

#include "profiles/profile_param.h"

#include "mfc/cstring.h"

#include <functional>
#include <vector>

// A combo box's entries and selection, searched as the system's combo box searches: without
// regard to case.
class ComboModel {
public:
    void Clear()
    {
        m_entries.clear();
        m_selection = -1;
    }
    void Add(const CString& text) { m_entries.push_back(text); }
    void InsertFirst(const CString& text);
    int Count() const { return static_cast<int>(m_entries.size()); }
    const CString& Text(int index) const { return m_entries[static_cast<size_t>(index)]; }
    // The selected entry's text, empty when nothing is selected.
    CString SelectedText() const;
    const std::vector<CString>& Entries() const { return m_entries; }
    int Selection() const { return m_selection; }
    void Select(int index) { m_selection = (index >= 0 && index < Count()) ? index : -1; }
    // The first entry equal to `text`, or -1.
    int FindExact(const CString& text) const;
    // The first entry that begins with `text`, searching from the entry after `start` and
    // wrapping round; -1 when none does.
    int FindPrefix(int start, const CString& text) const;

private:
    std::vector<CString> m_entries;
    int m_selection = -1;
};

// The nine selections, indexes into the profile's lists (the format a box position); -1 unset.
struct DetailSelections {
    int format = -1;
    int videoCodec = -1;
    int videoBitrate = -1;
    int size = -1;
    int frameRate = -1;
    int audioCodec = -1;
    int channels = -1;
    int sampleRate = -1;
    int audioBitrate = -1;
};

// Flags and guards the audio rules keep while the dialog lives.
struct AudioRuleFlags {
    bool aac = false;       // the codec is "AAC" or "MPEG4AAC"
    bool ac3 = false;       // "AC3"
    bool vorbis = false;    // "vorbis"
    bool mp3Guard = false;  // "MP3" chosen or "5.1" chosen: each hides the other
    bool monoGuard = false; // "1" chosen or "320 kbps" chosen: each hides the other
    bool surround = false;  // the channel entry is "5.1"
    CString lastValue;      // the last sample rate or bit rate chosen, without its unit
};

// The entry at `index`, or null outside the list.
const CString* EntryAt(const PARAM_ITEM& item, int index);

// Every selection but the format at its list's default index (format 0).
void LoadSelectionsFromProfile(const PROFILE_PARAM& profile, DetailSelections& selections);
// True when a selection other than the format differs from its list's default index.
bool SelectionsChanged(const PROFILE_PARAM& profile, const DetailSelections& selections);
// Writes each selection as both the selected and the default index. One channel with
// "256 kbps" shown is stored with the entry that the bit rate box shows as "128 kbps".
void WriteSelectionsToProfile(DetailSelections& selections, PROFILE_PARAM& profile, const ComboModel& channelBox,
                              const ComboModel& bitrateBox);

class AudioRules {
public:
    enum class Empty { SampleRate, Bitrate };
    // Called when a rebuild left its box empty (the dialog tells the user).
    using EmptyReport = std::function<void(Empty)>;

    AudioRules(const PROFILE_PARAM& profile, DetailSelections& selections, AudioRuleFlags& flags)
        : m_profile(profile), m_sel(selections), m_flags(flags)
    {
    }
    void SetEmptyReport(EmptyReport report) { m_report = std::move(report); }

    ComboModel codecBox;
    ComboModel channelBox;
    ComboModel sampleRateBox;
    ComboModel bitrateBox;

    void RebuildAudioCodecList();
    void RebuildChannelList();
    void RebuildSampleRateList();
    void RebuildAudioBitrateList();
    // The audio part of going back to the profile's defaults, once the selections are the
    // defaults again: clears the mono/320 guard, selects the default codec in the codec box
    // as it stands, and rebuilds channels, bit rate and sample rate in this order.
    void ApplyAudioDefaults();
    // Bit rate text (kbit/s) and sample rate text (Hz): within AAC's limit of six bits per
    // sample, or any pair when the codec is not AAC.
    bool IsBitrateAllowed(const CString& bitrate, const CString& sampleRate) const;

    // The boxes' selection changes: the box's selection is already the user's choice.
    void OnAudioCodecChanged();
    void OnChannelChanged();
    void OnSampleRateChanged();
    void OnAudioBitrateChanged();

    // Sets the codec flags from a codec text.
    void SetCodecFlags(const CString& codec);

private:
    const PROFILE_PARAM& m_profile;
    DetailSelections& m_sel;
    AudioRuleFlags& m_flags;
    EmptyReport m_report;
};
