// Image writing speed: Joliet and UDF images of a folder of sources (2 GB in 8 files by
// default; the first argument gives megabytes) written through the disc SDK in chunks of 640
// sectors, against copying the same bytes with the same chunk size in the same run.
// Target: each image takes at most 1.2 times the copy.
// Run by hand: build/bin/disc_image_bench [megabytes] [work folder].
#include "discsdk/starburn.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr size_t kChunk = 640 * 2048;

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end()); // the bench names its files in ASCII
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CopyAll(const std::vector<fs::path>& sources, const fs::path& target)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer(kChunk);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    off_t at = 0;
    for (const fs::path& s : sources) {
        const int in = open(s.c_str(), O_RDONLY);
        ssize_t got = 0;
        while ((got = read(in, buffer.data(), buffer.size())) > 0)
            at += pwrite(out, buffer.data(), static_cast<size_t>(got), at);
        close(in);
    }
    fsync(out);
    close(out);
    return Seconds(start);
}

double WriteImage(bool udf, const std::vector<fs::path>& sources, const fs::path& target)
{
    const auto start = std::chrono::steady_clock::now();
    StarBurnVolumeTime time{2026, 1, 1, 0, 0, 0, 0, 0};
    void* root = nullptr;
    void* volume = nullptr;
    int32_t b = 0;
    if (udf)
        StarBurn_UDF2_DirectoryRootCreate(&root, &b);
    else
        StarBurn_ISO2_DirectoryRootCreate(&root, 0, STARBURN_ISO_JOLIET);
    int32_t number = 1;
    for (const fs::path& s : sources) {
        void* file = nullptr;
        const std::wstring name = Wide(s.filename().string());
        const std::wstring path = Wide(s.string());
        if (udf)
            StarBurn_UDF2_FileUnicodeCreate(&file, name.c_str(), path.c_str(), &b, root);
        else
            StarBurn_ISO2_FileUnicodeCreate(&file, name.c_str(), path.c_str(), number++, root);
    }
    if (udf)
        StarBurn_UDF2_VolumeUnicodeCreate(&volume, root, L"", 1, 0, &time, 5, 0);
    else
        StarBurn_ISO2_VolumeCreateUnicode(&volume, root, L"", 1, &time, 0, L"SystemID", L"VolumeID",
                                          L"PublisherID", L"DataPreparerID", L"ApplicationID", L"", L"", L"");
    uint64_t size = 0;
    (udf ? StarBurn_UDF2_VolumeSizeInUCHARsGet : StarBurn_ISO2_VolumeSizeInUCHARsGet)(volume, &size);
    auto readVolume = udf ? StarBurn_UDF2_VolumeSeekRead : StarBurn_ISO2_VolumeSeekRead;
    std::vector<char> buffer(kChunk);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t at = 0; at < size;) {
        const uint64_t chunk = std::min<uint64_t>(kChunk, size - at);
        if (readVolume(volume, buffer.data(), static_cast<uint32_t>(chunk / 2048), static_cast<uint32_t>(at / 2048)) !=
            0) {
            std::fprintf(stderr, "read failed at %llu\n", static_cast<unsigned long long>(at));
            std::exit(1);
        }
        pwrite(out, buffer.data(), chunk, static_cast<off_t>(at));
        at += chunk;
    }
    fsync(out);
    close(out);
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 2048;
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "disc_image_bench";
    fs::create_directories(work / "src");
    std::vector<fs::path> sources;
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + 7);
    for (int f = 0; f < 8; ++f) {
        const fs::path p = work / "src" / ("source" + std::to_string(f) + ".bin");
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        for (long m = 0; m < megabytes / 8; ++m)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        sources.push_back(p);
    }
    sync(); // the sources' own write-back is not timed
    // Each output goes before the next run, so all three start with the same cache.
    const double copy = CopyAll(sources, work / "copy.bin");
    fs::remove(work / "copy.bin");
    const double joliet = WriteImage(false, sources, work / "joliet.iso");
    fs::remove(work / "joliet.iso");
    const double udf = WriteImage(true, sources, work / "udf.iso");
    std::printf("copy %.2f s, Joliet %.2f s (%.2fx), UDF %.2f s (%.2fx); target at most 1.2x\n", copy, joliet,
                joliet / copy, udf, udf / copy);
    fs::remove_all(work);
    return joliet / copy <= 1.2 && udf / copy <= 1.2 ? 0 : 1;
}
