// The audio boxes of the detailed settings as plain state: which entries each box offers
// after a choice in another, and that every box names the entry its selection stores.
#include "dialogs/detail_rules.h"

#include "settings/settings_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Exercises AudioRules without a window. Item turns a list of texts into a PARAM_ITEM, a Profile
// describes one format's lists and defaults, and Boxes starts the rules on it in the dialog's
// order. Choose then acts as the user: it selects an entry and calls the matching change handler,
// which rebuilds the other boxes. The tests look at what is still offered and check that the
// stored selections agree with the boxes. The last test checks the bitrate limit against the
// values in the shipped profile files.
PARAM_ITEM Item(std::vector<const wchar_t*> entries, int defaultIndex = 0)
{
    PARAM_ITEM item;
    for (const wchar_t* e : entries)
        item.choices.Add(e);
    item.selectedIndex = item.defaultIndex = defaultIndex;
    return item;
}

// The four numbers are zero-based positions in the lists above them. Video is H264 unless a test
// replaces it, because one bitrate rule depends on the video codec.
struct Profile {
    std::vector<const wchar_t*> codecs;
    std::vector<const wchar_t*> channels;
    std::vector<const wchar_t*> bitrates;
    std::vector<const wchar_t*> rates;
    int codec = 0, channel = 0, bitrate = 0, rate = 0;
    std::vector<const wchar_t*> video = {L"H264"};
};

// A started audio part: the codec box built, then the defaults applied, as the dialog opens.
class Boxes {
public:
    explicit Boxes(const Profile& p)
    {
        m_profile.AudioCodec = Item(p.codecs, p.codec);
        m_profile.AudioChannels = Item(p.channels, p.channel);
        m_profile.AudioBitrate = Item(p.bitrates, p.bitrate);
        m_profile.AudioSampleRate = Item(p.rates, p.rate);
        m_profile.VideoCodec = Item(p.video);
        // Set before the first rebuild, so a box that ends up empty during start-up is recorded
        // too. The callback keeps `this`, so a Boxes must stay where it was built.
        rules.SetEmptyReport([this](AudioRules::Empty which) { reports.push_back(which); });
        LoadSelectionsFromProfile(m_profile, selections);
        rules.RebuildAudioCodecList();
        // Loaded a second time so that the defaults start from the profile's own positions,
        // whatever the codec rebuild did to the selections.
        LoadSelectionsFromProfile(m_profile, selections);
        rules.ApplyAudioDefaults();
    }

    // The user picks the entry shown as `text` in `box`.
    void Choose(ComboModel& box, const wchar_t* text)
    {
        const int at = box.FindExact(text);
        // A failed assertion leaves Choose only, not the test, so later expectations still run and
        // may fail as a consequence.
        ASSERT_GE(at, 0) << "not offered: " << CStringA(text).GetString();
        box.Select(at);
        // The handler is chosen by the address of the box; anything that is not one of the three
        // named boxes counts as the bitrate box.
        if (&box == &rules.codecBox)
            rules.OnAudioCodecChanged();
        else if (&box == &rules.channelBox)
            rules.OnChannelChanged();
        else if (&box == &rules.sampleRateBox)
            rules.OnSampleRateChanged();
        else
            rules.OnAudioBitrateChanged();
    }
    static bool Offers(const ComboModel& box, const wchar_t* text) { return box.FindExact(text) >= 0; }
    static std::vector<std::wstring> Texts(const ComboModel& box)
    {
        std::vector<std::wstring> out;
        for (const CString& t : box.Entries())
            out.emplace_back(t.GetString());
        return out;
    }
    // Each box shows the list entry its selection stores (with the unit the box adds).
    void ExpectBoxesNameTheirSelections() const
    {
        const auto check = [](const ComboModel& box, const PARAM_ITEM& list, int selection, const wchar_t* unit) {
            if (box.Count() == 0)
                return;
            // A selection is a position in the profile's full list, not in the box. When a rule
            // has removed entries the two positions can differ, so the comparison goes by text.
            const CString* entry = EntryAt(list, selection);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(box.SelectedText(), *entry + unit);
        };
        check(rules.channelBox, m_profile.AudioChannels, selections.channels, L"");
        check(rules.sampleRateBox, m_profile.AudioSampleRate, selections.sampleRate, L" Hz");
        check(rules.bitrateBox, m_profile.AudioBitrate, selections.audioBitrate, L" kbps");
    }

    PROFILE_PARAM m_profile;
    DetailSelections selections;
    AudioRuleFlags flags;
    // Built from the three members above it. Members are initialised in the order they are
    // declared, so this one has to stay below them.
    AudioRules rules{m_profile, selections, flags};
    std::vector<AudioRules::Empty> reports;
};

