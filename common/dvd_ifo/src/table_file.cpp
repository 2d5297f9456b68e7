// Checked writes of information files.
#include "dvd_ifo/table_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace dvd
{

// Opening truncates an existing file, and a failure is reported at once, so the write methods use
// m_file without testing it.
TableFile::TableFile(Run& run, const std::string& path) : m_run(run), m_path(path)
{
    m_file = FileHandle(std::fopen(path.c_str(), "wb"));
    if (!m_file)
        run.Fail("ERR:  Error opening %s: %s\n", path.c_str(), std::strerror(errno));
}

void TableFile::Write(const uint8_t* data, size_t bytes)
{
    if (std::fwrite(data, 1, bytes, m_file.get()) != bytes)
        m_run.Fail("ERR:  Error writing %s: %s\n", m_path.c_str(), std::strerror(errno));
}

void TableFile::WritePadded(const uint8_t* data, size_t bytes)
{
    Write(data, bytes);
    // The outer modulo turns a full sector of padding into none when the data already ends on a
    // boundary. One byte over a boundary gives kSectorBytes - 1 zeros.
    const size_t rest = (kSectorBytes - bytes % kSectorBytes) % kSectorBytes;
    static const std::vector<uint8_t> zeros(kSectorBytes, 0);
    if (rest > 0)
        Write(zeros.data(), rest);
}

void TableFile::Close()
{
    // Buffered bytes may reach the disk only now, so a full disk can first show up here.
    if (!m_file.Close())
        m_run.Fail("ERR:  Error writing %s: %s\n", m_path.c_str(), std::strerror(errno));
}

} // namespace dvd
