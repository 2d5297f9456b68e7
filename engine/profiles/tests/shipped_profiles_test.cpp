// The shipped profile library: every profile loads, and its choices encode with Debian's
// FFmpeg libraries.
//
// Codec and container names go through a copy of the engine's name tables (profile codec
// name to encoder name, format to container). This check should call the engine's own
// option mapping once that exists; until then the tables below mirror it, with the native
// "aac" encoder standing in for "libfaac", which Debian's build does not have.
#include "encode_trial.h"
#include "profile_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cwchar>
#include <map>
#include <set>

using namespace profile_test;

namespace {

// Walks the shipped library's categories, subcategories and profiles, then turns each loaded
// profile's selected choices into trial encoder settings and runs them. The fixture's setup
// collects only the names and ids; each test that needs a profile's parameters must load them
// before building settings. The settings depend on the selected index of each item, so the
// encoding test tries a choice by moving that index and putting it back. Produced default files
// are reopened to count their streams.
const std::vector<std::pair<std::string, std::string>> kEncoderNames = {
    {"aac", "libfaac"}, {"mp3", "libmp3lame"}, {"h264", "libx264"}, {"xvid", "libxvid"},
    {"realvideo10", "rv10"}, {"realvideo20", "rv20"}, {"amr_nb", "libopencore_amrnb"}, {"wmv1", "wmv1"},
    {"wmv2", "wmv2"}, {"wma", "wmav2"}, {"mpeg4aac", "libfaac"}, {"msmpegv4", "msmpeg4"},
    {"dvvideo", "dvvideo"}, {"pcm_s16le", "pcm_s16le"}, {"pcm_s16be", "pcm_s16be"}, {"mpeg1", "mpeg1video"},
    {"MPEG2", "mpeg2video"}, {"mpeg2", "mpeg2video"}, {"ac3", "ac3"}, {"wmv1", "wmv1"},
    {"wmv2", "wmv2"}, {"wma8", "wmav2"}, {"h263", "h263"}, {"wmv", "wmv2"},
    {"theora", "libtheora"}, {"vorbis", "libvorbis"}, {"vp8", "libvpx"}, {"vc-1", "wmv3"},
};
// For these containers the settings leave the format name unset, so only the output path's
// extension says what to write.
const std::set<std::string> kContainersChosenByPath = {"m4v", "mkv", "mpg", "mka", "m4b", "ts", "webm", "trp"};

std::string Narrow(const CString& text) { return std::string(CStringA(text).GetString()); }

// The first match wins and the comparison is case-sensitive; a name missing from the table passes
// through unchanged. The substitution comes last, so it catches every route to that encoder:
// "mpeg4aac" maps to "libfaac" and comes back as "aac".
std::string EncoderFor(const std::string& profileName)
{
    std::string encoder = profileName;
    for (const auto& [name, mapped] : kEncoderNames)
        if (name == profileName) {
            encoder = mapped;
            break;
        }
    return encoder == "libfaac" ? "aac" : encoder;
}

// Expects a lower-case extension, which the caller ensures: "WMV" is lowered first and then gives
// "asf".
std::string ContainerFor(const std::string& extension)
{
    if (extension == "wmv" || extension == "wma")
        return "asf";
    return extension;
}

// "N/A" counts as automatic here, which suits sizes, rates and bitrates. For a codec it means no
// stream at all, so the settings test codecs against "N/A" directly.
bool IsAutomatic(const CString& choice)
{
    return choice == L"Automatic Selection" || choice == L"N/A" || choice == L"Input Video Frame Size";
}

// A stand-in source for choices that take the input's values.
constexpr int kSourceWidth = 1280, kSourceHeight = 720, kSourceRate = 44100, kSourceChannels = 2;

// The members are filled by position during setup, so their order matters. The id and fileName
// together are what loading a profile needs; profiles of one subcategory share the same fileName.
struct ShippedProfile {
    CString category, subCategory, key, id, fileName;
    PROFILE_PARAM param;
};

class ShippedProfiles : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_library.Load()) << "shipped index.xml does not open";
        CStringArray categories, icons;
        m_library.GetCategories(categories, icons);
        for (int c = 0; c < categories.GetSize(); ++c) {
            CStringArray subs, subIcons;
            m_library.GetSubCategories(categories[c], subs, subIcons);
            for (int s = 0; s < subs.GetSize(); ++s) {
                CStringArray keys, ids, profileIcons;
                m_library.GetProfiles(subs[s], keys, ids, profileIcons);
                for (int p = 0; p < keys.GetSize(); ++p) {
                    ShippedProfile profile{categories[c], subs[s], keys[p], ids[p], m_library.GetDefinitionId(subs[s]), {}};
                    // New items have no choices at all; the reset gives the record a defined state
                    // before a test loads the definition into it.
                    ResetProfileParam(profile.param);
                    m_profiles.push_back(profile);
                }
            }
        }
    }

    // Needs a loaded profile, since it reads the choice at each selected index. A codec of "N/A"
    // leaves its encoder name empty, and the later checks take an empty name to mean that the
    // stream is absent.
    TrialSettings Settings(const ShippedProfile& profile, const fs::path& output) const
    {
        const PROFILE_PARAM& p = profile.param;
        auto chosen = [](const PARAM_ITEM& item) { return item.choices.GetAt(item.selectedIndex); };
        TrialSettings s;
        CString extension = p.FileExt;
        extension.MakeLower();
        const std::string container = ContainerFor(Narrow(extension));
        // An empty extension is not in the set, so it becomes "avi" here. "wmv" gives the format
        // "asf", while the path below still ends in ".wmv".
        if (!kContainersChosenByPath.count(container))
            s.formatName = container.empty() ? "avi" : container;
        s.outputPath = output.string() + "." + Narrow(extension);
        if (chosen(p.VideoCodec) != L"N/A") {
            s.videoEncoder = EncoderFor(Narrow(chosen(p.VideoCodec)));
            const CString size = chosen(p.Size);
            // For "640x480" the separator is at 3, so the left part gives 640 and the part from 4
            // gives 480. Text without an "x" has position -1 and takes the source size, like the
            // automatic choices.
            const int x = size.ReverseFind(L'x');
            s.width = IsAutomatic(size) || x < 0 ? kSourceWidth : _wtoi(size.Left(x));
            s.height = IsAutomatic(size) || x < 0 ? kSourceHeight : _wtoi(size.Mid(x + 1));
            s.frameRate = IsAutomatic(chosen(p.VideoFramRate)) ? 29.97 : wcstod(chosen(p.VideoFramRate), nullptr);
            s.videoKbps = IsAutomatic(chosen(p.VideoBitrate)) ? 0 : _wtoi(chosen(p.VideoBitrate));
        }
        if (chosen(p.AudioCodec) != L"N/A") {
            s.audioEncoder = EncoderFor(Narrow(chosen(p.AudioCodec)));
            s.channels = IsAutomatic(chosen(p.AudioChannels)) ? kSourceChannels : _wtoi(chosen(p.AudioChannels));
            s.sampleRate = IsAutomatic(chosen(p.AudioSampleRate)) ? kSourceRate : _wtoi(chosen(p.AudioSampleRate));
            s.audioKbps = IsAutomatic(chosen(p.AudioBitrate)) ? 0 : wcstod(chosen(p.AudioBitrate), nullptr);
        }
        return s;
    }

    // Reads the leading decimal number and ignores what follows, so "128 kbps" would give 128;
    // text with no leading number gives 0.
    static int _wtoi(const CString& text) { return static_cast<int>(wcstol(text, nullptr, 10)); }

    // Reads the file back: it must open and hold one stream per encoder.
    static std::string ReadBack(const TrialSettings& s)
    {
        // Must be null so that the open call allocates the context. When opening fails nothing is
        // left to close, hence the direct return.
        AVFormatContext* input = nullptr;
        if (avformat_open_input(&input, s.outputPath.c_str(), nullptr, nullptr) < 0)
            return "output does not open";
        const bool probed = avformat_find_stream_info(input, nullptr) >= 0;
        // The count is copied before the close, which frees the context and sets the pointer to
        // null.
        const unsigned streams = input->nb_streams;
        avformat_close_input(&input);
        // Each non-empty encoder name counts as 1: video with audio wants 2 streams, an audio-only
        // profile wants 1.
        const unsigned wanted = unsigned(!s.videoEncoder.empty()) + unsigned(!s.audioEncoder.empty());
        if (!probed || streams != wanted)
            return "output holds " + std::to_string(streams) + " streams, wanted " + std::to_string(wanted);
        return {};
    }

    static std::string Describe(const ShippedProfile& profile)
    {
        return Narrow(profile.subCategory) + "/" + Narrow(profile.key) + " (" + Narrow(profile.id) + ")";
    }

    // Members are constructed in declaration order and destroyed in reverse, so the folder
    // override is in place before the library is constructed and outlasts it. Keep it first.
    ProgramFolderOverride m_program{ORV_SHIPPED_RESOURCES};
    CProfileManager m_library;
    std::vector<ShippedProfile> m_profiles;
};

