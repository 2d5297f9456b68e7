// Shared set-up of the profile dialog tests: a small profile library in a temporary program
// folder (an HD category with a profile based on the input video, general video with an H.264
// profile, an OGG profile and a brand without profiles, a general audio category, the user
// category), a plain window standing in for the main window that records what is posted to
// it, and a script runner that drives modal dialogs and message boxes step by step.
#pragma once

#include "dialogs_fixture.h"

#include "app_object/program_objects.h"
#include "app_object/program_resources.h"
#include "profiles/profile_manager.h"
#include "testing/cstring_print.h"
#include "testing/file_bytes.h"
#include "testing/scoped_env.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace profiletest {

namespace fs = std::filesystem;

using testing_env::ReadFile;
using testing_env::WriteFile;

inline std::string Envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Envelope><Body><SendRequestResponse><SendRequestResult>" +
           body + "</SendRequestResult></SendRequestResponse></Body></Envelope>\n";
}

// One profile of a parameter file: values are comma lists, default ids count from 1.
struct ProfileEntry {
    std::string id, key, ext;
    std::string videoCodec, videoBitrate, frameRate, size;
    std::string audioCodec, channels, audioBitrate, sampleRate;
    int videoCodecDef = 1, videoBitrateDef = 1, frameRateDef = 1, sizeDef = 1;
    int audioCodecDef = 1, channelsDef = 1, audioBitrateDef = 1, sampleRateDef = 1;
};

inline std::string ParameterXml(const ProfileEntry& p)
{
    const auto item = [](const char* name, int def, const std::string& value) {
        return "<" + std::string(name) + " DefID=\"" + std::to_string(def) + "\" Value=\"" + value + "\"/>";
    };
    return "<" + p.id + " LangID=\"" + p.key + "\"><Parameter FileExt=\"" + p.ext +
           "\" DefTranscoder=\"FFmpeg\"><Videoparam>" + item("VideoCodec", p.videoCodecDef, p.videoCodec) +
           item("VideoBitrate", p.videoBitrateDef, p.videoBitrate) +
           item("VideoFramRate", p.frameRateDef, p.frameRate) + item("Size", p.sizeDef, p.size) +
           "</Videoparam><AudioParam>" + item("AudioCodec", p.audioCodecDef, p.audioCodec) +
           item("AudioChannels", p.channelsDef, p.channels) + item("AudioBitrate", p.audioBitrateDef, p.audioBitrate) +
           item("AudioSampleRate", p.sampleRateDef, p.sampleRate) + "</AudioParam></Parameter></" + p.id + ">";
}

inline const ProfileEntry kH264{"GMP41", "IDS_MP4_H264", "mp4", "h264,mpeg4", "500,1000,2000", "25,30",
                               "320x240,640x480", "aac,mp3", "1,2", "64,128,256", "22050,44100",
                               1, 2, 1, 2, 1, 2, 2, 2};
inline const ProfileEntry kMono256{"GMP42", "IDS_MP4_MONO", "mp4", "h264", "1000", "25", "640x480", "aac", "1,2",
                                  "64,128,256", "44100", 1, 1, 1, 1, 1, 1, 3, 1};
inline const ProfileEntry kHdOriginal{"HDMP40", "IDS_HD_MP4_BASED_ORIGINAL", "mp4", "h264", "-1", "-1", "-1", "aac",
                                     "2", "128", "44100"};
inline const ProfileEntry kHd720{"HDMP41", "IDS_HD_MP4_720P", "mp4", "h264", "4000", "30", "1280x720", "aac", "2",
                                "160", "48000"};
inline const ProfileEntry kOggVideo{"GOGG1", "IDS_OGG_THEORA", "ogg", "theora", "N/A", "25,30", "640x480", "vorbis",
                                   "2", "64,128", "44100"};
inline const ProfileEntry kMp3{"AMP31", "IDS_MP3_AUDIO", "mp3", "N/A", "N/A", "N/A", "N/A", "mp3", "1,2",
                              "128,192", "44100"};
inline const ProfileEntry kOggAudio{"AOGG1", "IDS_OGG_AUDIO", "ogg", "N/A", "N/A", "N/A", "N/A", "vorbis", "2",
                                   "128", "44100"};

