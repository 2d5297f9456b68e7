// The DXVA 2 device manager, the stock decoder service and the recording double.
#include "dxva/dxva_test_support.h"

#include "com/com_ptr.h"
#include "com/task_mem.h"
#include "testing/gui_test_support.h"
#include "win/module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using com::ComPtr;

namespace {

// Gives each test a fresh window, Direct3D 9 device and device manager. The manager has no device
// yet: a test must call ResetDevice with the token before it opens handles.
class PlatformDxva : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Headless mode is chosen before the first window is created.
        guitest::UseHeadless();
        window = guitest::MakeWindow(WS_POPUP, 0, 0, 64, 64, nullptr, [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
        d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = window;
        IDirect3DDevice9* raw = nullptr;
        // D3DCREATE_MULTITHREADED is needed because a test locks the device from a second thread.
        // If this assertion fails, the test body is skipped but TearDown still runs, which is why
        // the members start out null.
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MULTITHREADED, &pp, &raw), D3D_OK);
        device = ComPtr<IDirect3DDevice9>::Attach(raw);
        IDirect3DDeviceManager9* m = nullptr;
        // The token filled in here is the proof of ownership that ResetDevice demands later.
        ASSERT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, &m), S_OK);
        manager = ComPtr<IDirect3DDeviceManager9>::Attach(m);
    }
    void TearDown() override
    {
        // The recording service and the adapter identity live outside the fixture, so they are
        // undone here; otherwise one test's script would still apply in the next.
        dxvatest::UninstallRecordingDecoderService();
        d3d9test::SetAdapterIdentity({});
        // Released from user to used: the manager refers to the device, the device comes from d3d,
        // and the window goes last because the device was created for it.
        manager.Reset();
        device.Reset();
        d3d.Reset();
        DestroyWindow(window);
    }
    // Returns a decoder service for the manager's current device. ResetDevice must have succeeded
    // first, since OpenDeviceHandle otherwise answers DXVA2_E_NOT_INITIALIZED.
    ComPtr<IDirectXVideoDecoderService> Service()
    {
        HANDLE handle = nullptr;
        // EXPECT is used because a fatal ASSERT needs a function returning void. A failure
        // therefore continues, and callers may receive an empty pointer.
        EXPECT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
        IDirectXVideoDecoderService* service = nullptr;
        EXPECT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service)), S_OK);
        // The handle is needed only to obtain the service, which callers go on using after it is
        // closed.
        manager->CloseDeviceHandle(handle);
        return ComPtr<IDirectXVideoDecoderService>::Attach(service);
    }
    HWND window = nullptr;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DDeviceManager9> manager;
    UINT token = 0;
};

} // namespace

TEST(PlatformDxvaModule, Dxva2DllIsThePlatformArea)
{
    HMODULE module = LoadLibraryW(L"dxva2.dll");
    ASSERT_NE(module, nullptr);
    // Equal addresses show that loading the DLL by name leads to the same function this test is
    // linked against, not to a second copy with its own state.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "DXVA2CreateDirect3DDeviceManager9")),
              reinterpret_cast<void*>(&DXVA2CreateDirect3DDeviceManager9));
    FreeLibrary(module);
}