// Starts as AAC, 2 channels, 128 kbps at 44100 Hz.
const Profile kGeneral{{L"AAC", L"MP3", L"AC3"}, {L"1", L"2", L"5.1"},
                       {L"64", L"96", L"128", L"160", L"192", L"256", L"320"}, {L"22050", L"32000", L"44100", L"48000"},
                       0, 1, 2, 2};
// Starts as MP3, 2 channels, 128 kbps at 44100 Hz, the only rate.
const Profile kMp3First{{L"MP3", L"AAC"}, {L"1", L"2", L"5.1"}, {L"64", L"128", L"320"}, {L"44100"}, 0, 1, 1, 0};

TEST(AudioRules, Mp3AndSurroundExcludeEachOtherAndMp3ComesBack)
{
    Boxes b(kGeneral);
    EXPECT_TRUE(Boxes::Offers(b.rules.codecBox, L"MP3"));
    b.Choose(b.rules.channelBox, L"5.1");
    EXPECT_FALSE(Boxes::Offers(b.rules.codecBox, L"MP3"));
    b.Choose(b.rules.channelBox, L"2");
    EXPECT_TRUE(Boxes::Offers(b.rules.codecBox, L"MP3"));
    // The same exclusion from the other side: now the codec is chosen and the channel box loses
    // 5.1.
    b.Choose(b.rules.codecBox, L"MP3");
    EXPECT_FALSE(Boxes::Offers(b.rules.channelBox, L"5.1"));
    b.ExpectBoxesNameTheirSelections();

    Boxes mp3(kMp3First); // the start-up codec rebuild sets the guard
    EXPECT_FALSE(Boxes::Offers(mp3.rules.channelBox, L"5.1"));
}

TEST(AudioRules, MonoAndTopBitrateExcludeEachOther)
{
    Boxes b(kMp3First);
    b.Choose(b.rules.channelBox, L"1");
    EXPECT_FALSE(Boxes::Offers(b.rules.bitrateBox, L"320 kbps"));
    b.Choose(b.rules.channelBox, L"2");
    EXPECT_TRUE(Boxes::Offers(b.rules.bitrateBox, L"320 kbps"));
    // Stereo was chosen just before, which brought 320 back; choosing 320 now takes mono away.
    b.Choose(b.rules.bitrateBox, L"320 kbps");
    EXPECT_FALSE(Boxes::Offers(b.rules.channelBox, L"1"));
    b.ExpectBoxesNameTheirSelections();
}

TEST(AudioRules, AacLimitsBitratesBySampleRate)
{
    Boxes b(kGeneral);
    // AAC is allowed 6 bits per sample: 22050 * 6 = 132300 bit/s, so 128 kbps fits and 160 does
    // not.
    b.Choose(b.rules.sampleRateBox, L"22050 Hz");
    EXPECT_TRUE(Boxes::Offers(b.rules.bitrateBox, L"128 kbps"));
    EXPECT_FALSE(Boxes::Offers(b.rules.bitrateBox, L"160 kbps"));
    b.ExpectBoxesNameTheirSelections();
    for (const wchar_t* rate : {L"32000 Hz", L"44100 Hz", L"48000 Hz"}) {
        // The bitrate in force can itself remove rates from the box, so a rate that is not offered
        // is passed over.
        if (!Boxes::Offers(b.rules.sampleRateBox, rate))
            continue;
        b.Choose(b.rules.sampleRateBox, rate);
        // 320 kbps would need at least 53334 Hz, which is above all the rates in this profile.
        EXPECT_FALSE(Boxes::Offers(b.rules.bitrateBox, L"320 kbps")) << CStringA(rate).GetString();
        b.ExpectBoxesNameTheirSelections();
    }
}

TEST(AudioRules, AacLimitsSampleRatesByBitrate)
{
    Boxes b(kGeneral);
    // 256000 / 6 is about 42667 Hz, so 22050 and 32000 go and the two higher rates stay.
    b.Choose(b.rules.bitrateBox, L"256 kbps");
    EXPECT_EQ(Boxes::Texts(b.rules.sampleRateBox), (std::vector<std::wstring>{L"44100 Hz", L"48000 Hz"}));
    b.ExpectBoxesNameTheirSelections();
}

