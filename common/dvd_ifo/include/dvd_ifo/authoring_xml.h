// The XML authoring description: an "orvdvd" document of title sets, the table of contents,
// menus in several languages, PGCs with sources, cells, buttons and command texts. Each title
// set is written when its element ends, the table of contents when the document ends.
#pragma once

namespace dvd
{

// Reads the document at `path` and writes what it describes below its "dest" folder.
// Returns 0 when the document was read completely, 1 on any failure (its reasons go to the
// diagnostic sink). Only this path may be "&N" (an open descriptor N): names inside the
// document are always file names. Holds the engine's lock for the whole document.
int ReadAuthoringXml(const char* path);

} // namespace dvd
