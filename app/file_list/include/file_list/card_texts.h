// What a card of the file list says and which sprite frames it shows, as pure functions of
// its entry, so that tests check every mode and code without painting. Texts are looked up
// in the language file on every call (section "ListCtrl" unless said otherwise), with the
// English default when the file lacks a key.
#pragma once

#include "file_list/list_item_cell.h"

#include "mfc/cstring.h"

#include <functional>
#include <vector>

namespace cardtext {

// Width in pixels of a text in the font it will be drawn in.
using Measure = std::function<int(const CString&)>;

// "%dh %dm %ds".
CString FormatDuration(int seconds);
// Conversion cards: "1024B | ", "1 KB | ", "3 MB | ", "1.00 GB | "; empty above 2^40 bytes.
CString ConversionSizeText(int64_t bytes);
// Other cards: "1024B", "1KB", "3MB", "1.00GB".
CString DiscSizeText(int64_t bytes);

// Frame of the progress ring: 12 for 100 %, else percent / 9.
int RingFrame(int percent);
// Frame of the start/pause/stop button, or -1 when none is drawn.
int ControlButtonFrame(const CListItemCell& cell, bool hover);
// The WM_LIST_ACTION a release on the button posts (3 stop, 4 start, 5 pause), or -1.
int ControlButtonAction(const CListItemCell& cell);

// Tooltip of the format button and of the start/pause/stop button (empty when none).
CString FormatButtonTooltip(int kind, const CString& languageFile);
CString ControlButtonTooltip(const CListItemCell& cell, const CString& languageFile);

// The picture of the format button, relative to the program folder.
CString FormatButtonPicture(const CListItemCell& cell, bool hover);

// The title as shown: whole up to 340 pixels, else cut in the stem keeping the last two
// characters of the stem and the extension. Never reads outside the text.
CString ShortenTitle(const CString& title, const Measure& width);
// "Output Format:" + " " + the profile, the profile cut with "..." to fit 340 pixels.
CString OutputFormatLine(const CString& profile, const CString& languageFile, const Measure& width);

// The target picture size a conversion card shows.
struct Size {
    int width;
    int height;
};
Size TargetSize(const CListItemCell& cell, int aspectRatioSetting);

// The lines under the title, top first (two on DVD, upload and image cards, three on
// conversion and rip cards; a line may be empty, an image card without files has none).
std::vector<CString> CardLines(const CListItemCell& cell, const CString& languageFile, int aspectRatioSetting,
                               const Measure& lineWidth);
// The title line (rip cards carry the "Source Device" label before it).
CString TitleLine(const CListItemCell& cell, const CString& languageFile, const Measure& titleWidth);

} // namespace cardtext
