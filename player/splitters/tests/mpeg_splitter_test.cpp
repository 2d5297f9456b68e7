/*
 * Plays small generated files through the whole MPEG splitter filter and compares what arrives
 * with what libavformat demuxes from the same file. Loaded is the common frame: it builds a source
 * filter, connects its output pins to recording sinks, and takes the graph down again in its
 * destructor, so a test checks loaded, may seek or choose streams, calls Play and then reads the
 * samples. Other tests cover settings, stream names and a Blu-ray playlist. Two tests let the file
 * play out first and then hand packets straight to an output pin, where exact bytes and times can
 * be set.
 */
#include "mpeg_test_media.h"
#include "splitters/mpeg_splitter.h"
#include "testing/scoped_env.h"
#include "win/ini_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using namespace splitter_test;

constexpr REFERENCE_TIME kSecond = 10000000;

// Widens char by char, which keeps ASCII paths and text intact but decodes no UTF-8.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A source filter over a file with every output pin connected to a recording sink; the
// profile lives in the test's own folder.
struct Loaded {
    // The language order goes in before Load, because the streams for the pins are chosen while
    // loading. When Load fails the constructor returns with no pins, so a test has to check loaded
    // before it uses them.
    Loaded(test_media::TempFolder& folder, const std::string& path, const std::wstring& audioOrder = L"")
        : env("XDG_CONFIG_HOME", folder.Path().c_str())
    {
        HRESULT hr = S_OK;
        filter = new CMpegSourceFilter(nullptr, &hr);
        filter->NonDelegatingAddRef();
        EXPECT_EQ(hr, S_OK);
        if (!audioOrder.empty())
            filter->SetAudioLanguageOrder(const_cast<WCHAR*>(audioOrder.c_str()));
        loaded = filter->Load(Wide(path).c_str(), nullptr);
        if (FAILED(loaded))
            return;
        for (int i = 0; i < filter->GetPinCount(); ++i) {
            auto* pin = dynamic_cast<CBaseSplitterOutputPin*>(filter->GetPin(i));
            if (!pin)
                continue;
            pins.push_back(pin);
            sinks.push_back(std::make_unique<SinkFilter>());
            EXPECT_EQ(Connect(pin, *sinks.back()), S_OK);
        }
    }
    // Runs to the end of the file; false when a sink saw no end of stream.
    bool Play()
    {
        // The sinks go first, so that they are ready when the filter's Pause starts delivery.
        for (auto& sink : sinks)
            sink->Pause();
        EXPECT_EQ(filter->Pause(), S_OK);
        for (auto& sink : sinks)
            if (!sink->WaitForEndOfStream())
                return false;
        return true;
    }
    std::wstring PinName(size_t i) { return pins[i]->Name(); }
    int PinOf(const wchar_t* kind)
    {
        // rfind with position 0 is a prefix test; the first pin that matches wins, and -1 means
        // there is none.
        for (size_t i = 0; i < pins.size(); ++i)
            if (PinName(i).rfind(kind, 0) == 0)
                return static_cast<int>(i);
        return -1;
    }
    ~Loaded()
    {
        // The filter stops before its sinks, so delivery has ended when both ends of each
        // connection are cut. The release comes last among these steps; the sinks themselves go
        // after it, with the members.
        filter->Stop();
        for (size_t i = 0; i < sinks.size(); ++i) {
            sinks[i]->Stop();
            sinks[i]->Input()->Disconnect();
            pins[i]->Disconnect();
        }
        filter->NonDelegatingRelease();
    }
    // First member, so the variable is set before the constructor body makes the filter and is put
    // back last.
    testing_env::ScopedEnv env;
    CMpegSourceFilter* filter = nullptr;
    HRESULT loaded = E_FAIL;
    std::vector<CBaseSplitterOutputPin*> pins;
    std::vector<std::unique_ptr<SinkFilter>> sinks;
};

// Joins the samples so that a comparison does not depend on where the sample boundaries fall.
std::vector<BYTE> Concatenated(const std::vector<Received>& samples)
{
    std::vector<BYTE> all;
    for (const Received& r : samples)
        all.insert(all.end(), r.data.begin(), r.data.end());
    return all;
}

// Strips the ADTS header from each packet. Bit 0 of the second byte says that no CRC follows: 0xF1
// means a 7-byte header, 0xF0 one of 9. A packet no longer than its header adds nothing.
std::vector<BYTE> WithoutAdts(const std::vector<AvPacket>& packets)
{
    std::vector<BYTE> all;
    for (const AvPacket& p : packets) {
        const size_t header = p.data.size() > 1 && (p.data[1] & 1) ? 7 : 9;
        if (p.data.size() > header)
            all.insert(all.end(), p.data.begin() + static_cast<std::ptrdiff_t>(header), p.data.end());
    }
    return all;
}

