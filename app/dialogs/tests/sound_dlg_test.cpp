// The volume popup: the bar, the wheel and keys, the mute button, and what reaches the
// play service.
#include "dialogs/player_library_error.h"
#include "dialogs/sound_dlg.h"

#include "dialogs_fixture.h"

#include "app_object/program_resources.h"
#include "skin/ini_values.h"

namespace {

// Runs the volume popup against settings held in memory and records each number the popup passes
// to its volume target. The fixture sets volume 128 unmuted, gives the popup its pictures and
// target, and only then creates and shows it. The helpers feed mouse messages to the bar and key
// messages to the dialog. The tests then compare three things that must agree: the stored setting,
// the bar's position and the last number recorded in m_sent.
class SoundDlgTest : public dialogstest::DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        RegisterProgramResources();
        // Set before Create, so that the popup opens on known values: the layout test expects the
        // bar at 128 and the mute button on picture set 2.
        m_app.m_settings.playVolume = 128;
        m_app.m_settings.playMute = 0;
        m_dialog.SetVolumeTarget([this](int volume) { m_sent.push_back(volume); });
        m_dialog.SetBackgroundDC(&m_background, CPoint(10, 20));
        m_dialog.SetControlsDC(&m_image);
        ASSERT_TRUE(m_dialog.Create(kSoundDialogId, nullptr));
        m_dialog.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        m_dialog.DestroyWindow();
        DialogTest::TearDown();
    }

    // The condition never holds, so the call keeps handling messages until its limit of 50 runs
    // out.
    void Pump() { guitest::PumpUntil([] { return false; }, 50); }

    // Presses the bar at `y` of its client area, drags to `toY` and lets go.
    void Drag(int y, int toY)
    {
        HWND bar = m_dialog.VolumeBar().m_hWnd;
        ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, y));
        ::SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, toY));
        ::SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(5, toY));
        // Gives messages that the drag left in the queue a chance to run before a test reads the
        // setting or m_sent.
        Pump();
    }
    int BarHeight()
    {
        CRect r;
        m_dialog.VolumeBar().GetClientRect(&r);
        return r.Height();
    }
    // Hands the message straight to PreTranslateMessage, so neither keyboard focus nor the message
    // queue matters. The expected TRUE means that the dialog used the key up itself and the bar
    // must not get it again.
    void Key(WPARAM key)
    {
        MSG msg{};
        msg.hwnd = m_dialog.VolumeBar().m_hWnd;
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        EXPECT_TRUE(m_dialog.PreTranslateMessage(&msg));
    }

    CSoundDlg m_dialog{nullptr};
    std::vector<int> m_sent;
};

} // namespace

TEST_F(SoundDlgTest, LaidOutFromItsControlFile)
{
    CRect bar, mute, window;
    m_dialog.GetWindowRect(&window);
    m_dialog.VolumeBar().GetWindowRect(&bar);
    m_dialog.MuteButton().GetWindowRect(&mute);
    // GetWindowRect gives screen coordinates. The expected places are relative to the popup, so
    // both rectangles are converted first.
    m_dialog.ScreenToClient(&bar);
    m_dialog.ScreenToClient(&mute);
    EXPECT_EQ(window.Width(), 32);
    EXPECT_EQ(window.Height(), 128);
    EXPECT_EQ(bar, CRect(8, 6, 24, 94));
    EXPECT_EQ(mute, CRect(4, 100, 28, 122));
    EXPECT_EQ(m_dialog.VolumeBar().GetPos(), 128);
    EXPECT_EQ(m_dialog.MuteButton().CurrentSet(), 2);
    // An assertion that stops the test, because the lines below index the first set.
    ASSERT_EQ(m_dialog.MuteButton().ImageSets().size(), 2u);
    const SkinRect std = m_app.GetSkinRect("Button", "BTN_STD_Sound");
    EXPECT_EQ(m_dialog.MuteButton().ImageSets()[0].left, std.left);
    EXPECT_EQ(m_dialog.MuteButton().ImageSets()[0].id, 1);
}

TEST_F(SoundDlgTest, DraggingStoresTheVolumeAndSendsItUnlessMuted)
{
    const int h = BarHeight();
    Drag(h / 2, 0); // to the top: full volume
    EXPECT_EQ(m_app.m_settings.playVolume, 255);
    ASSERT_FALSE(m_sent.empty());
    // A drag may send several volumes on its way, so only the last one is compared.
    EXPECT_EQ(m_sent.back(), 255);
    m_app.m_settings.playMute = 1;
    m_sent.clear();
    Drag(h, h); // the bottom: silence, stored but not sent while muted
    EXPECT_EQ(m_app.m_settings.playVolume, 0);
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(SoundDlgTest, WheelNotchesAndKeysMoveByTwo)
{
    // A full notch of 120 moves the volume by 2, and 240 moves it by 4 (130 to 134). Half notches
    // are saved up: the first 60 leaves 132 alone, the second completes a notch and gives 134. A
    // row with wheel 0 presses its key instead.
    const struct {
        int wheel;
        WPARAM key;
        int expected;
    } steps[] = {{120, 0, 130}, {240, 0, 134}, {-120, 0, 132}, {60, 0, 132}, {60, 0, 134},
                 {0, VK_UP, 136}, {0, VK_DOWN, 134}, {0, VK_DOWN, 132}};
    for (const auto& s : steps) {
        if (s.wheel)
            m_dialog.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(s.wheel))), 0);
        else
            Key(s.key);
        EXPECT_EQ(m_app.m_settings.playVolume, s.expected) << s.wheel << " " << s.key;
        EXPECT_EQ(m_dialog.VolumeBar().GetPos(), s.expected);
    }
    EXPECT_EQ(m_sent.back(), 132);
    // Clamped at the ends.
    m_app.m_settings.playVolume = 254;
    // The setting and the bar are moved together so that they still agree. From 254 a step of 2
    // would give 256, and the expected result is 255.
    m_dialog.VolumeBar().SetPos(254);
    Key(VK_UP);
    EXPECT_EQ(m_app.m_settings.playVolume, 255);
}

TEST_F(SoundDlgTest, MuteButtonFlipsTheSettingSendsZeroOrTheVolumeAndSwapsPictures)
{
    m_app.m_settings.playVolume = 200;
    // Each row starts from the state the row before left. The first click mutes, sends 0 and shows
    // set 1; the second unmutes, sends the stored 200 again and shows set 2. The stored volume
    // must therefore survive muting.
    const struct {
        int mute, sent, set;
    } clicks[] = {{1, 0, 1}, {0, 200, 2}, {1, 0, 1}};
    for (const auto& c : clicks) {
        m_dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kSoundMuteButtonId, BN_CLICKED),
                             reinterpret_cast<LPARAM>(m_dialog.MuteButton().m_hWnd));
        EXPECT_EQ(m_app.m_settings.playMute, c.mute);
        EXPECT_EQ(m_sent.back(), c.sent);
        EXPECT_EQ(m_dialog.MuteButton().CurrentSet(), c.set);
    }
}

TEST_F(SoundDlgTest, PlayerLibraryErrorBoxTakesItsTextsFromTheLanguageFile)
{
    MyMessageBox box;
    PreparePlayerLibraryErrorBox(box, &m_background, &m_image);
    EXPECT_EQ(box.Type(), kMsgBoxLink);
    EXPECT_EQ(box.Message(), ReadIniString(L"QuixaKVDialog", L"IDS_ORVMP_ERROR", L"", m_app.GetLanguageFile()));
    // The comparison above would also hold if both texts were empty, so this makes sure there is a
    // text at all.
    EXPECT_FALSE(box.Message().IsEmpty());
}
