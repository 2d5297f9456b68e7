// The rendering engine's rules: resize filters, the resizer text, rectangle clipping, the
// dither table, custom shaders refused without a compiler, and the colour lookup table
// against a direct Little CMS transform.
#include "dx9_test_front_end.h"
#include "subpic_test_support.h"

#include "api/app_settings.h"

#include <lcms2.h>

#include <set>

using namespace presentertest;
using renderers::CDX9RenderingEngine;

namespace {

TEST(Dx9Engine, EqualSizesAlwaysSamplePoint)
{
    // Equal sizes win over everything: point sampling and no shader, even for resizer 4. At
    // different sizes 0 is point and 1 is linear. Values 2, 3 and -1 pair point sampling with a
    // shader (-1 gives 3), while 4 falls back to linear when the shaders are not ready.
    struct Case {
        int resizer;
        bool same, ready;
        D3DTEXTUREFILTERTYPE filter;
        int shader;
    } cases[] = {
        {4, true, true, D3DTEXF_POINT, 0},   {1, true, false, D3DTEXF_POINT, 0},  {0, false, true, D3DTEXF_POINT, 0},
        {1, false, true, D3DTEXF_LINEAR, 0}, {4, false, false, D3DTEXF_LINEAR, 0}, {2, false, true, D3DTEXF_POINT, 2},
        {3, false, true, D3DTEXF_POINT, 3},  {-1, false, true, D3DTEXF_POINT, 3},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that leaves the number unwritten fails.
        int shader = -1;
        EXPECT_EQ(CDX9RenderingEngine::ResizeFilter(c.resizer, c.same, c.ready, &shader), c.filter) << c.resizer;
        EXPECT_EQ(shader, c.shader) << c.resizer;
    }
}

TEST(Dx9Engine, ResizerTextCarriesTheBicubicParameter)
{
    // The placeholder appears twice to show that both places are replaced. The number gets six
    // decimals, and its parentheses keep a negative value whole inside a larger expression.
    const std::string text = "float A = _The_Value_Of_A_Is_Set_Here_; float B = _The_Value_Of_A_Is_Set_Here_;";
    EXPECT_EQ(CDX9RenderingEngine::ResizerSourceWithA(text, -0.751f), "float A = (-0.751000); float B = (-0.751000);");
    EXPECT_EQ(CDX9RenderingEngine::ResizerSourceWithA(text, -0.6f), "float A = (-0.600000); float B = (-0.600000);");
}

TEST(Dx9Engine, DitherTableHoldsEveryValueOnce)
{
    const auto& table = CDX9RenderingEngine::DitherTable();
    // 1024 different integers with 0 as the least and 1023 as the greatest can only be the full
    // range 0 to 1023.
    std::set<int> seen(table.begin(), table.end());
    EXPECT_EQ(seen.size(), 1024u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 1023);
    // The set above ignores order, so the first 32 entries are also compared one by one.
    const int rows[32] = {73,  634, 989, 47,  381, 198, 990, 658, 803, 401, 753, 451, 273, 909, 168, 745,
                          842, 390, 268, 794, 538, 767, 29,  470, 293, 957, 28,  684, 556, 786, 403, 993};
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(table[i], rows[i]) << i;
}

// Creates a front end with a device on a headless window for the tests that call the engine
// through an object. The static functions are tested without it.
class Dx9EngineDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = HeadlessWindow(320, 240);
        HRESULT hr = E_FAIL;
        std::wstring error;
        m_presenter = Make<TestFrontEnd>(m_window, hr, error);
        ASSERT_EQ(hr, S_OK);
    }
    void TearDown() override
    {
        m_presenter.Reset();
        DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
    ComPtr<TestFrontEnd> m_presenter;
};

