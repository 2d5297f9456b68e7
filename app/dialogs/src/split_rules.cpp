// The split controls' rules.
#include "dialogs/split_rules.h"

#include <limits>

namespace {

// Works out how the split controls should look and what they say, on a plain SplitControls record
// with no window calls. InitSplitControls turns stored settings into ticks and texts, the click
// and update functions change the record in place, and ReadSplitResult turns it back into values.
// Settings come in as bytes and microseconds but go out as megabytes and minutes.
constexpr int64_t kBytesPerMegabyte = 1048576;
constexpr int64_t kMicrosecondsPerMinute = 60000000;

void ShowMode(SplitControls& c, int32_t mode)
{
    const bool bySize = mode == kSplitBySize;
    c.sizeChecked = bySize;
    c.timeChecked = !bySize;
    c.sizeListNormal = bySize;
    c.timeListNormal = !bySize;
    c.mbGrey = !bySize;
    c.minutesGrey = bySize;
}

void LockAll(SplitControls& c)
{
    c.radiosEnabled = false;
    c.mbGrey = true;
    c.minutesGrey = true;
    c.sizeListNormal = false;
    c.timeListNormal = false;
}

} // namespace

int32_t InitialSplitMode(const SplitSettingsIn& in)
{
    // Size wins unless time alone is set, so both flags or neither give kSplitBySize.
    return (!in.bySize && in.byTime) ? kSplitByTime : kSplitBySize;
}

void InitSplitControls(const SplitSettingsIn& in, SplitControls& c, CString& sizeText, CString& timeText)
{
    c.splitByChecked = in.split != 0;
    if (in.split) {
        c.radiosEnabled = true;
        // With neither flag set, the marks in c stay as the caller left them, and both texts are
        // emptied further down.
        if (in.bySize) {
            c.sizeChecked = true;
            c.sizeListNormal = true;
            c.timeChecked = false;
            c.timeListNormal = false;
        } else if (in.byTime) {
            c.sizeChecked = false;
            c.sizeListNormal = false;
            c.timeChecked = true;
            c.timeListNormal = true;
        }
    } else if (in.bySize || in.byTime) {
        c.sizeChecked = in.bySize != 0;
        c.timeChecked = !in.bySize;
        c.radiosEnabled = false;
        c.sizeListNormal = false;
        c.timeListNormal = false;
    }

    sizeText = L"200";
    timeText = L"10";
    if (!in.split)
        return;
    if (in.bySize) {
        // Integer division drops the remainder: 209715200 bytes show as 200, and one and a half
        // megabytes as 1.
        sizeText.Format(L"%lld", static_cast<long long>(in.sizeBytes / kBytesPerMegabyte));
    } else if (in.byTime) {
        timeText.Format(L"%lld", static_cast<long long>(in.timeMicroseconds / kMicrosecondsPerMinute));
    } else {
        sizeText.Empty();
        timeText.Empty();
    }
}

void UpdateSplitControlStates(SplitControls& c, bool locked, bool itemIdle)
{
    if (locked) {
        c.splitByEnabled = false;
        LockAll(c);
    } else {
        c.splitByEnabled = true;
        if (c.splitByChecked) {
            c.radiosEnabled = true;
            // Unlike ShowMode, this clears both grey flags, whichever mode is ticked.
            c.mbGrey = false;
            c.minutesGrey = false;
            c.sizeListNormal = c.sizeChecked;
            c.timeListNormal = !c.sizeChecked;
        } else {
            LockAll(c);
        }
    }
    // Comes last so that an item that is not idle overrides the unlocked result above.
    if (!itemIdle) {
        c.splitByEnabled = false;
        LockAll(c);
    }
}

void OnSplitByClicked(SplitControls& c, int32_t mode)
{
    // splitByChecked must already hold the state after the click.
    if (c.splitByChecked) {
        c.radiosEnabled = true;
        ShowMode(c, mode);
        return;
    }
    c.sizeChecked = mode == kSplitBySize;
    c.timeChecked = !c.sizeChecked;
    LockAll(c);
}

void OnSplitModeClicked(SplitControls& c, int32_t& mode, int32_t clicked)
{
    mode = clicked == kSplitByTime ? kSplitByTime : kSplitBySize;
    ShowMode(c, mode);
}

CString FilterSplitText(const CString& typed, const CString& previous, int maxDigits, bool* caretToEnd)
{
    if (caretToEnd)
        *caretToEnd = false;
    if (typed.IsEmpty())
        return typed;
    // A character other than a digit gives back the previous text and asks for the caret at the
    // end; a text that is only too long gives it back without that.
    for (int i = 0; i < typed.GetLength(); ++i) {
        if (typed[i] < L'0' || typed[i] > L'9') {
            if (caretToEnd)
                *caretToEnd = true;
            return previous;
        }
    }
    return typed.GetLength() <= maxDigits ? typed : previous;
}

int64_t LeadingDigits64(const CString& text)
{
    int64_t value = 0;
    for (int i = 0; i < text.GetLength() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const int digit = text[i] - L'0';
        // Tests before multiplying, as the product could overflow. With value 922337203685477580,
        // digit 7 still fits and gives the maximum exactly; digit 8 returns the maximum as a cap.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return std::numeric_limits<int64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

SplitResult ReadSplitResult(const SplitControls& c, const CString& sizeText, const CString& timeText)
{
    SplitResult r;
    r.split = c.splitByChecked ? 1 : 0;
    r.bySize = c.sizeChecked ? 1 : 0;
    r.byTime = c.timeChecked ? 1 : 0;
    // Both numbers are read whatever the mode; an empty text gives 0 and "12ab" gives 12.
    r.sizeMegabytes = LeadingDigits64(sizeText);
    r.timeMinutes = LeadingDigits64(timeText);
    return r;
}
