// The processor load panel: its first reading, the graph's columns, the switch and the
// options button, and sampling that can start again after a stop.
#include "controls_fixture.h"

using namespace controlstest;

namespace {

// Wide enough that the graph leaves the switch and the options button free.
constexpr int kPanelWidth = 380;

// COLORREF keeps red in its low byte, while the captured pixels are compared as 0xFFRRGGBB.
// RGB(255, 0, 0), stored as 0x000000FF, becomes 0xFFFF0000.
uint32_t Rgb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The panel sits at (10, 10) in the host window, so the tests add 10 to panel coordinates whenever
// they look up a pixel of the rendered host.
class PanelTest : public SkinnedTest {
protected:
    void SetUp() override
    {
        SkinnedTest::SetUp();
        SkinContext context = CurrentSkin();
        // Only this callback changes in the copied context. It must be put back with
        // SetSkinContext before the tests click the switch, or nothing is recorded.
        context.storeCheckGpu = [this](bool on) { m_stored.push_back(on); };
        SetSkinContext(context);
        ASSERT_TRUE(m_panel.Create(&m_host, CRect(10, 10, 10 + kPanelWidth, 10 + 44)));
        ASSERT_TRUE(m_panel.SetPictures(&m_background, m_sheet->Dc()));
        // A scripted sampler that never reads anything, so the graph holds only what we add.
        m_panel.Sampler().Init(CpuUsageSampler::Query(), [] { return DWORD{0}; });
        // The tests call StartSampling after this setup, so the flag is set to keep the scripted
        // sampler in place. The restart test turns it off again.
        m_panel.KeepSamplerSetup(true);
        m_panel.SetSamplingInterval(60000); // the tests add the readings themselves
    }
    void TearDown() override
    {
        // Sampling stops before the base fixture tears down its part, so no sampling is still
        // running while the windows go.
        m_panel.StopSampling();
        SkinnedTest::TearDown();
    }
    CQXPerformanceView m_panel;
    // Holds the values passed to storeCheckGpu in order, so a test can check both what was stored
    // and how often.
    std::vector<bool> m_stored;
};

} // namespace

TEST_F(PanelTest, RegistersItsClassAndRefusesMissingPictures)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExW(nullptr, CQXPerformanceView::ClassName(), &info));
    // Without CS_DBLCLKS a window receives the second press of a double click as an ordinary
    // button-down message.
    EXPECT_EQ(info.style & CS_DBLCLKS, static_cast<UINT>(CS_DBLCLKS));
    // Each call leaves out one of the two pictures, so either one missing has to be enough for a
    // refusal.
    EXPECT_FALSE(m_panel.SetPictures(nullptr, m_sheet->Dc()));
    EXPECT_FALSE(m_panel.SetPictures(&m_background, nullptr));
    EXPECT_EQ(m_panel.GetDlgCtrlID(), 1419);
}

TEST_F(PanelTest, FirstReadingIsZeroAndColumnsFollowTheLoad)
{
    m_panel.StartSampling();
    EXPECT_TRUE(m_panel.IsRunning());
    EXPECT_EQ(m_panel.LatestValue(), 0);
    CRect curve = m_panel.CurveArea();
    EXPECT_EQ(curve.Width(), 175);
    // The right edge is 380 - 68 - 4 = 308, so with a width of 175 the graph starts at 133.
    EXPECT_EQ(curve.right, kPanelWidth - 68 - 4);
    // The newest reading takes the rightmost column. In a graph 175 wide, these three land in
    // columns 172, 173 and 174.
    m_panel.AddReading(100);
    m_panel.AddReading(50);
    m_panel.AddReading(0);
    Pixels shot = Render();
    uint32_t point = Rgb(SkinColour(L"ProcessorPerformance", L"PointPenColor"));
    uint32_t back = Rgb(SkinColour(L"ProcessorPerformance", L"CurveBgColor"));
    int ox = 10 + curve.left, oy = 10 + curve.top;
    // Turns one graph column into 20 characters from top to bottom: P for the load, a dot for the
    // background and a question mark for neither, so a failure prints the shape that was drawn.
    auto column = [&](int x) {
        std::string s;
        for (int y = 0; y < 20; ++y)
            s += Near(shot.At(ox + x, oy + y), point) ? 'P' : (Near(shot.At(ox + x, oy + y), back) ? '.' : '?');
        return s;
    };
    EXPECT_EQ(column(172), std::string(20, 'P'));                     // 100
    // A load of 50 fills 20 * 50 / 100 = 10 rows, counted from the bottom.
    EXPECT_EQ(column(173), std::string(10, '.') + std::string(10, 'P')); // 50
    EXPECT_EQ(column(174), std::string(20, '.'));                     // 0
    EXPECT_EQ(column(100), std::string(20, '.'));
}

