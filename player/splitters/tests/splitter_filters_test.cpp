/*
 * Checks that two filter constructors report E_NOTIMPL yet leave an object that knows its class
 * id.
 */
#include "splitters/splitter_filters.h"

#include <gtest/gtest.h>

namespace {

template <class T> void ExpectInterim()
{
    HRESULT hr = S_OK;
    auto* filter = new T(nullptr, &hr);
    // The count starts at zero; this reference lets the final release delete the filter.
    filter->NonDelegatingAddRef();
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, T::kClsid);
    EXPECT_EQ(hr, E_NOTIMPL);
    filter->NonDelegatingRelease();
}

TEST(PlayerSplitters, ConstructorsReportNotImplemented)
{
    ExpectInterim<CMpegSourceFilter>();
    ExpectInterim<CMpegSplitterFilter>();
}

} // namespace
