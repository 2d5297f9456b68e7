// How the decoder settles on a hardware decoder with its renderer: DXVA-2 negotiation over
// the recording decoder service, the renderer's surface type, and the DXVA-1 checks over the
// recording accelerator.
#include "decoders/dxva_negotiation.h"
#include "support/dxva_rig.h"

#include "mf/evr.h"
#include "mf/mfobjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vdec_test;

namespace {

// MAKEFOURCC puts the first letter in the lowest byte, so NV12 is 0x3231564E.
constexpr D3DFORMAT kNv12 = static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2'));
constexpr D3DFORMAT kImc3 = static_cast<D3DFORMAT>(MAKEFOURCC('I', 'M', 'C', '3'));
constexpr D3DFORMAT kYv12 = static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'V', '1', '2'));

// A renderer input pin as the EVR's: its acceleration service gives the device manager and
// the memory configuration with the scripted surface types.
class FakeRendererPin final : public IMFGetService, public IDirectXVideoMemoryConfiguration {
public:
    // The manager is borrowed without a reference, so the pin must not outlive the rig that owns
    // it.
    FakeRendererPin(IDirect3DDeviceManager9* manager, std::vector<DXVA2_SurfaceType> types)
        : m_manager(manager), m_types(std::move(types))
    {
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // Both bases bring their own IUnknown, so the cast settles which one is handed out. The
        // memory configuration is not offered here, only through GetService.
        if (riid == IID_IMFGetService || riid == IID_IUnknown) {
            *ppv = static_cast<IMFGetService*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the pins live on the stack; a Release must not delete them.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override
    {
        if (service != MR_VIDEO_ACCELERATION_SERVICE)
            return E_NOINTERFACE;
        // The manager is a real counted object, so the caller gets a reference of its own. Without
        // a manager the request ends in E_NOINTERFACE.
        if (riid == IID_IDirect3DDeviceManager9 && m_manager) {
            m_manager->AddRef();
            *object = m_manager;
            return S_OK;
        }
        if (riid == IID_IDirectXVideoMemoryConfiguration) {
            *object = static_cast<IDirectXVideoMemoryConfiguration*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT GetAvailableSurfaceTypeByIndex(DWORD index, DXVA2_SurfaceType* type) override
    {
        // An index past the list fails, which is how the caller finds the end: with two types, 0
        // and 1 succeed and 2 does not.
        if (index >= m_types.size())
            return E_INVALIDARG;
        *type = m_types[index];
        return S_OK;
    }
    HRESULT SetSurfaceType(DXVA2_SurfaceType type) override
    {
        // Accepts whatever type is set and records it, so a test can see both which type was
        // chosen and how many calls were made.
        chosen.push_back(type);
        return S_OK;
    }
    std::vector<DXVA2_SurfaceType> chosen;

private:
    IDirect3DDeviceManager9* m_manager;
    std::vector<DXVA2_SurfaceType> m_types;
};

// All other fields stay zero, so the configurations in a case differ in ConfigBitstreamRaw alone.
DXVA2_ConfigPictureDecode Config(UINT raw)
{
    DXVA2_ConfigPictureDecode c{};
    c.guidConfigBitstreamEncryption = DXVA_NoEncrypt;
    c.ConfigBitstreamRaw = raw;
    return c;
}

// The 2 is the ConfigBitstreamRaw preferred in the cases below. The last list runs parallel to the
// modes: 0x68 belongs to DXVA2_ModeH264_E and 0 to the other two.
const DxvaProfile kH264 = {16, 2, {&DXVA2_ModeH264_E, &DXVA2_ModeH264_F, &DXVA_Intel_H264_ClearVideo}, {0x68, 0, 0}};

TEST(DxvaOutputPin, Dxva2NegotiationCases)
{
    // The modes are listed in device order. On an expected failure only the result counts; mode,
    // raw and format are not compared.
    struct Case {
        const char* name;
        std::vector<dxvatest::DecoderMode> modes;
        DWORD vendor;
        HRESULT result;
        GUID mode;
        UINT raw;
        D3DFORMAT format;
    };
    // The first and third cases offer the same modes and differ only in the vendor: 0x8086 must
    // move to ClearVideo although it is listed second, while 0x10DE stays with the first mode.
    const Case cases[] = {
        {"Intel with ClearVideo",
         {{DXVA2_ModeH264_E, {kNv12}, {Config(2)}}, {DXVA_Intel_H264_ClearVideo, {kNv12}, {Config(2)}}},
         0x8086, S_OK, DXVA_Intel_H264_ClearVideo, 2, kNv12},
        {"Intel without ClearVideo", {{DXVA2_ModeH264_E, {kNv12}, {Config(2)}}}, 0x8086, S_OK, DXVA2_ModeH264_E, 2, kNv12},
        {"NVIDIA keeps the device order",
         {{DXVA2_ModeH264_E, {kNv12}, {Config(2)}}, {DXVA_Intel_H264_ClearVideo, {kNv12}, {Config(2)}}},
         0x10DE, S_OK, DXVA2_ModeH264_E, 2, kNv12},
        {"neither NV12 nor IMC3", {{DXVA2_ModeH264_E, {kYv12}, {Config(2)}}}, 0x10DE, E_FAIL, GUID_NULL, 0, D3DFMT_UNKNOWN},
        {"IMC3 after YV12", {{DXVA2_ModeH264_E, {kYv12, kImc3}, {Config(2)}}}, 0x10DE, S_OK, DXVA2_ModeH264_E, 2, kImc3},
        {"the profile's ConfigBitstreamRaw preferred",
         {{DXVA2_ModeH264_E, {kNv12}, {Config(1), Config(2)}}}, 0x10DE, S_OK, DXVA2_ModeH264_E, 2, kNv12},
        {"another ConfigBitstreamRaw when none matches",
         {{DXVA2_ModeH264_E, {kNv12}, {Config(1)}}}, 0x10DE, S_OK, DXVA2_ModeH264_E, 1, kNv12},
        {"no mode of the profile", {{DXVA2_ModeMPEG2_VLD, {kNv12}, {Config(1)}}}, 0x10DE, E_FAIL, GUID_NULL, 0, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script and the rig start from the first listed mode, even where the profile does not
        // contain it, so the setup works and only the negotiation can fail.
        dxvatest::DecoderScript script = DxvaRig::Script(c.modes[0].guid, 2, c.vendor);
        script.modes = c.modes;
        DxvaRig rig(script, c.modes[0].guid, 160, 120, 4);
        FakeRendererPin pin(rig.Manager(), {DXVA2_SurfaceType_DecoderRenderTarget});
        Dxva2Choice choice;
        EXPECT_EQ(NegotiateDxva2Decoder(static_cast<IMFGetService*>(&pin), kH264, true, c.vendor, 160, 120, choice), c.result);
        if (SUCCEEDED(c.result)) {
            EXPECT_EQ(choice.mode, c.mode);
            EXPECT_EQ(choice.config.ConfigBitstreamRaw, c.raw);
            EXPECT_EQ(choice.description.Format, c.format);
            EXPECT_EQ(choice.description.SampleWidth, 160u);
            // The height is rounded up to whole macroblocks, 120 to 8 * 16 = 128. The width of 160
            // is already a multiple of 16.
            EXPECT_EQ(choice.description.SampleHeight, 128u);
            EXPECT_TRUE(choice.manager && choice.service && choice.handle);
        } else {
            // A failed negotiation must hand back no manager or service for the caller to release.
            EXPECT_FALSE(choice.manager || choice.service);
        }
        // Called after failures as well, so Release has to cope with an empty choice.
        choice.Release();
        Dxva2Choice none;
        // Pin, profile and vendor are unchanged, so in the cases that succeeded above the failure
        // can come only from the false flag.
        EXPECT_EQ(NegotiateDxva2Decoder(static_cast<IMFGetService*>(&pin), kH264, false, c.vendor, 160, 120, none), E_FAIL)
            << "no hardware decoding possible";
    }
}

TEST(DxvaOutputPin, RendererPreparationNeedsADecoderRenderTargetType)
{
    DxvaRig rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE), DXVA2_ModeH264_E, 160, 120, 4);
    // The wanted type is second, so the search has to go past index 0 instead of taking the first
    // offer.
    FakeRendererPin offers(rig.Manager(), {DXVA2_SurfaceType_D3DRenderTargetTexture, DXVA2_SurfaceType_DecoderRenderTarget});
    EXPECT_EQ(PrepareRendererForDxva2(static_cast<IMFGetService*>(&offers), nullptr), S_OK);
    // Comparing the whole list also proves that SetSurfaceType was called exactly once.
    EXPECT_EQ(offers.chosen, (std::vector<DXVA2_SurfaceType>{DXVA2_SurfaceType_DecoderRenderTarget}));
    FakeRendererPin lacks(rig.Manager(), {DXVA2_SurfaceType_ProcessorRenderTarget});
    EXPECT_TRUE(FAILED(PrepareRendererForDxva2(static_cast<IMFGetService*>(&lacks), nullptr)));
    // Without a decoder render target the renderer must be left as it was, with no type set.
    EXPECT_TRUE(lacks.chosen.empty());
}

TEST(DxvaOutputPin, Dxva1ModeAndPixelFormat)
{
    DDPIXELFORMAT nv12{}, yv12{};
    nv12.dwSize = yv12.dwSize = sizeof nv12;
    nv12.dwFlags = yv12.dwFlags = DDPF_FOURCC;
    nv12.dwFourCC = MAKEFOURCC('N', 'V', '1', '2');
    yv12.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    dxvatest::Dxva1Script script;
    // The first mode lists YV12 ahead of NV12, so the search must skip a format. The second has
    // YV12 alone and must fail, although the mode itself exists.
    script.modes = {{DXVA2_ModeH264_E, {yv12, nv12}, {}}, {DXVA2_ModeH264_F, {yv12}, {}}};
    auto* accelerator = dxvatest::CreateRecordingVideoAccelerator(script);
    DDPIXELFORMAT found{};
    EXPECT_EQ(FindDxva1PixelFormat(accelerator, DXVA2_ModeH264_E, found), S_OK);
    EXPECT_EQ(found.dwFourCC, nv12.dwFourCC);
    EXPECT_EQ(FindDxva1PixelFormat(accelerator, DXVA2_ModeH264_F, found), E_FAIL) << "no NV12";
    // This mode is not in the script at all, a different failure from a mode without NV12.
    EXPECT_TRUE(FAILED(FindDxva1PixelFormat(accelerator, DXVA2_ModeVC1_D, found)));
    accelerator->Release();

    EXPECT_EQ(CheckDxva1Mode(&kH264, DXVA2_ModeH264_F), S_OK);
    EXPECT_EQ(CheckDxva1Mode(&kH264, DXVA2_ModeVC1_D), E_INVALIDARG);
    EXPECT_EQ(CheckDxva1Mode(nullptr, DXVA2_ModeH264_E), E_INVALIDARG);
    EXPECT_EQ(LookupDxva1RestrictedMode(&kH264, DXVA2_ModeH264_E), 0x68);
    // 0 is the stored value of a mode the profile does list. A mode outside the profile, or a null
    // profile, gives 0xFFFF, so callers can tell the two apart.
    EXPECT_EQ(LookupDxva1RestrictedMode(&kH264, DXVA_Intel_H264_ClearVideo), 0);
    EXPECT_EQ(LookupDxva1RestrictedMode(&kH264, DXVA2_ModeVC1_D), 0xFFFF);
    EXPECT_EQ(LookupDxva1RestrictedMode(nullptr, DXVA2_ModeH264_E), 0xFFFF);
    EXPECT_FALSE(IsProfileDecoderMode(&kH264, true, DXVA2_ModeMPEG2_VLD));
    EXPECT_TRUE(IsProfileDecoderMode(&kH264, true, DXVA_Intel_H264_ClearVideo));
}

TEST(DxvaOutputPin, FactoriesByMode)
{
    DxvaRig rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE), DXVA2_ModeH264_E, 160, 120, 4);
    ASSERT_TRUE(rig.Decoder());
    EXPECT_EQ(rig.Decoder()->Type(), kDxvaH264);
    EXPECT_EQ(rig.Decoder()->Engine(), kDxva2);
    EXPECT_EQ(rig.Decoder()->PictureCount(), 4);
    // The VC-1 decoder is built over the rig's H.264 device decoder. That is enough here because
    // the class is picked by the GUID and no picture is decoded.
    std::unique_ptr<CDXVADecoder> vc1(CreateDxva2Decoder(&rig, rig.Decoder()->VideoDecoder(), DXVA2_ModeVC1_D, 4, {}));
    ASSERT_TRUE(vc1);
    EXPECT_EQ(vc1->Type(), kDxvaVc1);
    EXPECT_EQ(vc1->WaitingLimit(), 5);
    // An unknown mode gives a null pointer, so there is nothing to delete.
    EXPECT_EQ(CreateDxva2Decoder(&rig, rig.Decoder()->VideoDecoder(), GUID_NULL, 4, {}), nullptr);
}

// The third sample cannot be made, as when its construction fails.
class FailingSampleAllocator final : public CVideoDecDXVAAllocator {
public:
    using CVideoDecDXVAAllocator::CVideoDecDXVAAllocator;
    // Counts every attempt, the failing one included.
    int made = 0;

protected:
    CDXVA2Sample* MakeSample(HRESULT* hr) override
    {
        if (++made == 3)
            *hr = E_FAIL;
        // The base method still runs after the failure is set, so the caller has to look at hr and
        // not just at the returned pointer.
        return CVideoDecDXVAAllocator::MakeSample(hr);
    }
};

TEST(DxvaOutputPin, ASampleThatCannotBeMadeFailsTheAllocation)
{
    DxvaRig rig(DxvaRig::Script(DXVA2_ModeH264_E, 2, 0x10DE), DXVA2_ModeH264_E, 160, 120, 4);
    ASSERT_TRUE(rig.Decoder());
    HRESULT hr = S_OK;
    auto* allocator = new FailingSampleAllocator(&rig, &hr);
    ASSERT_EQ(hr, S_OK);
    // A new object starts with no references. This one keeps it alive until the matching
    // NonDelegatingRelease at the end deletes it.
    allocator->NonDelegatingAddRef();
    // Four buffers put the failure in the middle: two samples already exist when the third one
    // fails, so the allocation has something to undo.
    ALLOCATOR_PROPERTIES request{4, 1, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), E_FAIL);
    // Allocation stops at the failure; the fourth sample is not attempted.
    EXPECT_EQ(allocator->made, 3);
    EXPECT_EQ(allocator->SurfaceCount(), 0) << "no surface is kept without its sample";
    IMediaSample* sample = nullptr;
    // AM_GBF_NOWAIT keeps the call from blocking the test while it waits for a free sample.
    EXPECT_TRUE(FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)));
    EXPECT_EQ(sample, nullptr);
    allocator->Decommit();
    allocator->NonDelegatingRelease();
}

} // namespace
