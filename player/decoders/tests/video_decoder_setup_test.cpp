// The video decoder's codec table, settings and input set-up.
#include "support/decoder_chain.h"

#include "api/app_settings.h"
#include "decoders/video_decoder_support.h"
#include "gui/display.h"
#include "gui/window.h"
#include "api/property_pages.h"
#include "testing/temp_folder.h"
#include "win/ini_profile.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using namespace vdec_test;

// Reads the first four characters, so the string must have at least that many.
GUID FourCC(const std::string& code)
{
    return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

// The accepted subtypes in order with libavcodec's decoder name, as groups.
struct Group {
    // Separated by spaces, one word for each table row. "@MPEG2" and "@TS" mark subtypes that are
    // written out as GUIDs in the test and not built from four characters.
    const char* subtypes;
    const char* decoder;
};
// The order matters: word number i is compared with row i of VideoCodecTable, so a row added there
// needs its word at the same place here. "s263" and "m4s2" are repeated on purpose of the
// comparison, as each copy answers to a row of its own.
const Group kGroups[] = {
    {"FLV1 flv1", "flv"},
    {"FLV4 flv4 VP6F vp6f", "vp6f"},
    {"VP30 VP31", "vp3"},
    {"VP50 vp50", "vp5"},
    {"VP60 vp60 VP61 vp61 VP62 vp62", "vp6"},
    {"VP6A vp6a", "vp6a"},
    {"VP80", "vp8"},
    {"XVID xvid XVIX xvix DX50 dx50 DIVX divx", "mpeg4"},
    {"WMV1 wmv1", "wmv1"},
    {"WMV2 wmv2", "wmv2"},
    {"WMV3 wmv3", "wmv3"},
    {"@MPEG2 mpg2", "mpeg2video"},
    {"DIV3 div3 DVX3 dvx3 MP43 mp43 COL1 col1 DIV4 div4 DIV5 div5 DIV6 div6 AP41 ap41 MPG3 mpg3", "msmpeg4"},
    {"DIV2 div2 MP42 mp42", "msmpeg4v2"},
    {"MPG4 mpg4 DIV1 div1 MP41 mp41", "msmpeg4v1"},
    {"AMVV", "amv"},
    {"MJPG jpeg mjpa", "mjpeg"},
    {"mjpb", "mjpegb"},
    {"tscc", "camtasia"},
    {"IV31 IV32", "indeo3"},
    {"IV41", "indeo4"},
    {"IV50", "indeo5"},
    {"H264 h264 X264 x264 VSSH vssh DAVC davc PAVC pavc AVC1 avc1 @TS", "h264"},
    {"SVQ3", "svq3"},
    {"SVQ1", "svq1"},
    {"H263 h263 s263 s263", "h263"},
    {"RV10", "rv10"},
    {"RV20", "rv20"},
    {"RV30", "rv30"},
    {"RV40", "rv40"},
    {"THEO theo", "theora"},
    {"WVC1 wvc1", "vc1"},
    {"MP4V mp4v m4s2 m4s2 MP4S mp4s 3IV1 3iv1 3IV2 3iv2 3IVX 3ivx BLZ0 blz0 DM4V dm4v FFDS ffds FVFW fvfw DXGM dxgm "
     "FMP4 fmp4 HDX4 hdx4 LMP4 lmp4 NDIG ndig RMP4 rmp4 SMP4 smp4 SEDG sedg UMP4 ump4 WV1F wv1f",
     "mpeg4"},
};

// Builds a type with a plain VIDEOINFOHEADER. The default duration of 400000 units of 100 ns is 40
// ms, or 25 pictures a second.
CMediaType CompressedType(const GUID& subtype, int width, int height, REFERENCE_TIME perFrame = 400000)
{
    CMediaType type;
    type.InitMediaType();
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    // For a subtype made from a FourCC, Data1 is that FourCC, so the header and the subtype agree.
    vih->bmiHeader.biCompression = subtype.Data1;
    vih->AvgTimePerFrame = perFrame;
    return type;
}

// An MPEG-2 video block holding `sets` as its sequence header, with the codec tag given.
CMediaType Mpeg2VideoBlock(const GUID& subtype, DWORD tag, const std::vector<uint8_t>& sets, DWORD declared,
                           DWORD flags = 4)
{
    CMediaType type;
    type.InitMediaType();
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_MPEG2Video);
    // offsetof leaves out the one array element that the structure declares for the sequence
    // header, so the block ends exactly with the last byte of `sets`.
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(
        type.AllocFormatBuffer(static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sets.size())));
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = 160;
    info->hdr.bmiHeader.biHeight = 120;
    info->hdr.bmiHeader.biCompression = tag;
    info->hdr.AvgTimePerFrame = 400000;
    // The avcC test finds these two values again, the profile as byte 1 and the level as byte 3.
    info->dwProfile = 100;
    info->dwLevel = 30;
    info->dwFlags = flags;
    // Written as given, not taken from `sets`, so that a caller can declare more than the block
    // holds.
    info->cbSequenceHeader = declared;
    std::memcpy(info->dwSequenceHeader, sets.data(), sets.size());
    return type;
}

