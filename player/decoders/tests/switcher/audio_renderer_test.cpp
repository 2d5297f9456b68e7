/*
 * Tests the audio renderer and the two null renderers at three depths: pure arithmetic through
 * tables of cases, state read back from a filter, and playback in a filter graph. For playback a
 * PushSource feeds PCM into the renderer, the device writes its mix to a WAV, and the tone found
 * there is measured for length and pitch. The tests that push samples keep one order: connect, run
 * or pause, push, signal the end of the stream, wait for completion, and stop before the filters
 * are removed.
 */
#include "decoders/audio_renderer.h"
#include "decoders/null_audio_renderers.h"
#include "switcher_support.h"

#include "dshow/errors.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/ini_profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

using namespace switcher_test;
namespace fs = std::filesystem;

namespace {

// The filter is stored as the IBaseFilter pointer it was cast to, which is why callers can
// static_cast it back to T. A failed construction is reported through EXPECT_EQ, so the pointer is
// returned even then.
template <class T> com::ComPtr<IBaseFilter> Make()
{
    HRESULT hr = S_OK;
    auto* filter = new T(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    return com::ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(filter));
}

// The buffer is a ring of 1000 bytes, and the stretch from the play to the write cursor must not
// be written. At offset 80 a block of 50 ends at 130, past the play cursor at 100, so it moves to
// 300; at offset 20 it ends at 70 and stays. With play 900 and write 100 the stretch wraps, so
// both 950 and 50 move to 100.
TEST(AudioRenderer, CursorChasingOffsets)
{
    struct Case { DWORD offset, play, write, size, expected; const char* what; };
    const DWORD B = 1000;
    const Case cases[] = {
        {500, 100, 300, 50, 500, "ahead of the write cursor: kept"},
        {200, 100, 300, 50, 300, "between the cursors: to the write cursor"},
        {100, 100, 300, 50, 300, "at the play cursor: to the write cursor"},
        {80, 100, 300, 50, 300, "before the play cursor and reaching it"},
        {20, 100, 300, 50, 20, "before the play cursor, not reaching it"},
        {950, 900, 100, 50, 100, "wrapped, after the play cursor"},
        {50, 900, 100, 50, 100, "wrapped, before the write cursor"},
        {500, 900, 100, 50, 500, "wrapped, outside the played part"},
        {1000, 100, 300, 50, 0, "past the end: to the start"},
        {400, 300, 300, 50, 400, "equal cursors: kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNuvoAudioRenderer::ChaseOffset(c.offset, c.play, c.write, c.size, B), c.expected) << c.what;
}

// The share before time 0 is cut to a whole percent, then the bytes to whole blocks. For -100000
// to 200000 that is 33 percent of 1000 = 330, rounded down to 328 for blocks of 4; an exact third
// would give 332. In the last case 75 percent of 6 bytes is less than one 6-byte block, so nothing
// is trimmed.
TEST(AudioRenderer, NegativeStartTrim)
{
    struct Case { REFERENCE_TIME start, stop; long size; int block; long expected; const char* what; };
    const Case cases[] = {
        {-200000, 200000, 7680, 4, 3840, "-20 ms of 40 ms: half"},
        {-100000, 200000, 1000, 4, 328, "a third (33 percent), whole blocks"},
        {0, 200000, 7680, 4, 0, "starts at 0"},
        {100000, 200000, 7680, 4, 0, "starts later"},
        {-200000, -200000, 7680, 4, 0, "zero length: nothing (no division by zero)"},
        {-400000, 200000, 7680, 4, 5068, "two thirds (66 percent)"},
        {-300000, 100000, 6, 6, 0, "less than one block"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNuvoAudioRenderer::TrimBytes(c.start, c.stop, c.size, c.block), c.expected) << c.what;
}

// A source pushing a tone into the own renderer, in a graph on the renderer's clock.
struct RendererGraph {
    // The rate and the mute option are set before the filters are connected, so they are in place
    // when the graph runs. The outcome of the connection is kept in a field because ASSERT macros
    // cannot be used in a constructor; each test checks it itself.
    explicit RendererGraph(double rate, bool mute = false)
    {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid());
        HRESULT hr = S_OK;
        renderer = new CNuvoAudioRenderer(nullptr, &hr);
        held = static_cast<IBaseFilter*>(renderer);
        renderer->SetMuteFastForward(mute);
        source = new PushSource(PcmType(48000, 1, 16));
        sourceHeld = static_cast<IBaseFilter*>(source);
        source->m_rate = rate;
        graph->AddFilter(source, L"Source");
        graph->AddFilter(renderer, L"Nuvo Audio Renderer");
        connected = SUCCEEDED(graph->ConnectDirect(source->Pin(), renderer->GetPin(0), nullptr));
        control = com::QueryAs<IMediaControl>(graph.Get());
    }
    // Stops the graph first, so that no filter is removed while it is streaming. The raw pointers
    // are still valid here, as the ComPtr members are released after this body.
    ~RendererGraph()
    {
        if (control)
            control->Stop();
        graph->RemoveFilter(source);
        graph->RemoveFilter(renderer);
    }
    com::ComPtr<IGraphBuilder> graph;
    // Does not own the filter; held keeps it alive. The same goes for source and sourceHeld.
    CNuvoAudioRenderer* renderer = nullptr;
    com::ComPtr<IBaseFilter> held;
    PushSource* source = nullptr;
    com::ComPtr<IBaseFilter> sourceHeld;
    com::ComPtr<IMediaControl> control;
    bool connected = false;
};

// Slow playback lowers the buffer's frequency (48000 * 0.5 = 24000) and leaves the tempo alone, so
// the pitch drops. Fast playback keeps the frequency and raises the tempo by (rate - 1) * 100, so
// 1.5 gives 50. The mute option acts only above rate 1: at 1.0 the volume stays at -300, at 1.5 it
// reads -10000, which is silence.
TEST(AudioRenderer, RateDecidesFrequencyTempoAndMute)
{
    struct Case { double rate; bool mute; DWORD frequency; double tempo; LONG volume; };
    const Case cases[] = {
        {0.5, false, 24000, 0.0, -300}, {1.0, false, 48000, 0.0, -300}, {2.0, false, 48000, 100.0, -300},
        {2.0, true, 48000, 100.0, -10000}, {1.0, true, 48000, 0.0, -300}, {1.5, true, 48000, 50.0, -10000},
    };
    for (const Case& c : cases) {
        RendererGraph g(c.rate, c.mute);
        ASSERT_TRUE(g.connected);
        g.renderer->put_Volume(-300);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        // Looked up after Run, and asserted because the next lines dereference it.
        ASSERT_TRUE(g.renderer->SoundBuffer());
        DWORD frequency = 0;
        g.renderer->SoundBuffer()->GetFrequency(&frequency);
        EXPECT_EQ(frequency, c.frequency) << c.rate;
        EXPECT_DOUBLE_EQ(g.renderer->Rate(), c.rate);
        EXPECT_NEAR(g.renderer->TempoChange(), c.tempo, 1e-9) << c.rate;
        LONG volume = 0;
        g.renderer->get_Volume(&volume);
        EXPECT_EQ(volume, c.volume) << c.rate << " mute " << c.mute;
    }
}

// The renderer is in no graph and has no input here, so the answers cannot depend on a connection.
// Before a volume is set it reports silence, -10000; afterwards it returns the value that was put.
TEST(AudioRenderer, VolumeAndBalanceAlwaysAnswer)
{
    HRESULT hr = S_OK;
    auto* renderer = new CNuvoAudioRenderer(nullptr, &hr);
    com::ComPtr<IBaseFilter> held(static_cast<IBaseFilter*>(renderer));
    // Starts at a value outside the volume range of -10000 to 0, so a call that leaves it
    // unwritten would show.
    LONG v = 1;
    EXPECT_EQ(renderer->get_Volume(&v), S_OK);
    EXPECT_EQ(v, -10000);
    EXPECT_EQ(renderer->put_Volume(-500), S_OK);
    EXPECT_EQ(renderer->get_Volume(&v), S_OK);
    EXPECT_EQ(v, -500);
    EXPECT_EQ(renderer->put_Balance(2000), S_OK);
    EXPECT_EQ(renderer->get_Balance(&v), S_OK);
    EXPECT_EQ(v, 2000);
    EXPECT_EQ(renderer->get_Volume(nullptr), E_POINTER);
}

TEST(AudioRenderer, InterfacesAndMediaTypes)
{
    com::ComPtr<IBaseFilter> f = Make<CNuvoAudioRenderer>();
    for (const IID& iid : {IID_IBasicAudio, IID_IDispatch, IID_ISpecifyPropertyPages, IID_ISpecifyPropertyPages2,
                           IID_INuvoAudioRendererFilter, IID_IReferenceClock}) {
        com::ComPtr<IUnknown> i;
        EXPECT_EQ(f->QueryInterface(iid, i.AsVoid()), S_OK);
    }
    auto* r = static_cast<CNuvoAudioRenderer*>(f.Get());
    const CMediaType pcm = PcmType(48000, 2, 16);
    const CMediaType flt = PcmType(48000, 2, 32, WAVE_FORMAT_IEEE_FLOAT);
    // Differs from the accepted PCM type in the major type alone, so the rejection below must come
    // from that.
    CMediaType video = pcm;
    video.majortype = MEDIATYPE_Video;
    EXPECT_EQ(r->CheckMediaType(&pcm), S_OK);
    EXPECT_EQ(r->CheckMediaType(&flt), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(r->CheckMediaType(&video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(r->CheckMediaType(nullptr), E_INVALIDARG);
    auto pages = com::QueryAs<ISpecifyPropertyPages2>(f.Get());
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_NuvoAudioRendererSettingsPage);
    // The page list is allocated by the callee and has to be freed by the caller.
    CoTaskMemFree(list.pElems);
    EXPECT_EQ(pages->CreatePage(CLSID_NuvoAudioRendererSettingsPage, nullptr), E_POINTER);
    IPropertyPage* page = nullptr;
    // A page class of another filter is refused, even with a valid output pointer.
    EXPECT_EQ(pages->CreatePage(CLSID_MpaDecSettingsPage, &page), E_FAIL);
}

// Settings pass between instances through the profile: Apply on one filter stores them, and the
// next filter built reads them. The configuration folder must be redirected before the first
// filter is made, so that it starts from defaults and the user's own settings stay untouched.
TEST(AudioRenderer, SettingsGoToTheProfileForTheNextInstance)
{
    testing_env::TempFolder folder;
    testing_env::ScopedEnv config("XDG_CONFIG_HOME", folder.Path().string());
    com::ComPtr<IBaseFilter> first = Make<CNuvoAudioRenderer>();
    auto* a = static_cast<CNuvoAudioRenderer*>(first.Get());
    EXPECT_TRUE(a->GetWasapiMode()); // the stored choice
    EXPECT_FALSE(a->UsesWasapi());   // with no "avrt.dll" the mode is DirectSound
    EXPECT_FALSE(a->GetMuteFastForward());
    EXPECT_STREQ(a->GetSoundDevice(), L"");
    a->SetWasapiMode(false);
    a->SetMuteFastForward(true);
    a->SetSoundDevice(L"Primary Sound Driver");
    EXPECT_EQ(a->Apply(), S_OK);
    EXPECT_FALSE(a->GetWasapiMode());
    com::ComPtr<IBaseFilter> second = Make<CNuvoAudioRenderer>(); // the named device exists
    auto* b = static_cast<CNuvoAudioRenderer*>(second.Get());
    EXPECT_FALSE(b->GetWasapiMode());
    EXPECT_TRUE(b->GetMuteFastForward());
    EXPECT_STREQ(b->GetSoundDevice(), L"Primary Sound Driver");
    // A device that is not there falls back to the default one.
    b->SetSoundDevice(L"primary sound driver");
    b->Apply();
    // Checks construction alone: Make expects S_OK although the stored device name matches no
    // device.
    com::ComPtr<IBaseFilter> third = Make<CNuvoAudioRenderer>();
}

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;
};

// Walks the RIFF chunks from byte 12, behind the file header, and returns at the data chunk, so
// the format chunk has to come before it. Samples are taken as 16-bit without checking the format.
// An unreadable or short file yields an empty Wav with 0 channels.
Wav ReadWav(const fs::path& path)
{
    Wav w;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 16 <= bytes.size()) {
            uint16_t channels = 0;
            uint32_t rate = 0;
            std::memcpy(&channels, &bytes[at + 10], 2);
            std::memcpy(&rate, &bytes[at + 12], 4);
            w.channels = channels;
            w.rate = static_cast<int>(rate);
        }
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // The size field is capped by the bytes really present, so a data size larger than the
            // file cannot cause a read past the end.
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            w.samples.resize(n);
            std::memcpy(w.samples.data(), &bytes[at + 8], n * 2);
            return w;
        }
        // Chunks are padded to even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

struct Heard {
    double seconds = 0; // from the first to the last loud sample
    double hz = 0;      // zero crossings over that span
};

// The first channel of the mix carries the tone.
Heard Listen(const Wav& wav)
{
    Heard h;
    // Distance between two samples of the first channel; 1 when no format was found, so the loop
    // below still advances.
    const size_t n = wav.channels > 0 ? static_cast<size_t>(wav.channels) : 1;
    const std::vector<int16_t>& mix = wav.samples;
    size_t first = 0, last = 0;
    bool any = false;
    for (size_t i = 0; i + n <= mix.size(); i += n)
        if (std::abs(mix[i]) > 2000) {
            if (!any)
                first = i / n;
            last = i / n;
            any = true;
        }
    if (!any || wav.rate <= 0)
        return h;
    int crossings = 0;
    // Counts upward crossings alone, one per period, so the count divided by the seconds is the
    // frequency: about 1000 crossings in one second for 1000 Hz.
    for (size_t f = first + 1; f <= last; ++f)
        if (mix[n * (f - 1)] < 0 && mix[n * f] >= 0)
            ++crossings;
    h.seconds = double(last - first) / wav.rate;
    h.hz = h.seconds > 0 ? crossings / h.seconds : 0;
    return h;
}

// One second of 1000 Hz at the given rate, through the DirectSound device into a WAV.
Heard PlayAtRate(double rate, bool mute)
{
    testing_env::TempFolder folder;
    const fs::path wav = folder.Path() / "mix.wav";
    {
        // Set before the graph exists, so the device finds the WAV sink when it is opened. The
        // enclosing block tears down the graph before the file is read, while the folder outlives
        // both.
        testing_env::ScopedEnv sink("ORV_AUDIO_SINK", "wav:" + wav.string());
        RendererGraph g(rate, mute);
        EXPECT_TRUE(g.connected);
        g.renderer->put_Volume(0);
        auto filter = com::QueryAs<IMediaFilter>(g.graph.Get());
        auto clock = com::QueryAs<IReferenceClock>(static_cast<IBaseFilter*>(g.renderer));
        filter->SetSyncSource(clock);
        auto events = com::QueryAs<IMediaEvent>(g.graph.Get());
        EXPECT_TRUE(SUCCEEDED(g.control->Run()));
        const int block = 4800;
        for (int b = 0; b < 10; ++b) {
            // The last argument moves on by one block each time, which keeps the tone continuous;
            // a phase jump at a block border would disturb the crossing count.
            const std::vector<int16_t> tone = Sine16(1000, 48000, 1, block, 0.5, int64_t{b} * block);
            // Times on the graph's time line: media times over the rate.
            REFERENCE_TIME start = static_cast<REFERENCE_TIME>(b * 1000000 / rate);
            // A block of 4800 samples lasts 100 ms, or 1000000 units. At rate 2 block 1 therefore
            // runs from 500000 to 1000000, half its media length.
            REFERENCE_TIME stop = static_cast<REFERENCE_TIME>((b + 1) * 1000000 / rate);
            EXPECT_EQ(g.source->Push(tone.data(), tone.size() * 2, &start, &stop), S_OK);
        }
        // Without this the wait below would run into its timeout, as completion is signalled only
        // after the stream has ended.
        g.source->EndOfStream();
        LONG code = 0;
        EXPECT_EQ(events->WaitForCompletion(15000, &code), S_OK);
        g.control->Stop();
    }
    return Listen(ReadWav(wav));
}

// Double speed halves the length and keeps the pitch, because the tempo is changed; half speed
// doubles the length and drops the tone to 500 Hz, because the frequency is lowered. Muted
// playback must hold no loud sample at all, hence the exact 0.
TEST(AudioRenderer, PlaybackFollowsTheRate)
{
    const Heard normal = PlayAtRate(1.0, false);
    EXPECT_NEAR(normal.seconds, 1.0, 0.1);
    EXPECT_NEAR(normal.hz, 1000, 30);
    const Heard fast = PlayAtRate(2.0, false);
    EXPECT_NEAR(fast.seconds, 0.5, 0.1);
    EXPECT_NEAR(fast.hz, 1000, 50); // same pitch
    const Heard slow = PlayAtRate(0.5, false);
    EXPECT_NEAR(slow.seconds, 2.0, 0.15);
    EXPECT_NEAR(slow.hz, 500, 20);
    const Heard muted = PlayAtRate(2.0, true);
    EXPECT_EQ(muted.seconds, 0.0);
}

// Each type is offered to both filters. The major type and subtype count together: PCM is accepted
// under MEDIATYPE_Audio but refused by both under MEDIATYPE_Stream, where AC-3 still passes the
// first filter.
TEST(NullAudioRenderer, AcceptanceTables)
{
    struct Case { GUID major, sub; bool any, uncompressed; const char* what; };
    const GUID aac = FourCCGuid(0x00FF), vorbis = {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}};
    const Case cases[] = {
        {MEDIATYPE_Stream, MEDIASUBTYPE_DOLBY_AC3, true, false, "AC-3 under MEDIATYPE_Stream"},
        {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, true, true, "float PCM"},
        {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, true, "PCM"},
        {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3_SPDIF, true, true, "S/PDIF"},
        {MEDIATYPE_Audio, FourCCGuid(0x0240), true, true, "tag 0x240"},
        {MEDIATYPE_Audio, aac, true, false, "AAC"},
        {MEDIATYPE_Audio, vorbis, true, false, "Vorbis"},
        {MEDIATYPE_Midi, GUID_NULL, true, false, "MIDI"},
        {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO, true, false, "MPEG-2 audio in PES"},
        {MEDIATYPE_Video, MEDIASUBTYPE_YV12, false, false, "video"},
        {MEDIATYPE_Stream, MEDIASUBTYPE_PCM, false, false, "PCM under MEDIATYPE_Stream"},
    };
    com::ComPtr<IBaseFilter> any = Make<CNullAudioRenderer>(), u = Make<CNullUAudioRenderer>();
    for (const Case& c : cases) {
        CMediaType mt;
        mt.majortype = c.major;
        mt.subtype = c.sub;
        EXPECT_EQ(static_cast<CNullAudioRenderer*>(any.Get())->CheckMediaType(&mt), c.any ? S_OK : E_FAIL) << c.what;
        EXPECT_EQ(static_cast<CNullUAudioRenderer*>(u.Get())->CheckMediaType(&mt), c.uncompressed ? S_OK : E_FAIL)
            << c.what;
    }
    CLSID clsid{};
    any->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_NullAudioRenderer);
    u->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_NullUAudioRenderer);
}

