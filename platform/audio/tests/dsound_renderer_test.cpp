/*
 * Tests the audio renderer end to end through COM and a filter graph. A source filter pushes a
 * known tone, the fixture directs the sound to a WAV file through the environment, and the
 * recording is compared with the tone sample by sample. Further tests check which wave formats the
 * input pin accepts, and that the renderer is listed in its device category and can be replaced by
 * a class registered in the process.
 */
#include "audio/dsound.h"
#include "audio/dsound_renderer.h"
#include "dshow/streams.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

using com::ComPtr;

namespace {

constexpr CLSID kToneSourceClass = {0x6B2C3D4E, 0x0001, 0x4F60, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
constexpr int kChunkFrames = 960; // 20 ms at 48 kHz

// 750 Hz at 48 kHz repeats every 64 frames. The half-frame offset keeps every sample away from
// zero (the first is 442), so the playback test can find the start of the tone by skipping zeros.
int16_t ToneAt(long frame)
{
    return static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 750 * (frame + 0.5) / 48000)));
}

// Pushes `chunks` of a 48 kHz stereo 16-bit tone, 20 ms each, timed.
class ToneSource final : public CSource {
public:
    explicit ToneSource(int chunks) : CSource(L"Tone source", nullptr, kToneSourceClass), m_chunks(chunks)
    {
        HRESULT hr = S_OK;
        // Not stored: the stream's base class adds the pin to its source filter, which deletes it
        // when the filter goes.
        new TonePin(this, &hr);
    }
    int m_chunks;

private:
    class TonePin final : public CSourceStream {
    public:
        TonePin(ToneSource* source, HRESULT* hr) : CSourceStream(L"Tone pin", hr, source, L"Out"), m_source(source) {}
        HRESULT GetMediaType(CMediaType* type) override
        {
            // 48000 frames of 4 bytes each are 192000 bytes per second.
            WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
            type->InitMediaType();
            type->SetType(&MEDIATYPE_Audio);
            type->SetSubtype(&MEDIASUBTYPE_PCM);
            type->SetFormatType(&FORMAT_WaveFormatEx);
            type->SetFormat(reinterpret_cast<BYTE*>(&format), sizeof(format));
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
        {
            // Four buffers of 3840 bytes, or 80 ms in flight. The sound therefore reaches the
            // renderer in many samples and not in one.
            request->cBuffers = 4;
            request->cbBuffer = kChunkFrames * 4;
            ALLOCATOR_PROPERTIES actual;
            return allocator->SetProperties(request, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override
        {
            // S_FALSE tells the base class that the stream is over, and it then sends the end of
            // stream downstream.
            if (m_chunk >= m_source->m_chunks)
                return S_FALSE;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            auto* samples = reinterpret_cast<int16_t*>(data);
            for (int i = 0; i < kChunkFrames; ++i) {
                // The frame number runs on across chunks, so the tone has no seam and a lost or
                // repeated chunk shows up in the comparison.
                int16_t v = ToneAt(static_cast<long>(m_chunk) * kChunkFrames + i);
                samples[2 * i] = v;
                // The right channel is the left one negated, so swapped or mixed channels are
                // detected.
                samples[2 * i + 1] = static_cast<int16_t>(-v);
            }
            sample->SetActualDataLength(kChunkFrames * 4);
            // Chunk 3, for example, is stamped 60 ms to 80 ms.
            REFERENCE_TIME start = m_chunk * 20 * MILLISECONDS, stop = start + 20 * MILLISECONDS;
            sample->SetTime(&start, &stop);
            ++m_chunk;
            return S_OK;
        }

    private:
        ToneSource* m_source;
        int m_chunk = 0;
    };
};

// Points the sink choice at a WAV file in the test's temporary folder, and puts the environment
// back afterwards so that other tests are not affected.
class PlatformAudioRenderer : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        // Left empty when the variable was not set, so TearDown can tell unset from set and empty.
        if (const char* old = std::getenv("ORV_AUDIO_SINK"))
            m_saved = old;
        m_wav = TempPath() / "renderer.wav";
        // Has to happen before a device is opened, because the choice is read when the sink is
        // made.
        setenv("ORV_AUDIO_SINK", ("wav:" + m_wav.string()).c_str(), 1);
    }
    void TearDown() override
    {
        if (m_saved)
            setenv("ORV_AUDIO_SINK", m_saved->c_str(), 1);
        else
            unsetenv("ORV_AUDIO_SINK");
    }
    std::filesystem::path m_wav;
    std::optional<std::string> m_saved;
};

ComPtr<IPin> FirstPin(IBaseFilter* filter)
{
    ComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    ULONG fetched = 0;
    pins->Next(1, &pin, &fetched);
    // Next returns a pin already counted for the caller, so the pointer is attached and not given
    // a further reference.
    return ComPtr<IPin>::Attach(pin);
}

} // namespace

