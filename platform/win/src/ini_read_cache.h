// Private: decoded profile files kept for reading, so that a program that looks up many
// texts of one language or skin file decodes it once instead of at every call.
#pragma once

#include "ini_document.h"

#include <filesystem>
#include <memory>

namespace win::ini {

// The file's document, frozen for reading; nullptr (last error set) when it cannot be read.
// The file is read at every call and decoded again only when its bytes changed, so a change
// by anyone, in place or by replacement, is seen at once. Any thread.
std::shared_ptr<const Document> ReadDocument(const std::filesystem::path& path);

} // namespace win::ini