TEST(NullAudioRenderer, KeepsToTheClockAndEndsAfterTheLastSample)
{
    com::ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid());
    HRESULT hr = S_OK;
    auto* renderer = new CNullUAudioRenderer(nullptr, &hr);
    com::ComPtr<IBaseFilter> held(static_cast<IBaseFilter*>(renderer));
    auto* source = new PushSource(PcmType(48000, 1, 16));
    com::ComPtr<IBaseFilter> sourceHeld(static_cast<IBaseFilter*>(source));
    graph->AddFilter(source, L"Source");
    graph->AddFilter(renderer, L"Null");
    ASSERT_EQ(graph->ConnectDirect(source->Pin(), renderer->GetPin(0), nullptr), S_OK);
    auto control = com::QueryAs<IMediaControl>(graph.Get());
    auto events = com::QueryAs<IMediaEvent>(graph.Get());
    // Paused: the first sample completes the transition.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    const std::vector<int16_t> block(4800, 100);
    // Pushes from its own thread because a paused renderer holds on to its first sample, which
    // would block this thread before it could call Run.
    std::thread feeder([&] {
        for (int b = 0; b < 3; ++b) {
            REFERENCE_TIME start = b * 1000000, stop = (b + 1) * 1000000;
            source->Push(block.data(), block.size() * 2, &start, &stop);
        }
        source->EndOfStream();
    });
    OAFilterState state = State_Stopped;
    // Waits up to 10 seconds for the pause to complete, which needs the feeder's first sample.
    EXPECT_EQ(control->GetState(10000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // Taken before Run, so the measured time cannot come out shorter than the real playing time.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Not before the last sample's time on the clock.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(190));
    // The feeder uses the source, so it must finish before the source leaves the graph.
    feeder.join();
    control->Stop();
    graph->RemoveFilter(source);
    graph->RemoveFilter(renderer);
}

} // namespace