// Annex B access unit -> NAL units each behind a four-byte big-endian length.
std::vector<BYTE> LengthPrefixed(const std::vector<uint8_t>& annexB)
{
    // Each entry is the offset just behind a 00 00 01. For 00 00 00 01 65 88 00 00 01 41 these are
    // 4 and 9, and the result is 00 00 00 02 65 88 00 00 00 01 41.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= annexB.size(); ++i)
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<BYTE> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : annexB.size();
        // Takes off the extra zero of a four-byte start code and any padding; a NAL unit never
        // ends in a zero byte, so none of its own data is lost.
        while (end > starts[k] && annexB[end - 1] == 0)
            --end;
        const size_t size = end - starts[k];
        for (int shift : {24, 16, 8, 0})
            out.push_back(static_cast<BYTE>(size >> shift));
        out.insert(out.end(), annexB.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                   annexB.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

// Equal byte strings, or where they part.
::testing::AssertionResult SameBytes(const std::vector<BYTE>& got, const std::vector<BYTE>& expected)
{
    if (got == expected)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i])
        ++i;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << expected.size()
                                         << ", first difference at " << i;
}

// Distinct times in rising order, so begin() is the lowest and size() counts each time once; the
// set must not be empty where begin() is read.
std::set<REFERENCE_TIME> PacketTimes(const AvStream& s)
{
    std::set<REFERENCE_TIME> times;
    for (const AvPacket& p : s.packets)
        if (p.pts != INT64_MIN)
            times.insert(From90k(p.pts));
    return times;
}

TEST(MpegSplitter, StreamsPayloadsAndTimesAgainstTheDemuxer)
{
    test_media::TempFolder folder("mpegsplit");
    struct Case {
        const char* file;
        const char* container;
        const char* video;
        const char* audio;
        test_media::NamedValues options;
        bool transport;
    };
    const Case cases[] = {
        {"a.ts", "mpegts", "mpeg2video", "mp2", {}, true},
        {"a.m2ts", "mpegts", "mpeg2video", "ac3", {{"mpegts_m2ts_mode", "1"}}, true},
        {"a.mpg", "mpeg", "mpeg1video", "mp2", {}, false},
        {"a.vob", "vob", "mpeg2video", "ac3", {}, false}, // AC-3 in private stream 1
        {"h.ts", "mpegts", "libx264", "aac", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Written w = Write(folder, c.file, c.container, c.video, c.audio, c.options);
        Loaded l(folder, w.path);
        ASSERT_EQ(l.loaded, S_OK);
        const int video = l.PinOf(L"Video"), audio = l.PinOf(L"Audio");
        ASSERT_GE(video, 0);
        ASSERT_GE(audio, 0);
        ASSERT_TRUE(l.Play());

        const AvStream* v = nullptr;
        const AvStream* a = nullptr;
        for (const AvStream& s : w.av.streams) {
            if (!v && s.width)
                v = &s;
            // Program streams are matched without a language, so the first audio stream is taken;
            // in a transport stream it is the English one.
            if (!a && s.sample_rate && (s.language == "eng" || !c.transport))
                a = &s;
        }
        ASSERT_TRUE(v && a);
        // The pin names carry the PID (or stream id) libavformat reports.
        wchar_t id[16];
        // A PID is shown with four hex digits after a bracket and a stream id with two after a
        // comma: 0x100 gives (0100, and 0x1E0 gives ,e0.
        swprintf(id, 16, c.transport ? L"(%04x," : L",%02x", v->id & (c.transport ? 0xFFFF : 0xFF));
        EXPECT_NE(l.PinName(video).find(id), std::wstring::npos) << l.PinName(video);
        swprintf(id, 16, c.transport ? L"(%04x," : L",%02x", a->id & (c.transport ? 0xFFFF : 0xFF));
        EXPECT_NE(l.PinName(audio).find(id), std::wstring::npos) << l.PinName(audio);
        if (c.transport)
            EXPECT_NE(l.PinName(audio).find(L"eng"), std::wstring::npos) << l.PinName(audio);

        const auto vs = l.sinks[video]->Samples();
        const auto as = l.sinks[audio]->Samples();
        if (std::string(c.video) == "libx264") {
            // One access unit a frame, the last one included.
            ASSERT_EQ(vs.size(), v->packets.size());
            // Samples are compared one by one: the pin turns start codes into lengths, so the
            // expected frame goes through LengthPrefixed first.
            for (size_t i = 0; i < vs.size(); ++i)
                EXPECT_TRUE(SameBytes(vs[i].data, LengthPrefixed(v->packets[i].data))) << i;
            EXPECT_TRUE(SameBytes(Concatenated(as), WithoutAdts(a->packets)));
        } else {
            std::vector<BYTE> expected;
            for (const AvPacket& p : v->packets)
                expected.insert(expected.end(), p.data.begin(), p.data.end());
            EXPECT_TRUE(SameBytes(Concatenated(vs), expected));
            expected.clear();
            for (const AvPacket& p : a->packets)
                expected.insert(expected.end(), p.data.begin(), p.data.end());
            EXPECT_TRUE(SameBytes(Concatenated(as), expected));
        }
        // Times: the PES time less the time base, which is the first (lowest) video time.
        const std::set<REFERENCE_TIME> videoTimes = PacketTimes(*v);
        const std::set<REFERENCE_TIME> audioTimes = PacketTimes(*a);
        // A transport stream's base is its master (video) stream's lowest time; a program
        // stream's the first time in the file.
        REFERENCE_TIME base = *videoTimes.begin();
        if (!c.transport) {
            // Takes the time of the timed packet that lies nearest the start of the file, over all
            // streams; a negative pos means libavformat gave no position.
            int64_t firstPos = INT64_MAX;
            for (const AvStream& s : w.av.streams)
                for (const AvPacket& p : s.packets)
                    if (p.pts != INT64_MIN && p.pos >= 0 && p.pos < firstPos) {
                        firstPos = p.pos;
                        base = From90k(p.pts);
                    }
        }
        size_t timed = 0;
        for (const Received& r : vs) {
            if (!r.timed)
                continue;
            ++timed;
            // The filter takes the base off each time, so it is added back before the lookup.
            EXPECT_TRUE(videoTimes.count(r.start + base)) << r.start;
        }
        // A transport stream carries each frame in a PES of its own; program stream packs may not.
        if (c.transport)
            EXPECT_EQ(timed, videoTimes.size());
        else
            EXPECT_GT(timed, videoTimes.size() / 2);
        for (const Received& r : as)
            if (r.timed)
                EXPECT_TRUE(audioTimes.count(r.start + base)) << r.start;
        EXPECT_TRUE(vs.front().discontinuity);

        IAMStreamSelect* select = nullptr;
        ASSERT_EQ(l.filter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select)), S_OK);
        DWORD count = 0;
        EXPECT_EQ(select->Count(&count), S_OK);
        EXPECT_EQ(count, c.transport ? 4u : 3u); // video, two audio (and "No subtitle")
        select->Release();
    }
}