TEST_F(ShippedProfiles, EveryProfileLoads)
{
    // Without a lower bound, an index that listed no profiles would let the loop below pass
    // without checking anything.
    ASSERT_GE(m_profiles.size(), 40u);
    std::set<std::wstring> ids, keys;
    for (ShippedProfile& profile : m_profiles) {
        SCOPED_TRACE(Describe(profile));
        ASSERT_TRUE(m_library.LoadProfileParam(profile.id, profile.fileName, profile.param));
        EXPECT_EQ(profile.param.LangID, profile.key);
        EXPECT_EQ(profile.param.ffmpegTranscoder, 1);
        EXPECT_FALSE(profile.param.FileExt.IsEmpty());
        // The insertion reports false for a value already present. The sets span the whole
        // library, so a repeat in another subcategory fails too.
        EXPECT_TRUE(ids.insert(std::wstring(profile.id.View())).second) << "profile id used twice";
        EXPECT_TRUE(keys.insert(std::wstring(profile.key.View())).second) << "profile key used twice";
        // A reset item holds one empty choice, so an item that loading left in its reset state
        // fails here. An item with an empty list passes.
        for (const PARAM_ITEM* item : {&profile.param.VideoCodec, &profile.param.VideoBitrate,
                                       &profile.param.VideoFramRate, &profile.param.Size, &profile.param.AudioCodec,
                                       &profile.param.AudioChannels, &profile.param.AudioBitrate,
                                       &profile.param.AudioSampleRate})
            for (int i = 0; i < item->choices.GetSize(); ++i)
                EXPECT_FALSE(item->choices[i].IsEmpty());
    }
}

