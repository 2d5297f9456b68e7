// The settings read from fixture profiles.
#include "api/app_settings.h"
#include "testing/temp_folder.h"
#include "win/ini_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PlayerSettings : public testing_env::TempFolderTest {
protected:
    // Puts the text under [Settings] and replaces an earlier profile. The folder is created first
    // because ofstream does not create directories, and the temporary stream closes at the end of
    // its statement, so the text is on disk before a test loads it.
    void WriteProfile(const std::string& text)
    {
        fs::path path = Folder().ConfigHome() / "orvkv" / "orvmp.ini";
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "[Settings]\n" << text;
    }
};

TEST_F(PlayerSettings, DefaultsWithoutAProfile)
{
    // WriteProfile builds the same path, so the fixtures land in the file that the settings read.
    EXPECT_EQ(ProfilePath(), (Folder().ConfigHome() / "orvkv" / "orvmp.ini").wstring());
    CAppSettings s;
    // The argument gives the direction: false loads from the profile, true saves to it.
    s.UpdateData(false);
    const RendererSettings& r = s.Renderer;
    EXPECT_EQ(r.APSurfaceUsage, 2); // the platform answers Windows 6.x
    EXPECT_EQ(r.DX9Resizer, 1);
    EXPECT_TRUE(r.VMR9MixerMode);
    EXPECT_FALSE(r.VMRMixerYUV);
    EXPECT_TRUE(r.ResetDevice);
    EXPECT_EQ(r.SPCSize, 4);
    EXPECT_EQ(r.SPCMaxRes, 2);
    EXPECT_TRUE(r.SPCPow2Tex);
    EXPECT_TRUE(r.SPCAllowAnimationWhenBuffering);
    EXPECT_EQ(r.EVRBuffers, 5);
    EXPECT_EQ(r.D3D9RenderDevice, L"");
    EXPECT_DOUBLE_EQ(r.Presenter.CycleDelta, 0.0012);
    EXPECT_DOUBLE_EQ(r.Presenter.TargetSyncOffset, 12.0);
    EXPECT_DOUBLE_EQ(r.Presenter.ControlLimit, 2.0);
    EXPECT_EQ(r.Presenter.SynchronizeNearest, 1);
    EXPECT_EQ(s.SelectedAudioRenderer(), L"");
    for (bool f : s.VideoFormatFlags)
        EXPECT_FALSE(f);
}

TEST_F(PlayerSettings, KeysPresentInTheProfile)
{
    // Seven bytes of 0.0012, and 7.5, in the binary form (low nibble first, 'A' + value).
    WriteProfile("APSurfaceUsage=1\nDX9Resizer=3\nVMR9MixerMode=0\nVMRMixerYUV=5\nSPCSize=0\n"
                 "EVROutputRange=7\nSynchronizeNearest=0\nLineDelta=-3\nD3D9RenderDevice=Card B\n"
                 "CycleDelta=BGCDFFADKCJKDF\nTargetSyncOffset=AAAAAAAAAAAAOBAE\nResetDevice=0\n");
    CAppSettings s;
    s.UpdateData(false);
    const RendererSettings& r = s.Renderer;
    EXPECT_EQ(r.APSurfaceUsage, 1);
    EXPECT_EQ(r.DX9Resizer, 3);
    EXPECT_FALSE(r.VMR9MixerMode);
    // The stored 5 reads as true, so the flag is not limited to 0 and 1.
    EXPECT_TRUE(r.VMRMixerYUV);
    EXPECT_EQ(r.SPCSize, 0);
    // The profile holds 7 but 1 comes back, so the stored number is not taken over as it stands.
    EXPECT_EQ(r.Presenter.EVROutputRange, 1);
    EXPECT_EQ(r.Presenter.SynchronizeNearest, 0);
    EXPECT_EQ(r.Presenter.LineDelta, -3);
    EXPECT_EQ(r.D3D9RenderDevice, L"Card B");
    EXPECT_FALSE(r.ResetDevice);
    EXPECT_DOUBLE_EQ(r.Presenter.CycleDelta, 0.0012); // 7 bytes: the default stays
    EXPECT_DOUBLE_EQ(r.Presenter.TargetSyncOffset, 7.5);
}

TEST_F(PlayerSettings, BinaryFormRoundTripsAndSavingWritesEveryKey)
{
    // 0F and F0 are mirror images, as are A5 and 5A, so swapped nibbles would change the text: 0F
    // gives PA and F0 gives AP.
    const uint8_t bytes[] = {0x00, 0x0F, 0xF0, 0xA5, 0x5A, 0xFF};
    ASSERT_TRUE(WriteProfileBinary(L"Settings", L"Blob", bytes, sizeof bytes));
    wchar_t text[64] = {};
    GetPrivateProfileStringW(L"Settings", L"Blob", L"", text, 64, ProfilePath().c_str());
    EXPECT_EQ(std::wstring(text), L"AAPAAPFKKFPP");
    std::string back;
    ASSERT_TRUE(GetProfileBinary(L"Settings", L"Blob", back));
    // Built with an explicit length, since the first byte is zero and would end a C string at
    // once.
    EXPECT_EQ(back, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));

    CAppSettings s;
    // 0.25 and 9 differ from the defaults 0.0012 and 5, and they are read into a second object, so
    // a match can only come through the profile.
    s.Renderer.Presenter.CycleDelta = 0.25;
    s.Renderer.EVRBuffers = 9;
    s.UpdateData(true);
    CAppSettings again;
    again.UpdateData(false);
    EXPECT_DOUBLE_EQ(again.Renderer.Presenter.CycleDelta, 0.25);
    EXPECT_EQ(again.Renderer.EVRBuffers, 9);
}

TEST_F(PlayerSettings, NoResources)
{
    // Filled beforehand to show that a failed load clears the output and does not leave the old
    // text.
    std::string text = "left over";
    EXPECT_FALSE(LoadResourceText(1, L"FILE", text));
    EXPECT_TRUE(text.empty());
}

} // namespace
