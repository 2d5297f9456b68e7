// aswitch_run: every audio stream of a file through its own push source (and the audio
// decoder unless the stream is plain PCM) into one audio switcher, rendered on the graph's
// clock. The switcher renders itself into the sound renderer (a recording renderer stands
// under CLSID_DSoundRender), or feeds the own or a null renderer added by class. After
// --switch-at SEC of media time the second stream is selected through IAMStreamSelect.
// OUTPUT gets what the renderer received (own: the WAV of the wav: sink; null: nothing).
// Standard output, one fact a line: "type tag ... channels ... rate ... bits ... mask ..."
// at the connection and at each type change, "sample N start S stop E bytes B" (media
// times, 100 ns; dsound only), "samples N", "switched <media time>" and "complete".
// Usage: aswitch_run [--switch-at SEC] [--downsample] [--boost DB]
//                    [--renderer dsound|own|null-any|null-u] [--rate R] INPUT OUTPUT
#include "audio_chain.h"
#include "audio_input_choice.h"
#include "decoders/audio_renderer.h"
#include "decoders/null_audio_renderers.h"
#include "switcher_support.h"

#include "audio/dsound_renderer.h"
#include "com/class_objects.h"
#include "com/ref_object.h"
#include "dshow/errors.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace switcher_test;
using com::ComPtr;

namespace {

// The defaults describe a plain run: a negative switchAt means that no switch is wanted, and main
// tests for exactly that.
struct Options {
    double switchAt = -1;
    bool downsample = false;
    float boostDb = 0;
    std::string renderer = "dsound";
    double rate = 1.0;
    std::string input, output;
};

int Usage()
{
    std::fprintf(stderr, "usage: aswitch_run [--switch-at SEC] [--downsample] [--boost DB] "
                         "[--renderer dsound|own|null-any|null-u] [--rate R] INPUT OUTPUT\n");
    return 2;
}

// Fills o and returns false when main should print the usage. Only the presence of two positional
// arguments, the rate and the renderer name are checked here; whether the files can be opened
// shows later.
bool ParseOptions(int argc, char** argv, Options& o)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves i past it, so a value may itself begin with a
        // dash: "--boost -3" gives -3. At the end of the line it returns null, the option's test
        // fails, and the name falls through to the dash test, which rejects it.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--switch-at" && (v = value()))
            o.switchAt = std::atof(v);
        else if (a == "--downsample")
            o.downsample = true;
        else if (a == "--boost" && (v = value()))
            o.boostDb = static_cast<float>(std::atof(v));
        else if (a == "--renderer" && (v = value()))
            o.renderer = v;
        else if (a == "--rate" && (v = value()))
            o.rate = std::atof(v);
        else if (!a.empty() && a[0] == '-')
            return false;
        else
            positional.push_back(a);
    }
    // The rate is a divisor in Feeder::Run and in main's deadline, so zero and negative rates are
    // refused. Text that atof cannot read becomes 0 and is refused here too.
    if (positional.size() != 2 || o.rate <= 0)
        return false;
    if (o.renderer != "dsound" && o.renderer != "own" && o.renderer != "null-any" && o.renderer != "null-u")
        return false;
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

// What the graph's sound renderer receives, recorded with the media time of each sample.
struct Recorded {
    // One entry per rendered sample. newFormat stays empty unless a media type was set since the
    // sample before, so a filled one marks the first sample in a new format.
    std::vector<uint8_t> bytes;
    REFERENCE_TIME start = 0, stop = 0;
    std::vector<uint8_t> newFormat;
};