inline std::string IndexXml()
{
    const std::string icons = "Profiles\\Icons\\";
    const std::string devices = "Profiles\\Devices\\";
    const auto model = [&](const ProfileEntry& p, const std::string& picture) {
        return "<ProfileID LangID=\"" + p.key + "\" ProfID=\"" + p.id + "\" Icon=\"" + icons + picture +
               ".png\" Appearance=\"" + devices + picture + ".png\"/>";
    };
    const auto brand = [&](const std::string& key, const std::string& file, const std::string& picture,
                           const std::string& models) {
        return "<SubCategory LangID=\"" + key + "\" Icon=\"" + icons + picture + ".png\" DefID=\"" + file +
               "\" Appearance=\"" + devices + picture + ".png\">" + models + "</SubCategory>";
    };
    return Envelope(
        "<ProfileLib>"
        "<Category LangID=\"IDS_HD_VIDEO\" Icon=\"" + icons + "HDVideo.png\">" +
        brand("IDS_HD_VIDEO_MP4", "HDVideoMP4.xml", "HDVideoMP4",
              model(kHdOriginal, "HDVideoMP4") + model(kHd720, "HDVideoMP4")) +
        "</Category>"
        "<Category LangID=\"IDS_GENERAL_VIDEO\" Icon=\"" + icons + "GeneralVideo.png\">" +
        brand("IDS_GENERAL_VIDEO_MP4", "GeneralMP4.xml", "GeneralMP4",
              model(kH264, "GeneralMP4") + model(kMono256, "GeneralMP4")) +
        brand("IDS_GENERAL_VIDEO_OGG", "GeneralOGV.xml", "GeneralOGV", model(kOggVideo, "GeneralOGV")) +
        brand("IDS_GENERAL_VIDEO_EMPTY", "GeneralMP4.xml", "GeneralMP4", "") +
        "</Category>"
        "<Category LangID=\"IDS_GENERAL_AUDIO\" Icon=\"" + icons + "GeneralAudio.png\">" +
        brand("IDS_GENERAL_AUDIO_MP3", "AudioMP3.xml", "AudioMP3", model(kMp3, "AudioMP3") + model(kOggAudio, "AudioOGG")) +
        "</Category>"
        "<Category LangID=\"IDS_USER_DEFINE\" Icon=\"" + icons + "UserDefined.png\">"
        "<SubCategory LangID=\"IDS_USER_DEFINE_BRAND\" Icon=\"" + icons + "UserDefined.png\" DefID=\"UserDefined.xml\" "
        "Appearance=\"" + devices + "UserDefined.png\"/>"
        "</Category>"
        "</ProfileLib>");
}

// ORV_PROGRAM_DIR pointed at a folder while the object lives.
class ScopedProgramFolder {
public:
    explicit ScopedProgramFolder(const fs::path& folder)
    {
        if (const char* value = std::getenv("ORV_PROGRAM_DIR"))
            m_old = value;
        setenv("ORV_PROGRAM_DIR", folder.c_str(), 1);
    }
    ~ScopedProgramFolder()
    {
        if (m_old)
            setenv("ORV_PROGRAM_DIR", m_old->c_str(), 1);
        else
            unsetenv("ORV_PROGRAM_DIR");
    }

private:
    std::optional<std::string> m_old;
};

