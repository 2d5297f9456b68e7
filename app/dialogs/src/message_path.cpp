// Path shortening of the message box.
#include "dialogs/message_path.h"

#include "win/shell_path.h"

#include <algorithm>

namespace {

// Shortens a message that ends in a file path by cutting the middle out of the file name, never
// the folder. CutLimit compares the widths of both parts with these two limits and names the width
// the file name may take; ShortenMessagePath then finds how many leading characters fit beside the
// tail.
constexpr int kNarrowLimit = 364;
constexpr int kWideLimit = 728;

// The cut limit for folder width P and file-name width F, or 0 when nothing is cut.
int CutLimit(int folderWidth, int nameWidth)
{
    const bool fits = (folderWidth <= kNarrowLimit && nameWidth <= kWideLimit)
        || (folderWidth <= kWideLimit && nameWidth <= kNarrowLimit);
    if (fits)
        return 0;
    if (folderWidth < kNarrowLimit && nameWidth > kWideLimit)
        return kWideLimit;
    // Folder 500 and name 500 end here with 364; folder 300 and name 800 got 728 above. Folder 800
    // with name 200 is left whole.
    if (nameWidth > kNarrowLimit)
        return kNarrowLimit;
    return 0;
}

} // namespace

CString ShortenedNameTail(const CString& fileName)
{
    const int dot = fileName.ReverseFind(L'.');
    const CString stem = dot < 0 ? fileName : fileName.Left(dot);
    const CString extension = dot < 0 ? CString() : fileName.Mid(dot);
    // "holiday.mp4" becomes "...ay.mp4"; a one-letter stem is taken as it is.
    return L"..." + stem.Right(std::min(2, stem.GetLength())) + extension;
}

CString ShortenMessagePath(const CString& message, const TextWidthFn& textWidth)
{
    const LPCWSTR whole = message;
    const LPCWSTR name = PathFindFileNameW(whole);
    if (!name || name == whole)
        return message;
    const int nameStart = static_cast<int>(name - whole);
    const CString fileName = message.Mid(nameStart);
    const CString folder = message.Left(nameStart - 1);
    const wchar_t separator = message[nameStart - 1];

    const int limit = CutLimit(textWidth(folder), textWidth(fileName));
    if (limit == 0)
        return message;
    const CString tail = ShortenedNameTail(fileName);
    const int tailWidth = textWidth(tail);
    for (int n = 1; n <= fileName.GetLength() - tail.GetLength(); ++n) {
        // With 10 units per character, a 9-character tail and limit 728, 638 remain: n = 64 is the
        // first too wide, and 61 characters are kept, 700 units with the tail.
        if (textWidth(fileName.Left(n)) > limit - tailWidth)
            return folder + separator + fileName.Left(std::max(0, n - 3)) + tail;
    }
    return message;
}
