// One authoring run: its diagnostics, its working buffers and the engine settings it reads.
// A fatal problem writes its "ERR:  " line and ends the run by RunFailure, which only the
// entry points catch; every operation of the engine takes the run it belongs to.
#pragma once

#include "dvd_ifo/model.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dvd
{

// Receives every diagnostic text as written ("INFO: ", "STAT: ", "WARN: ", "ERR:  ").
using DiagnosticSink = std::function<void(std::string_view)>;

struct RunFailure
{
};

class Run;

// Compiles a parsed command list into 8-byte VM instructions; the command language plugs
// in here. `position` is where the first instruction goes, `base` the start of its
// command group, `limit` the end of the room. Returns the position after the last
// instruction, or null after writing its reason to the run's diagnostics.
class CommandCompiler
{
public:
    virtual ~CommandCompiler() = default;
    virtual uint8_t* CompileCommands(Run& run, uint8_t* base, uint8_t* position, uint8_t* limit,
                                     const GenerationSet& set, int pgcIndex,
                                     const VmStatement& list, int domain, int kind) = 0;
};

// Command kinds of the compiler.
enum CommandKind : int
{
    kCommandPre = 0,
    kCommandCell = 1,
    kCommandPost = 2,
};

// Settings and buffers that outlive a run; the entry points hold its lock for a whole run.
struct EngineState
{
    bool jumppad = false;
    CommandCompiler* compiler = nullptr;
    std::vector<uint8_t> pgcBuffer = std::vector<uint8_t>(0x20000);
    DiagnosticSink sink; // empty: standard error
};

class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(std::FILE* file) : m_file(file) {}
    std::FILE* get() const { return m_file.get(); }
    explicit operator bool() const { return m_file != nullptr; }
    // Closes the file; false when the close reported an error.
    bool Close();

private:
    struct Closer
    {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> m_file;
};

// Gathers the sectors of one domain's VOB files and writes them 16 at a time.
class OutputWriter
{
public:
    // Opens (truncating) `path` for the next sectors.
    void Open(Run& run, const std::string& path);
    void WriteSector(Run& run, const uint8_t* sector);
    void Close(Run& run);
    bool IsOpen() const { return static_cast<bool>(m_file); }
    int32_t SectorsInFile() const { return m_sectorsInFile; }

private:
    void Flush(Run& run);

    FileHandle m_file;
    std::string m_path;
    std::vector<uint8_t> m_buffer;
    int32_t m_sectorsInFile = 0;
};

class Run
{
public:
    explicit Run(EngineState& engine) : m_engine(engine) {}

    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Ends the run after messages that were already written.
    [[noreturn]] void Abort() { throw RunFailure{}; }

    EngineState& engine() { return m_engine; }
    bool jumppad() const { return m_engine.jumppad; }

    OutputWriter writer;
    std::array<uint8_t, 15> carry{};
    // Tables of the IFO writer are built here.
    std::vector<uint8_t> tableBuffer = std::vector<uint8_t>(32768);
    // Sectors per output VOB file before the next one starts.
    int32_t sectorsPerFile = 0x7FFF0;

private:
    void Emit(std::string_view text);

    EngineState& m_engine;
};

// "%d.%03d" of a 90 kHz time.
std::string FormatSeconds(int64_t ticks);

} // namespace dvd