TEST_F(ShippedProfiles, StartProfileAndUserSubcategoryExist)
{
    CStringArray keys, ids, icons;
    m_library.GetProfiles(L"IDS_HD_VIDEO_MP4", keys, ids, icons);
    bool found = false;
    for (int i = 0; i < keys.GetSize(); ++i)
        found = found || keys[i] == L"IDS_HD_MP4_BASED_ORIGINAL";
    EXPECT_TRUE(found);
    EXPECT_EQ(m_library.GetDefinitionId(CProfileManager::kUserDefinedBrand), CProfileManager::kUserParameterFile);
    PROFILE_PARAM param;
    ResetProfileParam(param);
    param.LangID = L"Mine";
    param.FileExt = L"mp4";
    EXPECT_EQ(m_library.SaveUserProfile(param, true), 1); // the shipped template takes a profile
}

TEST_F(ShippedProfiles, DefaultChoicesEncodeAndEveryCodecChoiceFitsItsContainer)
{
    for (ShippedProfile& profile : m_profiles) {
        SCOPED_TRACE(Describe(profile));
        ASSERT_TRUE(m_library.LoadProfileParam(profile.id, profile.fileName, profile.param));
        // Settings append the extension to this stem. All of a profile's trials share the stem, so
        // the default output has to be read back before the codec loop encodes to the same path
        // again.
        const fs::path output = TempPath() / Narrow(profile.id).substr(0, 12);

        const TrialSettings defaults = Settings(profile, output);
        // With both codecs at "N/A" the default trial would have no stream to encode.
        ASSERT_TRUE(!defaults.videoEncoder.empty() || !defaults.audioEncoder.empty());
        std::string failure = TrialEncode(defaults);
        EXPECT_EQ(failure, "") << "default choices";
        // Reading back only after a successful encode keeps one failure from being reported twice.
        if (failure.empty()) {
            EXPECT_EQ(ReadBack(defaults), "");
        }

        // Every codec choice with the other defaults, muxed into the profile's container.
        for (PARAM_ITEM* item : {&profile.param.VideoCodec, &profile.param.AudioCodec}) {
            // Restoring the index afterwards means one item varies at a time. With 2 video and 3
            // audio codecs this makes 5 trials instead of 6 combinations, and each failure points
            // to a single choice.
            const int keep = item->selectedIndex;
            for (int i = 0; i < item->choices.GetSize(); ++i) {
                item->selectedIndex = i;
                EXPECT_EQ(TrialEncode(Settings(profile, output)), "") << Narrow(item->choices[i]);
            }
            item->selectedIndex = keep;
        }
        // Every other choice opens the default encoders.
        for (PARAM_ITEM* item : {&profile.param.Size, &profile.param.VideoFramRate, &profile.param.VideoBitrate,
                                 &profile.param.AudioChannels, &profile.param.AudioSampleRate,
                                 &profile.param.AudioBitrate}) {
            // Without the restore, the last size would stay selected while the frame rates were
            // tried, and a failure could no longer be pinned on the choice named in the message.
            const int keep = item->selectedIndex;
            for (int i = 0; i < item->choices.GetSize(); ++i) {
                item->selectedIndex = i;
                EXPECT_EQ(TrialOpenEncoders(Settings(profile, output)), "") << Narrow(item->choices[i]);
            }
            item->selectedIndex = keep;
        }
    }
}

} // namespace
