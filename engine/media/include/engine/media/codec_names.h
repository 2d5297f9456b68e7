// Profile codec names to encoder names, and output format names to container names.
// Exact, case-sensitive matches; the first matching row wins (the table has repeats).
#pragma once

#include <string>
#include <string_view>

namespace media {

// The encoder for a profile codec name, or empty when no row names it.
std::wstring LookupEncoderName(std::wstring_view profileName);
// The container for an output format name ("wmv", "wma" -> "asf"), or empty.
std::wstring LookupContainerName(std::wstring_view formatName);

} // namespace media
