#include "decoders/decoder_filters.h"

#include <gtest/gtest.h>

namespace {

template <class T> HRESULT Construct()
{
    HRESULT hr = S_OK;
    auto* filter = new T(nullptr, &hr);
    filter->NonDelegatingAddRef();
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, T::kClsid);
    filter->NonDelegatingRelease();
    return hr;
}

TEST(PlayerDecoders, ConstructorsReportNotImplemented)
{
    EXPECT_EQ(Construct<CNuvoVideoDecFilter>(), E_NOTIMPL);
    EXPECT_EQ(Construct<CMpaDecFilter>(), E_NOTIMPL);
    EXPECT_EQ(Construct<CAudioSwitcherFilter>(), E_NOTIMPL);
    EXPECT_EQ(Construct<CNullAudioRenderer>(), E_NOTIMPL);
    EXPECT_EQ(Construct<CNullUAudioRenderer>(), E_NOTIMPL);
    EXPECT_EQ(Construct<CNuvoAudioRenderer>(), E_NOTIMPL);
}

TEST(PlayerDecoders, GreatestCommonDivisor)
{
    struct Case { int a, b, expected; };
    for (const Case& c : {Case{0, 5, 1}, Case{5, 0, 1}, Case{12, 18, 6}, Case{352, 240, 16}, Case{7, 13, 1},
                          Case{1920, 1080, 120}, Case{321, 240, 3}})
        EXPECT_EQ(GreatestCommonDivisor(c.a, c.b), c.expected) << c.a << "," << c.b;
}

} // namespace