TEST_F(Dx9EngineDevice, RectanglesAreClippedToTheSurface)
{
    ComPtr<IDirect3DSurface9> surface;
    ASSERT_EQ(m_presenter->Device()->CreateRenderTarget(100, 50, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                        &surface, nullptr),
              D3D_OK);
    // Cutting the destination cuts the source in proportion. In the first case a source 200 wide
    // fills 100 pixels, so losing 50 on the left removes 100 source columns and leaves 100 to 200.
    // In the last the scale is again 2: 50 rows lost at the top and 50 at the bottom turn 0 to 300
    // into 100 to 200. When nothing remains, both rectangles become zero and the call still
    // returns true.
    struct Case {
        RECT source, destination, wantSource, wantDestination;
    } cases[] = {
        {{0, 0, 200, 100}, {-50, 0, 50, 50}, {100, 0, 200, 100}, {0, 0, 50, 50}},    // left of the surface in part
        {{0, 0, 200, 100}, {-150, 0, -50, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}},          // entirely left
        {{0, 0, 200, 100}, {50, 25, 150, 75}, {0, 0, 100, 50}, {50, 25, 100, 50}},   // right and bottom
        {{10, 10, 30, 30}, {0, 0, 100, 50}, {10, 10, 30, 30}, {0, 0, 100, 50}},      // inside
        {{0, 0, 0, 10}, {0, 0, 100, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}},                // empty source
        {{0, 0, 300, 300}, {0, -50, 100, 100}, {0, 100, 300, 200}, {0, 0, 100, 50}}, // top and bottom
    };
    for (const Case& c : cases) {
        // The function changes both rectangles in place, so it works on copies.
        RECT source = c.source, destination = c.destination;
        ASSERT_TRUE(m_presenter->ClipRectsToSurface(surface, source, destination));
        EXPECT_TRUE(EqualRect(&source, &c.wantSource))
            << source.left << "," << source.top << "," << source.right << "," << source.bottom;
        EXPECT_TRUE(EqualRect(&destination, &c.wantDestination))
            << destination.left << "," << destination.top << "," << destination.right << "," << destination.bottom;
    }
    RECT a{}, b{};
    // Without a surface there is no size to clip to, and the call reports failure.
    EXPECT_FALSE(m_presenter->ClipRectsToSurface(nullptr, a, b));
}

TEST_F(Dx9EngineDevice, CustomShadersNeedACompiler)
{
    // A source and a profile go together: one without the other is an invalid argument, while two
    // nulls clear the shader and succeed.
    EXPECT_EQ(m_presenter->SetCustomPixelShader(nullptr, "ps_2_0"), E_INVALIDARG);
    EXPECT_EQ(m_presenter->SetCustomPixelShader(nullptr, nullptr), S_OK);
    EXPECT_EQ(m_presenter->SetCustomPixelShaderEx("float4 main() : COLOR { return 0; }", nullptr, true), E_INVALIDARG);
    // The arguments are complete here, so the failure comes from compiling. The test accepts any
    // failure code.
    EXPECT_TRUE(FAILED(m_presenter->SetCustomPixelShader("float4 main() : COLOR { return 0; }", "ps_2_0")));
    EXPECT_EQ(m_presenter->SetCustomPixelShaderEx(nullptr, nullptr, true), S_OK);
}

// The table by a transform made here from the same primaries and gamma, one entry at a time.
std::vector<float> DirectTable(const cmsCIExyYTRIPLE& primaries, double gamma, int intent)
{
    // The D65 white point in xyY form.
    const cmsCIExyY white = {0.312713, 0.329016, 1.0};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    // The three channels share one curve object, so it is freed once at the end.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE in = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_RGB_16, intent, cmsFLAGS_HIGHRESPRECALC);
    std::vector<float> table;
    // Red changes fastest and blue slowest, with three floats for an entry, so r = 1, g = 0, b = 0
    // starts at float 3. The table under test is compared by position and must have the same
    // order.
    for (int b = 0; b < 64; ++b)
        for (int g = 0; g < 64; ++g)
            for (int r = 0; r < 64; ++r) {
                // Spreads 0 to 63 over the full 16-bit range: 1 becomes 1040 and 63 becomes
                // exactly 65535.
                const uint16_t rgb[3] = {static_cast<uint16_t>(r * 65535 / 63), static_cast<uint16_t>(g * 65535 / 63),
                                         static_cast<uint16_t>(b * 65535 / 63)};
                uint16_t result[3];
                cmsDoTransform(t, rgb, result, 1);
                for (uint16_t v : result)
                    table.push_back(v / 65535.0f);
            }
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    cmsFreeToneCurve(curve);
    return table;
}

