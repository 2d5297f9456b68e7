/*
 * Checks the edges of the decoder filters that other code depends on. Each audio filter is built
 * and asked for its class identifier, the published class and interface identifiers are compared
 * with their fixed text, and the divisor helper is run over a small table. The tests share no
 * state, so they can run in any order.
 */
#include "decoders/audio_renderer.h"
#include "decoders/audio_switcher.h"
#include "decoders/decoder_filters.h"
#include "decoders/null_audio_renderers.h"

#include <gtest/gtest.h>

namespace {

template <class T> HRESULT Construct()
{
    HRESULT hr = S_OK;
    auto* filter = new T(nullptr, &hr);
    // This reference keeps the filter alive through GetClassID. The matching release drops the
    // count to zero and destroys the filter, so there is no delete.
    filter->NonDelegatingAddRef();
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, T::kClsid);
    filter->NonDelegatingRelease();
    return hr;
}

TEST(PlayerDecoders, AudioFiltersConstructWithTheirClasses)
{
    EXPECT_EQ(Construct<CAudioSwitcherFilter>(), S_OK);
    EXPECT_EQ(Construct<CNullAudioRenderer>(), S_OK);
    EXPECT_EQ(Construct<CNullUAudioRenderer>(), S_OK);
    EXPECT_EQ(Construct<CNuvoAudioRenderer>(), S_OK);
}

TEST(PlayerDecoders, IdentifiersInTheirTextForm)
{
    struct Case { const GUID& guid; const wchar_t* text; };
    const Case cases[] = {
        {CLSID_NuvoVideoDecFilter, L"{008BAC12-FBAF-497B-9670-BC6F6FBAE2C4}"},
        {CLSID_MpaDecFilter, L"{3D446B6F-71DE-4437-BE15-8CE47174340F}"},
        {CLSID_AudioSwitcherFilter, L"{18C16B08-6497-420E-AD14-22D21C2CEAB7}"},
        {CLSID_NullAudioRenderer, L"{0C38BDFD-8C17-4E00-A344-F89397D3E22A}"},
        {CLSID_NullUAudioRenderer, L"{64A45125-7343-4772-9DA4-179FAC9D462C}"},
        {CLSID_NuvoAudioRenderer, L"{601D2A2B-9CDE-40BD-8650-0485E3522727}"},
        {IID_IAudioSwitcherFilter, L"{CEDB2890-53AE-4231-91A3-B0AAFCD1DBDE}"},
        {IID_IStreamSwitcherInputPin, L"{DA395FA3-4A3E-4D85-805E-0BEFF53D4BCD}"},
        {IID_INuvoVideoDecFilter, L"{CDC3B5B3-A8B0-4C70-A805-9FC80CDEF262}"},
        {IID_INuvoAudioRendererFilter, L"{495D2C66-D430-439B-9DEE-40F9B7929BBA}"},
        {IID_IMpaDecFilter, L"{2067C60F-752F-4EBD-B0B1-4CBC5E00741C}"},
    };
    for (const auto& c : cases) {
        wchar_t text[40] = {};
        // The return value counts characters with the terminator: 38 for the braced text plus one
        // gives 39, which fits the 40 allotted.
        ASSERT_EQ(StringFromGUID2(c.guid, text, 40), 39);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(PlayerDecoders, GreatestCommonDivisor)
{
    struct Case { int a, b, expected; };
    // A zero operand must give 1, not the other operand. In the ordinary cases 1920 and 1080 give
    // 120, which reduces them to 16 and 9.
    for (const Case& c : {Case{0, 5, 1}, Case{5, 0, 1}, Case{12, 18, 6}, Case{352, 240, 16}, Case{7, 13, 1},
                          Case{1920, 1080, 120}, Case{321, 240, 3}})
        EXPECT_EQ(GreatestCommonDivisor(c.a, c.b), c.expected) << c.a << "," << c.b;
}

} // namespace