// Checks the table row by row against kGroups: the subtype, the libavcodec decoder behind its
// codec ID, the lookup by subtype, and that the filter accepts such an input.
TEST(VideoDecoderSetup, EveryTableRowAndItsDecoder)
{
    std::vector<std::pair<GUID, std::string>> expected;
    for (const Group& g : kGroups) {
        std::istringstream words(g.subtypes);
        std::string word;
        while (words >> word) {
            GUID subtype = word == "@MPEG2" ? MEDIASUBTYPE_MPEG2_VIDEO
                           : word == "@TS" ? GUID{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}}
                                           : FourCC(word);
            expected.emplace_back(subtype, g.decoder);
        }
    }
    // Catches a word lost from kGroups or added to it before the rows are compared by position.
    ASSERT_EQ(expected.size(), 140u);
    HRESULT hr = S_OK;
    auto* filter = new CNuvoVideoDecFilter(nullptr, &hr);
    // Keeps the filter alive through the loop, while the plain pointer reaches the members that
    // IBaseFilter does not have.
    com::ComPtr<IBaseFilter> held = static_cast<IBaseFilter*>(filter);
    ASSERT_EQ(hr, S_OK);
    for (int i = 0; i < kVideoCodecRows; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VideoCodecTable[i].subtype, expected[i].first);
        const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(VideoCodecTable[i].codecId));
        // Has to stop the test when libavcodec lacks the decoder, because the name is read through
        // this pointer next.
        ASSERT_TRUE(codec);
        EXPECT_EQ(std::string(codec->name), expected[i].second);
        // A subtype listed twice finds its first row.
        int first = 0;
        // Ends at i at the latest, where the entry meets itself. For the second "s263" it stops
        // one earlier, and the lookup must return that earlier row.
        while (!(expected[first].first == expected[i].first))
            ++first;
        EXPECT_EQ(FindVideoCodecRow(expected[i].first), first);
        CMediaType type = CompressedType(expected[i].first, 160, 120);
        EXPECT_EQ(filter->CheckInputType(&type), S_OK);
    }
    // A well-formed type whose FourCC is not in the table, so the subtype is the reason for the
    // refusal.
    CMediaType unknown = CompressedType(FourCC("ABCD"), 160, 120);
    EXPECT_EQ(filter->CheckInputType(&unknown), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(DxvaProfileOf(VideoCodecTable[FindVideoCodecRow(MEDIASUBTYPE_MPEG2_VIDEO)])->pictureCount, 9);
    EXPECT_EQ(DxvaProfileOf(VideoCodecTable[FindVideoCodecRow(FourCC("WVC1"))])->pictureCount, 14);
    // A codec without a hardware profile gives null, which callers have to test for before reading
    // the picture count.
    EXPECT_EQ(DxvaProfileOf(VideoCodecTable[FindVideoCodecRow(FourCC("XVID"))]), nullptr);
}

class VideoDecoderSettings : public testing_env::TempFolderTest {};

