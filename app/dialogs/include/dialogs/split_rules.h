// The split controls of the output profile chooser as plain state: which of "Split by",
// "Size" and "Time" are checked and enabled, which list looks normal and which label is
// grey, how the handed-in settings show, what each click changes, which typed texts stay,
// and what the dialog hands back. The dialog copies this state onto its controls.
// Plain values; GUI thread only like the dialog.
#pragma once

#include "mfc/cstring.h"

#include <cstdint>

// An item's split settings as the main window hands them in.
struct SplitSettingsIn {
    int32_t split = 0;
    int32_t bySize = 0;
    int32_t byTime = 0;
    int64_t sizeBytes = 0;
    int64_t timeMicroseconds = 0;
};

// 1 split by size, 2 split by time.
enum SplitMode : int32_t { kSplitBySize = 1, kSplitByTime = 2 };

struct SplitControls {
    bool splitByChecked = false;
    bool splitByEnabled = true;
    bool sizeChecked = false;
    bool timeChecked = false;
    bool radiosEnabled = true;
    bool sizeListNormal = true; // false: the disabled look (the window stays enabled)
    bool timeListNormal = true;
    bool mbGrey = false;
    bool minutesGrey = false;

    friend bool operator==(const SplitControls&, const SplitControls&) = default;
};

// The choices of the two lists, in megabytes and minutes.
inline constexpr const wchar_t* kSplitSizeChoices = L"200 640 700 800 1000 1400 4700";
inline constexpr const wchar_t* kSplitTimeChoices = L"1 10 30 60 120";

// The mode the dialog starts in: time only when the item is split by time and not by size.
int32_t InitialSplitMode(const SplitSettingsIn& in);

// Sets the controls and the two list texts from the handed-in settings; controls the
// settings say nothing about keep their states.
void InitSplitControls(const SplitSettingsIn& in, SplitControls& controls, CString& sizeText, CString& timeText);

// The split part of the state update that follows the opening: the lock (the source's codec
// forbids splitting) and the item's business both leave only looking.
void UpdateSplitControlStates(SplitControls& controls, bool locked, bool itemIdle);

// After "Split by" toggled its own check state.
void OnSplitByClicked(SplitControls& controls, int32_t mode);
// After "Size" (kSplitBySize) or "Time" (kSplitByTime) was clicked: sets `mode`.
void OnSplitModeClicked(SplitControls& controls, int32_t& mode, int32_t clicked);

// The text a list keeps after an edit: digits only, at most `maxDigits` of them, or empty;
// anything else gives `previous` back, and `caretToEnd` says whether the caret goes to its
// end (only when a non-digit was typed).
CString FilterSplitText(const CString& typed, const CString& previous, int maxDigits, bool* caretToEnd);
inline constexpr int kSplitSizeMaxDigits = 4;
inline constexpr int kSplitTimeMaxDigits = 3;

// What OK writes into the current profile: the three check states and both texts' numbers
// (megabytes and minutes), whatever the radio buttons say.
struct SplitResult {
    int32_t split = 0;
    int32_t bySize = 0;
    int32_t byTime = 0;
    int64_t sizeMegabytes = 0;
    int64_t timeMinutes = 0;
};
SplitResult ReadSplitResult(const SplitControls& controls, const CString& sizeText, const CString& timeText);

// Leading decimal digits of a text as a 64-bit number (0 when there are none; saturates).
int64_t LeadingDigits64(const CString& text);