TEST(MpegSplitter, TypesCarryTheDecodersFormat)
{
    test_media::TempFolder folder("mpegsplit");
    Written w = Write(folder, "h.ts", "mpegts", "libx264", "ac3");
    test_media::MediaRecipe recipe;
    Loaded l(folder, w.path);
    ASSERT_EQ(l.loaded, S_OK);
    const int video = l.PinOf(L"Video");
    ASSERT_GE(video, 0);
    // The type is read without playing: the size, profile and level must be known from stream
    // discovery during Load.
    const CMediaType& mt = l.pins[video]->CurrentMediaType();
    ASSERT_EQ(mt.formattype, FORMAT_MPEG2Video);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    const AvStream* v = w.av.Find("h264");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(info->hdr.bmiHeader.biWidth, v->width);
    EXPECT_EQ(info->hdr.bmiHeader.biHeight, v->height);
    EXPECT_EQ(static_cast<int>(info->dwProfile), v->profile);
    EXPECT_EQ(static_cast<int>(info->dwLevel), v->level);
    const int audio = l.PinOf(L"Audio");
    ASSERT_GE(audio, 0);
    const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(l.pins[audio]->CurrentMediaType().pbFormat);
    const AvStream* a = w.av.Find("ac3");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<int>(wfe->nSamplesPerSec), a->sample_rate);
    EXPECT_EQ(wfe->nChannels, a->channels);
}

// The file holds an English and a German audio stream, and the first token that matches one
// decides: "ENG, ger" gives eng and "ger;eng" gives ger. In "mpeg ger" the first word names no
// language and is passed over, and "en" matches nothing as a whole word, which leads to the same
// stream as an empty order.
TEST(MpegSplitter, LanguageOrderPicksTheAudioStream)
{
    test_media::TempFolder folder("mpegsplit");
    Written w = Write(folder, "a.ts", "mpegts", "mpeg2video", "mp2");
    struct Case {
        const wchar_t* order;
        const wchar_t* chosen;
    };
    // Tokens match the language as a whole word, in any letter case; codec words never.
    for (Case c : {Case{L"ger;eng", L"ger"}, Case{L"ENG, ger", L"eng"}, Case{L"mpeg ger", L"ger"},
                   Case{L"en", L"eng"}, Case{L"", L"eng"}}) {
        Loaded l(folder, w.path, c.order);
        ASSERT_EQ(l.loaded, S_OK);
        const int audio = l.PinOf(L"Audio");
        ASSERT_GE(audio, 0);
        EXPECT_NE(l.PinName(audio).find(c.chosen), std::wstring::npos) << c.order << ": " << l.PinName(audio);
        int audioPins = 0;
        // Two audio streams share one pin: adding the comparison counts the pins named Audio, and
        // 1 is expected.
        for (size_t i = 0; i < l.pins.size(); ++i)
            audioPins += l.PinName(i).rfind(L"Audio", 0) == 0;
        EXPECT_EQ(audioPins, 1);
    }
}