TEST_F(VideoDecoderSettings, ProfileValuesAreValidatedAndSaved)
{
    struct Case {
        const wchar_t* key;
        const wchar_t* stored;
        int expected;
    };
    // A stored value that is not allowed is replaced by a default: 5 becomes 0x10000 and 7 becomes
    // 1. Allowed values come through unchanged, such as 131072, which is 0x20000.
    const Case cases[] = {
        {L"ErrorRecognition", L"5", 0x10000},
        {L"ErrorRecognition", L"131072", 0x20000},
        {L"DXVACheckCompatibility", L"7", 1},
        {L"DXVACheckCompatibility", L"3", 3},
        {L"ThreadNumber", L"2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)) + "=" + testing::PrintToString(std::wstring(c.stored)));
        // The value is stored before the filter is built, and each case builds a new filter, so
        // the getter shows what that filter took from the profile.
        WriteProfileInt(kVideoDecoderSection, c.key, std::stoi(c.stored));
        HRESULT hr = S_OK;
        auto* filter = new CNuvoVideoDecFilter(nullptr, &hr);
        com::ComPtr<IBaseFilter> held = static_cast<IBaseFilter*>(filter);
        auto settings = held.As<INuvoVideoDecFilter>();
        ASSERT_TRUE(settings);
        // A key other than the first two is read through GetThreadNumber, so a case with a new key
        // needs its own branch here.
        const int got = std::wstring(c.key) == L"ErrorRecognition"         ? settings->GetErrorRecognition()
                        : std::wstring(c.key) == L"DXVACheckCompatibility" ? settings->GetDXVACheckCompatibility()
                                                                           : settings->GetThreadNumber();
        EXPECT_EQ(got, c.expected);
    }
    HRESULT hr = S_OK;
    com::ComPtr<IBaseFilter> filter = static_cast<IBaseFilter*>(new CNuvoVideoDecFilter(nullptr, &hr));
    auto settings = filter.As<INuvoVideoDecFilter>();
    settings->SetDiscardMode(48);
    settings->SetDisableDXVA_SD(1);
    settings->SetActiveCodecs(5);
    EXPECT_EQ(settings->SaveSettings(), S_OK);
    // The fallback of -1 tells a key that was never written from one that was saved as 0.
    EXPECT_EQ(GetPrivateProfileIntW(kVideoDecoderSection, L"DiscardMode", -1, ProfilePath().c_str()), 48u);
    EXPECT_EQ(GetPrivateProfileIntW(kVideoDecoderSection, L"DisableDXVA_SD", -1, ProfilePath().c_str()), 1u);
    // ARMode was not set above: saving writes the settings left alone as well, here with the value
    // 1.
    EXPECT_EQ(GetPrivateProfileIntW(kVideoDecoderSection, L"ARMode", -1, ProfilePath().c_str()), 1u);
    // The codec mask has no key.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(kVideoDecoderSection, L"ActiveCodecs", -1, ProfilePath().c_str())), -1);
    EXPECT_EQ(settings->GetDxvaDecoderGuid(), nullptr); // in no graph
    EXPECT_NE(std::wstring(settings->GetAdapterDescription()).find(L"("), std::wstring::npos);
    EXPECT_TRUE(filter.As<INuvoVideoDecFilter2>());
    auto pages = filter.As<ISpecifyPropertyPages2>();
    ASSERT_TRUE(pages);
    IPropertyPage* page = nullptr;
    // An unknown page is refused with E_FAIL, while a known page with nowhere to put the result
    // gives E_POINTER.
    EXPECT_EQ(pages->CreatePage(GUID_NULL, &page), E_FAIL);
    EXPECT_EQ(pages->CreatePage(CLSID_NuvoVideoDecCodecPage, nullptr), E_POINTER);
}

TEST(VideoDecoderSetup, OutputFormatsFollowThePictureSize)
{
    struct Case {
        int width, height;
        std::vector<GUID> subtypes;
    };
    // An odd width or an odd height leaves RGB32 as the one output, as 161 by 120 and 160 by 121
    // show. The order of the list counts too, since it is compared as a whole.
    const Case cases[] = {
        {160, 120, {MEDIASUBTYPE_NV12, MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32}},
        {161, 120, {MEDIASUBTYPE_RGB32}},
        {160, 121, {MEDIASUBTYPE_RGB32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.height);
        ChainOptions options;
        // The output types depend on the connected input's picture size, so the input has to be
        // connected, but no sink is needed.
        options.connectOutput = false;
        DecoderChain chain(CompressedType(FourCC("XVID"), c.width, c.height), options);
        ASSERT_EQ(chain.inputConnect, S_OK);
        std::vector<GUID> proposed;
        CMediaType type;
        // Every subtype is expected at two neighbouring positions, so the even ones are collected:
        // for 160 by 120 the positions 0, 2, 4 and 6 give the four subtypes. The first result
        // other than S_OK ends the list.
        for (int i = 0; chain.decoder->GetMediaType(i, &type) == S_OK; ++i) {
            if (i % 2 == 0)
                proposed.push_back(*type.Subtype());
            // Only VIDEOINFOHEADER2 has the interlace flags, so the format is checked before the
            // block is read as one.
            if (*type.FormatType() == FORMAT_VideoInfo2) {
                EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format())->dwInterlaceFlags, 0x81u);
            }
        }
        EXPECT_EQ(proposed, c.subtypes);
    }
}