TEST(AudioRules, Ac3WithSurroundAvoids32At48000)
{
    const Profile ac3{{L"AC3"}, {L"2", L"5.1"}, {L"32", L"64", L"128", L"192"}, {L"44100", L"48000"}, 0, 0, 2, 0};
    Boxes b(ac3);
    b.Choose(b.rules.channelBox, L"5.1");
    // Bitrate first, then the rate box is checked. The second half starts afresh and goes the
    // other way round, since each choice rebuilds the other box.
    b.Choose(b.rules.bitrateBox, L"32 kbps");
    EXPECT_FALSE(Boxes::Offers(b.rules.sampleRateBox, L"48000 Hz"));
    EXPECT_TRUE(Boxes::Offers(b.rules.sampleRateBox, L"44100 Hz"));
    b.ExpectBoxesNameTheirSelections();

    Boxes c(ac3);
    c.Choose(c.rules.channelBox, L"5.1");
    c.Choose(c.rules.sampleRateBox, L"48000 Hz");
    EXPECT_FALSE(Boxes::Offers(c.rules.bitrateBox, L"32 kbps"));
    EXPECT_TRUE(Boxes::Offers(c.rules.bitrateBox, L"64 kbps"));
    c.ExpectBoxesNameTheirSelections();
}

TEST(AudioRules, VorbisAvoidsLowBitratesAt48000)
{
    const Profile vorbis{{L"vorbis"}, {L"1", L"2"}, {L"16", L"32", L"64", L"128"}, {L"44100", L"48000"}, 0, 1, 2, 0};
    for (const wchar_t* low : {L"16 kbps", L"32 kbps"}) {
        // Fresh boxes for each low bitrate, so that the first choice has no influence on the
        // second.
        Boxes b(vorbis);
        b.Choose(b.rules.bitrateBox, low);
        EXPECT_FALSE(Boxes::Offers(b.rules.sampleRateBox, L"48000 Hz")) << CStringA(low).GetString();
        b.ExpectBoxesNameTheirSelections();
    }
    Boxes b(vorbis);
    b.Choose(b.rules.sampleRateBox, L"48000 Hz");
    EXPECT_EQ(Boxes::Texts(b.rules.bitrateBox), (std::vector<std::wstring>{L"64 kbps", L"128 kbps"}));
    b.ExpectBoxesNameTheirSelections();
}

TEST(AudioRules, H263WithMonoAacAt22050StaysAtOrBelow64)
{
    Profile p{{L"AAC"}, {L"1", L"2"}, {L"32", L"48", L"64", L"96", L"128"}, {L"22050", L"44100"}, 0, 1, 2, 1};
    p.video = {L"H263"};
    Boxes b(p);
    b.Choose(b.rules.channelBox, L"1");
    EXPECT_TRUE(Boxes::Offers(b.rules.bitrateBox, L"128 kbps")); // 22050 not chosen yet
    b.Choose(b.rules.sampleRateBox, L"22050 Hz");
    // The AAC limit alone (132300 bit/s at 22050 Hz) would still allow 96 and 128. Their absence
    // comes from the rule for H263 with mono.
    EXPECT_EQ(Boxes::Texts(b.rules.bitrateBox), (std::vector<std::wstring>{L"32 kbps", L"48 kbps", L"64 kbps"}));
    b.ExpectBoxesNameTheirSelections();
}

TEST(AudioRules, ARateNoLongerOfferedFallsBackToTheLastEntry)
{
    const Profile p{{L"vorbis"}, {L"2"}, {L"16", L"64"}, {L"32000", L"44100", L"48000"}, 0, 0, 1, 2};
    Boxes b(p);
    // The start is 48000 Hz, position 2, which vorbis loses at 16 kbps. The last remaining entry
    // is 44100 at position 1, and the box and the stored selection must both move there.
    b.Choose(b.rules.bitrateBox, L"16 kbps");
    EXPECT_EQ(Boxes::Texts(b.rules.sampleRateBox), (std::vector<std::wstring>{L"32000 Hz", L"44100 Hz"}));
    EXPECT_EQ(b.rules.sampleRateBox.Selection(), 1);
    EXPECT_EQ(b.selections.sampleRate, 1);
    b.ExpectBoxesNameTheirSelections();
}

TEST(AudioRules, ABitrateNoLongerOfferedFallsBackToTheLastOfferedOnBothSides)
{
    // 320 at 44100 with AAC: the start-up rebuild drops it and both sides take 256.
    const Profile p{{L"AAC"}, {L"2"}, {L"64", L"128", L"256", L"320"}, {L"44100"}, 0, 0, 3, 0};
    // 44100 * 6 = 264600 bit/s, so 320 is refused and 256 fits. The stored selection moves from
    // position 3 to 2.
    Boxes b(p);
    EXPECT_EQ(b.rules.bitrateBox.SelectedText(), L"256 kbps");
    EXPECT_EQ(b.selections.audioBitrate, 2);
    b.ExpectBoxesNameTheirSelections();
}

