// From a library H.264 profile to a converted file: Detailed Settings, another audio bit
// rate and codec, the name "My clip", the library files read back with libxml2, the chooser on the
// new profile, and a one-second source converted with it and read back with the FFmpeg
// libraries.
#include "dialogs/detailed_setting_dlg.h"
#include "dialogs/output_profile_dlg.h"

#include "profile_dialogs_fixture.h"

#include "engine/media/ffmpeg_engine.h"
#include "testing/media_writer.h"
#include "testing/packet_list.h"

#include <cwchar>

extern "C" {
#include <libavformat/avformat.h>
}

#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace {

using namespace profiletest;

// The one attribute the XPath expression selects, or "" when it selects none.
std::string XPathText(const fs::path& file, const std::string& expression)
{
    std::string out;
    xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc)
        return out;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
    if (found && found->nodesetval && found->nodesetval->nodeNr == 1) {
        xmlChar* text = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
        out = reinterpret_cast<const char*>(text);
        xmlFree(text);
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return out;
}

CString Chosen(const PARAM_ITEM& item)
{
    return item.choices[item.selectedIndex];
}

int Number(const CString& text)
{
    return static_cast<int>(wcstol(text, nullptr, 10));
}

// The conversion values of a profile that keeps nothing of its input.
CONVERTING_TEM TaskFor(const PROFILE_PARAM& p)
{
    CONVERTING_TEM task;
    task.audio.strCodec = Chosen(p.AudioCodec);
    task.audio.fBitRate = static_cast<float>(Number(Chosen(p.AudioBitrate)));
    task.audio.nSampleRate = Number(Chosen(p.AudioSampleRate));
    task.audio.nChannels = Number(Chosen(p.AudioChannels));
    task.video.strCodec = Chosen(p.VideoCodec);
    task.video.nBitRate = Number(Chosen(p.VideoBitrate));
    const CString size = Chosen(p.Size);
    const int x = size.Find(L'x');
    task.video.nWidth = Number(size.Left(x));
    task.video.nHeight = Number(size.Mid(x + 1));
    task.video.strFrameRate = Chosen(p.VideoFramRate);
    task.format = p.FileExt;
    task.useEngine = p.ffmpegTranscoder;
    task.sourceMode = 1;
    task.fillMode = 0; // nothing is taken from the input
    task.matchSource = 0;
    task.quality = 0;
    return task;
}

// The bit rate the file states for its first stream of `type`, in bit/s (0 when none).
int64_t DeclaredBitRate(const std::string& path, AVMediaType type)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    int64_t rate = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0)
        for (unsigned i = 0; i < format->nb_streams && rate == 0; ++i)
            if (format->streams[i]->codecpar->codec_type == type)
                rate = format->streams[i]->codecpar->bit_rate;
    avformat_close_input(&format);
    return rate;
}

class ProfileEndToEnd : public ProfileDialogTest {};