TEST(VideoDecoderSetup, OnlyTheFourColourSpacesAreOutputs)
{
    ChainOptions options;
    options.connectOutput = false;
    DecoderChain chain(CompressedType(FourCC("XVID"), 160, 120), options);
    ASSERT_EQ(chain.inputConnect, S_OK);
    // The type as it stands after the connection, so CheckTransform gets the same input type that
    // the decoder agreed to.
    const CMediaType& in = chain.decoder->InputPin()->CurrentMediaType();
    // I420 and IYUV are accepted here although the decoder does not propose them itself in the
    // test above.
    for (const GUID* subtype : {&MEDIASUBTYPE_NV12, &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_IYUV,
                                &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_RGB32}) {
        CMediaType out = CompressedType(*subtype, 160, 120);
        EXPECT_EQ(chain.decoder->CheckTransform(&in, &out), S_OK);
    }
    // ARGB32 is refused although its pixels are as large as those of RGB32: the subtype decides,
    // not the layout.
    for (const GUID* subtype : {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_UYVY}) {
        CMediaType out = CompressedType(*subtype, 160, 120);
        EXPECT_EQ(chain.decoder->CheckTransform(&in, &out), VFW_E_TYPE_NOT_ACCEPTED);
    }
}

TEST(VideoDecoderSetup, AvcCFromMpeg2VideoBlocksTakesOnlyWholeUnits)
{
    // Each unit is preceded by its length in two bytes, high byte first: 0x0004, then the four
    // bytes of a sequence parameter set, whose header byte is 0x67. The picture parameter set
    // below begins with 0x68.
    const std::vector<uint8_t> sps = {0x00, 0x04, 0x67, 0x42, 0x00, 0x1E};
    const std::vector<uint8_t> pps = {0x00, 0x03, 0x68, 0xCE, 0x38};
    struct Case {
        const char* name;
        std::vector<uint8_t> sets;
        int units;
        // Expected to be true where no whole sequence parameter set is found.
        bool singleThread;
    };
    std::vector<uint8_t> both = sps;
    both.insert(both.end(), pps.begin(), pps.end());
    std::vector<uint8_t> lying = sps;
    lying.insert(lying.end(), {0x00, 0x40, 0x68, 0xCE}); // says 64 bytes, holds 2
    // In "nothing whole" the length says 9 but a single byte follows, so no unit may be taken. In
    // the case before it the broken second unit must not cost the good first one.
    const Case cases[] = {
        {"sps and pps", both, 2, false},
        {"pps only", pps, 1, true},
        {"unit longer than the block", lying, 1, false},
        {"nothing whole", {0x00, 0x09, 0x67}, 0, true},
    };
    const DWORD avc1 = MAKEFOURCC('a', 'v', 'c', '1');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A declared size past the block is bounded by the block.
        CMediaType type = Mpeg2VideoBlock(FourCC("avc1"), avc1, c.sets, static_cast<DWORD>(c.sets.size() + 100));
        bool single = false;
        std::vector<uint8_t> avcc = CNuvoVideoDecFilter::PrepareCodecExtraData(type, AV_CODEC_ID_H264, avc1, &single);
        // Six leading bytes and the closing zero are there even without units, which makes the
        // fixed positions read below valid in all four cases.
        ASSERT_GE(avcc.size(), 7u);
        EXPECT_EQ(avcc[0], 1);
        EXPECT_EQ(avcc[1], 100);
        EXPECT_EQ(avcc[3], 30);
        EXPECT_EQ(avcc[4], 3); // length size 4
        // Sequence and picture parameter sets are counted together here, so the count of picture
        // parameter sets that ends the record is zero.
        EXPECT_EQ(avcc[5], c.units);
        EXPECT_EQ(avcc.back(), 0);
        EXPECT_EQ(single, c.singleThread);
        // Walks the units by their lengths. For "sps and pps" the position goes from 6 to 12 to
        // 17, and the closing zero makes 18 bytes in all.
        size_t pos = 6;
        for (int u = 0; u < c.units; ++u) {
            // Both length bytes must lie inside the record before they are read.
            ASSERT_LE(pos + 2, avcc.size());
            pos += 2 + ((avcc[pos] << 8) | avcc[pos + 1]);
        }
        EXPECT_EQ(pos + 1, avcc.size());
    }
    // Not the avcC form: extra data beginning with 1 is dropped for H.264.
    CMediaType h264 = Mpeg2VideoBlock(FourCC("H264"), MAKEFOURCC('H', '2', '6', '4'), {1, 2, 3, 4}, 4);
    // The last argument may be null when the caller has no use for the single-thread answer.
    EXPECT_TRUE(CNuvoVideoDecFilter::PrepareCodecExtraData(h264, AV_CODEC_ID_H264, MAKEFOURCC('H', '2', '6', '4'), nullptr).empty());
}

