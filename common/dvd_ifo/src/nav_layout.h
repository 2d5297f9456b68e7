// Byte positions inside a 2048-byte navigation pack (PCI packet at 38, DSI at 1024).
#pragma once

namespace dvd::nav
{

constexpr int kPciSubstream = 44;
constexpr int kPciData = 45;
// Exclusive end of the PCI, which is also where the DSI pack part begins.
constexpr int kPciEnd = 1024;
// Equals kPciData, because this field comes first after the substream byte.
constexpr int kPciLbn = 45;
constexpr int kVobuStart = 57;
constexpr int kVobuEnd = 61;
constexpr int kSequenceEnd = 65;
constexpr int kCellElapsed = 69;
constexpr int kHighlight = 141;
constexpr int kHighlightStart = 143;
constexpr int kButtonMode = 155;
constexpr int kButtonCount = 158;
// Three groups of 8 bytes, which end exactly where the buttons begin.
constexpr int kButtonColours = 163;
constexpr int kButtons = 187;
// Button i, counted from 0, starts at 187 + 18 * i: the 36th lies at 817 and ends before 835.
constexpr int kButtonBytes = 18;

constexpr int kDsiSubstream = 1030;
constexpr int kDsiData = 1031;
constexpr int kDsiScr = 1031;
constexpr int kDsiLbn = 1035;
constexpr int kVobuEndAddress = 1039;
constexpr int kReferenceEnds = 1043;
constexpr int kVobId = 1055;
constexpr int kCellId = 1058;
constexpr int kDsiCellElapsed = 1059;
constexpr int kVobFirstPts = 1075;
constexpr int kVobLastPts = 1079;
constexpr int kNextVideo = 1265;
constexpr int kForward = 1269;
constexpr int kNextVobu = 1345;
constexpr int kPreviousVobu = 1349;
constexpr int kBackward = 1353;
constexpr int kPreviousVideo = 1429;
constexpr int kAudioSync = 1433;
// 32 entries of 4 bytes, ending before 1577.
constexpr int kSubpictureSync = 1449;
constexpr int kDsiEnd = 2047;
// Entries of 4 bytes in each direction: 1269 + 76 = 1345, just where kNextVobu lies.
constexpr int kSearchIntervals = 19;

// These checks tie each field to its neighbour, so moving one position without the other stops the
// build instead of shifting data in the pack.
static_assert(kPciData == kPciSubstream + 1);
static_assert(kButtons + 36 * kButtonBytes == 835, "36 buttons end inside the PCI");
static_assert(kButtonColours + 24 == kButtons);
static_assert(kReferenceEnds + 3 * 4 == kVobId);
static_assert(kForward + 4 * kSearchIntervals == kNextVobu);
static_assert(kBackward + 4 * kSearchIntervals == kPreviousVideo);
static_assert(kAudioSync + 2 * 8 == kSubpictureSync);
static_assert(kSubpictureSync + 4 * 32 <= kDsiEnd);
static_assert(kDsiData == kDsiSubstream + 1);

} // namespace dvd::nav