// Walks a handle through its whole life: refused before a device is set, valid, locked, contended,
// stale after a reset, and closed.
TEST_F(PlatformDxva, HandlesLocksAndResets)
{
    HANDLE early = nullptr;
    EXPECT_EQ(manager->OpenDeviceHandle(&early), DXVA2_E_NOT_INITIALIZED);
    // Any token other than the one handed out at creation is refused, and the manager stays
    // without a device until the correct call below.
    EXPECT_EQ(manager->ResetDevice(device.Get(), token + 1), E_INVALIDARG);
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);

    HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&a), S_OK);
    ASSERT_EQ(manager->OpenDeviceHandle(&b), S_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(manager->TestDevice(a), S_OK);

    IDirect3DDevice9* locked = nullptr;
    ASSERT_EQ(manager->LockDevice(a, &locked, FALSE), S_OK);
    EXPECT_EQ(locked, device.Get());
    // LockDevice hands out a reference as well as the lock. Releasing the reference does not
    // unlock: the next attempt through b still fails.
    locked->Release();
    IDirect3DDevice9* other = nullptr;
    // FALSE means do not wait, so a device held through another handle gives an immediate error.
    EXPECT_EQ(manager->LockDevice(b, &other, FALSE), DXVA2_E_VIDEO_DEVICE_LOCKED);
    // Only the handle that holds the lock may unlock it, and b does not hold it here.
    EXPECT_EQ(manager->UnlockDevice(b, FALSE), E_INVALIDARG);

    // A blocking lock waits for the holder's unlock.
    auto waiter = std::async(std::launch::async, [&] {
        IDirect3DDevice9* d = nullptr;
        // TRUE makes the call wait. It runs on its own thread because this thread must stay free
        // to unlock a.
        HRESULT hr = manager->LockDevice(b, &d, TRUE);
        if (d)
            d->Release();
        return hr;
    });
    // Still waiting after 100 ms shows that the lock blocks and does not fail at once.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ASSERT_EQ(manager->UnlockDevice(a, FALSE), S_OK);
    // The wait ends as soon as the lock is taken; 60 seconds is only the limit for a slow machine.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), S_OK);
    // The lock was taken on the waiter's thread and is released here, so it belongs to the handle
    // and not to the thread.
    EXPECT_EQ(manager->UnlockDevice(b, FALSE), S_OK);

    // A new device makes the open handles stale until they are closed.
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    // The same device pointer was passed again, yet the handle is stale: it is the reset that
    // counts, not a different device.
    EXPECT_EQ(manager->TestDevice(a), DXVA2_E_NEW_VIDEO_DEVICE);
    // Even a blocking lock returns at once on a stale handle, because waiting could never make it
    // valid.
    EXPECT_EQ(manager->LockDevice(a, &locked, TRUE), DXVA2_E_NEW_VIDEO_DEVICE);
    void* service = nullptr;
    EXPECT_EQ(manager->GetVideoService(a, IID_IDirectXVideoDecoderService, &service), DXVA2_E_NEW_VIDEO_DEVICE);
    EXPECT_EQ(manager->CloseDeviceHandle(a), S_OK);
    // Closing works once on a stale handle; after that the value is no longer known as a handle.
    EXPECT_EQ(manager->CloseDeviceHandle(a), E_HANDLE);
    EXPECT_EQ(manager->CloseDeviceHandle(b), S_OK);
}

// Without a script the service lists no decoder modes, but it can still create surfaces for
// decoding.
TEST_F(PlatformDxva, TheStockServiceOffersNoDecoderButMakesSurfaces)
{
    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    HANDLE handle = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    void* processor = nullptr;
    // The handle is valid, so the refusal concerns the requested interface alone.
    EXPECT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoProcessorService, &processor), E_NOINTERFACE);
    IDirectXVideoAccelerationService* acceleration = nullptr;
    EXPECT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoAccelerationService, reinterpret_cast<void**>(&acceleration)),
              S_OK);
    ASSERT_NE(acceleration, nullptr);
    acceleration->Release();
    manager->CloseDeviceHandle(handle);

    ComPtr<IDirectXVideoDecoderService> service = Service();
    ASSERT_TRUE(service);
    // Both outputs start with values the call must not leave behind, so the checks for 0 and null
    // prove that they were written.
    UINT count = 99;
    GUID* guids = reinterpret_cast<GUID*>(1);
    ASSERT_EQ(service->GetDecoderDeviceGuids(&count, &guids), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(guids, nullptr);
    D3DFORMAT* formats = nullptr;
    EXPECT_EQ(service->GetDecoderRenderTargets(DXVA2_ModeH264_E, &count, &formats), E_INVALIDARG);

    // CreateSurface counts back buffers, and makes one surface more than that: the argument 2
    // fills all three slots.
    IDirect3DSurface9* surfaces[3] = {};
    ASSERT_EQ(service->CreateSurface(64, 48, 2, D3DFMT_NV12, D3DPOOL_DEFAULT, 0, DXVA2_VideoDecoderRenderTarget, surfaces,
                                     nullptr),
              S_OK);
    for (IDirect3DSurface9* s : surfaces) {
        ASSERT_NE(s, nullptr);
        D3DSURFACE_DESC desc{};
        s->GetDesc(&desc);
        EXPECT_EQ(desc.Format, D3DFMT_NV12);
        EXPECT_EQ(desc.Width, 64u);
        s->Release();
    }
}

