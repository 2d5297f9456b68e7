// Diagnostics, failure and the VOB output writer of a run.
#include "dvd_ifo/run.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iostream>

namespace dvd
{

namespace
{

// Formats messages, ends a run on failure and writes VOB sectors through a buffer. Print and Fail
// share Format and Emit, and Fail then throws. OutputWriter expects Open, any number of
// WriteSector calls and then Close, which writes the remainder.
std::string Format(const char* format, va_list args)
{
    // Measuring uses up an argument list, so it works on a copy and args stays valid for the real
    // formatting.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// Room for sixteen 2048-byte sectors.
constexpr size_t kWriteBufferBytes = 32768;

} // namespace

// An installed sink replaces standard error instead of adding to it.
void Run::Emit(std::string_view text)
{
    if (m_engine.sink) {
        m_engine.sink(text);
        return;
    }
    std::cerr << text;
    std::cerr.flush();
}

void Run::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    Emit(text);
}

// Never returns, and callers rely on that by carrying on without a check of their own.
void Run::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    Emit(text);
    throw RunFailure{};
}

// Ticks are 90 kHz and the fraction is cut, not rounded: 135045 gives "1.500".
std::string FormatSeconds(int64_t ticks)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d.%03d", static_cast<int>(ticks / 90000),
                  static_cast<int>((ticks / 90) % 1000));
    return text;
}

// Ownership is released first, so the file cannot be closed twice. An empty handle counts as
// success.
bool FileHandle::Close()
{
    std::FILE* file = m_file.release();
    return file == nullptr || std::fclose(file) == 0;
}

// Buffered sectors of a previous file are dropped here, so Close must come first.
void OutputWriter::Open(Run& run, const std::string& path)
{
    // "wb" truncates: a shorter new VOB never keeps the tail of an older one.
    m_file = FileHandle(std::fopen(path.c_str(), "wb"));
    if (!m_file)
        run.Fail("ERR:  Error opening %s: %s\n", path.c_str(), std::strerror(errno));
    m_path = path;
    m_buffer.clear();
    m_buffer.reserve(kWriteBufferBytes);
    m_sectorsInFile = 0;
}

void OutputWriter::WriteSector(Run& run, const uint8_t* sector)
{
    m_buffer.insert(m_buffer.end(), sector, sector + kSectorBytes);
    ++m_sectorsInFile;
    if (m_buffer.size() >= kWriteBufferBytes)
        Flush(run);
}

void OutputWriter::Flush(Run& run)
{
    if (m_buffer.empty())
        return;
    const size_t written = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file.get());
    if (written != m_buffer.size())
        run.Fail("ERR:  Error writing data\nERR:  short write to %s: %s\n", m_path.c_str(),
                 std::strerror(errno));
    // Reached only after a full write, since Fail throws.
    m_buffer.clear();
}

void OutputWriter::Close(Run& run)
{
    if (!m_file)
        return;
    Flush(run);
    // Closing can reveal errors from data the C library still held, so its result matters too.
    if (!m_file.Close())
        run.Fail("ERR:  Error writing data\nERR:  short write to %s: %s\n", m_path.c_str(),
                 std::strerror(errno));
}

} // namespace dvd
