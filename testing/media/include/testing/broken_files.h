// Broken inputs for failure tests. Each returns false (with errno set) when it cannot
// write the file; none touches its source.
#pragma once

#include <cstdint>
#include <string>

namespace test_media
{

// Copies the first `bytes` bytes of `source` (the whole file when it is shorter).
[[nodiscard]] bool WriteTruncatedCopy(const std::string& source, const std::string& target,
                                      uint64_t bytes);
// Creates or empties `path`.
[[nodiscard]] bool WriteEmptyFile(const std::string& path);
// Writes plain text, meant for a path with a media extension.
[[nodiscard]] bool WriteTextFile(const std::string& path,
                                 const std::string& text = "This is not a media file.\n");

} // namespace test_media