// Plays 300 ms through a graph, then checks the clock, the completion event, the fill level and
// the recorded samples.
TEST_F(PlatformAudioRenderer, PlaysTheStreamAndIsTheGraphClock)
{
    {
        // The enclosing block releases the graph and both filters before the recording is read.
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid()),
                  S_OK);
        ComPtr<IBaseFilter> renderer;
        ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.AsVoid()),
                  S_OK);
        // Fifteen chunks of 20 ms exceed the renderer's 200 ms cushion, so playback can begin
        // before the stream ends.
        auto* source = new ToneSource(15); // 300 ms
        // A new filter has no references yet; this one keeps it alive beside the graph's own.
        ComPtr<IBaseFilter> sourceRef(source);
        ASSERT_EQ(graph->AddFilter(sourceRef, L"Tone"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer, L"Audio"), S_OK);
        ASSERT_EQ(graph->Connect(FirstPin(sourceRef), FirstPin(renderer)), S_OK);

        ComPtr<IBasicAudio> audio = graph.As<IBasicAudio>();
        LONG volume = -1;
        ASSERT_EQ(audio->get_Volume(&volume), S_OK);
        EXPECT_EQ(volume, 0);
        // Full level is 0, so 1 is just outside the range.
        EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);

        ComPtr<IMediaControl> control = graph.As<IMediaControl>();
        ASSERT_EQ(control->Run(), S_OK);
        ComPtr<IReferenceClock> clock;
        graph.As<IMediaFilter>()->GetSyncSource(&clock);
        ComPtr<IReferenceClock> rendererClock = renderer.As<IReferenceClock>();
        ASSERT_TRUE(rendererClock);
        EXPECT_EQ(clock.Get(), rendererClock.Get()); // the renderer's clock is chosen
        REFERENCE_TIME first = 0;
        clock->GetTime(&first);

        LONG code = 0;
        // The 20 seconds are a limit for a hung graph; playing takes a fraction of a second.
        ASSERT_EQ(graph.As<IMediaEventEx>()->WaitForCompletion(20000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        REFERENCE_TIME last = 0;
        clock->GetTime(&last);
        // Complete once played out: the clock has moved by (almost) the whole stream.
        EXPECT_GE(last - first, 250 * MILLISECONDS);

        ComPtr<IAMAudioRendererStats> stats = renderer.As<IAMAudioRendererStats>();
        // Starts at a wrong value, so a call that succeeds without writing a result would fail the
        // check below.
        DWORD fullness = 100;
        ASSERT_EQ(stats->GetStatParam(AM_AUDREND_STAT_PARAM_BUFFERFULLNESS, &fullness, nullptr), S_OK);
        // Completion is sent once the played count has reached the written count, which leaves
        // nothing queued.
        EXPECT_EQ(fullness, 0u);
        control->Stop();
    }
    std::ifstream in(m_wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 44 bytes is the length of the WAV header, so the file has to hold more than that.
    ASSERT_GT(bytes.size(), 44u);
    std::vector<int16_t> mix((bytes.size() - 44) / 2);
    std::memcpy(mix.data(), bytes.data() + 44, mix.size() * 2);
    size_t start = 0;
    // Silence may come before the tone. Since no tone sample is zero, the first non-zero value is
    // the left channel of frame 0.
    while (start < mix.size() && mix[start] == 0)
        ++start;
    // 15 chunks of 960 stereo frames are 28800 samples, which must all be present after the
    // silence.
    ASSERT_GE(mix.size(), start + 15 * kChunkFrames * 2);
    for (long i = 0; i < 15 * kChunkFrames; ++i) {
        // Compared exactly, so the path from the source to the file must not scale, resample or
        // round the sound at full volume.
        ASSERT_EQ(mix[start + 2 * i], ToneAt(i)) << i;
        ASSERT_EQ(mix[start + 2 * i + 1], -ToneAt(i)) << i;
    }
}

// Offers formats to the unconnected input pin, covering plain, float, compressed pass-through and
// multichannel types, and two that must be refused.
TEST_F(PlatformAudioRenderer, AcceptsTheFormatsOfTheDecoders)
{
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.AsVoid()),
              S_OK);
    ComPtr<IPin> pin = FirstPin(renderer);
    struct Case {
        WORD tag;
        WORD channels;
        WORD bits;
        GUID sub;
        // Given apart from the tag so that a format can claim to be extensible while its block is
        // too short for it.
        ULONG blockLength;
        // S_FALSE and not an error code: the base pin's QueryAccept turns a failed type check into
        // S_FALSE.
        HRESULT expected;
    };
    const Case cases[] = {
        {WAVE_FORMAT_PCM, 2, 16, GUID_NULL, sizeof(WAVEFORMATEX), S_OK},
        {WAVE_FORMAT_IEEE_FLOAT, 2, 32, GUID_NULL, sizeof(WAVEFORMATEX), S_OK},
        {WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 16, GUID_NULL, sizeof(WAVEFORMATEX), S_OK},
        {WAVE_FORMAT_EXTENSIBLE, 6, 16, KSDATAFORMAT_SUBTYPE_PCM, sizeof(WAVEFORMATEXTENSIBLE), S_OK},
        {WAVE_FORMAT_EXTENSIBLE, 6, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, sizeof(WAVEFORMATEXTENSIBLE), S_OK},
        {WAVE_FORMAT_EXTENSIBLE, 6, 16, KSDATAFORMAT_SUBTYPE_PCM, sizeof(WAVEFORMATEX), S_FALSE}, // short block
        {0x2000, 6, 16, GUID_NULL, sizeof(WAVEFORMATEX), S_FALSE},
    };
    for (const Case& c : cases) {
        WAVEFORMATEXTENSIBLE x{};
        // Rate and block size follow from the case: six 16-bit channels make 12-byte blocks and
        // 576000 bytes per second.
        x.Format = WAVEFORMATEX{c.tag, c.channels, 48000, 48000u * c.channels * c.bits / 8,
                                static_cast<WORD>(c.channels * c.bits / 8), c.bits,
                                static_cast<WORD>(c.tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0)};
        // The extensible fields are filled for every case, but the pin sees only the first
        // blockLength bytes, so they are cut off for the plain formats.
        x.Samples.wValidBitsPerSample = c.bits;
        x.dwChannelMask = 0x3F;
        x.SubFormat = c.sub;
        CMediaType type(&MEDIATYPE_Audio);
        type.SetFormatType(&FORMAT_WaveFormatEx);
        type.SetFormat(reinterpret_cast<BYTE*>(&x), c.blockLength);
        EXPECT_EQ(pin->QueryAccept(&type), c.expected) << c.tag << " " << c.channels;
    }
}

