// An information file being written: every write is checked, and a short one fails the
// run naming the file. Table writers take a null TableFile to only measure.
#pragma once

#include "dvd_ifo/run.h"

#include <cstdint>
#include <string>

namespace dvd
{

class TableFile
{
public:
    // Creates (truncating) the file; fails the run when it cannot.
    TableFile(Run& run, const std::string& path);
    void Write(const uint8_t* data, size_t bytes);
    // Writes `bytes` of `data` and zeros up to whole sectors.
    void WritePadded(const uint8_t* data, size_t bytes);
    void Close();
    const std::string& path() const { return m_path; }

private:
    Run& m_run;
    std::string m_path;
    FileHandle m_file;
};

} // namespace dvd