// The list runs video, two audio streams and No subtitle, in groups 0, 1, 1 and 2. The test
// enables the second audio stream and expects the mark to move off the first.
TEST(MpegSplitter, StreamSelection)
{
    test_media::TempFolder folder("mpegsplit");
    Written w = Write(folder, "a.ts", "mpegts", "mpeg2video", "mp2");
    Loaded l(folder, w.path);
    ASSERT_EQ(l.loaded, S_OK);
    IAMStreamSelect* select = nullptr;
    ASSERT_EQ(l.filter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select)), S_OK);
    struct Row {
        DWORD group;
        DWORD flags;
        LCID locale;
        std::wstring name;
    };
    std::vector<Row> rows;
    for (LONG i = 0; i < 4; ++i) {
        Row r{};
        WCHAR* name = nullptr;
        ASSERT_EQ(select->Info(i, nullptr, &r.flags, &r.locale, &r.group, &name, nullptr, nullptr), S_OK);
        r.name = name;
        CoTaskMemFree(name);
        rows.push_back(r);
    }
    EXPECT_EQ(rows[0].group, 0u);
    EXPECT_EQ(rows[1].group, 1u);
    EXPECT_EQ(rows[2].group, 1u);
    EXPECT_EQ(rows[3].group, 2u);
    // 3 is AMSTREAMSELECTINFO_ENABLED (1) with AMSTREAMSELECTINFO_EXCLUSIVE (2): the stream in
    // use, and alone in its group.
    EXPECT_EQ(rows[1].flags, 3u);
    EXPECT_EQ(rows[2].flags, 0u);
    EXPECT_EQ(rows[3].name, L"No subtitle");
    EXPECT_EQ(rows[3].locale, 0xFFFFFFFFu);
    // 9 is a value Info gives for no row here, so it shows whether the call wrote anything.
    DWORD flags = 9;
    EXPECT_EQ(select->Info(4, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(flags, 9u); // beyond the last: nothing written
    // A flag of 0 asks to switch streams off, which is not supported; an index past the end is a
    // quiet S_FALSE rather than an error.
    EXPECT_EQ(select->Enable(2, 0), E_NOTIMPL);
    EXPECT_EQ(select->Enable(9, AMSTREAMSELECTENABLE_ENABLE), S_FALSE);
    // The audio pin moves to the second language.
    EXPECT_EQ(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    ASSERT_EQ(select->Info(2, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(flags, 3u);
    ASSERT_EQ(select->Info(1, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(flags, 0u);
    select->Release();
}

TEST(MpegSplitter, SeekStartsInTheWindowBeforeTheTarget)
{
    test_media::TempFolder folder("mpegsplit");
    test_media::MediaRecipe recipe;
    recipe.container = "mpegts";
    recipe.duration = 6.0;
    recipe.video.encoder = "mpeg2video";
    recipe.audio.encoder = "mp2";
    const std::string path = folder.File("long.ts");
    ASSERT_TRUE(test_media::WriteMedia(path, recipe));
    struct Case {
        // earliest and latest bound the first timed sample and are relative to the target, so they
        // are negative before it.
        REFERENCE_TIME to, earliest, latest;
    };
    // One frame at 25 a second is 400,000 units. For the 4 s target the window is then -15,400,000
    // to -9,600,000; for 0.5 s the first sample must be at exactly -5,000,000, the start of the
    // file.
    const REFERENCE_TIME frame = kSecond / 25;
    // Beyond 1 s: 1 to 1.5 s before the target. Up to 1 s: from the start of the file.
    for (Case c : {Case{4 * kSecond, -15 * kSecond / 10 - frame, -kSecond + frame},
                   Case{kSecond / 2, -kSecond / 2, -kSecond / 2}}) {
        Loaded l(folder, path);
        ASSERT_EQ(l.loaded, S_OK);
        LONGLONG duration = 0;
        l.filter->GetDuration(&duration);
        EXPECT_NEAR(static_cast<double>(duration), 6.0 * kSecond, 1.0 * kSecond);
        const int video = l.PinOf(L"Video");
        ASSERT_GE(video, 0);
        LONGLONG to = c.to;
        ASSERT_EQ(l.filter->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                  S_OK);
        ASSERT_TRUE(l.Play());
        auto samples = l.sinks[video]->Samples();
        REFERENCE_TIME first = Packet::NoTime;
        for (const Received& r : samples) {
            if (r.timed) {
                first = r.start;
                break;
            }
        }
        ASSERT_NE(first, Packet::NoTime);
        // Times are relative to the target; what precedes it is preroll.
        EXPECT_GE(first, c.earliest) << c.to;
        EXPECT_LE(first, c.latest) << c.to;
        // A sample at exactly 0 is already wanted and must not be marked as preroll.
        for (const Received& r : samples)
            if (r.timed)
                EXPECT_EQ(r.preroll, r.start < 0) << r.start;
    }
}

TEST(MpegSplitter, SettingsAndInterfaces)
{
    test_media::TempFolder folder("mpegsplit");
    // The folder variable and the settings file must be in place before the filter is built, since
    // it reads its settings in the constructor.
    testing_env::ScopedEnv env("XDG_CONFIG_HOME", folder.Path().c_str());
    std::filesystem::create_directories(folder.Path() + "/orvkv");
    std::ofstream(folder.Path() + "/orvkv/orvmp.ini")
        << "[Filters\\MPEG Splitter]\nVC1_Decoder_Output=7\nAC3CoreOnly=2\nTrackPriority=1\n"
           "[Settings]\nAudiosLanguageOrder=ger eng\n";
    HRESULT hr = S_OK;
    auto* filter = new CMpegSplitterFilter(nullptr, &hr);
    filter->NonDelegatingAddRef();
    // The 7 in the file comes back as 1, while the 2 for AC3CoreOnly is kept as it is;
    // SetForcedSub(5) below is likewise reduced to 1.
    EXPECT_EQ(filter->GetVC1DecoderOutput(), 1);
    EXPECT_EQ(filter->GetAC3CoreOnly(), 2);
    EXPECT_TRUE(filter->GetTrackPriority());
    EXPECT_TRUE(filter->GetFastStreamChange());
    EXPECT_EQ(std::wstring(filter->GetAudioLanguageOrder()), L"ger eng");
    EXPECT_EQ(filter->GetFileType(), 0);
    EXPECT_EQ(filter->GetPinCount(), 1); // the input pin
    EXPECT_EQ(filter->SetForcedSub(5), S_OK);
    EXPECT_EQ(filter->GetForcedSub(), 1);
    // After Apply the value must be found in the settings file itself, not just in the filter.
    EXPECT_EQ(filter->Apply(), S_OK);
    EXPECT_EQ(GetPrivateProfileIntW(L"Filters\\MPEG Splitter", L"ForcedSub", 0,
                                    (Wide(folder.Path()) + L"/orvkv/orvmp.ini").c_str()),
              1u);
    FILTER_INFO info{};
    EXPECT_EQ(filter->QueryFilterInfo(nullptr), E_POINTER);
    // On success the info would also carry a reference to the graph; this filter is in none, so
    // there is nothing to release.
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), L"Nuvo MPEG Source");
    ISpecifyPropertyPages2* pages = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages2, reinterpret_cast<void**>(&pages)), S_OK);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    const CLSID settingsPage = {0x44FCB62D, 0x3AEB, 0x401C, {0xA7, 0xE1, 0x8A, 0x98, 0x4C, 0x01, 0x79, 0x23}};
    EXPECT_EQ(list.pElems[0], settingsPage);
    CoTaskMemFree(list.pElems);
    EXPECT_EQ(pages->CreatePage(settingsPage, nullptr), E_POINTER);
    IPropertyPage* page = nullptr;
    EXPECT_EQ(pages->CreatePage(settingsPage, &page), S_OK) << "the library's settings page";
    ASSERT_NE(page, nullptr);
    page->Release();
    page = nullptr;
    // An id that is not the settings page is refused; page was set to null before, so that no
    // released pointer is kept.
    EXPECT_EQ(pages->CreatePage(IID_IUnknown, &page), E_FAIL);
    pages->Release();
    filter->NonDelegatingRelease();

    auto* source = new CMpegSourceFilter(nullptr, &hr);
    source->NonDelegatingAddRef();
    EXPECT_EQ(source->GetPinCount(), 0);
    CLSID clsid{};
    source->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_MpegSourceFilter);
    source->NonDelegatingRelease();
}

TEST(MpegSplitter, Descriptions)
{
    CMediaType h264;
    h264.majortype = MEDIATYPE_Video;
    h264.formattype = FORMAT_MPEG2Video;
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(h264.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    info->hdr.bmiHeader.biCompression = MAKEFOURCC('A', 'V', 'C', '1');
    info->hdr.bmiHeader.biWidth = 1920;
    info->hdr.bmiHeader.biHeight = 1080;
    // 10,000,000 / 417083 is 23.976 frames a second; the level 41 below is printed as 4.1.
    info->hdr.AvgTimePerFrame = 417083;
    info->dwProfile = 100;
    info->dwLevel = 41;

    // Builds a six-channel 48 kHz type; with bytesPerSecond 0 the description leaves the bit rate
    // out.
    auto audio = [](WORD tag, DWORD bytesPerSecond) {
        CMediaType mt;
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = FourCCGuid(tag);
        mt.formattype = FORMAT_WaveFormatEx;
        auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
        wfe->wFormatTag = tag;
        wfe->nChannels = 6;
        wfe->nSamplesPerSec = 48000;
        wfe->nAvgBytesPerSec = bytesPerSecond;
        return mt;
    };
    CMediaType data;
    data.majortype = MEDIATYPE_Stream;
    struct Case {
        CMediaType mt;
        DWORD streamType;
        std::wstring language;
        std::wstring expected;
    };
    // The language follows the word Audio when there is one. Stream type 0x86 goes with the Master
    // Audio name, 2,500,000 bytes a second are 20000.0 kbit/s, and a type that is neither video
    // nor audio gives an empty text even with a language.
    const Case cases[] = {
        {h264, 0x1B, L"", L"Video - AVC (H.264), High Profile, Level 4.1, 1920x1080, 23.976 fps"},
        {audio(0x2001, 0), 0x86, L"", L"Audio - DTS-HD Master Audio, 48.0 kHz, 6 chn"},
        {audio(0x2000, 2500000), 0, L"eng", L"Audio - eng, Dolby Digital, 48.0 kHz, 6 chn, 20000.0 kbit/s"},
        {audio(0x0055, 0), 0, L"", L"Audio - MP3, 48.0 kHz, 6 chn"},
        {data, 0, L"eng", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeStreamType(c.mt, nullptr, c.streamType, c.language), c.expected);
    // 20,000,001 bit/s switches to mbit/s.
    CMediaType fast = audio(0x2000, 0);
    // 2500001 * 8 is 20,000,008 bit/s, just over the 20,000,000 that the case above still shows in
    // kbit/s.
    reinterpret_cast<WAVEFORMATEX*>(fast.pbFormat)->nAvgBytesPerSec = 2500001;
    EXPECT_NE(DescribeStreamType(fast, nullptr, 0, L"").find(L"20.00 mbit/s"), std::wstring::npos);
}

TEST(MpegSplitter, AdtsFramesLoseTheirHeaders)
{
    // ADTS: two frames with 9-byte headers (CRC) in one timed packet.
    auto adts = [](int payload) {
        std::vector<BYTE> f(9 + payload, 0x11);
        // The frame length counts the header and is spread over 13 bits: the top 2 in byte 3, the
        // next 8 in byte 4 and the low 3 in byte 5. A payload of 20 gives 29, which splits into 0,
        // 3 and 5, the 5 shifted up to 0xA0.
        const int length = 9 + payload;
        f[0] = 0xFF;
        f[1] = 0xF0; // CRC present
        f[2] = 0x50;
        f[3] = static_cast<BYTE>(0x80 | ((length >> 11) & 3));
        f[4] = static_cast<BYTE>(length >> 3);
        f[5] = static_cast<BYTE>((length & 7) << 5);
        f[6] = 0xFC;
        return f;
    };
    std::vector<BYTE> two = adts(20);
    std::vector<BYTE> second = adts(30);
    two.insert(two.end(), second.begin(), second.end());
    two.push_back(0xFF);
    two.push_back(0xF1); // the next frame's sync keeps the second one
    // Build a splitter pin by hand: the filter owns pins, so go through a loaded TS.
    test_media::TempFolder folder("mpegsplit");
    Written w = Write(folder, "aac.ts", "mpegts", "mpeg2video", "aac");
    Loaded l(folder, w.path);
    ASSERT_EQ(l.loaded, S_OK);
    const int audio = l.PinOf(L"Audio");
    ASSERT_GE(audio, 0);
    auto* pin = static_cast<CMpegSplitterOutputPin*>(l.pins[audio]);
    for (auto& sink : l.sinks)
        sink->Pause();
    ASSERT_EQ(l.filter->Pause(), S_OK);
    ASSERT_TRUE(l.sinks[audio]->WaitForEndOfStream());
    // Drops what the file itself delivered, so the counts below concern the hand-made packet
    // alone.
    l.sinks[audio]->ClearSamples();
    // The delivery thread is idle after the end of the stream: feed the pin directly.
    auto p = std::make_unique<Packet>();
    p->Track = 0;
    p->StartTime = 5 * kSecond;
    p->StopTime = p->StartTime + 1;
    p->assign(two.begin(), two.end());
    ASSERT_EQ(pin->ForwardPacket(std::move(p)), S_OK);
    ASSERT_TRUE(l.sinks[audio]->WaitForSamples(2));
    auto samples = l.sinks[audio]->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].data.size(), 20u);
    EXPECT_EQ(samples[1].data.size(), 30u);
    // One packet has one time, and it belongs to the first frame in it; the second goes out
    // untimed and not as a sync point.
    EXPECT_TRUE(samples[0].timed);
    EXPECT_TRUE(samples[0].sync);
    EXPECT_FALSE(samples[1].timed);
    EXPECT_FALSE(samples[1].sync);
}

} // namespace

