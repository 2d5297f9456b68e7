/*
 * Tests the presenter creators and the default settings without a real window or display device. A
 * made-up handle goes to the DX7, DX9, synchronising and EVR creators, and the EVR one accepts it,
 * so the later tests build on that presenter. Creation errors leave their text in the global
 * g_RendererCreateError, and a forced failure is process state too, so a test that touches them
 * has to put them in a known state around its calls.
 */
#include "api/library_state.h"
#include "renderers/presenter.h"
#include "renderers/renderer_settings.h"

#include <gtest/gtest.h>

namespace {

// Not null, yet no window creation returned it. The EVR creator takes it, while the DX7 and DX9
// presenters refuse it, which tells "identifier served" (E_INVALIDARG) from "identifier unknown"
// (E_FAIL).
HWND SomeWindow()
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4711));
}

TEST(PlayerRenderers, EachCreatorServesOnlyItsIdentifiers)
{
    const CLSID* all[] = {&CLSID_DXRAllocatorPresenter7, &CLSID_VMR9AllocatorPresenter, &CLSID_RM9AllocatorPresenter,
                          &CLSID_QT9AllocatorPresenter, &CLSID_EVRAllocatorPresenter, &CLSID_SyncAllocatorPresenter};
    for (const CLSID* clsid : all) {
        ISubPicAllocatorPresenter* p = nullptr;
        // A creator that serves the identifier constructs its presenter, which refuses the
        // window that is none (E_INVALIDARG); the others refuse the identifier (E_FAIL).
        const bool dx7 = *clsid == CLSID_DXRAllocatorPresenter7;
        const bool dx9 = *clsid == CLSID_VMR9AllocatorPresenter || *clsid == CLSID_RM9AllocatorPresenter ||
                         *clsid == CLSID_QT9AllocatorPresenter;
        EXPECT_EQ(CreateDX7AllocatorPresenter(*clsid, SomeWindow(), &p), dx7 ? E_INVALIDARG : E_FAIL);
        EXPECT_EQ(CreateDX9AllocatorPresenter(*clsid, SomeWindow(), false, &p), dx9 ? E_INVALIDARG : E_FAIL);
        // The same pointer goes on to the next creator, so a refusal must leave it null.
        EXPECT_EQ(p, nullptr);
        // The synchronising creator tries its own identifier (this is no window: it fails).
        if (*clsid != CLSID_SyncAllocatorPresenter)
            EXPECT_EQ(CreateSyncAllocatorPresenter(*clsid, SomeWindow(), false, &p), E_FAIL);
        else
            EXPECT_TRUE(FAILED(CreateSyncAllocatorPresenter(*clsid, SomeWindow(), false, &p)));
        EXPECT_EQ(p, nullptr);
        // Tried last because this creator can succeed and fill p; the reference is then released
        // within the same round.
        HRESULT hr = CreateEVRAllocatorPresenter(*clsid, SomeWindow(), false, &p);
        if (*clsid == CLSID_EVRAllocatorPresenter) {
            ASSERT_EQ(hr, S_OK);
            ASSERT_NE(p, nullptr);
            p->Release();
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(p, nullptr);
        }
    }
    // The identifier and handle are ones that just succeeded, so E_POINTER can come from nothing
    // but the null result pointer.
    EXPECT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, SomeWindow(), false, nullptr), E_POINTER);
}

TEST(PlayerRenderers, FailuresLeaveTheirText)
{
    ISubPicAllocatorPresenter* p = nullptr;
    // Cleared first so that the exact comparison sees the text of this one call.
    g_RendererCreateError.clear();
    EXPECT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, nullptr, false, &p), E_INVALIDARG);
    EXPECT_EQ(g_RendererCreateError, L"Invalid window handle in ISubPicAllocatorPresenterImpl\n");

    g_RendererCreateError.clear();
    // Makes a creation that otherwise succeeds fail with this text. It is set again right after
    // the call, since the next test creates the same presenter and expects S_OK.
    renderers::SetSoftwarePresenterFailure(L"No Direct3D here");
    EXPECT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, SomeWindow(), false, &p), E_FAIL);
    renderers::SetSoftwarePresenterFailure(L"");
    EXPECT_EQ(g_RendererCreateError, L"\nNo Direct3D here");
}

TEST(PlayerRenderers, NoImageBeforeTheFirstFrameAndARendererFilter)
{
    ISubPicAllocatorPresenter* p = nullptr;
    ASSERT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, SomeWindow(), false, &p), S_OK);
    DWORD size = 0;
    // A null buffer asks for the size alone, and even that is refused while no frame has arrived.
    EXPECT_EQ(p->GetCurrentImage(nullptr, &size), E_NOTIMPL);
    IUnknown* renderer = nullptr;
    ASSERT_EQ(p->CreateRendererFilter(&renderer), S_OK);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(renderer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    filter->Release();
    renderer->Release();
    EXPECT_EQ(p->SetVideoRotation(Vector3(0, 0, 0), true), S_OK);
    p->Release();
}

TEST(PlayerRenderers, SettingsRecordsCarryTheirDefaults)
{
    PresenterSettingsEVR evr;
    EXPECT_TRUE(evr.VMRVSyncAccurate2);
    EXPECT_TRUE(evr.VMRVSync);
    EXPECT_EQ(evr.VMRFlushGPUBeforeVSync, 1);
    EXPECT_EQ(evr.SynchronizeNearest, 1);
    EXPECT_DOUBLE_EQ(evr.CycleDelta, 0.0012);
    EXPECT_DOUBLE_EQ(evr.TargetSyncOffset, 12.0);
    EXPECT_DOUBLE_EQ(evr.ControlLimit, 2.0);
    SubtitleStyle style;
    EXPECT_EQ(style.fontName, L"Arial");
    EXPECT_EQ(style.alignment, 2);
    EXPECT_EQ(style.weight, 700);
    EXPECT_EQ(style.alphas[3], 0x80);
    EXPECT_EQ(style.colors[1], 0x00FFFFu);
    EXPECT_EQ(style.relativeTo, 2);
}

} // namespace
