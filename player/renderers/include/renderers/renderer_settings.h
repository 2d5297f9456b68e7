// The renderer tuning record and the text-subtitle style that the library's settings hold.
#pragma once

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

// Two value records: one for renderer tuning, one for the look of text subtitles. The first takes
// its starting values from member initialisers, while the second leaves its numeric fields
// uninitialised and relies on its constructor calling SetDefaults.
struct PresenterSettingsEVR {
    // These defaults are compiled into the code that creates the record, so changing one means
    // rebuilding the library's users too.
    bool VMRAlternateVSync = false;
    int32_t VMRVSyncOffset = 0;
    bool VMRVSyncAccurate2 = true;
    bool VMRFullscreenGUISupport = false;
    bool VMRVSync = true;
    bool VMRFullFloatingPointProcessing = false;
    bool VMRHalfFloatingPointProcessing = false;
    bool VMRColorManagementEnable = false;
    int32_t VMRColorManagementInput = 0;
    int32_t VMRColorManagementAmbientLight = 0;
    int32_t VMRColorManagementIntent = 0;
    bool VMRDisableDesktopComposition = false;
    int32_t VMRFlushGPUBeforeVSync = 1;
    int32_t VMRFlushGPUAfterPresent = 1;
    int32_t VMRFlushGPUWait = 0;
    int32_t SynchronizeClock = 0;
    int32_t SynchronizeDisplay = 0;
    int32_t SynchronizeNearest = 1;
    int32_t LineDelta = 0;
    int32_t ColumnDelta = 0;
    double CycleDelta = 0.0012;
    double TargetSyncOffset = 12.0;
    double ControlLimit = 2.0;
    bool EVRHighColorRes = false;
    bool EVRForceInputHighColorRes = false;
    bool EVREnableFrameTimeCorrection = false;
    int32_t EVROutputRange = 0;
};

struct SubtitleStyle {
    SubtitleStyle() { SetDefaults(); }
    // A numeric field added below stays indeterminate after construction unless this function
    // assigns it.
    void SetDefaults();
    // Every field equal (reals exactly); FontEquals compares only the font's part.
    bool Equals(const SubtitleStyle& other) const;
    bool FontEquals(const SubtitleStyle& other) const;

    int32_t marginLeft, marginTop, marginRight, marginBottom;
    int32_t alignment;
    int32_t borderStyle;
    double outlineX, outlineY;
    double shadowX, shadowY;
    uint32_t colors[4];
    uint8_t alphas[4];
    int32_t charset;
    // The string member owns memory, so copy a style by assignment, not bytewise.
    std::wstring fontName;
    // Under the exact comparison, 18.0 and 18.0000001 make two styles unequal.
    double fontSize;
    double scaleX, scaleY;
    double spacing;
    int32_t weight;
    bool italic, underline, strikeOut;
    int32_t auxLevel;
    double auxValue;
    double angleZ, angleX, angleY;
    double extraX, extraY;
    int32_t relativeTo;
};

#pragma GCC visibility pop