// Stands in for the sound renderer at the end of the graph. The base class does the clock waiting
// and calls DoRenderSample when a sample is due; this class only copies what arrives, and main
// reads the copies through Samples after the graph has stopped.
class RecordingRenderer final : public CBaseRenderer, public com::DispatchStub<IBasicAudio> {
public:
    RecordingRenderer(IUnknown* outer, HRESULT* hr) : CBaseRenderer(CLSID_DSoundRender, L"Recording", outer, hr) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // IBasicAudio is not among the base renderer's interfaces, so it is answered here;
        // everything else goes on to the base.
        if (riid == IID_IBasicAudio)
            return GetInterface(static_cast<IBasicAudio*>(this), ppv);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // The format block is tested before the tag is read through it, because a type can name
        // the WAVEFORMATEX format and still carry no block.
        if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->Format())
            return VFW_E_TYPE_NOT_ACCEPTED;
        const WORD tag = reinterpret_cast<const WAVEFORMATEX*>(type->Format())->wFormatTag;
        return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_EXTENSIBLE || tag == 0x0092
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetMediaType(const CMediaType* type) override
    {
        // The format is only parked here. The next DoRenderSample takes it, which ties a type
        // change to the first sample that uses it. Two changes with no sample between them leave
        // just the later one.
        std::lock_guard lock(m_mutex);
        m_pendingFormat.assign(type->Format(), type->Format() + type->FormatLength());
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        Recorded r;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        r.bytes.assign(data, data + sample->GetActualDataLength());
        sample->GetTime(&r.start, &r.stop);
        // Media times: the segment's start plus the stream time at the segment's rate.
        const REFERENCE_TIME segment = m_pInputPin->CurrentStartTime();
        // This undoes the scaling in Feeder::Run. After a seek to 20000000 at rate 2, a packet at
        // 30000000 is pushed with (30000000 - 20000000) / 2 = 5000000, and here 20000000 + 5000000
        // * 2 gives 30000000 again.
        const double rate = m_pInputPin->CurrentRate();
        r.start = segment + static_cast<REFERENCE_TIME>(r.start * rate);
        r.stop = segment + static_cast<REFERENCE_TIME>(r.stop * rate);
        std::lock_guard lock(m_mutex);
        // The swap hands over the parked format and leaves m_pendingFormat empty in one step, so
        // the samples that follow carry no format until SetMediaType runs again.
        r.newFormat.swap(m_pendingFormat);
        m_samples.push_back(std::move(r));
        return S_OK;
    }
    // Volume and balance calls succeed without touching the data, so the recorded bytes stay as
    // the switcher delivered them. The getters report 0, which is full volume and centred balance.
    HRESULT put_Volume(LONG) override { return S_OK; }
    HRESULT get_Volume(LONG* v) override { return v ? (*v = 0, S_OK) : E_POINTER; }
    HRESULT put_Balance(LONG) override { return S_OK; }
    HRESULT get_Balance(LONG* v) override { return v ? (*v = 0, S_OK) : E_POINTER; }

    std::vector<Recorded> Samples()
    {
        // Returns a copy made under the lock, so the caller can walk it without holding up the
        // rendering thread.
        std::lock_guard lock(m_mutex);
        return m_samples;
    }

private:
    std::mutex m_mutex;
    std::vector<Recorded> m_samples;
    std::vector<uint8_t> m_pendingFormat;
};

// The recorder that the graph created through RecorderFactory. It holds no reference: the graph's
// own reference keeps the object alive, so main must clear this when it removes the filter.
RecordingRenderer* g_recorder = nullptr;

