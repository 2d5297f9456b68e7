// Names of split output files: the task's path first, then "name--1.ext", "name--2.ext"...
#include "engine/media/transcode_session.h"

#include <sys/stat.h>

#include <cstdio>

namespace media {
namespace {

// Finds a free file name by asking the disk: a path that stat cannot find comes back unchanged,
// otherwise the name is split into folder, base and extension and numbered from 1 until a
// candidate is free. Nothing is created or reserved, so the file must be made before the next name
// is asked for.
bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string NextSegmentFileName(const std::string& path) {
    if (!Exists(path))
        return path;
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = path.substr(0, nameStart);
    std::string base = path.substr(nameStart);
    std::string extension;
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) {
        extension = base.substr(dot);
        base.erase(dot);
    }
    // An earlier number is cut off first: "clip--2.mp4" leads to "clip--1.mp4" or "clip--3.mp4",
    // not to "clip--2--1.mp4".
    if (const size_t cut = base.find("--"); cut != std::string::npos)
        base.erase(cut);
    for (int k = 1;; ++k) {
        char number[24];
        std::snprintf(number, sizeof number, "--%d", k);
        std::string candidate = folder + base + number + extension;
        if (!Exists(candidate))
            return candidate;
    }
}

} // namespace media
