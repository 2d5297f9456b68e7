// Names in the order people expect of a file list: case ignored, runs of digits compared as
// numbers ("clip 2" before "clip 10").
#pragma once

#include <string>

namespace gui {

int CompareNaturally(const std::wstring& a, const std::wstring& b);

} // namespace gui
