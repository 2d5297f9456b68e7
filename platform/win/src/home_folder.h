// The user's own folder, below which every per-user file of the program lives.
#pragma once

#include <filesystem>

namespace win {

// $HOME when it is absolute, else the user's home in the password database. Without either
// the process ends with a message: a fallback such as /tmp is shared with other users, who
// could plant or read what would be kept there.
std::filesystem::path HomeFolder();

} // namespace win