struct RecorderFactory final : com::RefObject<IClassFactory> {
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        HRESULT hr = S_OK;
        auto* r = new RecordingRenderer(outer, &hr);
        // A temporary reference for the time of the query. If the query fails, the release below
        // destroys the object; if it succeeds, only the caller's reference is left.
        r->NonDelegatingAddRef();
        hr = r->NonDelegatingQueryInterface(riid, ppv);
        if (SUCCEEDED(hr))
            g_recorder = r;
        r->NonDelegatingRelease();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Times are media times in 100 ns units. They mean something only when timed is set; a packet
// without a timestamp is pushed with null times.
struct Packet {
    std::vector<uint8_t> data;
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = false;
};

// One stream's packets pushed on a thread of its own; a seek flushes the branch and
// starts again at the packet that holds the new position.
class Feeder {
public:
    Feeder(PushSource* source, std::vector<Packet> packets, double rate)
        : m_source(source), m_packets(std::move(packets)), m_rate(rate)
    {
        // The source calls back into this object through a captured pointer, so Quit must clear
        // the callback before the Feeder goes away. The source is not owned and has to outlive the
        // Feeder.
        source->m_onSeek = [this](LONGLONG position) { Seek(position); };
    }
    ~Feeder() { Quit(); }
    void Start() { m_thread = std::thread([this] { Run(); }); }
    // May be called more than once: main calls it after stopping the graph and the destructor
    // calls it again, when the thread is no longer joinable. The flag is set under the mutex so
    // that a waiting thread cannot miss the wakeup.
    void Quit()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        m_source->m_onSeek = nullptr;
    }

private:
    // Runs on the seeking thread and hands over to Run in steps: begin the flush, publish the new
    // position with a new generation, wait until Run has seen it, end the flush, then set
    // m_flushed to let Run push again.
    void Seek(LONGLONG position)
    {
        // Without a running thread nobody would ever set m_seen, and the wait below would not
        // return.
        if (!m_thread.joinable())
            return;
        m_source->BeginFlush(); // releases a Push held downstream
        std::unique_lock lock(m_mutex);
        if (m_quit)
            return;
        m_position = position;
        ++m_generation;
        m_changed.notify_all();
        // The flush may end only once Run has left its push loop. Otherwise a packet from the old
        // position could slip in behind EndFlush.
        m_changed.wait(lock, [&] { return m_seen == m_generation || m_quit; });
        lock.unlock();
        m_source->EndFlush();
        {
            std::lock_guard again(m_mutex);
            m_flushed = m_generation;
        }
        m_changed.notify_all();
    }

    // Each turn of the outer loop serves one generation: take the position, wait for the flush to
    // finish, send a new segment, push the packets and signal the end. Generation 0 needs no
    // flush, because m_flushed starts at 0 as well.
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const uint64_t generation = m_generation;
            const LONGLONG position = m_position;
            m_seen = generation;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_flushed == generation || m_quit; });
            if (m_quit)
                return;
            // Push can block for as long as the graph holds samples back, so the mutex is not kept
            // during the push loop. Seek and Quit could not get in otherwise.
            lock.unlock();
            m_source->Pin()->DeliverNewSegment(position, 0x7FFFFFFFFFFFFFFFLL, m_rate);
            // From the packet before the one that holds the position: the decoder needs the
            // frame before (and at 0 that is the encoder's priming frame).
            size_t from = 0;
            // With packets ending at 240000, 480000 and 720000 and a position of 500000, from
            // moves to 1 and stops, since 720000 lies past the position. The packet ending at
            // 480000 goes first. A packet without times also ends the search.
            while (position > 0 && from + 1 < m_packets.size() && m_packets[from + 1].timed &&
                   m_packets[from + 1].stop <= position)
                ++from;
            bool first = true;
            for (size_t i = from; i < m_packets.size(); ++i) {
                const Packet& p = m_packets[i];
                // Read without the mutex, which is why both fields are atomic. A seek or quit is
                // noticed before the next packet.
                if (m_generation != generation || m_quit)
                    break;
                // Stream time counts from the segment start in clock time, so the distance is
                // divided by the rate. A packet that begins before the position gets a negative
                // start: 240000 with position 500000 at rate 2 becomes -130000.
                REFERENCE_TIME start = static_cast<REFERENCE_TIME>((p.start - position) / m_rate);
                REFERENCE_TIME stop = static_cast<REFERENCE_TIME>((p.stop - position) / m_rate);
                m_source->Push(p.data.data(), p.data.size(), p.timed ? &start : nullptr, p.timed ? &stop : nullptr,
                               first);
                first = false;
            }
            lock.lock();
            // The end is signalled only if no seek came in between, since it would belong to the
            // old position. The lock is dropped around the call because it runs downstream and a
            // seek may need the mutex meanwhile.
            if (m_generation == generation && !m_quit) {
                lock.unlock();
                m_source->EndOfStream();
                lock.lock();
            }
            // The thread stays after the last packet, so a seek after the end can start it again.
            // Only m_quit ends it.
            m_changed.wait(lock, [&] { return m_generation != generation || m_quit; });
            if (m_quit)
                return;
        }
    }

    PushSource* m_source;
    std::vector<Packet> m_packets;
    double m_rate;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<uint64_t> m_generation{0};
    // m_seen is the generation Run last took up and m_flushed the last one whose flush is over.
    // m_seen starts at a value no real generation has.
    uint64_t m_seen = UINT64_MAX, m_flushed = 0;
    LONGLONG m_position = 0;
    std::atomic<bool> m_quit{false};
};

