// The texts, sizes and frames of a card.
#include "file_list/card_texts.h"

#include "engine/task_codes.h"
#include "engine/task_records.h"
#include "skin/ini_values.h"

#include <algorithm>

namespace cardtext {

namespace {

// Turns a card's record into the strings and sprite frame numbers that the list draws. CardLines
// picks a line builder by the card's kind, and the builder chooses its words by the task code, on
// a DVD card also by the burn phase. Shared helpers read words from the language file, cut text to
// a pixel width through the caller's measuring function, and format sizes and times. No state is
// kept between calls, so their order is free. An empty result means there is nothing to show, and
// some builders rely on getting one from a helper.
constexpr int kTextRoom = 340;
// Also bounds the work: FittingPrefix measures at most this many candidates, however long the text
// is.
constexpr int kLongestPrefix = 127;
// TargetSize compares the whole string, so an entry's profile must match it character for
// character to be exempt from the ratio fitting.
constexpr wchar_t kDvProfile[] = L"DV [DV,dvvideo,9000 kbps,720x576,25 fps,PCM_s16le]";

CString Text(LPCWSTR key, LPCWSTR fallback, const CString& languageFile)
{
    return ReadIniString(L"ListCtrl", key, fallback, languageFile);
}

CString Number(long long value)
{
    CString out;
    out.Format(L"%lld", value);
    return out;
}

// The longest prefix (at most 127 characters) of `text` narrower than `room`.
CString FittingPrefix(const CString& text, int room, const Measure& width)
{
    // Tries the longest candidate first and drops one character at a time, so the first hit is the
    // longest that fits. The comparison is strict: with a room of 100, a prefix of exactly 100
    // pixels is refused.
    const int most = std::min(text.GetLength(), kLongestPrefix);
    for (int n = most; n > 0; --n) {
        CString prefix = text.Left(n);
        if (width(prefix) < room)
            return prefix;
    }
    // Reached for an empty text, or when not even one character fits, as with a room of zero or
    // less. The callers then show the dots without a prefix.
    return CString();
}

// TargetSize leaves an odd height as it is for these codecs; the others get an even one.
bool IsFrameCodec(const CString& codec) { return codec == L"MPEG1" || codec == L"MPEG2" || codec == L"VP8"; }

CString Elapsed(const CListItemCell& cell, const CString& language)
{
    return Text(L"IDS_ELAPS", L"Elapsed", language) + L": " + FormatDuration(cell.nElapsed);
}

CString Remaining(const CListItemCell& cell, const CString& language)
{
    return Text(L"IDS_REMAIN", L"Remaining", language) + L": " + FormatDuration(cell.nRemaining);
}

CString Percent(const CListItemCell& cell, const CString& language)
{
    CString out;
    // The cast hands Format a plain wide string pointer, which is what %s reads from the variable
    // arguments; the doubled percent sign prints one.
    out.Format(L" | %s: %d%%", static_cast<LPCWSTR>(Text(L"IDS_PERCENT", L"Percent", language)), cell.nPercent);
    return out;
}

// " | " and why the conversion failed, when its worker could say.
CString FailureCause(const CListItemCell& cell, const CString& language)
{
    if (cell.nFailure == CF_NO_VIDEO)
        return L" | " + Text(L"IDS_FAILED_NO_VIDEO", L"The source has no video for this video target", language);
    if (cell.nFailure == CF_NO_USABLE_STREAM)
        return L" | " + Text(L"IDS_FAILED_NO_STREAM", L"The source has no stream this target can use", language);
    // Other failure codes add nothing, so the caller's "Failed" text ends there.
    return CString();
}

// The third line of a conversion card; with `percent` false, a DVD card's converting step.
CString ProgressLine(const CListItemCell& cell, const CString& language, bool percent)
{
    // Built before the switch because each non-empty result starts with it.
    const CString e = Elapsed(cell, language) + L" | ";
    switch (cell.nTaskCode) {
    case TC_NONE:
        return e + Remaining(cell, language);
    case TC_RUNNING:
        return e + Remaining(cell, language) + (percent ? Percent(cell, language) : CString());
    case TC_NO_FREE_SLOT:
        return e + Text(L"IDS_WAITING", L"File Convert Status: Waiting!", language);
    case TC_PAUSED:
        return e + Text(L"IDS_PAUSE", L"File Convert Status: Pasued!", language) +
               (percent ? Percent(cell, language) : CString());
    case TC_COMPLETED:
        return e + Text(L"IDS_FINISH", L"File Convert Status: Finished!", language) +
               (percent ? Percent(cell, language) : CString());
    case TC_STOPPED:
        // Stopped and waiting tasks show no percentage, even when the caller asks for one.
        return e + Text(L"IDS_STOP", L"File Convert Status: Stopped!", language);
    case TC_FAILED:
        // A DVD card gets an empty string here on purpose: DiscLines has already built its own
        // failure text and keeps it when this line is empty.
        return percent ? e + Text(L"IDS_FAILED", L"File Convert Status: Failed!", language) + FailureCause(cell, language)
                       : CString();
    default:
        return CString();
    }
}

std::vector<CString> ConversionLines(const CListItemCell& cell, const CString& language, int aspect,
                                     const Measure& width)
{
    CString first;
    // The size text ends in " | ", which separates the source half from the target half. When it
    // is empty, for a file above 2^40 bytes, the whole first line stays blank while the other two
    // are still shown.
    const CString size = ConversionSizeText(cell.llFileSize);
    if (!size.IsEmpty()) {
        const Size target = TargetSize(cell, aspect);
        first = Text(L"IDS_SOURCE", L"Source", language) + L": " + cell.strSrcDuration + L" " +
                Number(cell.nSrcWidth) + L" x " + Number(cell.nSrcHeight) + L" " + size +
                Text(L"IDS_TARGET", L"Target", language) + L": " + cell.strDstDuration + L" ";
        // The N/A test below reads the cell's own width, not this result: -2 is a mark rather than
        // a size, and TargetSize passes it through unchanged.
        if (cell.nDstWidth == -2)
            first += ReadIniString(L"QuixaKVDialog", L"IDS_NA", L"N/A", language);
        else
            first += Number(target.width) + L" x " + Number(target.height);
    }
    return {first, OutputFormatLine(cell.strProfile, language, width), ProgressLine(cell, language, true)};
}

std::vector<CString> RipLines(const CListItemCell& cell, const CString& language, const Measure& width)
{
    const CString first = Text(L"IDS_RIP_FILENAME", L"File Name", language) + L": " + cell.strDiscName + L" | " +
                          Text(L"IDS_RIP_FILE_SIZE", L"File Size", language) + L": " + DiscSizeText(cell.llFileSize);
    struct Row {
        int code;
        LPCWSTR label;
        LPCWSTR word;
        LPCWSTR fallback;
    };
    // The label key varies by row: the two states before work starts use the rip key, the others
    // share the disc key. A new state needs a row here, or the card's third line stays empty.
    static const Row rows[] = {
        {TC_NONE, L"IDS_RIP_STATE", L"IDS_RIP_NO", L"begin"},
        {TC_NO_FREE_SLOT, L"IDS_RIP_STATE", L"IDS_RIP_WAIT", L"Wait"},
        {TC_RUNNING, L"IDS_DIS_STATE", L"IDS_RIP_CONVERTING", L"Converting"},
        {TC_COMPLETED, L"IDS_DIS_STATE", L"IDS_RIP_COMPLETED", L"Completed"},
        {TC_STOPPED, L"IDS_DIS_STATE", L"IDS_RIP_STOP", L"Stop"},
        {TC_PAUSED, L"IDS_DIS_STATE", L"IDS_RIP_PAUSE", L"Pause"},
        {TC_FAILED, L"IDS_DIS_STATE", L"IDS_RIP_FAILED", L"Failed"},
    };
    CString third;
    // There is no early exit, but the codes in the table are distinct, so at most one row matches.
    for (const Row& row : rows)
        if (row.code == cell.nTaskCode)
            third = Text(row.label, L"state", language) + L": " + Text(row.word, row.fallback, language);
    return {first, OutputFormatLine(cell.strProfile, language, width), third};
}

std::vector<CString> DiscLines(const CListItemCell& cell, const CString& language)
{
    const CString first = Text(L"IDS_DIS_TITLE", L"TITLE", language) + L": " + cell.strDiscName + L" | " +
                          Text(L"IDS_DIS_FILE_SIZE", L"File Size", language) + L": " + DiscSizeText(cell.llFileSize);
    const CString s = Text(L"IDS_DIS_STATE", L"state", language) + L": ";
    const int code = cell.nTaskCode;
    CString second;
    // Waiting and failed are set before the phase is looked at, so they hold in each phase. The
    // phase branches may then replace the text but never clear it.
    if (code == TC_NO_FREE_SLOT)
        second = s + Text(L"IDS_DIS_WAIT", L"Wait", language);
    else if (code == TC_FAILED)
        second = s + Text(L"IDS_DIS_FAILED", L"Failed", language) + FailureCause(cell, language);
    // With no burn step under way, a running or paused code matches nothing here and leaves the
    // line empty.
    if (cell.nPhase == 0) {
        if (code == TC_NONE)
            second = s + Text(L"IDS_DIS_NO", L"begin", language);
        else if (code == TC_COMPLETED)
            second = s + Text(L"IDS_DIS_COMPLETED", L"Completed", language);
        else if (code == TC_STOPPED)
            second = s + Text(L"IDS_DIS_STOP", L"Stop", language);
    } else if (cell.nPhase == BURN_BURNING) {
        if (code == TC_NONE)
            second = s + Text(L"IDS_DIS_NO", L"begin", language);
        else if (code == TC_RUNNING)
            second = s + Text(L"IDS_DIS_BURNNING", L"Burnning", language);
        else if (code == TC_COMPLETED)
            second = s + Text(L"IDS_DIS_COMPLETED", L"Completed", language);
    } else if (cell.nPhase == BURN_CONVERTING) {
        // While converting, the card borrows the conversion card's progress line without
        // percentages. It replaces the waiting text set above, but an empty answer, as for a
        // failed task, must not wipe out the failure text.
        const CString line = ProgressLine(cell, language, false);
        if (!line.IsEmpty())
            second = line;
    }
    return {first, second};
}

std::vector<CString> UploadLines(const CListItemCell& cell, const CString& language)
{
    const CString first = Text(L"IDS_UPLOADYTB_FILE_Size", L"File Size", language) + L": " + DiscSizeText(cell.llFileSize);
    CString word;
    // Tells a known state from an unknown one. Paused has no case here, so an upload card with
    // that code gets an empty second line instead of a label with no word after it.
    bool any = true;
    switch (cell.nTaskCode) {
    case TC_NONE: word = Text(L"IDS_UPLOADYTB_NO", L"begin", language); break;
    case TC_NO_FREE_SLOT: word = Text(L"IDS_UPLOADYTB_WAIT", L"Wait", language); break;
    case TC_STOPPED: word = Text(L"IDS_UPLOADYTB_STOP", L"Stop", language); break;
    case TC_RUNNING: word = Text(L"IDS_UPLOADYTB_CONVERTING", L"Converting", language); break;
    case TC_COMPLETED: word = Text(L"IDS_UPLOADYTB_COMPLETED", L"Completed", language); break;
    case TC_FAILED:
        // The account error is tested twice, and the order matters: the exact detail "Token
        // invalid" must come before the general account case, which would otherwise take it too.
        // Error values without a branch fall to the plain "Failed".
        if (cell.nUploadError == UF_CONNECTION)
            word = Text(L"IDS_UPLOADYTB_ERROR_CONNECT", L"Connect error!", language);
        else if (cell.nUploadError == UF_FILE_TOO_LARGE)
            word = Text(L"IDS_UPLOADYTB_ERROR_FILETOOLARGE", L"The file is too large!", language);
        else if (cell.nUploadError == UF_ACCOUNT && cell.strUploadDetail == L"Token invalid")
            word = Text(L"IDS_UPLOADYTB_ERROR_ACCOUNT", L"Account or Password error!", language);
        else if (cell.nUploadError == UF_ACCOUNT)
            word = Text(L"IDS_UPLOADYTB_ELSE_ERROR_ACCOUNT", L"No linked video-sharing account!", language);
        else if (cell.nUploadError == UF_FILE)
            word = Text(L"IDS_UPLOADYTB_ERROR_FILE", L"The file cannot be read!", language);
        else
            word = Text(L"IDS_UPLOADYTB_FAILED", L"Failed", language);
        break;
    default: any = false; break;
    }
    const CString second = any ? Text(L"IDS_UPLOADYTB_STATE", L"state", language) + L": " + word : CString();
    return {first, second};
}

std::vector<CString> ImageLines(const CListItemCell& cell, const CString& language)
{
    // The result has no elements here, not two blank ones, so a caller must go by the vector's
    // size before it indexes a line.
    if (cell.nFileCount == 0)
        return {};
    const CString first = Text(L"IDS_ISO_FILE_NUMBER", L"File Number", language) + L": " + Number(cell.nFileCount) +
                          L" | " + Text(L"IDS_ISO_FILE_Size", L"File Size", language) + L": " +
                          DiscSizeText(cell.llFileSize);
    CString second = Text(L"IDS_ISO_OUTPUT_FORMAT", L"Output Format", language) + L": " + cell.strOutputType + L" | ";
    // Stays null for paused and unknown codes; the second line then ends after the output type and
    // its separator.
    LPCWSTR word = nullptr;
    LPCWSTR fallback = nullptr;
    switch (cell.nTaskCode) {
    case TC_NONE: word = L"IDS_ISO_NO"; fallback = L"begin"; break;
    case TC_NO_FREE_SLOT: word = L"IDS_ISO_WAIT"; fallback = L"Wait"; break;
    case TC_RUNNING: word = L"IDS_ISO_CONVERTING"; fallback = L"Converting"; break;
    case TC_COMPLETED: word = L"IDS_ISO_COMPLETED"; fallback = L"Completed"; break;
    case TC_STOPPED: word = L"IDS_ISO_STOP"; fallback = L"Stop"; break;
    case TC_FAILED: word = L"IDS_ISO_FAILED"; fallback = L"Failed"; break;
    default: break;
    }
    // The key is the same for all codes; just the fallback's capital letter differs when the task
    // is stopped, and it shows only if the language file lacks the key.
    if (word)
        second += Text(L"IDS_ISO_STATE", cell.nTaskCode == TC_STOPPED ? L"State" : L"state", language) + L": " +
                  Text(word, fallback, language);
    return {first, second};
}

} // namespace

CString FormatDuration(int seconds)
{
    // -1 is a new entry's "not yet known": it reads as nothing done yet.
    seconds = std::max(seconds, 0);
    CString out;
    // The operators run left to right, so the minutes come from what is left after whole hours.
    // 3725 gives 1 hour, a rest of 125, then 2 minutes and 5 seconds: "1h 2m 5s".
    out.Format(L"%dh %dm %ds", seconds / 3600, seconds % 3600 / 60, seconds % 3600 % 60);
    return out;
}

// Each limit belongs to the smaller unit: 1024 reads "1024B | " and 1048576 reads "1024 KB | ". KB
// and MB are cut, not rounded, so 2047 bytes read "1 KB | ", while GB keeps two decimals. The
// empty result above the last limit is a signal that ConversionLines acts on.
CString ConversionSizeText(int64_t bytes)
{
    CString out;
    if (bytes <= 1024)
        out.Format(L"%lldB | ", static_cast<long long>(bytes));
    else if (bytes <= 1048576)
        out.Format(L"%lld KB | ", static_cast<long long>(bytes / 1024));
    else if (bytes <= 1073741824)
        out.Format(L"%lld MB | ", static_cast<long long>(bytes / 1048576));
    else if (bytes <= (int64_t{1} << 40))
        out.Format(L"%.2f GB | ", static_cast<double>(bytes) / 1073741824.0);
    return out;
}

// Uses the same limits as ConversionSizeText but has no upper end: 2^41 bytes read "2048.00GB". It
// adds no separator, so the line builders put their own around it.
CString DiscSizeText(int64_t bytes)
{
    CString out;
    if (bytes <= 1024)
        out.Format(L"%lldB", static_cast<long long>(bytes));
    else if (bytes <= 1048576)
        out.Format(L"%lldKB", static_cast<long long>(bytes / 1024));
    else if (bytes <= 1073741824)
        out.Format(L"%lldMB", static_cast<long long>(bytes / 1048576));
    else
        out.Format(L"%.2fGB", static_cast<double>(bytes) / 1073741824.0);
    return out;
}

// Division alone would give 11 for both 99 and 100, so the full ring needs its own case. From 0 to
// 99 the frames run from 0 to 11; 50 gives 5.
int RingFrame(int percent) { return percent == 100 ? 12 : percent / 9; }

// The cases must stay in step with ControlButtonAction, or the picture promises something other
// than what a click does. Frames 1 and 2 go with start, 4 and 5 with pause, 7 and 8 with stop, the
// lower of each pair being the hover picture.
int ControlButtonFrame(const CListItemCell& cell, bool hover)
{
    switch (cell.nTaskCode) {
    case TC_NONE:
    case TC_COMPLETED:
    case TC_FAILED:
    case TC_PAUSED:
    case TC_STOPPED:
        return hover ? 1 : 2;
    case TC_NO_FREE_SLOT:
        return hover ? 7 : 8;
    case TC_RUNNING:
        if (cell.nTaskKind == TASK_CONVERT || cell.nTaskKind == TASK_RIP_DVD)
            return hover ? 4 : 5;
        // A running DVD card ignores the pointer: its frame depends on the phase alone. Frame 6
        // belongs to burning, for which ControlButtonAction gives no action.
        if (cell.nTaskKind == TASK_BURN_DVD)
            return cell.nPhase == BURN_CONVERTING ? 5 : cell.nPhase == BURN_BURNING ? 6 : 8;
        return hover ? 7 : 8;
    default:
        return -1;
    }
}

int ControlButtonAction(const CListItemCell& cell)
{
    switch (cell.nTaskCode) {
    case TC_NONE:
    case TC_COMPLETED:
    case TC_FAILED:
    case TC_PAUSED:
    case TC_STOPPED:
        // Start also serves as resume for a paused task and as a new run for a finished, failed or
        // stopped one.
        return 4;
    case TC_NO_FREE_SLOT:
        return 3;
    case TC_RUNNING:
        if (cell.nTaskKind == TASK_CONVERT || cell.nTaskKind == TASK_RIP_DVD)
            return 5;
        if (cell.nTaskKind == TASK_BURN_DVD && cell.nPhase == BURN_CONVERTING)
            return 5;
        if (cell.nTaskKind == TASK_BURN_DVD && cell.nPhase == BURN_BURNING)
            return -1;
        // Reached by running uploads and images, and by a DVD card whose phase is neither
        // converting nor burning.
        return 3;
    default:
        return -1;
    }
}

CString FormatButtonTooltip(int kind, const CString& language)
{
    switch (kind) {
    case TASK_CONVERT:
    case TASK_RIP_DVD: return Text(L"IDS_TOOLTIP_CONVERT", L"Change output format", language);
    case TASK_UPLOAD: return Text(L"IDS_TOOLTIP_UPLOAD", L"Change video-sharing upload", language);
    case TASK_BURN_DVD: return Text(L"IDS_TOOLTIP_BURNDISC", L"Change burning disc", language);
    case TASK_ISO: return Text(L"IDS_TOOLTIP_BURNISO", L"Change burning iso", language);
    default: return CString();
    }
}

CString ControlButtonTooltip(const CListItemCell& cell, const CString& language)
{
    const int code = cell.nTaskCode;
    // Paused is left out although its button also posts start, because its tooltip says "Continue"
    // on the kinds that can show it. Upload and image cards give an empty tooltip for it.
    const bool ready = code == TC_NONE || code == TC_COMPLETED || code == TC_FAILED || code == TC_STOPPED;
    const CString stop = Text(L"IDS_BTN_TOOLTIP_STOP", L"Stop", language);
    const CString pause = Text(L"IDS_BTN_TOOLTIP_PAUSE", L"Pause", language);
    const CString resume = Text(L"IDS_BTN_TOOLTIP_CONTINUE", L"Continue", language);
    switch (cell.nTaskKind) {
    case TASK_CONVERT:
    case TASK_RIP_DVD:
        if (ready)
            return cell.nTaskKind == TASK_CONVERT ? Text(L"IDS_BTN_TOOLTIP_CONVERT", L"Ready", language)
                                                  : Text(L"IDS_BTN_TOOLTIP_RIPPING", L"Ready", language);
        return code == TC_RUNNING ? pause : code == TC_PAUSED ? resume : code == TC_NO_FREE_SLOT ? stop : CString();
    case TASK_UPLOAD:
        if (ready)
            return Text(L"IDS_BTN_TOOLTIP_UPLOAD", L"Ready", language);
        return code == TC_RUNNING || code == TC_NO_FREE_SLOT ? stop : CString();
    case TASK_ISO:
        if (ready)
            return Text(L"IDS_BTN_TOOLTIP_BURING", L"Ready", language);
        return code == TC_RUNNING || code == TC_NO_FREE_SLOT ? stop : CString();
    case TASK_BURN_DVD:
        if (ready)
            return Text(L"IDS_BTN_TOOLTIP_BURING", L"Ready", language);
        // Tested before the phase, so a queued DVD card offers "Stop" whatever phase it last
        // reported.
        if (code == TC_NO_FREE_SLOT)
            return stop;
        if (cell.nPhase == BURN_CONVERTING)
            return code == TC_RUNNING ? pause : code == TC_PAUSED ? resume : CString();
        if (cell.nPhase == BURN_BURNING && code == TC_RUNNING)
            return stop;
        return CString();
    default:
        return CString();
    }
}

CString FormatButtonPicture(const CListItemCell& cell, bool hover)
{
    CString path;
    switch (cell.nTaskKind) {
    case TASK_UPLOAD: path = L"Profiles\\ListViewButton\\Format\\YouTube.png"; break;
    case TASK_BURN_DVD: path = L"Profiles\\ListViewButton\\Format\\BurnDVD.png"; break;
    case TASK_ISO: path = L"Profiles\\ListViewButton\\Format\\ISO.png"; break;
    case TASK_RIP_DVD: path = L"Profiles\\ListViewButton\\Format\\Ripping.png"; break;
    default:
        // Conversion cards, and kinds without a case above, use the picture stored in the entry,
        // with a general one when none is stored.
        path = cell.strFormatImage.IsEmpty() ? CString(L"Profiles\\ListViewButton\\default.png") : cell.strFormatImage;
        break;
    }
    // The hover picture has the same name in a sibling folder, so swapping the folder part is
    // enough. A stored path without that folder name comes back unchanged and looks the same under
    // the pointer.
    if (hover)
        path.Replace(L"ListViewButton", L"ListViewMouseMoveButton");
    return path;
}

CString ShortenTitle(const CString& title, const Measure& width)
{
    if (width(title) <= kTextRoom)
        return title;
    // The last dot counts: "a.b.mp4" splits into "a.b" and ".mp4". Without a dot the extension is
    // empty and the whole title is the stem.
    const int dot = title.ReverseFind(L'.');
    const CString extension = dot >= 0 ? title.Mid(dot) : CString();
    const CString stem = dot >= 0 ? title.Left(dot) : title;
    // A stem of one character, or none, as in ".mp4", has fewer than two to keep; the limit stops
    // the length passed to Left below from going negative.
    const int keep = std::min(2, stem.GetLength());
    const CString lastTwo = stem.Right(keep);
    const CString rest = stem.Left(stem.GetLength() - keep);
    // With 10 pixels per character, a 40-character title ending in ".mp4" leaves 340 - 20 - 40 -
    // 30 = 250. The strict fit takes 24 characters, and the result is 33 characters or 330 pixels
    // wide. A very long extension can push the room below zero, which gives an empty prefix.
    const int room = kTextRoom - width(lastTwo) - width(extension) - width(L"...");
    return FittingPrefix(rest, room, width) + L"..." + lastTwo + extension;
}

CString OutputFormatLine(const CString& profile, const CString& language, const Measure& width)
{
    const CString label = ReadIniString(L"QuixaOutPutProfile", L"IDS_BRAND_MODEL", L"Output Format:", language);
    CString shown = profile;
    // With 10 pixels per character the default label takes 140, so a profile above 200 pixels is
    // cut. Its room is 340 - 30 - 10 - 140 = 160, which holds 15 characters before the dots.
    if (width(profile) > kTextRoom - width(label))
        shown = FittingPrefix(profile, kTextRoom - width(L"...") - width(L" ") - width(label), width) + L"...";
    return label + L" " + shown;
}

Size TargetSize(const CListItemCell& cell, int aspectRatioSetting)
{
    Size target{cell.nDstWidth, cell.nDstHeight};
    // The width alone decides: -1 there takes both sides from the source, whatever the target
    // height says.
    if (cell.nDstWidth == -1)
        target = {cell.nSrcWidth, cell.nSrcHeight};
    // The fitting below runs only for setting 0; any other value shows the target size as stored.
    if (aspectRatioSetting != 0 || cell.strProfile == kDvProfile)
        return target;
    // Without a positive size on both sides there is no ratio to keep.
    if (cell.nSrcWidth <= 0 || cell.nSrcHeight <= 0 || target.width <= 0 || target.height <= 0)
        return target;
    const double source = static_cast<double>(cell.nSrcWidth) / cell.nSrcHeight;
    const double shown = static_cast<double>(target.width) / target.height;
    // A source wider than the target keeps the width and lowers the height, rounded to nearest.
    // 1920x1080 into 640x480 gives 640x360. 1920x800 gives 266.67, so 267, which is then raised to
    // 268 unless the codec is one of those in IsFrameCodec.
    if (source > shown) {
        target.height = static_cast<int>(static_cast<double>(target.width) * cell.nSrcHeight / cell.nSrcWidth + 0.5);
        if (target.height % 2 && !IsFrameCodec(cell.strOutCodec))
            ++target.height;
    } else if (source < shown) {
        // A narrower source keeps the height instead. The width is cut, not rounded, and made even
        // for all codecs: 1000x1440 into 640x480 gives 333.33, then 333, then 334. Equal ratios
        // enter neither branch and keep the target size, odd or not.
        target.width = static_cast<int>(target.height * source);
        if (target.width % 2)
            ++target.width;
    }
    return target;
}

std::vector<CString> CardLines(const CListItemCell& cell, const CString& language, int aspect, const Measure& width)
{
    switch (cell.nTaskKind) {
    case TASK_UPLOAD: return UploadLines(cell, language);
    case TASK_BURN_DVD: return DiscLines(cell, language);
    case TASK_ISO: return ImageLines(cell, language);
    case TASK_RIP_DVD: return RipLines(cell, language, width);
    // Also takes kinds without a case, including the -1 of a fresh entry, so such a card is laid
    // out as a conversion. The aspect setting matters on this path alone.
    default: return ConversionLines(cell, language, aspect, width);
    }
}

CString TitleLine(const CListItemCell& cell, const CString& language, const Measure& titleWidth)
{
    // The title is shortened before the rip label is added, so the label's width comes on top of
    // the 340 pixels.
    const CString title = ShortenTitle(cell.strTitle, titleWidth);
    if (cell.nTaskKind == TASK_RIP_DVD)
        return Text(L"IDS_RIP_OUTPUT_NAME", L"Source Device", language) + L" " + title;
    return title;
}

} // namespace cardtext