// Looks the renderer up as an application would, through the device enumerator, and then creates
// it from the moniker that was found.
TEST_F(PlatformAudioRenderer, ListedAsTheDefaultAudioRendererAndReplaceableInProcess)
{
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devices.AsVoid()),
              S_OK);
    ComPtr<IEnumMoniker> found;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_AudioRendererCategory, &found, 0), S_OK);
    IMoniker* moniker = nullptr;
    ULONG fetched = 0;
    // Only the first entry is fetched, so the renderer has to be listed first in its category.
    ASSERT_EQ(found->Next(1, &moniker, &fetched), S_OK);
    ComPtr<IMoniker> held = ComPtr<IMoniker>::Attach(moniker);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(held->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoid()), S_OK);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(bag->Read(L"FriendlyName", &value, nullptr), S_OK);
    EXPECT_STREQ(value.bstrVal, L"Default DirectSound Device");
    // Frees the string that Read allocated for the name.
    VariantClear(&value);

    // A class registered in the process takes the renderer's place.
    struct Factory final : IClassFactory {
        HRESULT QueryInterface(REFIID riid, void** ppv) override
        {
            *ppv = riid == IID_IUnknown || riid == IID_IClassFactory ? this : nullptr;
            return *ppv ? S_OK : E_NOINTERFACE;
        }
        // Fixed counts, because the factory is a local object whose life does not depend on
        // references.
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
        {
            ++made;
            // Makes a filter of another class, so the class ID read below shows which factory was
            // used.
            return CoCreateInstance(CLSID_NullRenderer, outer, CLSCTX_INPROC_SERVER, riid, ppv);
        }
        HRESULT LockServer(BOOL) override { return S_OK; }
        int made = 0;
    } factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_DSoundRender, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    ComPtr<IBaseFilter> replaced;
    // The moniker was obtained before the registration, so the class must be looked up when
    // binding and not when enumerating.
    ASSERT_EQ(held->BindToObject(nullptr, nullptr, IID_IBaseFilter, replaced.AsVoid()), S_OK);
    EXPECT_EQ(factory.made, 1);
    CLSID clsid{};
    replaced->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_NullRenderer);
    // The factory lives on this stack frame, so its registration has to be withdrawn before the
    // test returns.
    CoRevokeClassObject(cookie);
}
