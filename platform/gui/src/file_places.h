// The places an open-file dialog offers beside the folder shown: the user's home, Documents
// and Videos, and the mounted volumes (removable media, other disks); and where it opens.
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
// Where an open or save dialog without an initial folder opens: the folder of the last file
// chosen through one in this program (kept per program in the registry, so it outlives the
// run), else the user's Videos folder, else the home folder.
std::filesystem::path FileDialogStartFolder();
// Called with the folder of the file(s) a dialog returned.
void RememberChosenFolder(const std::filesystem::path& folder);
// Mount points of a mount table (the text of /proc/self/mounts) that a user would open:
// under /media, /mnt and /run/media, with the octal escapes of the table undone.
std::vector<std::filesystem::path> UserVolumes(const std::string& mountTable);

} // namespace gui
