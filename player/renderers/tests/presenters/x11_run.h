// Reading the test X server's pixels of a presenter program's window.
#pragma once

#include "present_run.h"

#include "testing/picture_compare.h"
#include "testing/x11_test_support.h"

#include "gui/display.h"

#include <chrono>
#include <functional>
#include <string>

namespace presentertest {

// The server's picture of the window's area, once it shows the frame (or the last look).
inline guitest::Picture Screen(const std::string& display, int w, int h, const std::string& name,
                               const std::function<bool(const guitest::Picture&)>& shows)
{
    const std::string path = (guitest::ArtifactFolder() / name).string();
    guitest::Picture picture;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        if (gui::WriteX11ScreenPng(display, RECT{0, 0, w, h}, path))
            picture = guitest::ReadPicturePng(path);
        if (picture.width == w && shows(picture))
            break;
        poll(nullptr, 0, 50);
    } while (std::chrono::steady_clock::now() < deadline);
    return picture;
}

} // namespace presentertest