TEST_F(PanelTest, ShowsALoadOfZeroWithTwoDecimalsBeforeTheFirstReading)
{
    m_panel.StartSampling();
    Pixels shot = Render();
    // The same text drawn on its own over the same background, in the panel's font.
    SkinRect bg = Rect("Ctrl_Bg", "Performance_Bg");
    CPoint at = m_panel.NumberPosition();
    CClientDC screen(&m_host);
    skinned::Canvas reference(&screen, 68, 24);
    // The reference starts from the same piece of background as the panel, because smoothed glyph
    // edges blend with the pixels beneath them.
    reference.Dc()->BitBlt(0, 0, 68, 24, &m_background, bg.left + at.x, bg.top + at.y, SRCCOPY);
    CFont font;
    font.CreateFont(16, 0, 0, 0, 0, FALSE, FALSE, 0, 0, 0, 0, 0, 0, L"Franklin Gothic Medium");
    CFont* old = reference.Dc()->SelectObject(&font);
    reference.Dc()->SetBkMode(TRANSPARENT);
    reference.Dc()->SetTextColor(SkinColour(L"ProcessorPerformance", L"TextColor"));
    reference.Dc()->TextOut(0, 0, L"CPU:0.00%", 9);
    // The old font goes back first: font is declared after reference and so is destroyed before
    // it, and a GDI font must not be deleted while selected into a device context.
    reference.Dc()->SelectObject(old);
    std::vector<uint32_t> expected(68 * 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 68; ++x) {
            COLORREF c = reference.Dc()->GetPixel(x, y);
            expected[static_cast<size_t>(y) * 68 + x] = Rgb(c);
        }
    EXPECT_TRUE(SameArea(shot, 10 + at.x, 10 + at.y, expected, 68, 24, 0));
    m_panel.AddReading(50);
    shot = Render();
    // This also guards the match above: an area that never showed the number would stay equal
    // here.
    EXPECT_FALSE(SameArea(shot, 10 + at.x, 10 + at.y, expected, 68, 24, 0)) << "the number follows the reading";
}

TEST_F(PanelTest, SwitchTogglesAndStoresTheSettingUnlessDisabled)
{
    m_panel.StartSampling();
    CRect sw = m_panel.GpuSwitch();
    SkinRect off = Rect("CPUPerformance", "navidiabutton");
    EXPECT_EQ(sw.Width(), off.Width());
    CPoint inside = sw.CenterPoint();
    // The release alone is enough to toggle. SendMessage returns after the panel has handled it,
    // so the state can be checked without pumping.
    m_panel.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(inside.x, inside.y));
    EXPECT_TRUE(m_panel.IsGpuOn());
    EXPECT_EQ(m_stored, (std::vector<bool>{true}));
    m_panel.SetGpuDisabled(true);
    m_panel.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(inside.x, inside.y));
    EXPECT_TRUE(m_panel.IsGpuOn());
    // A size still at 1 shows that the click on the disabled switch stored nothing, not even the
    // unchanged value.
    EXPECT_EQ(m_stored.size(), 1u);
    // The disabled frame lies three steps of width + 5 to the right.
    Pixels shot = Render();
    // The switch was left on by the first click, so its disabled frame comes from the selected
    // picture.
    SkinRect on = Rect("CPUPerformance", "navidiaSelectbutton");
    SkinRect bg = Rect("Ctrl_Bg", "Performance_Bg");
    EXPECT_TRUE(SameArea(shot, 10 + sw.left, 10 + sw.top,
                         Expected(bg.left + sw.left, bg.top + sw.top, on.left + 3 * (off.Width() + 5), on.top, sw.Width(), sw.Height()),
                         sw.Width(), sw.Height()));
}

TEST_F(PanelTest, OptionsButtonPostsTheSwitchStateAndShowsItsHoverFrame)
{
    m_panel.StartSampling();
    m_panel.SetGpuOn(true);
    CRect options = m_panel.OptionsButton();
    EXPECT_EQ(options.left, m_panel.GpuSwitch().right + 8);
    CPoint inside = options.CenterPoint();
    m_panel.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, inside.y));
    Pixels shot = Render();
    SkinRect picture = Rect("CPUPerformance", "optionsbutton");
    SkinRect bg = Rect("Ctrl_Bg", "Performance_Bg");
    EXPECT_TRUE(SameArea(shot, 10 + options.left, 10 + options.top,
                         Expected(bg.left + options.left, bg.top + options.top, picture.right + 5, picture.top, options.Width(),
                                  options.Height()),
                         options.Width(), options.Height()));
    m_panel.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(inside.x, inside.y));
    // The panel posts its message instead of sending it, so the host has it only once the queue is
    // pumped.
    guitest::PumpPending();
    std::vector<Received> posted = m_host.Of(WM_GPU_OPTION_CHANGED);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[0].lParam, 1);
}

TEST_F(PanelTest, SamplingStartsAgainAfterAStopAndThreadOnlyPosts)
{
    m_panel.KeepSamplerSetup(false);
    m_panel.SetSamplingInterval(CQXPerformanceView::kIntervalMs);
    m_panel.StartSampling();
    // The condition is never true, so this pumps messages for the full 1200 ms and returns false
    // at the timeout.
    EXPECT_TRUE(guitest::PumpUntil([&] { return false; }, 1200) == false);
    m_panel.StopSampling();
    EXPECT_FALSE(m_panel.IsRunning());
    m_panel.StartSampling();
    EXPECT_TRUE(m_panel.IsRunning());
    guitest::PumpUntil([] { return false; }, 700);
    double v = m_panel.LatestValue();
    // The real load is unknown, so only its range can be checked.
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 100);
    m_panel.StopSampling();
    EXPECT_FALSE(m_panel.IsRunning());
}
