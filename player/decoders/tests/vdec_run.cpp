// vdec_run [--subtype NV12|YV12|YUY2|RGB32] INPUT OUTPUT: every packet of INPUT's first video
// stream through the video decoder into a sink that takes only that subtype; each picture's
// bytes are appended to OUTPUT and described on standard output.
#include "support/decoder_chain.h"

#include "testing/stream_packets.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string Time(bool timed, REFERENCE_TIME t)
{
    return timed ? std::to_string(t) : std::string("none");
}

int Usage()
{
    std::fprintf(stderr, "usage: vdec_run [--subtype NV12|YV12|YUY2|RGB32] INPUT OUTPUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    GUID subtype = MEDIASUBTYPE_NV12;
    int arg = 1;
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
    if (argc - arg != 2)
        return Usage();
    test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(argv[arg]);
    if (!packets) {
        std::fprintf(stderr, "%s\n", packets.error.c_str());
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    {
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
