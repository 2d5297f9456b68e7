// Shell item lists: a marker and a path.
#include "item_list.h"

#include <cstring>

namespace gui {

namespace {

// Packs a path into one memory block behind a marker and reads it back. The marker is what tells
// these blocks from other item lists, so both functions must agree on it and on the path starting
// right after it.
constexpr uint32_t kListMarker = 0x50564F52; // "ROVP"

} // namespace

PIDLIST_ABSOLUTE MakeItemList(const std::wstring& path)
{
    // The extra character is the terminator that ItemListPath relies on to find the end.
    const size_t bytes = sizeof kListMarker + (path.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<uint8_t*>(CoTaskMemAlloc(bytes));
    if (!block)
        return nullptr;
    std::memcpy(block, &kListMarker, sizeof kListMarker);
    std::memcpy(block + sizeof kListMarker, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return reinterpret_cast<PIDLIST_ABSOLUTE>(block);
}

bool ItemListPath(PCIDLIST_ABSOLUTE list, std::wstring& path)
{
    if (!list)
        return false;
    auto* block = reinterpret_cast<const uint8_t*>(list);
    uint32_t marker = 0;
    std::memcpy(&marker, block, sizeof marker);
    if (marker != kListMarker)
        return false;
    path = reinterpret_cast<const wchar_t*>(block + sizeof marker);
    return true;
}

} // namespace gui