class ProfileDialogTest : public dialogstest::DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        RegisterProgramResources();
        const fs::path profiles = TempPath() / "program" / "Profiles";
        WriteFile(profiles / "index.xml", IndexXml());
        WriteFile(profiles / "HDVideoMP4.xml", Envelope(ParameterXml(kHdOriginal) + ParameterXml(kHd720)));
        WriteFile(profiles / "GeneralMP4.xml", Envelope(ParameterXml(kH264) + ParameterXml(kMono256)));
        WriteFile(profiles / "GeneralOGV.xml", Envelope(ParameterXml(kOggVideo)));
        WriteFile(profiles / "AudioMP3.xml", Envelope(ParameterXml(kMp3) + ParameterXml(kOggAudio)));
        WriteFile(profiles / "UserDefined.xml", Envelope(""));
        LoadLibrary(TempPath() / "program");
        // A small language file: the dialogs' own texts come from their English defaults.
        const fs::path language = TempPath() / "program" / "English.ini";
        WriteFile(language, "[Device]\nIDS_HD_VIDEO=HD Video\nIDS_GENERAL_VIDEO=General Video\n"
                            "IDS_GENERAL_AUDIO=General Audio\nIDS_USER_DEFINE=User Defined\n"
                            "[Brand]\nIDS_HD_VIDEO_MP4=HD MP4\nIDS_GENERAL_VIDEO_MP4=MP4 Video\n"
                            "[Model]\nIDS_HD_MP4_BASED_ORIGINAL=HD MP4 Video - same size as the input\n"
                            "IDS_HD_MP4_720P=HD MP4 720p - H.264\nIDS_MP4_H264=MP4 Video - H.264\n");
        m_app.m_paths.languageFile = CString(language.c_str());
        m_app.m_settings.deviceType = L"IDS_GENERAL_VIDEO";
        m_app.m_settings.brand = L"IDS_GENERAL_VIDEO_MP4";
        m_app.m_settings.model = L"IDS_MP4_H264";
        m_app.m_settings.original = 0;
        MakeRecorder();
    }
    void TearDown() override
    {
        RegisterMainWindowForPosts(nullptr);
        if (m_recorder)
            ::DestroyWindow(m_recorder);
        DialogTest::TearDown();
    }

    // Loads the library with ORV_PROGRAM_DIR pointed at `program` (the pictures, texts and
    // skin stay those of the real program folder).
    void LoadLibrary(const fs::path& program)
    {
        ScopedProgramFolder folder(program);
        ASSERT_TRUE(m_app.m_profiles.Load());
    }
    fs::path UserFolder() const
    {
        return Folder().ConfigHome() / "ORV Systems" / "Lumora Video Converter 5" / "User Defined Profile";
    }
    // Saves a user profile named `name` from the record of `entry`.
    void SaveUserProfile(const CString& name, const ProfileEntry& entry = kH264)
    {
        PROFILE_PARAM param;
        ResetProfileParam(param);
        ASSERT_TRUE(m_app.m_profiles.LoadProfileParam(CString(entry.id.c_str()), L"GeneralMP4.xml", param));
        param.LangID = name;
        ASSERT_NE(m_app.m_profiles.SaveUserProfile(param, true), 0);
    }
    std::vector<CString> UserProfiles() const
    {
        CStringArray keys, ids, icons;
        m_app.m_profiles.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
        std::vector<CString> out;
        for (int i = 0; i < keys.GetSize(); ++i)
            out.push_back(keys[i]);
        return out;
    }

    // ---- the stand-in main window ----
    void MakeRecorder()
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m >= WM_USER)
                    Posted().push_back(m);
                return ::DefWindowProcW(h, m, w, l);
            };
            wc.lpszClassName = L"ProfileTestMainWindow";
            ::RegisterClassW(&wc);
            registered = true;
        }
        Posted().clear();
        m_recorder = ::CreateWindowExW(0, L"ProfileTestMainWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
        RegisterMainWindowForPosts(m_recorder);
    }
    static std::vector<UINT>& Posted()
    {
        static std::vector<UINT> posted;
        return posted;
    }
    // How many WM_USER + 139 the main window has received once pending messages ran.
    int ProfileSelectedPosts() const
    {
        guitest::PumpPending();
        int count = 0;
        for (UINT m : Posted())
            count += m == WM_USER + 139;
        return count;
    }

    // ---- driving modal windows ----
    struct Step {
        std::function<bool()> ready; // the step waits until this holds
        std::function<void()> act;
    };
    // Runs `body` (a modal loop) while the steps run one after the other as they get ready.
    // Fails when steps are left over.
    void Run(std::vector<Step> steps, const std::function<void()>& body)
    {
        size_t next = 0;
        bool busy = false;
        WithSteps(
            [&] {
                if (busy || next >= steps.size() || !steps[next].ready())
                    return;
                busy = true; // a step may open a nested modal loop that ticks again
                Step& step = steps[next++];
                step.act();
                busy = false;
            },
            body);
        EXPECT_EQ(next, steps.size()) << "steps not reached";
    }
    // The window that has the keyboard's attention now (the topmost modal one).
    static HWND Active() { return ::GetActiveWindow(); }
    static bool IsUp(HWND window) { return window && ::IsWindowVisible(window); }
    // True once a window other than `below` (a message box or a dialog over it) is active,
    // and it is not a box already answered.
    static std::function<bool()> Over(const HWND& below)
    {
        return [&below] {
            HWND active = Active();
            return IsUp(below) && active && active != below && active != Answered() && ::IsWindowVisible(active);
        };
    }
    static HWND& Answered()
    {
        static HWND answered = nullptr;
        return answered;
    }
    static void Answer(int id)
    {
        Answered() = Active();
        ::PostMessageW(Active(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
    static void Select(HWND dialog, int id, int index)
    {
        HWND box = ::GetDlgItem(dialog, id);
        ::SendMessageW(box, CB_SETCURSEL, index, 0);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
    }
    static void SelectText(HWND dialog, int id, const wchar_t* text)
    {
        HWND box = ::GetDlgItem(dialog, id);
        const int at = static_cast<int>(::SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                       reinterpret_cast<LPARAM>(text)));
        ASSERT_GE(at, 0) << "not offered: " << CStringA(text).GetString();
        Select(dialog, id, at);
    }
    static void ClickGlyph(HWND dialog, int id)
    {
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    }
    // A press and a release in the middle of a push button, as the mouse gives them.
    static void PressAndRelease(HWND button)
    {
        RECT r{};
        ::GetClientRect(button, &r);
        const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
        ::SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(button, WM_LBUTTONUP, 0, at);
    }
    static std::vector<CString> Entries(HWND dialog, int id)
    {
        HWND box = ::GetDlgItem(dialog, id);
        std::vector<CString> out;
        const int count = static_cast<int>(::SendMessageW(box, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[256] = {};
            ::SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    static CString SelectedText(HWND dialog, int id)
    {
        HWND box = ::GetDlgItem(dialog, id);
        const int at = static_cast<int>(::SendMessageW(box, CB_GETCURSEL, 0, 0));
        if (at < 0)
            return CString();
        wchar_t text[256] = {};
        ::SendMessageW(box, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
        return text;
    }

    HWND m_recorder = nullptr;
};

} // namespace profiletest
