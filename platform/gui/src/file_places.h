// The places an open-file dialog offers beside the folder shown: the user's home, Documents
// and Videos, and the mounted volumes (removable media, other disks).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gui {

struct Place {
    std::wstring label;
    std::filesystem::path path;
};

// Folders that do not exist are left out; so are duplicates (Videos may be the home folder).
std::vector<Place> FilePlaces();
// Mount points of a mount table (the text of /proc/self/mounts) that a user would open:
// under /media, /mnt and /run/media, with the octal escapes of the table undone.
std::vector<std::filesystem::path> UserVolumes(const std::string& mountTable);

} // namespace gui
