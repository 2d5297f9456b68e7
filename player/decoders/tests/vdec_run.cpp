// vdec_run [--subtype NV12|YV12|YUY2|RGB32] INPUT OUTPUT: every packet of INPUT's first video
// stream through the video decoder into a sink that takes only that subtype; each picture's
// bytes are appended to OUTPUT and described on standard output.
// vdec_run --dxva h264|mpeg2|vc1 [--raw N] [--vendor 0xVVVV] --record DIR INPUT OUTPUT: the
// renderer offers the platform's recording decoder service through DXVA-2 (the mode, NV12
// render targets, one configuration of ConfigBitstreamRaw N, by default the profile's; the
// adapter vendor given, 0x10DE by default); every buffer of the n-th picture submitted goes
// to DIR/<n, 5 digits>-<buffer type>.bin. Nothing is decoded, so OUTPUT stays empty.
#include "support/decoder_chain.h"
#include "support/dxva_renderer.h"
#include "support/dxva_rig.h"

#include "testing/stream_packets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// An untimed picture prints "none", so a missing time is not mistaken for time 0.
std::string Time(bool timed, REFERENCE_TIME t)
{
    return timed ? std::to_string(t) : std::string("none");
}

// The exit code 2 marks a bad command line; a run that fails later exits with 1.
int Usage()
{
    std::fprintf(stderr, "usage: vdec_run [--subtype NV12|YV12|YUY2|RGB32] INPUT OUTPUT\n"
                         "       vdec_run --dxva h264|mpeg2|vc1 [--raw N] [--vendor 0xVVVV] --record DIR INPUT OUTPUT\n");
    return 2;
}

// The settings of one recording run. main fills it from the options and goes on only when --dxva
// and --record were both given or both left out.
struct DxvaRun {
    GUID mode = GUID_NULL;
    // Negative means "use the profile's configBitstreamRaw", which leaves 0 free to be asked for
    // explicitly.
    int raw = -1;
    DWORD vendor = 0x10DE;
    std::string record;
};