// The largest difference between values at the same position. b must be at least as long as a.
float WorstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

TEST(Dx9Engine, ColourTableMatchesADirectTransform)
{
    // Red, green and blue as x, y and a luminance of 1.
    const cmsCIExyYTRIPLE hdtv = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const cmsCIExyYTRIPLE ntsc = {{0.63, 0.34, 1.0}, {0.31, 0.595, 1.0}, {0.155, 0.07, 1.0}};
    const cmsCIExyYTRIPLE pal = {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // Input 0 chooses the primaries by video size: 576 lines give pal, 480 ntsc and 1080 hdtv.
    // Inputs 2 and 3 fix ntsc and pal whatever the size. The ambient value chooses the gamma: 0 is
    // 2.2, 1 is 2.35 and 2 is 2.4.
    struct Case {
        int input, ambient, intent;
        SIZE video;
        const cmsCIExyYTRIPLE* primaries;
        double gamma;
    } cases[] = {
        {0, 0, 0, {720, 576}, &pal, 2.2},   {0, 1, 1, {704, 480}, &ntsc, 2.35}, {0, 2, 0, {1920, 1080}, &hdtv, 2.4},
        {2, 0, 0, {1920, 1080}, &ntsc, 2.2}, {3, 0, 2, {640, 360}, &pal, 2.2},
    };
    // 64 steps for each of three channels and three floats per entry make 786432 floats, which the
    // builder fills through a bare pointer.
    std::vector<float> table(64 * 64 * 64 * 3);
    for (const Case& c : cases) {
        ASSERT_EQ(CDX9RenderingEngine::BuildColorLookupTable(c.input, c.ambient, c.intent, c.video, nullptr, table.data()),
                  S_OK);
        // Allows a difference of less than two 16-bit steps, enough for rounding.
        EXPECT_LT(WorstDifference(table, DirectTable(*c.primaries, c.gamma, c.intent)), 2.0f / 65535) << c.input;
    }
    // PAL differs from HDTV in green only: the table of a PAL size is not the HDTV one.
    ASSERT_EQ(CDX9RenderingEngine::BuildColorLookupTable(0, 0, 0, SIZE{720, 576}, nullptr, table.data()), S_OK);
    // Shows that the comparison above can fail: the wrong primaries give a difference far beyond
    // its tolerance.
    EXPECT_GT(WorstDifference(table, DirectTable(hdtv, 2.2, 0)), 0.01f);
    // Input, ambient and intent values out of range are refused, and so is a profile path that
    // cannot be opened, with no fallback to a table without it.
    for (int bad : {4, -1})
        EXPECT_EQ(CDX9RenderingEngine::BuildColorLookupTable(bad, 0, 0, SIZE{720, 576}, nullptr, table.data()), E_FAIL);
    EXPECT_EQ(CDX9RenderingEngine::BuildColorLookupTable(1, 3, 0, SIZE{720, 576}, nullptr, table.data()), E_FAIL);
    EXPECT_EQ(CDX9RenderingEngine::BuildColorLookupTable(1, 0, 4, SIZE{720, 576}, nullptr, table.data()), E_FAIL);
    EXPECT_EQ(CDX9RenderingEngine::BuildColorLookupTable(1, 0, 0, SIZE{720, 576}, L"/nonexistent.icc", table.data()),
              E_FAIL);
}

TEST(Dx9Engine, HeadlessThereIsNoScreenProfile)
{
    // Must come before the query, which would otherwise go to whatever display backend is active.
    guitest::UseHeadless();
    DWORD size = 0;
    EXPECT_FALSE(GetICMProfileW(nullptr, &size, nullptr));
}

} // namespace
