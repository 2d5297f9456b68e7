// The text/uri-list a drag source offers (one URI a line, CRLF separated, '#' lines are
// comments) turned into local file paths. Only file: URIs of this machine count: no host,
// "localhost" or our own host name. A URI that does not decode to a clean absolute path
// (bad escape, NUL byte, invalid UTF-8, relative path) is skipped, not guessed at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gui {

// The paths, in order, as UTF-8.
std::vector<std::string> LocalPathsFromUriList(std::string_view text, std::string_view hostName);

} // namespace gui