// Follows a decoder from discovery to the end of a frame, then compares the recording with what
// was submitted.
TEST_F(PlatformDxva, TheRecordingServiceFollowsItsScriptAndRecordsEveryBuffer)
{
    dxvatest::DecoderScript script;
    // The two configurations differ only in ConfigBitstreamRaw, which lets later checks tell which
    // one was returned and chosen.
    DXVA2_ConfigPictureDecode first{}, second{};
    first.guidConfigBitstreamEncryption = DXVA_NoEncrypt;
    first.ConfigBitstreamRaw = 1;
    second.guidConfigBitstreamEncryption = DXVA_NoEncrypt;
    second.ConfigBitstreamRaw = 2;
    script.modes = {{DXVA2_ModeH264_E, {D3DFMT_NV12}, {first, second}}, {DXVA2_ModeMPEG2_VLD, {D3DFMT_NV12}, {first}}};
    script.bufferSizes = {{DXVA2_PictureParametersBufferType, 512}, {DXVA2_BitStreamDateBufferType, 4096}};
    script.pendingBeginFrames = 2;
    d3d9test::AdapterIdentity intel;
    intel.vendorId = 0x8086;
    intel.deviceId = 0x0102;
    script.adapter = intel;
    // Installed before the service is requested. The d3d object already exists from SetUp, and its
    // adapter query below still reports the scripted identity.
    dxvatest::InstallRecordingDecoderService(script);

    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x8086u);
    EXPECT_EQ(id.DeviceId, 0x0102u);

    ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    ComPtr<IDirectXVideoDecoderService> service = Service();
    UINT count = 0;
    GUID* guids = nullptr;
    ASSERT_EQ(service->GetDecoderDeviceGuids(&count, &guids), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(guids[0], DXVA2_ModeH264_E);
    EXPECT_EQ(guids[1], DXVA2_ModeMPEG2_VLD);
    // The service allocates the returned arrays with the COM task allocator, and the caller frees
    // each of them.
    CoTaskMemFree(guids);
    D3DFORMAT* formats = nullptr;
    ASSERT_EQ(service->GetDecoderRenderTargets(DXVA2_ModeH264_E, &count, &formats), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(formats[0], D3DFMT_NV12);
    CoTaskMemFree(formats);
    DXVA2_VideoDesc desc{};
    desc.SampleWidth = 64;
    desc.SampleHeight = 48;
    desc.Format = D3DFMT_NV12;
    DXVA2_ConfigPictureDecode* configs = nullptr;
    ASSERT_EQ(service->GetDecoderConfigurations(DXVA2_ModeH264_E, &desc, nullptr, &count, &configs), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(configs[1].ConfigBitstreamRaw, 2u);
    // Copied out because the array is freed on the next line, while the choice is needed to create
    // the decoder.
    DXVA2_ConfigPictureDecode chosen = configs[1];
    CoTaskMemFree(configs);

    // Four slots for three back buffers plus one. The same count of 4 is passed to
    // CreateVideoDecoder.
    IDirect3DSurface9* surfaces[4] = {};
    ASSERT_EQ(service->CreateSurface(64, 48, 3, D3DFMT_NV12, D3DPOOL_DEFAULT, 0, DXVA2_VideoDecoderRenderTarget, surfaces,
                                     nullptr),
              S_OK);
    IDirectXVideoDecoder* decoder = nullptr;
    ASSERT_EQ(service->CreateVideoDecoder(DXVA2_ModeH264_E, &desc, &chosen, surfaces, 4, &decoder), S_OK);
    EXPECT_EQ(dxvatest::LastDecoderGuid(), DXVA2_ModeH264_E);
    EXPECT_EQ(dxvatest::LastDecoderConfiguration()->ConfigBitstreamRaw, 2u);

    // Two scripted busy answers, then success. A decoder has to repeat the same call until it
    // stops returning E_PENDING.
    EXPECT_EQ(decoder->BeginFrame(surfaces[2], nullptr), E_PENDING);
    EXPECT_EQ(decoder->BeginFrame(surfaces[2], nullptr), E_PENDING);
    ASSERT_EQ(decoder->BeginFrame(surfaces[2], nullptr), S_OK);
    EXPECT_EQ(dxvatest::BeginFrameCalls(), 3);
    void* pictureParams = nullptr;
    void* bitstream = nullptr;
    UINT pictureSize = 0, bitstreamSize = 0;
    ASSERT_EQ(decoder->GetBuffer(DXVA2_PictureParametersBufferType, &pictureParams, &pictureSize), S_OK);
    ASSERT_EQ(decoder->GetBuffer(DXVA2_BitStreamDateBufferType, &bitstream, &bitstreamSize), S_OK);
    EXPECT_EQ(pictureSize, 512u);
    EXPECT_EQ(bitstreamSize, 4096u);
    std::memset(pictureParams, 0xAB, 16);
    const uint8_t slice[] = {0, 0, 1, 0x65, 0x88, 0x84};
    // Written at offset 10 rather than 0 to check that DataOffset is honoured; a recorder that
    // ignored it would copy the ten bytes in front of the slice.
    std::memcpy(static_cast<uint8_t*>(bitstream) + 10, slice, sizeof slice);
    DXVA2_DecodeBufferDesc buffers[2] = {};
    buffers[0].CompressedBufferType = DXVA2_PictureParametersBufferType;
    buffers[0].DataSize = 16;
    buffers[1].CompressedBufferType = DXVA2_BitStreamDateBufferType;
    buffers[1].DataOffset = 10;
    buffers[1].DataSize = sizeof slice;
    DXVA2_DecodeExecuteParams execute{2, buffers, nullptr};
    ASSERT_EQ(decoder->Execute(&execute), S_OK);
    DXVA2_DecodeBufferDesc tooLong = buffers[1];
    // The length alone would fit the 4096-byte buffer, but with the offset of 10 the range ends at
    // 4106. The check has to use the sum.
    tooLong.DataSize = 4096;
    DXVA2_DecodeExecuteParams bad{1, &tooLong, nullptr};
    EXPECT_EQ(decoder->Execute(&bad), E_INVALIDARG) << "a range beyond its buffer";
    decoder->ReleaseBuffer(DXVA2_PictureParametersBufferType);
    decoder->ReleaseBuffer(DXVA2_BitStreamDateBufferType);
    ASSERT_EQ(decoder->EndFrame(nullptr), S_OK);

    std::vector<dxvatest::RecordedFrame> frames = dxvatest::RecordedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].target, surfaces[2]);
    // The position in the array given to CreateVideoDecoder, matching surfaces[2].
    EXPECT_EQ(frames[0].targetIndex, 2);
    // Two, not three: the refused Execute added nothing to the frame.
    ASSERT_EQ(frames[0].buffers.size(), 2u);
    EXPECT_EQ(frames[0].buffers[0].type, static_cast<UINT>(DXVA2_PictureParametersBufferType));
    EXPECT_EQ(frames[0].buffers[0].bytes, std::vector<uint8_t>(16, 0xAB));
    EXPECT_EQ(frames[0].buffers[1].dataSize, sizeof slice);
    // The recorded bytes begin at the slice itself, and remain readable after ReleaseBuffer.
    EXPECT_EQ(frames[0].buffers[1].bytes, std::vector<uint8_t>(slice, slice + sizeof slice));

    decoder->Release();
    for (IDirect3DSurface9* s : surfaces)
        s->Release();
}
