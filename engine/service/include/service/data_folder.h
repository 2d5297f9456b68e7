// The per-user data folder both programs share, its "Log" folder, and the name of a
// conversion's log file in it.
#pragma once

#include "mfc/cstring.h"

// The roaming application-data folder + "/ORV Systems/Lumora Video Converter 5", created
// when missing; empty when the roaming folder cannot be found.
CString UserDataFolder();
// UserDataFolder() + "/Log" (not created here).
CString ServiceLogFolder();

// The file name (no folder) of a conversion's log: the source path with every "\", "/"
// and ":" replaced by "-", then "--" and the output's file name, then ".txt". Two tasks of
// one source have different outputs, so they never share a log (and one worker never
// deletes another's). A name longer than a file system allows keeps its end.
CString ConversionLogFileName(const CString& input, const CString& output);
