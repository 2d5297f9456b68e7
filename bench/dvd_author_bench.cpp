// Authoring speed: a generated MPEG-2 program stream (2 GB by default; the first argument
// gives megabytes) authored into a VIDEO_TS folder, against copying the same file with
// 32 KiB reads and writes in the same run. Target: authoring takes at most 1.5 times the
// copy. Run by hand: build/bin/dvd_author_bench [megabytes] [work folder] [--keep].
#include "../common/dvd_ifo/tests/synthetic_stream.h"
#include "dvd_ifo/dvd_ifo.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace
{

// Writes VOBUs of one navigation pack, 120 video packs and 5 AC-3 packs (12 PAL frames each).
void WriteStream(const std::string& path, int64_t megabytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const int64_t packs = megabytes * 512;
    int64_t written = 0;
    for (int64_t v = 0; written < packs; ++v) {
        const int64_t scr = v * 43200;
        const int64_t pts = 45000 + v * 43200;
        std::vector<synth::Pack> vobu;
        vobu.push_back(synth::NavPack(scr));
        synth::VideoEs es;
        vobu.push_back(synth::VideoPack(scr + 1, pts, synth::Elementary(es)));
        std::vector<uint8_t> filler(2000, 0x55);
        for (int i = 0; i < 119; ++i)
            vobu.push_back(synth::VideoPack(scr + 2 + i, -1, filler));
        for (int i = 0; i < 5; ++i)
            vobu.push_back(synth::Ac3Pack(scr + 200 + i, pts + i * 3 * 2880, 3));
        for (const synth::Pack& p : vobu)
            out.write(reinterpret_cast<const char*>(p.data()), 2048);
        written += static_cast<int64_t>(vobu.size());
    }
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Copy(const std::string& from, const std::string& to)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);
    std::vector<char> buffer(32768);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        std::fwrite(buffer.data(), 1, got, out);
    std::fclose(in);
    std::fclose(out);
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 2048;
    const std::filesystem::path work = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "dvd_author_bench";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    const std::string stream = (work / "stream.mpg").string();
    std::cout << "writing " << megabytes << " MB stream\n";
    WriteStream(stream, megabytes);
    const double copy = Copy(stream, (work / "copy.mpg").string());
    std::filesystem::remove(work / "copy.mpg");
    dvd::DvdSetDiagnosticSink([](std::string_view) {});
    const auto start = std::chrono::steady_clock::now();
    const int titleset = dvd::DvdBuildTitleset((work / "disc").string().c_str(), stream.c_str());
    const int toc = dvd::DvdBuildToc((work / "disc").string().c_str());
    const double author = Seconds(start);
    std::cout << "copy " << copy << " s, authoring " << author << " s, ratio " << author / copy
              << " (target at most 1.5)" << (titleset == 0 && toc == 0 ? "" : ", AUTHORING FAILED") << "\n";
    if (argc <= 3 || std::string(argv[3]) != "--keep")
        std::filesystem::remove_all(work);
    return titleset == 0 && toc == 0 && author <= 1.5 * copy ? 0 : 1;
}
