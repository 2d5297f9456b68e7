// The DXVA capture: the wrapped decoder service records the decoder it creates for the
// statistics line, forgets it when a creation fails and when a new service is hooked; the
// wrapped DXVA 1 accelerator records the mode its buffers are asked for.
#include "dxva_capture.h"

#include "api/name_tables.h"
#include "dxva/dxva_test_support.h"

#include <gtest/gtest.h>

namespace {

// A decoder service that answers CreateVideoDecoder with a set result and counts calls.
class FakeService final : public IDirectXVideoDecoderService {
public:
    // Answers for the two interfaces it has with a counted reference, and clears the output for
    // others, as COM demands.
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDirectXVideoDecoderService) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Counts without ever deleting, because the test keeps the object on its stack. That also lets
    // the test read the count after the wrapper has let go.
    ULONG Release() override { return --refs; }
    HRESULT CreateSurface(UINT, UINT, UINT, D3DFORMAT, D3DPOOL, DWORD, DWORD, IDirect3DSurface9**, HANDLE*) override
    {
        ++others;
        return E_NOTIMPL;
    }
    // The comma expression counts the call first and then returns E_NOTIMPL, so a test can tell a
    // forwarded call from one the wrapper answered itself.
    HRESULT GetDecoderDeviceGuids(UINT*, GUID**) override { return ++others, E_NOTIMPL; }
    HRESULT GetDecoderRenderTargets(REFGUID, UINT*, D3DFORMAT**) override { return ++others, E_NOTIMPL; }
    HRESULT GetDecoderConfigurations(REFGUID, const DXVA2_VideoDesc*, void*, UINT*, DXVA2_ConfigPictureDecode**) override
    {
        return ++others, E_NOTIMPL;
    }
    HRESULT CreateVideoDecoder(REFGUID, const DXVA2_VideoDesc*, const DXVA2_ConfigPictureDecode*, IDirect3DSurface9**, UINT,
                               IDirectXVideoDecoder**) override
    {
        // Failed creations are counted as well, and the decoder output is left untouched, which is
        // why the test may pass null for it.
        ++creations;
        return result;
    }

    // Starts at 1 for the test's own hold, so each further reference seen here belongs to somebody
    // else.
    ULONG refs = 1;
    int creations = 0, others = 0;
    HRESULT result = S_OK;
};

TEST(Dx9PresenterDxva, TheWrappedServiceRecordsTheDecoderItCreates)
{
    FakeService inner;
    com::ComPtr<IDirectXVideoDecoderService> service = renderers::InstallDecoderServiceHook(&inner);
    ASSERT_TRUE(service);
    // The text with the trailing blank is the state with no decoder recorded.
    EXPECT_EQ(renderers::GetDXVAVersion(), L"DXVA ");
    // One reference is the test's and one is the wrapper's.
    EXPECT_EQ(inner.refs, 2u);
    EXPECT_EQ(service->GetDecoderDeviceGuids(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(inner.others, 1);
    // Asking the wrapper for its own interface must lead back to the wrapper. If the inner service
    // came back, decoders created through it would go unrecorded.
    com::ComPtr<IDirectXVideoDecoderService> again = com::QueryAs<IDirectXVideoDecoderService>(service.Get());
    EXPECT_EQ(again.Get(), service.Get());

    EXPECT_EQ(service->CreateVideoDecoder(DXVA2_ModeH264_E, nullptr, nullptr, nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(renderers::GetDXVAVersion(), L"DXVA2");
    EXPECT_EQ(renderers::DescribeDxvaDecoder(), GetDxvaModeName(DXVA2_ModeH264_E));
    // Guards the line above: if the name lookup gave the same text for both identifiers, the match
    // would prove nothing.
    EXPECT_NE(renderers::DescribeDxvaDecoder(), GetDxvaModeName(GUID_NULL));

    // After a failure the version stays at DXVA2, because a DXVA 2 service was used, but the
    // decoder name falls back to that of GUID_NULL.
    inner.result = E_FAIL;
    EXPECT_EQ(service->CreateVideoDecoder(DXVA2_ModeMPEG2_VLD, nullptr, nullptr, nullptr, 0, nullptr), E_FAIL);
    EXPECT_EQ(renderers::GetDXVAVersion(), L"DXVA2");
    EXPECT_EQ(renderers::DescribeDxvaDecoder(), GetDxvaModeName(GUID_NULL));
    EXPECT_EQ(inner.creations, 2);

    // A successful creation comes first so that there is something recorded for the null hook to
    // forget.
    inner.result = S_OK;
    service->CreateVideoDecoder(DXVA2_ModeMPEG2_VLD, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(renderers::InstallDecoderServiceHook(nullptr));
    EXPECT_EQ(renderers::GetDXVAVersion(), L"DXVA ");
    // Both pointers refer to the same wrapper, so both have to go before it drops its reference to
    // the inner service.
    again.Reset();
    service.Reset();
    EXPECT_EQ(inner.refs, 1u) << "the wrapper lets go of the service";
}

TEST(Dx9PresenterDxva, TheWrappedAcceleratorRecordsTheModeOfItsBuffers)
{
    dxvatest::Dxva1Script script;
    script.modes.push_back({DXVA2_ModeMPEG2_VLD, {}, {}});
    // Attach takes over the reference the creating function returns, without adding another.
    com::ComPtr<IAMVideoAccelerator> inner =
        com::ComPtr<IAMVideoAccelerator>::Attach(dxvatest::CreateRecordingVideoAccelerator(script));
    com::ComPtr<IAMVideoAccelerator> accelerator = renderers::InstallVideoAcceleratorHook(inner.Get());
    ASSERT_TRUE(accelerator);
    EXPECT_EQ(renderers::GetDXVAVersion(), L"DXVA ");
    DWORD count = 0;
    // The inner accelerator is asked the same question and serves as the reference answer, so the
    // test does not depend on what the script replies. Listing the modes records nothing, as the
    // next line checks.
    EXPECT_EQ(accelerator->GetVideoAcceleratorGUIDs(&count, nullptr), inner->GetVideoAcceleratorGUIDs(&count, nullptr));
    EXPECT_EQ(renderers::GetDXVAVersion(), L"DXVA ");
    AMVAUncompDataInfo info{};
    // The count is also an input to such calls, so the value left by the listing is cleared.
    count = 0;
    const HRESULT direct = inner->GetCompBufferInfo(&DXVA2_ModeMPEG2_VLD, &info, &count, nullptr);
    EXPECT_EQ(accelerator->GetCompBufferInfo(&DXVA2_ModeMPEG2_VLD, &info, &count, nullptr), direct);
    // GetCompBufferInfo names one mode, and that is the moment the wrapper takes it down as the
    // DXVA 1 mode in use.
    EXPECT_EQ(renderers::GetDXVAVersion(), L"DXVA1");
    EXPECT_EQ(renderers::DescribeDxvaDecoder(), GetDxvaModeName(DXVA2_ModeMPEG2_VLD));
    EXPECT_FALSE(renderers::InstallVideoAcceleratorHook(nullptr));
    EXPECT_EQ(renderers::GetDXVAVersion(), L"DXVA ");
}

} // namespace
