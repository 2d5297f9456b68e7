// The chooser's split controls as plain state: how handed-in settings show, what clicks and
// typing change, and what OK hands back.
#include "dialogs/split_rules.h"

#include <gtest/gtest.h>

namespace {

// Checks the split controls' rules without a window, by passing plain state through the functions
// the chooser relies on. Settings are turned into control states and texts, clicks and typing
// change those, and the last test turns them back into numbers. The split mode is kept apart from
// the controls, in a variable the caller owns, so that the choice survives while splitting is
// switched off. Most tests walk a table whose rows pair an input with the full expected state.
struct InitCase {
    const char* name;
    SplitSettingsIn in;
    bool splitBy, size, time, radios, sizeNormal, timeNormal;
    const wchar_t* sizeText;
    const wchar_t* timeText;
};

// The settings are listed as split, by size, by time, size, time. Sizes are bytes and show as
// whole megabytes: 734003200 / 1048576 is 700, and one byte less shows 699. Times count 60000000
// to the minute, so 1800000000 shows 30. A list whose value is not in use shows its default, 200
// or 10, and with splitting off both do, whatever was handed in.
const InitCase kInitCases[] = {
    {"on by size 700 MB", {1, 1, 0, 734003200, 0}, true, true, false, true, true, false, L"700", L"10"},
    {"on by time 30 min", {1, 0, 1, 0, 1800000000}, true, false, true, true, false, true, L"200", L"30"},
    {"on by size rounds down", {1, 1, 0, 734003199, 0}, true, true, false, true, true, false, L"699", L"10"},
    {"off by size", {0, 1, 0, 734003200, 0}, false, true, false, false, false, false, L"200", L"10"},
    {"off by time", {0, 0, 1, 0, 1800000000}, false, false, true, false, false, false, L"200", L"10"},
    // Neither size nor time: the controls keep their (initial) states, the texts are empty.
    {"on neither", {1, 0, 0, 734003200, 1800000000}, true, false, false, true, true, true, L"", L""},
};

TEST(SplitSettings, HandedInSettingsShowAsTheTableSays)
{
    for (const InitCase& c : kInitCases) {
        SplitControls controls;
        CString size, time;
        InitSplitControls(c.in, controls, size, time);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controls.splitByChecked, c.splitBy);
        EXPECT_EQ(controls.sizeChecked, c.size);
        EXPECT_EQ(controls.timeChecked, c.time);
        EXPECT_EQ(controls.radiosEnabled, c.radios);
        EXPECT_EQ(controls.sizeListNormal, c.sizeNormal);
        EXPECT_EQ(controls.timeListNormal, c.timeNormal);
        EXPECT_EQ(size, c.sizeText);
        EXPECT_EQ(time, c.timeText);
    }
}

// One combination of ticks, lock and idleness with the complete state expected from it. Either a
// lock or a busy item is enough to disable everything, while the ticks stay as they were.
struct StateCase {
    const char* name;
    bool splitBy, size, locked, idle;
    SplitControls expected;
};

// Fields: splitBy checked, enabled; size, time checked; radios; size, time normal; MB, Minutes grey.
const StateCase kStateCases[] = {
    {"on by size", true, true, false, true, {true, true, true, false, true, true, false, false, false}},
    {"on by time", true, false, false, true, {true, true, false, true, true, false, true, false, false}},
    {"off", false, true, false, true, {false, true, true, false, false, false, false, true, true}},
    {"locked", true, true, true, true, {true, false, true, false, false, false, false, true, true}},
    {"busy item", true, true, false, false, {true, false, true, false, false, false, false, true, true}},
};

TEST(SplitSettings, LockAndBusinessLeaveOnlyLooking)
{
    for (const StateCase& c : kStateCases) {
        SplitControls controls;
        controls.splitByChecked = c.splitBy;
        controls.sizeChecked = c.size;
        // The two radio buttons exclude each other, so the table carries only the size one.
        controls.timeChecked = !c.size;
        UpdateSplitControlStates(controls, c.locked, c.idle);
        // Compares the whole structure, so a field changed by mistake fails too. In the rows that
        // can be edited neither label is grey, not even the one beside the list not in use; the
        // click handlers tested below do grey that one.
        EXPECT_EQ(controls, c.expected) << c.name;
    }
}