void PrintType(const std::vector<uint8_t>& format)
{
    WAVEFORMATEXTENSIBLE f{};
    // A plain WAVEFORMATEX is shorter than the extensible form. Copying only what is there leaves
    // the other fields zero and avoids reading past the block.
    std::memcpy(&f, format.data(), std::min(format.size(), sizeof(f)));
    // Only the extensible form has a channel mask at this place; in other formats these bytes may
    // be codec data, so 0 is printed.
    const DWORD mask = f.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? f.dwChannelMask : 0;
    std::printf("type tag 0x%04X channels %u rate %u bits %u mask 0x%X\n", f.Format.wFormatTag, f.Format.nChannels,
                f.Format.nSamplesPerSec, f.Format.wBitsPerSample, static_cast<unsigned>(mask));
}

template <class T> ComPtr<IBaseFilter> Create()
{
    HRESULT hr = S_OK;
    auto* f = new T(nullptr, &hr);
    // The object goes into the smart pointer before hr is looked at, so one whose constructor
    // failed is released on return and the caller gets an empty pointer.
    ComPtr<IBaseFilter> held(static_cast<IBaseFilter*>(f));
    return SUCCEEDED(hr) ? held : ComPtr<IBaseFilter>();
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o))
        return Usage();
    // The own renderer writes OUTPUT through this sink, so the recording step near the end skips
    // it.
    if (o.renderer == "own")
        setenv("ORV_AUDIO_SINK", ("wav:" + o.output).c_str(), 1);

    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, o.input.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
        std::fprintf(stderr, "cannot read %s\n", o.input.c_str());
        return 1;
    }
    struct Stream {
        // The container's stream number, not the place in streams: with video at 0 and audio at 1
        // and 2, streams[0] has index 1.
        int index = -1;
        CMediaType type;
        bool pcm = false;
        std::vector<Packet> packets;
        audio_test::InputChoice choice;
    };
    std::vector<Stream> streams;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters& par = *fmt->streams[i]->codecpar;
        if (par.codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        Stream s;
        s.index = static_cast<int>(i);
        s.pcm = par.codec_id == AV_CODEC_ID_PCM_S16LE || par.codec_id == AV_CODEC_ID_PCM_U8;
        if (s.pcm) {
            s.type = PcmType(static_cast<DWORD>(par.sample_rate), static_cast<WORD>(par.ch_layout.nb_channels),
                             par.codec_id == AV_CODEC_ID_PCM_U8 ? 8 : 16);
        } else {
            s.choice = audio_test::ChooseSubtype(par);
            std::vector<uint8_t> extra(par.extradata, par.extradata + par.extradata_size);
            s.type = audio_test::AudioInputType(
                s.choice.subtype, static_cast<DWORD>(par.sample_rate), static_cast<WORD>(par.ch_layout.nb_channels),
                static_cast<WORD>(s.choice.bits ? s.choice.bits : par.bits_per_coded_sample), extra,
                static_cast<WORD>(par.block_align));
        }
        streams.push_back(std::move(s));
    }
    if (streams.empty()) {
        std::fprintf(stderr, "no audio stream\n");
        avformat_close_input(&fmt);
        return 1;
    }
    // The packets are read into memory in full before the graph is built, so the file can be
    // closed and a seek can go back to an earlier packet without reading again.
    AVPacket* pkt = av_packet_alloc();
    LONGLONG duration = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
        for (Stream& s : streams) {
            // A packet shorter than the header to be cut off is dropped, because the copy below
            // would otherwise begin past its end.
            if (s.index != pkt->stream_index || static_cast<size_t>(pkt->size) < s.choice.header)
                continue;
            const AVStream* st = fmt->streams[s.index];
            Packet p;
            p.data.assign(pkt->data + s.choice.header, pkt->data + pkt->size);
            if (pkt->pts != AV_NOPTS_VALUE) {
                p.timed = true;
                p.start = av_rescale_q(pkt->pts, st->time_base, AVRational{1, 10000000});
                // A missing duration counts as one tick, so that stop lies after start: with a
                // time base of 1/1000 that is 10000 units.
                p.stop = p.start + av_rescale_q(std::max<int64_t>(pkt->duration, 1), st->time_base, AVRational{1, 10000000});
                duration = std::max<LONGLONG>(duration, p.stop);
            }
            s.packets.push_back(std::move(p));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);

    DWORD cookie = 0;
    auto* factory = new RecorderFactory();
    // While this registration stands, a request for the sound renderer in this process reaches
    // RecorderFactory. The registration keeps its own reference, so the local one can be released
    // at once.
    CoRegisterClassObject(CLSID_DSoundRender, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();

    int status = 0;
    {
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid());
        HRESULT hr = S_OK;
        auto* switcher = new CAudioSwitcherFilter(nullptr, &hr);
        ComPtr<IBaseFilter> switcherHeld(static_cast<IBaseFilter*>(switcher));
        switcher->SetDownsampleTo44100(o.downsample);
        switcher->SetLevelSettings(false, false, o.boostDb);
        graph->AddFilter(switcher, L"Audio Switcher");

        std::vector<ComPtr<IBaseFilter>> held;
        std::vector<std::unique_ptr<Feeder>> feeders;
        bool ok = true;
        // Builds one branch per stream and joins it to the next free switcher input. The order of
        // streams is therefore the order of the switcher's inputs, on which the Enable call below
        // relies.
        for (Stream& s : streams) {
            auto* source = new PushSource(s.type);
            // Every source reports the longest end time found in the file, also when its own
            // stream is shorter.
            source->m_duration = duration;
            held.emplace_back(static_cast<IBaseFilter*>(source));
            graph->AddFilter(source, L"Source");
            IPin* out = source->Pin();
            if (!s.pcm) {
                ComPtr<IBaseFilter> decoder = Create<CMpaDecFilter>();
                if (!decoder) {
                    ok = false;
                    break;
                }
                held.push_back(decoder);
                graph->AddFilter(decoder, L"MPEG Audio Decoder");
                CBaseFilter* d = static_cast<CMpaDecFilter*>(decoder.Get());
                if (FAILED(graph->ConnectDirect(out, d->GetPin(0), nullptr))) {
                    ok = false;
                    break;
                }
                out = d->GetPin(1);
            }
            if (FAILED(graph->ConnectDirect(out, GetFirstDisconnectedPinOf(switcher), nullptr))) {
                ok = false;
                break;
            }
            // Made only after the branch is connected, and not yet started. It gets a copy of the
            // packets and the same rate that the graph is given below.
            feeders.push_back(std::make_unique<Feeder>(source, s.packets, o.rate));
        }
        ComPtr<IBaseFilter> renderer;
        if (ok) {
            if (o.renderer == "dsound") {
                // Here the switcher's output pin finds its own way to the sound renderer, and the
                // factory sets g_recorder on the way. The other renderers are created by class and
                // connected directly.
                ok = SUCCEEDED(switcher->GetOutputPin()->Render(switcher->GetOutputPin(), graph));
            } else {
                renderer = o.renderer == "own"      ? Create<CNuvoAudioRenderer>()
                           : o.renderer == "null-any" ? Create<CNullAudioRenderer>()
                                                      : Create<CNullUAudioRenderer>();
                ok = renderer && SUCCEEDED(graph->AddFilter(renderer, L"Renderer")) &&
                     SUCCEEDED(graph->ConnectDirect(switcher->GetOutputPin(),
                                                    static_cast<CBaseFilter*>(static_cast<CBaseRenderer*>(
                                                        dynamic_cast<CBaseRenderer*>(renderer.Get())))
                                                        ->GetPin(0),
                                                    nullptr));
            }
        }
        if (!ok) {
            std::printf("connect failed\n");
            status = 1;
        } else {
            AM_MEDIA_TYPE mt{};
            if (SUCCEEDED(switcher->GetOutputPin()->ConnectionMediaType(&mt))) {
                PrintType(std::vector<uint8_t>(mt.pbFormat, mt.pbFormat + mt.cbFormat));
                FreeMediaType(mt);
            }
            auto control = com::QueryAs<IMediaControl>(graph.Get());
            auto seeking = com::QueryAs<IMediaSeeking>(graph.Get());
            auto events = com::QueryAs<IMediaEvent>(graph.Get());
            // Must match the rate given to the feeders, whose timestamps are already divided by
            // it.
            if (o.rate != 1.0)
                seeking->SetRate(o.rate);
            // Filters refuse samples while the graph is stopped, so the feeders start after Run.
            control->Run();
            for (auto& f : feeders)
                f->Start();
            // Starts out true when no switch is asked for or there is no second stream; the loop
            // then never polls the position and waits longer for events.
            bool switched = o.switchAt < 0 || streams.size() < 2;
            bool complete = false;
            // Playing time at the chosen rate plus 30 seconds of slack. A 10 second file at rate 2
            // gives 100000000 / 10000 / 2 + 30000 = 35000 ms. A graph that never completes ends
            // the loop here with status 1.
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(static_cast<int64_t>(duration / 10000 / o.rate) + 30000);
            while (!complete && std::chrono::steady_clock::now() < deadline) {
                LONG code = 0;
                LONG_PTR p1 = 0, p2 = 0;
                // Empties the event queue and then times out. The wait is 2 ms while a switch is
                // pending, to catch the position close to the requested time, and 20 ms otherwise.
                while (events->GetEvent(&code, &p1, &p2, switched ? 20 : 2) == S_OK)
                    if (code == EC_COMPLETE)
                        complete = true;
                if (!switched) {
                    LONGLONG now = 0;
                    seeking->GetCurrentPosition(&now);
                    if (now >= static_cast<LONGLONG>(o.switchAt * 10000000)) {
                        // Index 1 is the second stream. The time printed is the position that was
                        // read, which can lie somewhat after --switch-at.
                        switcher->Enable(1, AMSTREAMSELECTENABLE_ENABLE);
                        std::printf("switched %lld\n", static_cast<long long>(now));
                        switched = true;
                    }
                }
            }
            if (complete)
                std::printf("complete\n");
            else
                status = 1;
            // Stopping first lets a Push that is held downstream return; the join in Quit could
            // wait on it otherwise.
            control->Stop();
            for (auto& f : feeders)
                f->Quit();
            if (o.renderer != "own") {
                std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
                // With a null renderer the list is empty, so OUTPUT is created with no content and
                // "samples 0" is printed.
                const std::vector<Recorded> samples =
                    g_recorder && o.renderer == "dsound" ? g_recorder->Samples() : std::vector<Recorded>();
                size_t n = 0;
                for (const Recorded& r : samples) {
                    if (!r.newFormat.empty())
                        PrintType(r.newFormat);
                    std::printf("sample %zu start %lld stop %lld bytes %zu\n", n++, static_cast<long long>(r.start),
                                static_cast<long long>(r.stop), r.bytes.size());
                    out.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
                }
                std::printf("samples %zu\n", samples.size());
            }
        }
        // The feeders hold plain pointers to the sources and write to them in Quit, so they go
        // before the filters do. After a failed connection they were never started and there is no
        // thread to join.
        feeders.clear();
        graph->RemoveFilter(switcher);
        for (auto& f : held)
            graph->RemoveFilter(f);
        if (renderer)
            graph->RemoveFilter(renderer);
        // The graph added this filter itself during Render, so it is not in held and has to be
        // removed separately.
        if (g_recorder) {
            graph->RemoveFilter(g_recorder);
            g_recorder = nullptr;
        }
    }
    // Comes after the block above, so the graph and the filters are released before the class
    // registration ends.
    CoRevokeClassObject(cookie);
    std::fflush(stdout);
    return status;
}
