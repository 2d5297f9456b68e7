// Broken inputs: truncated copies, empty files and text posing as media.
#include "testing/broken_files.h"

#include <fstream>
#include <vector>

namespace test_media
{

namespace
{

// Every writer here ends in WriteBytes, which replaces the target's contents. The truncated copy
// is gathered in memory first, so a source that cannot be opened or read leaves the target
// untouched. The stream is closed before its state is tested, because buffered bytes may fail only
// when flushed.
bool WriteBytes(const std::string& path, const char* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
}

} // namespace

bool WriteTruncatedCopy(const std::string& source, const std::string& target, uint64_t bytes)
{
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> data;
    constexpr std::size_t kChunk = 64 * 1024;
    while (data.size() < bytes && in)
    {
        // For 100000 bytes the first pass asks for 65536 and the second for 34464.
        const std::size_t want =
            static_cast<std::size_t>(std::min<uint64_t>(kChunk, bytes - data.size()));
        const std::size_t old_size = data.size();
        data.resize(old_size + want);
        in.read(data.data() + old_size, static_cast<std::streamsize>(want));
        // Drops the unread tail after a short read, which also ends the loop.
        data.resize(old_size + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return false;
    return WriteBytes(target, data.data(), data.size());
}

bool WriteEmptyFile(const std::string& path)
{
    return WriteBytes(path, nullptr, 0);
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    return WriteBytes(path, text.data(), text.size());
}

} // namespace test_media