TEST(VideoDecoderSetup, ReorderingOfTimesBySourceAndTag)
{
    struct Case {
        const char* name;
        std::string subtype;
        DWORD tag;
        std::wstring file;
        bool reorder;
    };
    // The file name's extension is matched without regard to case, as "Movie.AVI" shows. It does
    // not decide alone: the mp4v stream also comes from an .avi and keeps its times as they are.
    const Case cases[] = {
        {"avc1 from an avi", "avc1", MAKEFOURCC('a', 'v', 'c', '1'), L"/clips/Movie.AVI", true},
        {"avc1 from an mp4", "avc1", MAKEFOURCC('a', 'v', 'c', '1'), L"/clips/movie.mp4", false},
        {"mp4v", "mp4v", MAKEFOURCC('m', 'p', '4', 'v'), L"/clips/movie.avi", false},
    };
    // A real parameter set keeps libavcodec's H.264 decoder open.
    const std::vector<uint8_t> sps = {0x00, 0x0A, 0x67, 0x42, 0xC0, 0x0D, 0xDA, 0x05, 0x07, 0xE8, 0x40, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainOptions options;
        // The name that the chain's source reports as its file, from which the decoder learns the
        // container.
        options.fileName = c.file;
        options.connectOutput = false;
        DecoderChain chain(Mpeg2VideoBlock(FourCC(c.subtype), c.tag, sps, static_cast<DWORD>(sps.size())), options);
        // The decision on reordering is already made when the input connects, so the test needs no
        // output and no samples.
        ASSERT_EQ(chain.inputConnect, S_OK);
        EXPECT_EQ(chain.decoder->ReorderTimes(), c.reorder);
    }
}

} // namespace

// The host player's window is found by its exact class among this process's top-level
// windows; the decoder then reports that window's adapter. (Class names differing only in
// case are one class, as the system registers them.)
TEST(VideoDecoderSetup, HostPlayerWindowIsFoundByItsExactClass)
{
    // The headless display lets the windows below be created on a machine without a screen, so it
    // is selected before the first of them.
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
    EXPECT_EQ(FindHostPlayerWindow(), nullptr);
    // Makes a top-level window of the given class. Registering a class a second time fails, but
    // the first registration stays in force, so the later call for "NuvoPlayerW" still gets its
    // window.
    auto make = [](const wchar_t* className) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = className;
        RegisterClassW(&wc);
        return CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
    };
    struct Case {
        const wchar_t* className;
        bool found;
    };
    // The near misses are one letter too many at the end, one too many at the start, and one
    // missing at the end; a search by prefix or by part of the name would fall for some of them.
    for (const Case& c : {Case{L"NuvoPlayerWX", false}, Case{L"XNuvoPlayerW", false}, Case{L"NuvoPlayer", false},
                          Case{L"NuvoPlayerW", true}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.className)));
        HWND window = make(c.className);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(FindHostPlayerWindow(), c.found ? window : nullptr);
        // A child of that class is no host window.
        HWND child = CreateWindowExW(0, L"NuvoPlayerW", L"", WS_CHILD, 0, 0, 8, 8, window, nullptr, nullptr, nullptr);
        EXPECT_EQ(FindHostPlayerWindow(), c.found ? window : nullptr);
        // The child goes first, because destroying the parent would destroy it as well and leave a
        // dead handle here.
        DestroyWindow(child);
        DestroyWindow(window);
    }
    // The class is still registered at this point; it takes an existing window to be found.
    EXPECT_EQ(FindHostPlayerWindow(), nullptr);
    // With the window there the decoder still builds and names an adapter.
    HWND host = make(L"NuvoPlayerW");
    // Starts as a failure, so the S_OK expected below has to come from the constructor.
    HRESULT hr = E_FAIL;
    auto* decoder = new CNuvoVideoDecFilter(nullptr, &hr);
    // A new filter has no references yet. This one keeps it alive for the checks, and the release
    // below destroys it, after which the pointer must not be used.
    decoder->NonDelegatingAddRef();
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(decoder->GetAdapterDescription(), nullptr);
    decoder->NonDelegatingRelease();
    DestroyWindow(host);
}