TEST(AudioRules, NoBitrateLeftIsReported)
{
    const Profile p{{L"AAC"}, {L"2"}, {L"64", L"128"}, {L"8000"}, 0, 0, 0, 0};
    Boxes b(p);
    // 8000 * 6 = 48000 bit/s, below even the 64 kbps entry, so the rebuild leaves the box empty.
    EXPECT_EQ(b.rules.bitrateBox.Count(), 0);
    ASSERT_FALSE(b.reports.empty());
    EXPECT_EQ(b.reports.front(), AudioRules::Empty::Bitrate);
}

TEST(AudioRules, TheSameChoiceAgainStillSetsGuardsAndTheLastValue)
{
    Boxes b(kMp3First);
    b.Choose(b.rules.bitrateBox, L"128 kbps"); // already chosen
    // The last value is kept without the unit that the box shows.
    EXPECT_EQ(b.flags.lastValue, L"128");
    b.Choose(b.rules.bitrateBox, L"320 kbps");
    // The codec here is MP3, and its top bitrate is what sets the guard against mono.
    EXPECT_TRUE(b.flags.monoGuard);
    b.Choose(b.rules.sampleRateBox, L"44100 Hz");
    EXPECT_EQ(b.flags.lastValue, L"44100");
}

TEST(AudioRules, BoxSearchesIgnoreCaseAndWrapFromTheSecondEntry)
{
    ComboModel box;
    for (const wchar_t* t : {L"a1", L"B2", L"b3"})
        box.Add(t);
    EXPECT_EQ(box.FindPrefix(0, L"b"), 1);
    EXPECT_EQ(box.FindPrefix(1, L"b"), 2);
    // The search begins after the given position and wraps. From 2 it goes on to 0 ("a1", no
    // match) and then 1 ("B2").
    EXPECT_EQ(box.FindPrefix(2, L"B"), 1);
    EXPECT_EQ(box.FindPrefix(0, L"A"), 0);
    EXPECT_EQ(box.FindPrefix(0, L"c"), -1);
    EXPECT_EQ(box.FindExact(L"b2"), 1);
    // An exact search must match the whole text; a mere beginning is not enough.
    EXPECT_EQ(box.FindExact(L"b"), -1);
}

// Gathers the numbers that the shipped profiles list for one item. It scans each XML file as text,
// takes the Value attribute of the matching tags and splits it at commas. The set merges values
// that several profiles share.
std::set<int> ShippedValues(const char* item)
{
    std::set<int> values;
    const std::filesystem::path folder = CStringA(ProgramFolderText() + L"/Profiles").GetString();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".xml" || file == "index.xml" || file == "UserDefined.xml")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        // The space after the item name keeps a tag with a longer name that begins the same way
        // from matching.
        const std::regex pattern(std::string("<") + item + " [^>]*Value=\"([^\"]*)\"");
        for (std::sregex_iterator it(s.begin(), s.end(), pattern), end; it != end; ++it) {
            std::stringstream list((*it)[1].str());
            for (std::string v; std::getline(list, v, ',');)
                if (!v.empty() && isdigit(static_cast<unsigned char>(v[0])))
                    values.insert(std::stoi(v));
        }
    }
    return values;
}

TEST(AudioRules, AacAllowsSixBitsPerSampleForEveryShippedPair)
{
    const std::set<int> bitrates = ShippedValues("AudioBitrate");
    const std::set<int> rates = ShippedValues("AudioSampleRate");
    // With too few values the loops below would pass while checking next to nothing, for instance
    // if the pattern no longer matched the files.
    ASSERT_GT(bitrates.size(), 5u);
    ASSERT_GT(rates.size(), 3u);
    PROFILE_PARAM profile;
    DetailSelections selections;
    AudioRuleFlags aac;
    aac.aac = true;
    AudioRuleFlags other;
    // The two objects share the profile and the selections and differ in the aac flag alone, so a
    // different answer can only come from that flag.
    AudioRules withAac(profile, selections, aac);
    AudioRules withoutAac(profile, selections, other);
    for (int b : bitrates) {
        for (int s : rates) {
            CString bt, st;
            bt.Format(L"%d", b);
            st.Format(L"%d", s);
            // The rule in whole numbers: kbit/s times 1000 against 6 times Hz. For 128 at 22050
            // that is 128000 <= 132300, allowed; 160 gives 160000, refused.
            const bool expected = static_cast<long long>(b) * 1000 <= 6LL * s;
            EXPECT_EQ(withAac.IsBitrateAllowed(bt, st), expected) << b << " kbit/s at " << s << " Hz";
            EXPECT_TRUE(withoutAac.IsBitrateAllowed(bt, st));
        }
    }
    EXPECT_TRUE(withAac.IsBitrateAllowed(L"Automatic Selection", L"44100")); // no digits: 0 kbit/s
}

} // namespace
