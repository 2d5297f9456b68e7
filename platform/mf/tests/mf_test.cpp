// Media Foundation attributes, video media types and their DirectShow views, and samples
// over Direct3D 9 surfaces.
#include "mf/mfobjects.h"

#include "com/com_ptr.h"
#include "com/task_mem.h"
#include "testing/gui_test_support.h"
#include "win/module.h"

#include <gtest/gtest.h>

using com::ComPtr;

namespace {

// An arbitrary key, so the attribute test depends on no meaning attached to the predefined MF_MT_
// keys.
inline constexpr GUID kKey = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// An interlaced 25 frames per second picture with non-square pixels. The media type test derives
// its expected numbers from these values, so changing one here means recalculating them there.
MFVIDEOFORMAT Format720x576()
{
    MFVIDEOFORMAT f{};
    f.dwSize = sizeof(f);
    f.videoInfo.dwWidth = 720;
    f.videoInfo.dwHeight = 576;
    f.videoInfo.PixelAspectRatio = {16, 15};
    f.videoInfo.FramesPerSecond = {25, 1};
    f.videoInfo.InterlaceMode = MFVideoInterlace_FieldInterleavedUpperFirst;
    f.videoInfo.NominalRange = MFNominalRange_16_235;
    f.guidFormat = MFVideoFormat_NV12;
    return f;
}

} // namespace

TEST(PlatformMFModule, EvrDllIsThePlatformArea)
{
    HMODULE module = LoadLibraryW(L"evr.dll");
    ASSERT_NE(module, nullptr);
    // EXPECT rather than ASSERT lets the loop report every missing export by name and still reach
    // FreeLibrary.
    for (const char* entry : {"MFCreateVideoSampleFromSurface", "MFCreateDXSurfaceBuffer", "MFCreateVideoMediaType"})
        EXPECT_NE(GetProcAddress(module, entry), nullptr) << entry;
    FreeLibrary(module);
}