namespace {

// A Blu-ray folder: two clips of one second whose first time is the one that hands the
// reader our time offset, a playlist joining them, entry marks at both starts.
TEST(MpegSplitter, BluRayPlaylistPlaysThroughWithChapters)
{
    test_media::TempFolder folder("mpegbd");
    const std::string bdmv = folder.Path() + "/BDMV";
    // 1048560 / 90000 is 11.650667 s, the output offset given to the muxer below.
    constexpr uint32_t kFirst90k = 1048560; // 116,506,666 in 100 ns
    std::vector<ClipStream> clip;
    for (const char* name : {"00001", "00002"}) {
        test_media::MediaRecipe recipe;
        recipe.container = "mpegts";
        recipe.duration = 1.0;
        recipe.video.encoder = "libx264";
        recipe.audio.encoder = "ac3";
        recipe.audio.sample_rate = 48000;
        recipe.audio.language = "eng";
        recipe.muxer_options = {{"mpegts_m2ts_mode", "1"}, {"max_delay", "0"}, {"output_ts_offset", "11.650667"}};
        const std::string path = bdmv + "/STREAM/" + name + ".m2ts";
        std::filesystem::create_directories(bdmv + "/STREAM");
        ASSERT_TRUE(test_media::WriteMedia(path, recipe));
        const AvFile av = ReadWithAv(path);
        const AvStream* v = av.Find("h264");
        const AvStream* a = av.Find("ac3");
        ASSERT_TRUE(v && a);
        int64_t lowest = INT64_MAX;
        for (const AvPacket& p : v->packets)
            if (p.pts != INT64_MIN)
                lowest = std::min(lowest, p.pts);
        ASSERT_EQ(lowest, kFirst90k);
        // The PIDs come from the file just written; 0x1B is H.264 and 0x81 is AC-3.
        clip = {{static_cast<WORD>(v->id), 0x1B, ""}, {static_cast<WORD>(a->id), 0x81, "eng"}};
        WriteBytes(bdmv + "/CLIPINF/" + name + ".clpi", ClipInfoFile(clip));
    }
    // Playlist times run at 45 kHz, half the stream clock: in is 524280, and 45000 ticks more are
    // one second.
    const uint32_t in = kFirst90k / 2, out = in + 45000;
    const std::string mpls = bdmv + "/PLAYLIST/00000.mpls";
    // Two items of one second each, and a mark at the in time of items 0 and 1, which become
    // chapters at 0 and 1 s.
    WriteBytes(mpls, PlaylistFile({{"00001", in, out}, {"00002", in, out}}, {{0, in}, {1, in}}));

    Loaded l(folder, mpls);
    ASSERT_EQ(l.loaded, S_OK);
    LONGLONG duration = 0;
    l.filter->GetDuration(&duration);
    EXPECT_EQ(duration, 2 * kSecond);
    LONG markers = 0;
    l.filter->get_MarkerCount(&markers);
    ASSERT_EQ(markers, 2);
    // Markers count from 1, so marker m is expected at m - 1 seconds.
    for (LONG m = 1; m <= 2; ++m) {
        BSTR name = nullptr;
        ASSERT_EQ(l.filter->GetMarkerName(m, &name), S_OK);
        EXPECT_EQ(std::wstring(name), m == 1 ? L"Chapter 1" : L"Chapter 2");
        SysFreeString(name);
        double seconds = -1;
        l.filter->GetMarkerTime(m, &seconds);
        EXPECT_DOUBLE_EQ(seconds, m - 1.0);
    }
    const int video = l.PinOf(L"Video");
    ASSERT_GE(video, 0);
    // The audio stream is described from the clip information (its type names the codec, its
    // language code the language, by its English name from the library's table).
    const int audio = l.PinOf(L"Audio");
    ASSERT_GE(audio, 0);
    EXPECT_NE(l.PinName(audio).find(L"English"), std::wstring::npos) << l.PinName(audio);
    ASSERT_TRUE(l.Play());
    std::vector<REFERENCE_TIME> times;
    for (const Received& r : l.sinks[video]->Samples())
        if (r.timed)
            times.push_back(r.start);
    ASSERT_FALSE(times.empty());
    // Samples arrive in decoding order, which can differ from time order, so the times are sorted
    // before gaps are measured.
    std::sort(times.begin(), times.end());
    EXPECT_EQ(times.front(), 0);
    // No gap may exceed 0.1 s, the join at 1 s included: the second clip's times, which start at
    // the same value in its file, must continue the first's.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LE(times[i] - times[i - 1], kSecond / 10) << i;
    EXPECT_GE(times.back(), 19 * kSecond / 10);

    // A parser that took the offset hand-over and is gone leaves the reader nothing to write
    // to (under the sanitizers a write would be reported).
    CBluRayClipInfo playlist;
    int64_t length = 0;
    std::list<BluRayPlaylistItem> items;
    ASSERT_TRUE(SUCCEEDED(playlist.ReadPlaylist(Wide(mpls), length, items)));
    HRESULT hr = S_OK;
    auto* reader = new CAsyncFileReader(items, hr);
    reader->NonDelegatingAddRef();
    ASSERT_EQ(hr, S_OK);
    CBluRayClipInfo info;
    ASSERT_EQ(info.ReadClipInfo(Wide(bdmv + "/CLIPINF/00001.clpi")), S_OK);
    MpegParserSettings settings;
    settings.hdmv = true;
    auto parser = std::make_unique<CMpegSplitterFile>(static_cast<IAsyncReader*>(reader), hr, &info, settings);
    ASSERT_EQ(hr, S_OK);
    const REFERENCE_TIME handed = parser->TimeOffset();
    EXPECT_TRUE(handed == 0 || handed == kSecond);
    parser.reset();
    BYTE bytes[188];
    LONGLONG total = 0;
    reader->Length(&total, nullptr);
    // The end lies in the second clip and the start in the first, so these reads cross between the
    // clips twice.
    for (LONGLONG at : {total - 188, LONGLONG{0}, total - 188})
        EXPECT_EQ(reader->SyncRead(at, 188, bytes), S_OK);
    reader->NonDelegatingRelease();
}

} // namespace