// Returns main's exit code: 0 once the buffers are written and the pictures listed, 1 when the
// stream has no hardware profile or the chain does not reach DXVA-2.
int RunDxva(const DxvaRun& run, const test_dshow::StreamPackets& packets, const char* output)
{
    // Opening in append mode creates OUTPUT if it is not there and keeps what an existing one
    // holds. It comes first so that the file is there even when one of the checks below returns
    // early.
    std::ofstream(output, std::ios::binary | std::ios::app).flush();
    // A negative row means the subtype is not in the table, so it must be tested before it is used
    // as an index.
    const int row = FindVideoCodecRow(*packets.type.Subtype());
    const DxvaProfile* profile = row >= 0 ? DxvaProfileOf(VideoCodecTable[row]) : nullptr;
    if (!profile) {
        std::printf("no hardware profile for the stream\n");
        return 1;
    }
    const UINT raw = static_cast<UINT>(run.raw >= 0 ? run.raw : profile->configBitstreamRaw);
    // The rig is declared ahead of the chain, which is built on its device manager, and so is
    // destroyed after it.
    vdec_test::DxvaRig rig(vdec_test::DxvaRig::Script(run.mode, raw, run.vendor), run.mode, packets.width,
                           packets.height, profile->pictureCount);
    std::vector<vdec_test::RenderedPicture> pictures;
    {
        // The inner block ends the chain before the recorded frames are fetched. The pictures have
        // to be taken out first, because the renderer is reached through the chain.
        vdec_test::HardwareChain chain(packets.type, rig.Manager(), nullptr, GUID_NULL);
        if (FAILED(chain.inputConnect) || FAILED(chain.outputConnect)) {
            // When both connections failed, the input's code is the one reported.
            const HRESULT hr = FAILED(chain.inputConnect) ? chain.inputConnect : chain.outputConnect;
            std::printf("connect failed 0x%08x\n", static_cast<unsigned>(hr));
            return 1;
        }
        // Connected pins alone do not prove that a hardware decoder was agreed on, so the mode is
        // checked before any packet is pushed.
        if (chain.decoder->HardwareMode() != CNuvoVideoDecFilter::kDxva2Mode) {
            std::printf("no DXVA-2 decoder negotiated\n");
            return 1;
        }
        // A stopped filter takes no samples, so the graph is paused before the packets go in.
        chain.control->Pause();
        chain.PushAll(packets.packets);
        pictures = chain.renderer->Pictures();
    }
    const auto frames = dxvatest::RecordedFrames();
    std::error_code error;
    // The error_code overload does not throw, and a directory that already exists is no error.
    std::filesystem::create_directories(run.record, error);
    for (size_t n = 0; n < frames.size(); ++n)
        for (const auto& b : frames[n].buffers) {
            char name[64];
            // Frame 3 with a buffer of type 2 becomes "00003-2.bin"; the padding makes the names
            // sort in the order of submission.
            std::snprintf(name, sizeof name, "%05zu-%u.bin", n, b.type);
            std::ofstream file(std::filesystem::path(run.record) / name, std::ios::binary);
            // dataSize is the part of the buffer in use and can be smaller than the buffer; the
            // minimum also keeps the write inside the bytes held.
            file.write(reinterpret_cast<const char*>(b.bytes.data()),
                       static_cast<std::streamsize>(std::min<size_t>(b.dataSize, b.bytes.size())));
        }
    for (size_t n = 0; n < pictures.size(); ++n) {
        const auto& p = pictures[n];
        // The picture last decoded into the surface before it came.
        long decoded = -1;
        // Surfaces are reused, so the last match wins. With targets 0, 1, 0 and three frames
        // recorded, surface 0 gives frame 2; with only two recorded by then it gives frame 0. A
        // surface no frame was decoded into stays at -1.
        for (size_t f = 0; f < std::min(p.framesRecorded, frames.size()); ++f)
            if (frames[f].targetIndex == p.surface)
                decoded = static_cast<long>(f);
        std::printf("picture %zu start %s stop %s surface %d decoded %ld\n", n, Time(true, p.start).c_str(),
                    Time(true, p.stop).c_str(), p.surface, decoded);
    }
    std::printf("pictures %zu frames %zu\n", pictures.size(), frames.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    GUID subtype = MEDIASUBTYPE_NV12;
    int arg = 1;
    DxvaRun dxva;
    bool useDxva = false;
    // Options are taken in pairs of name and value. The loop ends at --subtype, at a word without
    // "--", or when no value can follow, so argv[arg + 1] exists inside it.
    while (arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0 && std::strcmp(argv[arg], "--subtype") != 0) {
        const std::string option = argv[arg], value = argv[arg + 1];
        if (option == "--dxva") {
            useDxva = true;
            if (value == "h264")
                dxva.mode = DXVA2_ModeH264_E;
            else if (value == "mpeg2")
                dxva.mode = DXVA2_ModeMPEG2_VLD;
            else if (value == "vc1")
                dxva.mode = DXVA2_ModeVC1_D;
            else
                return Usage();
        } else if (option == "--raw") {
            dxva.raw = std::atoi(value.c_str());
        } else if (option == "--vendor") {
            // Base 16 takes the number with or without its prefix: "0x10DE" and "10DE" both give
            // 4318.
            dxva.vendor = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 16));
        } else if (option == "--record") {
            dxva.record = value;
        } else {
            return Usage();
        }
        arg += 2;
    }
    // --dxva and --record need each other: one without the other is a usage error.
    if (useDxva != !dxva.record.empty())
        return Usage();
    // --subtype is looked for after the other options, so it has to stand directly before INPUT.
    if (arg + 1 < argc && std::strcmp(argv[arg], "--subtype") == 0) {
        const std::string name = argv[arg + 1];
        if (name == "NV12")
            subtype = MEDIASUBTYPE_NV12;
        else if (name == "YV12")
            subtype = MEDIASUBTYPE_YV12;
        else if (name == "YUY2")
            subtype = MEDIASUBTYPE_YUY2;
        else if (name == "RGB32")
            subtype = MEDIASUBTYPE_RGB32;
        else
            return Usage();
        arg += 2;
    }
    // Exactly INPUT and OUTPUT must be left over.
    if (argc - arg != 2)
        return Usage();
    test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(argv[arg]);
    if (!packets) {
        std::fprintf(stderr, "%s\n", packets.error.c_str());
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    // Both branches destroy their filters before CoUninitialize below: RunDxva on its return, the
    // other at the end of its block.
    if (useDxva) {
        result = RunDxva(dxva, packets, argv[arg + 1]);
    } else {
        vdec_test::ChainOptions options;
        options.subtype = subtype;
        vdec_test::DecoderChain chain(packets.type, options);
        if (!chain.Connected()) {
            const HRESULT hr = FAILED(chain.inputConnect) ? chain.inputConnect : chain.outputConnect;
            std::printf("connect failed 0x%08x\n", static_cast<unsigned>(hr));
            result = 1;
        } else {
            chain.Pause();
            chain.PushAll(packets.packets);
            // Opened only after the chain has connected, so a refused connection leaves OUTPUT
            // untouched.
            std::ofstream out(argv[arg + 1], std::ios::binary | std::ios::app);
            const auto pictures = chain.sink->Pictures();
            for (size_t n = 0; n < pictures.size(); ++n) {
                const auto& p = pictures[n];
                out.write(reinterpret_cast<const char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
                std::printf("picture %zu start %s stop %s width %d height %d pitch %d bytes %zu\n", n,
                            Time(p.timed, p.start).c_str(), Time(p.timed, p.stop).c_str(), p.width, p.height,
                            p.pitch, p.data.size());
            }
            std::printf("pictures %zu\n", pictures.size());
        }
    }
    CoUninitialize();
    return result;
}