TEST_F(ProfileEndToEnd, ANewUserProfileIsSavedChosenAndConverts)
{
    COutputProfileDlg chooser;
    chooser.SetBackgroundDC(&m_background, &m_image);
    HWND chooserWindow = nullptr, detailWindow = nullptr;
    CString selectedCategory, selectedModel;
    std::vector<Step> steps{
        {[&] { return IsUp(chooser.m_hWnd); },
         [&] {
             chooserWindow = chooser.m_hWnd;
             EXPECT_EQ(chooser.m_modelKey, L"IDS_MP4_H264");
             PressAndRelease(chooser.m_detailButton.m_hWnd);
         }},
        {Over(chooserWindow),
         [&] {
             detailWindow = Active();
             EXPECT_EQ(SelectedText(detailWindow, 1054), L"128 kbps");
             // MP3 at a constant rate: the encoder spends what it was asked for even on a tone.
             SelectText(detailWindow, 1047, L"mp3");
             SelectText(detailWindow, 1054, L"64 kbps");
             ::PostMessageW(detailWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
         }},
        {Over(detailWindow), [] { Answer(IDOK); }}, // save as a user defined profile?
        {Over(detailWindow),
         [&] {
             HWND name = Active();
             ::SetDlgItemTextW(name, 1140, L"My clip");
             ::PostMessageW(name, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
         }},
        {[&] { return Active() == chooserWindow; },
         [&] {
             selectedCategory = SelectedText(chooserWindow, 1029);
             selectedModel = SelectedText(chooserWindow, 1031);
             chooser.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
         }},
    };
    int result = -1;
    Run(std::move(steps), [&] { result = static_cast<int>(chooser.DoModal()); });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(m_app.m_newUserProfileSaved, 1);
    EXPECT_EQ(selectedCategory, L"User Defined");
    EXPECT_EQ(selectedModel, L"My clip");
    EXPECT_EQ(m_app.m_settings.deviceType, L"IDS_USER_DEFINE");
    EXPECT_EQ(m_app.m_settings.brand, L"IDS_USER_DEFINE_BRAND");
    EXPECT_EQ(m_app.m_settings.model, L"My clip");

    // The library files, read back on their own.
    const std::string id = XPathText(UserFolder() / "index.xml",
                                     "//SubCategory[@LangID='IDS_USER_DEFINE_BRAND']/ProfileID[@LangID='My clip']/@ProfID");
    ASSERT_FALSE(id.empty());
    const fs::path parameters = UserFolder() / "UserDefined.xml";
    const std::string profile = "//*[name()='" + id + "'][@LangID='My clip']/Parameter";
    EXPECT_EQ(XPathText(parameters, profile + "/@FileExt"), "mp4");
    EXPECT_EQ(XPathText(parameters, profile + "/AudioParam/AudioBitrate/@Value"), "64,128,256");
    EXPECT_EQ(XPathText(parameters, profile + "/AudioParam/AudioBitrate/@DefID"), "1");
    EXPECT_EQ(XPathText(parameters, profile + "/AudioParam/AudioCodec/@DefID"), "2");
    EXPECT_EQ(XPathText(parameters, profile + "/Videoparam/VideoCodec/@Value"), "h264,mpeg4");

    // The chosen profile converts: H.264 video and MP3 audio near 64 kbit/s.
    const PROFILE_PARAM& current = m_app.m_currentProfile;
    ASSERT_EQ(Chosen(current.AudioBitrate), L"64");
    const std::string source = (TempPath() / "source.mp4").string();
    test_media::MediaRecipe recipe;
    recipe.duration = 1.0;
    recipe.video.width = 320;
    recipe.video.height = 240;
    ASSERT_TRUE(test_media::WriteMedia(source, recipe).error.empty());
    CONVERTING_TEM task = TaskFor(current);
    task.input = CString(source.c_str());
    task.output = CString((TempPath() / "out.mp4").c_str());
    CFFmpeg engine;
    engine.Reset();
    engine.RegisterCodecs();
    ASSERT_EQ(engine.Convert(task, 0), 0);
    const test_media::PacketList list = test_media::ListPackets(CStringA(task.output).GetString());
    ASSERT_TRUE(list) << list.error;
    int video = -1, audio = -1;
    for (const test_media::ListedStream& s : list.streams) {
        if (s.type == AVMEDIA_TYPE_VIDEO)
            video = s.index;
        if (s.type == AVMEDIA_TYPE_AUDIO)
            audio = s.index;
    }
    ASSERT_GE(video, 0);
    ASSERT_GE(audio, 0);
    EXPECT_EQ(list.streams[static_cast<size_t>(video)].codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(list.streams[static_cast<size_t>(video)].width, 640);
    EXPECT_EQ(list.streams[static_cast<size_t>(audio)].codec_id, AV_CODEC_ID_MP3);
    const double kbps = DeclaredBitRate(CStringA(task.output).GetString(), AVMEDIA_TYPE_AUDIO) / 1000.0;
    EXPECT_GT(kbps, 64 * 0.8);
    EXPECT_LT(kbps, 64 * 1.2);
}

} // namespace
