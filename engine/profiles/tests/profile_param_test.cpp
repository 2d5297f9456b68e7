// The parameter record: reset and assignment.
#include "profiles/profile_param.h"

#include <gtest/gtest.h>

namespace {

// Checks two operations on a parameter record: assignment, which carries the values and choice
// lists over but not the three split flags, and reset, which restores some fields and keeps
// others. Both tests start from the same record, whose fields are first reset and then set away
// from their reset values, so a field that was wrongly copied or wrongly kept shows up as a
// mismatch.
PROFILE_PARAM Filled()
{
    PROFILE_PARAM param;
    ResetProfileParam(param);
    param.LangID = L"IDS_X";
    param.FileExt = L"mp4";
    param.ffmpegTranscoder = 1;
    param.splitTime = 30;
    param.splitSize = 700;
    param.split = 1;
    param.splitBySize = 0;
    param.splitExtra = 1;
    // The reset has already left one empty choice at index 0, so this one lands at index 1, which
    // the two indexes below select.
    param.Size.choices.Add(L"640x480");
    param.Size.selectedIndex = 1;
    param.Size.defaultIndex = 1;
    return param;
}

TEST(ProfileParam, AssignmentLeavesTheTargetsSplitFlags)
{
    const PROFILE_PARAM source = Filled();
    PROFILE_PARAM target;
    ResetProfileParam(target);
    target = source;
    // The source holds 1, 0, 1 in these three flags and the reset target 0, 1, 0, so copying any
    // one of them would fail its check.
    EXPECT_EQ(target.split, 0);
    EXPECT_EQ(target.splitBySize, 1);
    EXPECT_EQ(target.splitExtra, 0);
    EXPECT_EQ(target.splitTime, 30);
    EXPECT_EQ(target.splitSize, 700);
    EXPECT_EQ(target.LangID, L"IDS_X");
    EXPECT_EQ(target.FileExt, L"mp4");
    EXPECT_EQ(target.ffmpegTranscoder, 1);
    ASSERT_EQ(target.Size.choices.GetSize(), source.Size.choices.GetSize());
    EXPECT_EQ(target.Size.choices[1], L"640x480");
    EXPECT_EQ(target.Size.selectedIndex, 1);
    EXPECT_EQ(target.Size.defaultIndex, 1);
}

TEST(ProfileParam, ResetKeepsNameExtensionAndTranscoder)
{
    PROFILE_PARAM param = Filled();
    ResetProfileParam(param);
    EXPECT_EQ(param.splitTime, 10);
    EXPECT_EQ(param.splitSize, 200);
    EXPECT_EQ(param.split, 0);
    EXPECT_EQ(param.splitBySize, 1);
    EXPECT_EQ(param.splitExtra, 0);
    EXPECT_EQ(param.LangID, L"IDS_X");
    EXPECT_EQ(param.FileExt, L"mp4");
    EXPECT_EQ(param.ffmpegTranscoder, 1);
    EXPECT_EQ(param.Size.choices.GetSize(), 1);
    EXPECT_EQ(param.Size.choices[0], L"");
    EXPECT_EQ(param.Size.selectedIndex, 0);
}

TEST(ProfileParam, NewItemsHaveNoChoices)
{
    PARAM_ITEM item;
    EXPECT_TRUE(item.choices.IsEmpty());
    // A fresh item has an empty list, while a reset one holds a single entry, so index 0 can be
    // read only after the reset.
    item.Reset();
    EXPECT_EQ(item.choices.GetSize(), 1);
}

} // namespace
