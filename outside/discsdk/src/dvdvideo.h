// DVD-Video trees: a VIDEO_TS folder as one UDF 1.02 volume that is also ISO 9660, its files
// contiguous in the order players expect and checked against what the IFO files say.
#pragma once

#include "image.h"

#include <memory>
#include <string>

namespace discsdk {

struct DvdTree {
    Kind kind = Kind::DvdTree;
    std::unique_ptr<Entry> root;
    Volume* volume = nullptr;
    ~DvdTree();
};

// folder: the VIDEO_TS folder itself, or the folder that holds it (POSIX, UTF-8).
// On failure returns an error number and puts the reason into `why`.
int32_t CreateDvdTree(DvdTree** created, const std::string& folder, const std::string& label,
                      const std::string& publisher, const std::string& application,
                      const StarBurnVolumeTime& time, std::string& why);

}  // namespace discsdk