namespace {

struct Fed {
    std::vector<BYTE> bytes;
    REFERENCE_TIME start = Packet::NoTime;
};

struct Out {
    size_t size;
    REFERENCE_TIME start; // Packet::NoTime: untimed
    bool discontinuity;
};

// Packets fed straight to a connected MPEG output pin whose type becomes `subtype`.
TEST(MpegSplitter, OutputPinAssemblyCases)
{
    test_media::TempFolder folder("mpegpin");
    Written w = Write(folder, "a.ts", "mpegts", "mpeg2video", "mp2");
    auto bytes = [](std::initializer_list<BYTE> head, size_t size) {
        std::vector<BYTE> b(head);
        b.resize(size, 0x42);
        return b;
    };
    const std::vector<BYTE> vc1 = [] {
        // A sequence header (0x0F) and a frame (0x0D) of 10 bytes each, then 5 bytes of the next
        // sequence header. That header ends the first unit, so 20 bytes go out and the last 5 stay
        // behind.
        std::vector<BYTE> b = {0, 0, 1, 0x0F, 1, 2, 3, 4, 5, 6, 0, 0, 1, 0x0D, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0x0F, 1};
        return b;
    }();
    const GUID wvc1 = FourCCGuid(MAKEFOURCC('W', 'V', 'C', '1'));
    constexpr REFERENCE_TIME NT = Packet::NoTime;
    struct Case {
        const char* name;
        GUID subtype;
        int coreOnly;
        std::vector<Fed> in;
        std::vector<Out> out;
    };
    // In the first case the AC-3 packet (0B 77) and the 4-byte packet give no sample, yet the
    // first sample out still carries the discontinuity. In the last case the time jumps from
    // 1,000,000 to 200,000,000; that 199,000,000 is taken off from then on, so the sample repeats
    // 1,000,000 and the next lands on 2,000,000.
    const Case cases[] = {
        {"TrueHD drops AC-3 frames", MEDIASUBTYPE_DOLBY_TRUEHD, 0,
         {{bytes({0x0B, 0x77}, 12), 0}, {bytes({0xF8, 0x72}, 12), 0}, {bytes({0xF8, 0x72}, 4), 100}},
         {{12, 0, true}}},
        {"choice 2 passes both", MEDIASUBTYPE_DOLBY_TRUEHD, 2,
         {{bytes({0x0B, 0x77}, 12), 0}, {bytes({0xF8, 0x72}, 12), 400000}}, {{12, 0, true}, {12, 400000, false}}},
        {"VC-1 sequence header and frame go as one", wvc1, 0, {{vc1, 0}}, {{20, 0, true}}},
        {"a jump of more than 5 s is absorbed", MEDIASUBTYPE_MPEG2_AUDIO, 0,
         {{bytes({1}, 8), 0}, {bytes({1}, 8), 1000000}, {bytes({1}, 8), 200000000}, {bytes({1}, 8), 201000000}},
         {{8, 0, true}, {8, 1000000, false}, {8, 1000000, false}, {8, 2000000, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter for each case, so an offset or held bytes from one case cannot reach the
        // next.
        Loaded l(folder, w.path);
        ASSERT_EQ(l.loaded, S_OK);
        const int audio = l.PinOf(L"Audio");
        ASSERT_GE(audio, 0);
        l.filter->SetAC3CoreOnly(c.coreOnly);
        // Playing to the end first leaves the pin idle, so that the fed packets do not mix with
        // the file's.
        ASSERT_TRUE(l.Play());
        SinkFilter& sink = *l.sinks[audio];
        sink.ClearSamples();
        auto* pin = static_cast<CMpegSplitterOutputPin*>(l.pins[audio]);
        pin->DeliverNewSegment(0, 0, 1.0);
        for (size_t i = 0; i < c.in.size(); ++i) {
            auto p = std::make_unique<Packet>();
            p->assign(c.in[i].bytes.begin(), c.in[i].bytes.end());
            p->StartTime = c.in[i].start;
            p->StopTime = c.in[i].start == NT ? NT : c.in[i].start + 1;
            p->Discontinuity = i == 0;
            if (i == 0) {
                // Only the first packet carries a type; it switches the pin to the subtype under
                // test while the rest of the type stays that of the file's audio.
                CMediaType mt = pin->CurrentMediaType();
                mt.subtype = c.subtype;
                p->SetMediaType(mt);
            }
            ASSERT_EQ(pin->ForwardPacket(std::move(p)), S_OK);
        }
        // Waiting is skipped when no sample is expected; the size check after it catches extra
        // ones that have arrived.
        ASSERT_TRUE(c.out.empty() || sink.WaitForSamples(c.out.size()));
        const auto got = sink.Samples();
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].data.size(), c.out[i].size) << i;
            EXPECT_EQ(got[i].timed ? got[i].start : NT, c.out[i].start) << i;
            EXPECT_EQ(got[i].discontinuity, c.out[i].discontinuity) << i;
        }
    }
}

} // namespace
