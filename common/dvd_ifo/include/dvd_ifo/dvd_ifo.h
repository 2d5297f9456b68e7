// Front door of the DVD-Video authoring engine: authors one MPEG-2 program stream into a
// "VIDEO_TS" folder (one title set with one title covering the whole file, then the table
// of contents). Paths are UTF-8 and "/"-joined; the caller resolves them first.
//
// Runs never interleave: each entry point holds the engine's lock for its whole run.
// Diagnostics ("INFO: ", "STAT: ", "WARN: ", "ERR:  ") go to the sink, standard error by
// default; an "ERR:  " line ends the run with result 1, leaving files already written.
#pragma once

#include "dvd_ifo/run.h"

namespace dvd
{

// Returns 0 when the title set was written, 1 on any failure. A null folder takes the
// WORKDIR setting ("$HOME/.orvdvdrc", then "/orvdvd.conf").
int DvdBuildTitleset(const char* folder, const char* mpegPath);
// Returns 0 when the table of contents was written, 1 on any failure.
int DvdBuildToc(const char* folder);

// Replaces the diagnostic sink (empty: standard error); returns the previous one.
DiagnosticSink DvdSetDiagnosticSink(DiagnosticSink sink);
// Plugs in the command compiler (not owned; null removes it).
void DvdSetCommandCompiler(CommandCompiler* compiler);

// Holds the engine's lock: what a caller that drives the assembly itself (the XML front
// end) takes for its run.
class EngineLock
{
public:
    EngineLock();
    ~EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
    EngineState& state();
};

// The WORKDIR setting, or empty.
std::string ReadWorkdirSetting();

} // namespace dvd
