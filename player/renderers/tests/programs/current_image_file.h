// The presenter's current image written as a BMP file, for the programs beside the tests.
#pragma once

#include "renderers/presenter.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace presentertest {

// Asks the presenter for the image size, then for the image itself, and puts a 14-byte file header
// in front; a failed request or a size of 0 gives false.
inline bool WriteCurrentImage(ISubPicAllocatorPresenter* presenter, const std::string& path)
{
    DWORD size = 0;
    if (FAILED(presenter->GetCurrentImage(nullptr, &size)) || !size)
        return false;
    std::vector<uint8_t> file(14 + size);
    if (FAILED(presenter->GetCurrentImage(file.data() + 14, &size)))
        return false;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfSize = static_cast<DWORD>(file.size());
    // Pixels start after the 14-byte file header and the 40-byte info header, at byte 54.
    header.bfOffBits = 14 + 40;
    std::memcpy(file.data(), &header, 14);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    return true;
}

} // namespace presentertest
