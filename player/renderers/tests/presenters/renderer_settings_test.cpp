// The renderer settings from the profile and the presenters' run-time record.
#include "api/app_settings.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the real settings loader on a profile written into a temporary configuration folder.
class RendererSettingsProfile : public testing_env::TempFolderTest {
protected:
    // Takes only the key lines, since the section header is added here. The result is a copy,
    // because the settings object ends with the call.
    PresenterSettingsEVR Read(const std::string& text)
    {
        const fs::path path = Folder().ConfigHome() / "orvkv" / "orvmp.ini";
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before UpdateData reads it.
        std::ofstream(path) << "[Settings]\n" << text;
        CAppSettings s;
        // False loads from the profile instead of saving to it.
        s.UpdateData(false);
        return s.Renderer.Presenter;
    }
};

TEST_F(RendererSettingsProfile, AnEmptyProfileGivesEveryDefault)
{
    const PresenterSettingsEVR p = Read("");
    const PresenterSettingsEVR fresh;
    // A table keeps the checks in one loop; the name is printed with a failure, since all rows
    // share the same source line.
    struct Flag {
        const char* name;
        bool got, want;
    } flags[] = {
        {"VMRAlternateVSync", p.VMRAlternateVSync, false},
        {"VMRVSyncAccurate2", p.VMRVSyncAccurate2, true},
        {"VMRFullscreenGUISupport", p.VMRFullscreenGUISupport, false},
        {"VMRVSync", p.VMRVSync, true},
        {"VMRFullFloatingPointProcessing", p.VMRFullFloatingPointProcessing, false},
        {"VMRHalfFloatingPointProcessing", p.VMRHalfFloatingPointProcessing, false},
        {"VMRColorManagementEnable", p.VMRColorManagementEnable, false},
        {"VMRDisableDesktopComposition", p.VMRDisableDesktopComposition, false},
        {"EVRHighColorRes", p.EVRHighColorRes, false},
        {"EVRForceInputHighColorRes", p.EVRForceInputHighColorRes, false},
        {"EVREnableFrameTimeCorrection", p.EVREnableFrameTimeCorrection, false},
    };
    for (const Flag& f : flags)
        EXPECT_EQ(f.got, f.want) << f.name;
    struct Number {
        const char* name;
        int got, want;
    } numbers[] = {
        {"VMRVSyncOffset", p.VMRVSyncOffset, 0},
        {"VMRColorManagementInput", p.VMRColorManagementInput, 0},
        {"VMRColorManagementAmbientLight", p.VMRColorManagementAmbientLight, 0},
        {"VMRColorManagementIntent", p.VMRColorManagementIntent, 0},
        {"VMRFlushGPUBeforeVSync", p.VMRFlushGPUBeforeVSync, 1},
        {"VMRFlushGPUAfterPresent", p.VMRFlushGPUAfterPresent, 1},
        {"VMRFlushGPUWait", p.VMRFlushGPUWait, 0},
        {"SynchronizeClock", p.SynchronizeClock, 0},
        {"SynchronizeDisplay", p.SynchronizeDisplay, 0},
        {"SynchronizeNearest", p.SynchronizeNearest, 1},
        {"LineDelta", p.LineDelta, 0},
        {"ColumnDelta", p.ColumnDelta, 0},
        {"EVROutputRange", p.EVROutputRange, 0},
    };
    for (const Number& n : numbers)
        EXPECT_EQ(n.got, n.want) << n.name;
    // The numbers stored as doubles have defaults too, and the next test relies on the first one
    // staying in place when its entry is too short.
    EXPECT_DOUBLE_EQ(p.CycleDelta, 0.0012);
    EXPECT_DOUBLE_EQ(p.TargetSyncOffset, 12.0);
    EXPECT_DOUBLE_EQ(p.ControlLimit, 2.0);
    // The loader's default must agree with the one a newly constructed record has.
    EXPECT_EQ(fresh.VMRVSync, p.VMRVSync);
}

TEST_F(RendererSettingsProfile, FlagsAreNormalisedAndShortDoublesIgnored)
{
    // Four bytes only ('A' + nibble, low nibble first).
    const PresenterSettingsEVR p = Read("EVROutputRange=2\nVMRVSync=0\nVMRFlushGPUWait=9\nCycleDelta=ABCDEFGH\n"
                                        "ControlLimit=AAAAAAAAAAAAIAAE\n");
    // Any non-zero number counts as set: 2 becomes 1 here, and 9 becomes 1 for VMRFlushGPUWait.
    EXPECT_EQ(p.EVROutputRange, 1);
    EXPECT_FALSE(p.VMRVSync);
    EXPECT_EQ(p.VMRFlushGPUWait, 1);
    // Eight characters make four bytes, half of a double, so the entry is ignored and the default
    // remains.
    EXPECT_DOUBLE_EQ(p.CycleDelta, 0.0012);
    // Sixteen characters make all eight bytes, so this entry is accepted and replaces the default
    // of 2.0.
    EXPECT_DOUBLE_EQ(p.ControlLimit, 3.0);
}

TEST(RendererSettingsData, StartValues)
{
    CRendererData data;
    EXPECT_EQ(data.d3dx9Module, nullptr);
    // Zero stands for no release loaded; a failed load leaves it at zero as well.
    EXPECT_EQ(data.d3dx9SdkRelease, 0);
    EXPECT_FALSE(data.tearingTest);
    EXPECT_EQ(data.statsLevel, 0);
    EXPECT_FALSE(data.resetStats);
    EXPECT_TRUE(data.floatVolumeFiltering);
    EXPECT_TRUE(data.tenBitFiltering);
}

TEST(RendererSettingsData, OnlyRelease43IsLoadedAndAFailureIsTriedAgain)
{
    // In a process of its own: a module once loaded stays found by its name.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program afresh for the child, so no module is loaded
    // there yet, and the changed program folder does not reach the parent. Both load attempts must
    // fail in the empty folder, with the release still 0 but the module name already recorded. The
    // child exits with 0 only if all of this holds.
    EXPECT_EXIT(
        {
            testing_env::TempFolder empty;
            setenv("ORV_PROGRAM_DIR", empty.Path().string().c_str(), 1);
            CRendererData data;
            const bool missing = !data.LoadD3DX9() && !data.LoadD3DX9() && data.d3dx9SdkRelease == 0 &&
                                 data.d3dx9ModuleName == L"d3dx9_43.dll";
            std::exit(missing ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    CRendererData data;
    HMODULE module = data.LoadD3DX9();
    ASSERT_NE(module, nullptr); // the stand-in in the program folder
    // A repeated call gives back the module that is already loaded.
    EXPECT_EQ(data.LoadD3DX9(), module);
    EXPECT_EQ(data.d3dx9SdkRelease, 43);
}

TEST(RendererSettingsData, PreciseTimeIsIn100NanosecondUnits)
{
    // Each precise reading is taken just before its tick reading, so both clocks span nearly the
    // same stretch around the sleep.
    const int64_t t0 = CRendererData::GetPreciseTime();
    const DWORD ms0 = timeGetTime();
    Sleep(20);
    const int64_t t1 = CRendererData::GetPreciseTime();
    const DWORD ms1 = timeGetTime();
    const int64_t elapsed = t1 - t0;
    // 20 ms are 200000 units of 100 ns. If the tick counter advances by 20, the upper limit below
    // is 22 * 10000 = 220000.
    EXPECT_GE(elapsed, 200000);
    // Within the tick counter's span plus its granularity either side.
    EXPECT_LE(elapsed, static_cast<int64_t>(ms1 - ms0 + 2) * 10000);
}

} // namespace