TEST(SplitSettings, AnItemSplitByTimeStaysByTimeAfterUntickingAndTicking)
{
    const SplitSettingsIn in{1, 0, 1, 0, 1800000000};
    // The mode is worked out once from the settings and then passed to each click, which is how
    // the second tick finds its way back to time.
    int32_t mode = InitialSplitMode(in);
    EXPECT_EQ(mode, kSplitByTime);
    SplitControls controls;
    CString size, time;
    InitSplitControls(in, controls, size, time);
    // The box is flipped by hand before the handler runs, because the handler reads the new state
    // and does not toggle it.
    controls.splitByChecked = false;
    OnSplitByClicked(controls, mode);
    EXPECT_TRUE(controls.timeChecked);
    EXPECT_FALSE(controls.radiosEnabled);
    EXPECT_FALSE(controls.sizeListNormal || controls.timeListNormal);
    controls.splitByChecked = true;
    OnSplitByClicked(controls, mode);
    EXPECT_FALSE(controls.sizeChecked);
    EXPECT_TRUE(controls.timeChecked);
    EXPECT_TRUE(controls.timeListNormal);
    EXPECT_FALSE(controls.sizeListNormal);
    EXPECT_TRUE(controls.mbGrey);
    EXPECT_FALSE(controls.minutesGrey);

    EXPECT_EQ(InitialSplitMode({1, 1, 0, 0, 0}), kSplitBySize);
    // With neither kind set, size is the fallback.
    EXPECT_EQ(InitialSplitMode({0, 0, 0, 0, 0}), kSplitBySize);
}

TEST(SplitSettings, RadioClicksSwitchListsAndLabels)
{
    SplitControls controls;
    int32_t mode = kSplitBySize;
    // The handler gets the clicked mode, stores it in the caller's variable and sets both radios,
    // both lists and both labels from it.
    OnSplitModeClicked(controls, mode, kSplitByTime);
    EXPECT_EQ(mode, kSplitByTime);
    EXPECT_EQ(controls.sizeChecked, false);
    EXPECT_EQ(controls.timeChecked, true);
    EXPECT_EQ(controls.mbGrey, true);
    EXPECT_EQ(controls.minutesGrey, false);
    OnSplitModeClicked(controls, mode, kSplitBySize);
    EXPECT_EQ(mode, kSplitBySize);
    EXPECT_EQ(controls.sizeChecked, true);
    EXPECT_EQ(controls.sizeListNormal, true);
    EXPECT_EQ(controls.timeListNormal, false);
}

// One edit: the text after typing, the text before it, the digit limit and what must remain. The
// flag tells whether the caller has to put the caret back.
struct FilterCase {
    const wchar_t* typed;
    const wchar_t* previous;
    int maxDigits;
    const wchar_t* kept;
    bool caret;
};

// A refused edit falls back to the whole previous text and is not repaired: typing 70a over 70
// gives 70. Only a character that is no digit raises the caret flag; a digit too many is dropped
// without it. Clearing the field is allowed.
const FilterCase kFilterCases[] = {
    {L"7000", L"700", kSplitSizeMaxDigits, L"7000", false},
    {L"70001", L"7000", kSplitSizeMaxDigits, L"7000", false}, // a fifth digit
    {L"120", L"12", kSplitTimeMaxDigits, L"120", false},
    {L"1200", L"120", kSplitTimeMaxDigits, L"120", false}, // a fourth digit
    {L"70a", L"70", kSplitSizeMaxDigits, L"70", true},
    {L"-5", L"5", kSplitTimeMaxDigits, L"5", true},
    {L"", L"700", kSplitSizeMaxDigits, L"", false},
};

TEST(SplitSettings, TypedTextsStayOnlyAsShortDigitRuns)
{
    for (const FilterCase& c : kFilterCases) {
        // Starts as the opposite of the expected value, so a function that never writes the flag
        // fails in each row.
        bool caret = !c.caret;
        EXPECT_EQ(FilterSplitText(c.typed, c.previous, c.maxDigits, &caret), c.kept) << CStringA(c.typed).GetString();
        EXPECT_EQ(caret, c.caret) << CStringA(c.typed).GetString();
    }
}

TEST(SplitSettings, OkStoresBothNumbersWhateverTheSwitches)
{
    // The split box is left in its initial state, which must read back as 0, while the size radio
    // and both numbers are still stored.
    SplitControls off;
    off.sizeChecked = true;
    const SplitResult r = ReadSplitResult(off, L"700", L"30");
    EXPECT_EQ(r.split, 0);
    EXPECT_EQ(r.bySize, 1);
    EXPECT_EQ(r.byTime, 0);
    EXPECT_EQ(r.sizeMegabytes, 700);
    EXPECT_EQ(r.timeMinutes, 30);
    // An empty text counts as 0, and reading stops at the first character that is no digit, so 12x
    // gives 12.
    const SplitResult cleared = ReadSplitResult(off, L"", L"12x");
    EXPECT_EQ(cleared.sizeMegabytes, 0);
    EXPECT_EQ(cleared.timeMinutes, 12);
}

} // namespace
