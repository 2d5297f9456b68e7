// The window-free rules of the properties dialog and the options dialog: how durations and
// stream facts become texts, which name a split output is shown under, how the seconds field
// and its spin accept values, what OK checks, what Reset restores, and how the sound path is
// split and joined. Plain functions over values; the dialogs call them, the tests table them.
#pragma once

#include "media_params/media_params.h"

#include "mfc/cstring.h"

#include <array>
#include <cstdint>
#include <list>

namespace option_rules {

// ---- properties ----

struct DurationUnits {
    CString hour = L"h";
    CString minute = L"m";
    CString second = L"s";
};

// "hh:mm:ss" as "1h  2m  3s" (parts that are "00" before the first shown one are left out);
// a text equal to `notAvailable` (any case) comes back unchanged.
CString FormatDurationText(const CString& text, const CString& notAvailable, const DurationUnits& units);

// The eight stream texts, in the order the dialog shows them.
enum MediaValue {
    kVideoCodec,
    kAudioCodec,
    kFrameSize,
    kSampleRate,
    kVideoBitRate,
    kAudioBitRate,
    kFrameRate,
    kChannels,
    kMediaValueCount
};
using MediaValueTexts = std::array<CString, kMediaValueCount>;

// Bit rates and sample rates of a probe are per second: 128000 shows as "128.00 kbps".
MediaValueTexts FormatMediaValues(const MEDIA_INFO& info, const CString& notAvailable);
// Every value "N/A": what a destination that was not probed shows.
MediaValueTexts UnavailableValues(const CString& notAvailable);

// The name of the first numbered part of a split output: "C:\out\clip--1.mp4".
CString SplitPartName(const CString& path);
// The destination to show and probe. A split conversion writes its first part under the
// output path itself and numbers only the later ones, so the output path is used whenever a
// file of that name exists, and the numbered name only when it does not.
CString DestinationPath(const CString& outputPath, bool split, bool outputExists);
// A conversion time in seconds as "hh:mm:ss"; less than one second shows as one second.
CString ConvertSecondsText(int64_t seconds);

// ---- options: the Completion page's seconds ----

// Keeps the last "Option Time" the user saw in the field.
struct SecondsOutcome {
    bool accepted = true;  // false: the previous text was put back and the tip is shown
    CString text;          // what the field shows afterwards
    int32_t optionTime = 0;
};
// One change of the seconds field: an empty text is accepted and leaves the value; digits
// that make 1..60 are taken; anything else puts the previous text back.
SecondsOutcome ApplySecondsText(const CString& text, const CString& previous, int32_t optionTime);
// One spin step: delta -1 (up) adds one below 60, +1 (down) takes one above 0.
int32_t SpinSeconds(int32_t delta, int32_t optionTime);
// What OK asks of the seconds: a text, and a value from 0 to 60.
bool SecondsPassOk(const CString& text, int32_t optionTime);

// ---- options: values ----

// "Max Process Number" as a list index: outside values of the settings file come to 0..2.
int32_t ClampTaskCountIndex(int32_t value);
// What the GPU label shows for the adapter name the engine's query gave ("" = none).
CString GpuLabel(const CString& adapterName, const CString& noGpuText);

// The defaults Reset restores.
struct ResetValues {
    int32_t checkUpdate = 0;
    int32_t promptConverting = 1;
    int32_t showStartedGuide = 1;
    int32_t confirmRemoveItems = 1;
    int32_t unsupportedFormatWarning = 1;
    int32_t aspectRatio = 0;
    int32_t cpuState = 0;
    int32_t showNotification = 1;
    int32_t playSound = 1;
    int32_t closeAfterAll = 0;
    int32_t optionTime = 3;
    const wchar_t* secondsText = L"3";
    const wchar_t* soundPath = L"Sounds\\orvkvCompleted.wav";
    int32_t maxProcessNumber = 2;
    int32_t qualityMode = 1;
    int32_t checkGpu = 0;
};
inline constexpr ResetValues kResetValues{};
// The folder Reset chooses: the oldest folder of the history (the entry before the two
// markers); false when the history holds no folder besides them.
bool ResetOutputFolder(const std::list<CString>& history, CString* folder);

// ---- options: the output-folder list ----

inline constexpr const wchar_t* kBrowseMarker = L"IDS_BROWSE";
inline constexpr const wchar_t* kClearMarker = L"IDS_CLEAR";
// The list index to select for the chosen folder: the last exact match, else 0.
int FolderListIndex(const std::list<CString>& history, const CString& chosen);
// A wheel notch over the list's field: delta > 0 up, < 0 down; never onto the markers.
int WheelFolderIndex(int current, int wheelDelta, int count);

// ---- options: the sound file ----

inline constexpr const wchar_t* kDefaultSoundPath = L"Sounds\\orvkvCompleted.wav";
struct SoundPathParts {
    CString folder;  // up to and with the last separator; empty without one
    CString name;    // what the field shows
};
// Splits at the last '\' or '/' (the platform's dialogs give '/' paths); an empty path is the
// shipped sound first.
SoundPathParts SplitSoundPath(const CString& path);
// A bare name gets the folder the page started with; a path with a separator stays as it is.
CString JoinSoundPath(const CString& folder, const CString& shown);
// Where the sound file dialog opens: the shipped sounds for the shipped sound, the sound's
// own folder, or "" (the dialog's default).
CString SoundDialogFolder(const CString& soundPath, const CString& programFolder);

} // namespace option_rules