// One attribute store is filled step by step, so the later count, order and comparison checks
// depend on the items set earlier.
TEST(PlatformMFAttributes, KindsAreKeptAndCheckedAndCopied)
{
    IMFAttributes* raw = nullptr;
    ASSERT_EQ(MFCreateAttributes(&raw, 4), S_OK);
    // Attach takes over the reference the create call returned, so it is released exactly once.
    ComPtr<IMFAttributes> a = ComPtr<IMFAttributes>::Attach(raw);
    UINT32 u32 = 0;
    EXPECT_EQ(a->GetUINT32(kKey, &u32), MF_E_ATTRIBUTENOTFOUND);
    ASSERT_EQ(a->SetUINT64(kKey, 0x123456789ULL), S_OK);
    // A present key of another kind gives a different error from a missing key: the 64-bit value
    // is not narrowed to 32 bits.
    EXPECT_EQ(a->GetUINT32(kKey, &u32), MF_E_INVALIDTYPE);
    UINT32 high = 0, low = 0;
    // The size helper splits one UINT64 into halves: 0x123456789 gives 1 in the upper 32 bits and
    // 0x23456789 in the lower.
    ASSERT_EQ(MFGetAttributeSize(a.Get(), kKey, &high, &low), S_OK);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 0x23456789u);

    // Here the subtype key only serves as a second key; the store accepts a string under it
    // although media types keep a GUID there.
    ASSERT_EQ(a->SetString(MF_MT_SUBTYPE, L"text"), S_OK);
    UINT32 length = 0;
    LPWSTR text = nullptr;
    // The string is allocated for the caller, who frees it with CoTaskMemFree; the length leaves
    // out the terminator.
    ASSERT_EQ(a->GetAllocatedString(MF_MT_SUBTYPE, &text, &length), S_OK);
    EXPECT_EQ(std::wstring(text), L"text");
    EXPECT_EQ(length, 4u);
    CoTaskMemFree(text);
    const UINT8 blob[] = {9, 8, 7};
    ASSERT_EQ(a->SetBlob(MF_MT_GEOMETRIC_APERTURE, blob, sizeof blob), S_OK);
    // One byte too short for the three-byte blob, so the read must fail rather than truncate.
    UINT8 small[2];
    EXPECT_EQ(a->GetBlob(MF_MT_GEOMETRIC_APERTURE, small, sizeof small, nullptr), E_NOT_SUFFICIENT_BUFFER);

    UINT32 count = 0;
    a->GetCount(&count);
    // kKey, the subtype and the aperture; the failed reads above added nothing.
    EXPECT_EQ(count, 3u);
    GUID first{};
    ASSERT_EQ(a->GetItemByIndex(0, &first, nullptr), S_OK);
    EXPECT_EQ(first, kKey) << "items keep the order they were first set in";

    IMFAttributes* copyRaw = nullptr;
    MFCreateAttributes(&copyRaw, 0);
    ComPtr<IMFAttributes> copy = ComPtr<IMFAttributes>::Attach(copyRaw);
    ASSERT_EQ(a->CopyAllItems(copy.Get()), S_OK);
    BOOL same = FALSE;
    ASSERT_EQ(a->Compare(copy.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_TRUE(same);
    // The copy now has a fourth item. Matching all items fails because the sets differ, while
    // matching our items still succeeds because it only looks for the three items of a in the
    // copy.
    copy->SetUINT32(MF_MT_FRAME_RATE, 5);
    ASSERT_EQ(a->Compare(copy.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_FALSE(same);
    ASSERT_EQ(a->Compare(copy.Get(), MF_ATTRIBUTES_MATCH_OUR_ITEMS, &same), S_OK);
    EXPECT_TRUE(same);
}

TEST(PlatformMFMediaType, VideoTypeFromAFormatAndItsRepresentations)
{
    MFVIDEOFORMAT format = Format720x576();
    IMFVideoMediaType* raw = nullptr;
    ASSERT_EQ(MFCreateVideoMediaType(&format, &raw), S_OK);
    ComPtr<IMFVideoMediaType> type = ComPtr<IMFVideoMediaType>::Attach(raw);
    GUID major{}, subtype{};
    ASSERT_EQ(type->GetMajorType(&major), S_OK);
    EXPECT_EQ(major, MFMediaType_Video);
    // The result is not checked, but subtype starts zeroed, so a failed read shows up as a
    // mismatch below.
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(subtype, MFVideoFormat_NV12);
    UINT32 w = 0, h = 0;
    ASSERT_EQ(MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h), S_OK);
    EXPECT_EQ(w, 720u);
    EXPECT_EQ(h, 576u);

    // The representation is allocated by the media type and must go back through
    // FreeRepresentation with the same format GUID.
    AM_MEDIA_TYPE* vi2 = nullptr;
    ASSERT_EQ(type->GetRepresentation(FORMAT_VideoInfo2, reinterpret_cast<void**>(&vi2)), S_OK);
    ASSERT_EQ(vi2->formattype, FORMAT_VideoInfo2);
    // The size must be confirmed before pbFormat is read as this structure.
    ASSERT_EQ(vi2->cbFormat, sizeof(VIDEOINFOHEADER2));
    const auto* header = reinterpret_cast<const VIDEOINFOHEADER2*>(vi2->pbFormat);
    EXPECT_EQ(header->bmiHeader.biWidth, 720);
    EXPECT_EQ(header->bmiHeader.biHeight, 576);
    EXPECT_EQ(header->bmiHeader.biCompression, static_cast<DWORD>(MAKEFOURCC('N', 'V', '1', '2')));
    // NV12 has 8 bits of luma per pixel plus a pair of 8-bit chroma samples shared by four pixels:
    // 8 + 16 / 4 = 12.
    EXPECT_EQ(header->bmiHeader.biBitCount, 12);
    // In 100 ns units: 10,000,000 / 25 = 400,000.
    EXPECT_EQ(header->AvgTimePerFrame, 400000);
    EXPECT_EQ(header->dwPictAspectRatioX, 4u); // 720 x 16 : 576 x 15
    EXPECT_EQ(header->dwPictAspectRatioY, 3u);
    EXPECT_TRUE(header->dwInterlaceFlags & AMINTERLACE_IsInterlaced);
    EXPECT_TRUE(header->dwInterlaceFlags & AMINTERLACE_Field1First);
    // 414,720 luma bytes plus half as many for chroma make 622,080.
    EXPECT_EQ(vi2->lSampleSize, 720u * 576 * 3 / 2);
    type->FreeRepresentation(FORMAT_VideoInfo2, vi2);

    AM_MEDIA_TYPE* mfv = nullptr;
    ASSERT_EQ(type->GetRepresentation(FORMAT_MFVideoFormat, reinterpret_cast<void**>(&mfv)), S_OK);
    ASSERT_EQ(mfv->cbFormat, sizeof(MFVIDEOFORMAT));
    // Reading the original structure back shows that the values survive the trip through
    // attributes.
    const auto* back = reinterpret_cast<const MFVIDEOFORMAT*>(mfv->pbFormat);
    EXPECT_EQ(back->videoInfo.dwWidth, 720u);
    EXPECT_EQ(back->videoInfo.PixelAspectRatio.Numerator, 16u);
    EXPECT_EQ(back->videoInfo.FramesPerSecond.Numerator, 25u);
    EXPECT_EQ(back->videoInfo.InterlaceMode, static_cast<DWORD>(MFVideoInterlace_FieldInterleavedUpperFirst));
    EXPECT_EQ(back->videoInfo.NominalRange, static_cast<DWORD>(MFNominalRange_16_235));
    EXPECT_EQ(back->guidFormat, MFVideoFormat_NV12);
    type->FreeRepresentation(FORMAT_MFVideoFormat, mfv);

    void* other = nullptr;
    EXPECT_EQ(type->GetRepresentation(FORMAT_WaveFormatEx, &other), MF_E_UNSUPPORTED_REPRESENTATION);

    IMFMediaType* copyRaw = nullptr;
    ASSERT_EQ(MFCreateMediaType(&copyRaw), S_OK);
    ComPtr<IMFMediaType> copy = ComPtr<IMFMediaType>::Attach(copyRaw);
    type->CopyAllItems(copy.Get());
    DWORD flags = 0;
    EXPECT_EQ(type->IsEqual(copy.Get(), &flags), S_OK);
    copy->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_YUY2);
    // S_FALSE is also a success code, so a SUCCEEDED test could not tell unequal types apart; the
    // flags say which parts still match.
    EXPECT_EQ(type->IsEqual(copy.Get(), &flags), S_FALSE);
    EXPECT_TRUE(flags & MF_MEDIATYPE_EQUAL_MAJOR_TYPES);
    EXPECT_FALSE(flags & MF_MEDIATYPE_EQUAL_FORMAT_TYPES);
}

TEST(PlatformMFSample, SampleOverASurfaceGivesTheSurfaceBackAndLocksIt)
{
    guitest::UseHeadless();
    HWND window = guitest::MakeWindow(WS_POPUP, 0, 0, 32, 32, nullptr, [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    {
        // The inner scope makes the smart pointers release the sample and device before their
        // window is destroyed.
        ComPtr<IDirect3D9> d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = window;
        IDirect3DDevice9* rawDevice = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &rawDevice), D3D_OK);
        ComPtr<IDirect3DDevice9> device = ComPtr<IDirect3DDevice9>::Attach(rawDevice);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 8, D3DFMT_NV12, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);

        IMFSample* rawSample = nullptr;
        ASSERT_EQ(MFCreateVideoSampleFromSurface(surface, &rawSample), S_OK);
        ComPtr<IMFSample> sample = ComPtr<IMFSample>::Attach(rawSample);
        LONGLONG time = 0;
        // A new sample has no time at all, which differs from a time of zero.
        EXPECT_EQ(sample->GetSampleTime(&time), MF_E_NO_SAMPLE_TIMESTAMP);
        sample->SetSampleTime(400000);
        sample->SetSampleDuration(400000);
        ASSERT_EQ(sample->GetSampleTime(&time), S_OK);
        EXPECT_EQ(time, 400000);

        DWORD count = 0;
        sample->GetBufferCount(&count);
        ASSERT_EQ(count, 1u);
        IMFMediaBuffer* buffer = nullptr;
        ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), S_OK);
        IMFGetService* service = nullptr;
        ASSERT_EQ(buffer->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service)), S_OK);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(service->GetService(MR_BUFFER_SERVICE, IID_IDirect3DSurface9, reinterpret_cast<void**>(&back)), S_OK);
        // The very same surface comes back, with a reference of its own that is released next.
        EXPECT_EQ(back, surface);
        back->Release();
        void* none = nullptr;
        EXPECT_EQ(service->GetService(MF_MT_SUBTYPE, IID_IDirect3DSurface9, &none), E_NOINTERFACE);
        service->Release();

        BYTE* bytes = nullptr;
        DWORD max = 0, current = 0;
        ASSERT_EQ(buffer->Lock(&bytes, &max, &current), S_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "the buffer holds the lock";
        bytes[0] = 77;
        // The rows may be padded, so 16 x 8 x 3 / 2 = 192 bytes is only a lower bound; the exact
        // size is checked below from the pitch.
        EXPECT_GE(max, 16u * 8 * 3 / 2);
        ASSERT_EQ(buffer->Unlock(), S_OK);
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The byte written through the buffer is visible in the surface once Unlock has released
        // it.
        EXPECT_EQ(static_cast<BYTE*>(locked.pBits)[0], 77);
        EXPECT_EQ(static_cast<DWORD>(locked.Pitch) * 8 * 3 / 2, max);
        surface->UnlockRect();
        buffer->Release();

        IMFSample* empty = nullptr;
        // A null surface is accepted and yields a sample without buffers.
        ASSERT_EQ(MFCreateVideoSampleFromSurface(nullptr, &empty), S_OK);
        empty->GetBufferCount(&count);
        EXPECT_EQ(count, 0u);
        empty->Release();
        surface->Release();
    }
    DestroyWindow(window);
}
