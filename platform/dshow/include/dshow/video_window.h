// The video window and basic video controls of a video renderer, as a presenter's outer
// renderer object answers them and as an outside renderer offers them.
// Keeps: the published identifiers (dshow/stream_select.h) and slot order. The stubs answer
// E_NOTIMPL for every operation, for objects that fill only a few.
#pragma once

#include "com/dispatch.h"
#include "dshow/graph.h"
#include "dshow/stream_select.h"

#pragma GCC visibility push(default)

using OAHWND = LONG_PTR;

// Properties of a renderer's window, as put_ and get_ pairs over IDispatch. The methods are called
// by slot, so a new, moved or removed line shifts every later one and breaks callers built against
// the published order.
struct IVideoWindow : IDispatch {
    virtual HRESULT put_Caption(BSTR caption) = 0;
    virtual HRESULT get_Caption(BSTR* caption) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG* style) = 0;
    virtual HRESULT put_WindowStyleEx(LONG style) = 0;
    virtual HRESULT get_WindowStyleEx(LONG* style) = 0;
    // Automation booleans travel as LONG, with -1 for true and 0 for false, so test for nonzero
    // rather than for 1. AutoShow, Visible, the cursor calls and the full-screen mode follow this.
    virtual HRESULT put_AutoShow(LONG show) = 0;
    virtual HRESULT get_AutoShow(LONG* show) = 0;
    virtual HRESULT put_WindowState(LONG state) = 0;
    virtual HRESULT get_WindowState(LONG* state) = 0;
    virtual HRESULT put_BackgroundPalette(LONG palette) = 0;
    virtual HRESULT get_BackgroundPalette(LONG* palette) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;
    virtual HRESULT get_Visible(LONG* visible) = 0;
    virtual HRESULT put_Left(LONG left) = 0;
    virtual HRESULT get_Left(LONG* left) = 0;
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT put_Top(LONG top) = 0;
    virtual HRESULT get_Top(LONG* top) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
    // The handle crosses as an integer as wide as a pointer, so a 64-bit window handle is not cut
    // off as it would be in a LONG.
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND* owner) = 0;
    // Names the window that receives the mouse and keyboard messages sent to the video window.
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
    // Here the getter comes before the setter, unlike the pairs above. FullScreenMode does the
    // same. Swapping them to match the others would exchange two slots, and a caller reading the
    // colour would land in the setter.
    virtual HRESULT get_BorderColor(LONG* color) = 0;
    virtual HRESULT put_BorderColor(LONG color) = 0;
    virtual HRESULT get_FullScreenMode(LONG* mode) = 0;
    virtual HRESULT put_FullScreenMode(LONG mode) = 0;
    virtual HRESULT SetWindowForeground(LONG focus) = 0;
    // Lets the owner window pass on messages that only top-level windows receive, with the
    // message's own parameters unchanged.
    virtual HRESULT NotifyOwnerMessage(OAHWND window, LONG message, LONG_PTR wParam, LONG_PTR lParam) = 0;
    // Takes a width and a height, not a right and a bottom edge: a window from x = 10 to x = 330
    // is passed as left 10, width 320.
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT GetMinIdealImageSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) = 0;
    // Gives the place the window returns to from a minimized or maximized state, again as left,
    // top, width and height.
    virtual HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT HideCursor(LONG hide) = 0;
    virtual HRESULT IsCursorHidden(LONG* hidden) = 0;
};

// Two rectangles steer the picture: the source selects a part of the video, and the destination
// says where in the window's client area that part is drawn. Each can be set edge by edge or in
// one call.
struct IBasicVideo : IDispatch {
    // REFTIME is a double in seconds, unlike the 100-nanosecond REFERENCE_TIME of samples: 25
    // frames per second reads as 0.04 here and as 400000 there.
    virtual HRESULT get_AvgTimePerFrame(REFTIME* time) = 0;
    virtual HRESULT get_BitRate(LONG* rate) = 0;
    virtual HRESULT get_BitErrorRate(LONG* rate) = 0;
    virtual HRESULT get_VideoWidth(LONG* width) = 0;
    virtual HRESULT get_VideoHeight(LONG* height) = 0;
    // Source coordinates are in pixels of the video itself, so they are bounded by the size that
    // GetVideoSize reports and not by the window.
    virtual HRESULT put_SourceLeft(LONG left) = 0;
    virtual HRESULT get_SourceLeft(LONG* left) = 0;
    virtual HRESULT put_SourceWidth(LONG width) = 0;
    virtual HRESULT get_SourceWidth(LONG* width) = 0;
    virtual HRESULT put_SourceTop(LONG top) = 0;
    virtual HRESULT get_SourceTop(LONG* top) = 0;
    virtual HRESULT put_SourceHeight(LONG height) = 0;
    virtual HRESULT get_SourceHeight(LONG* height) = 0;
    virtual HRESULT put_DestinationLeft(LONG left) = 0;
    virtual HRESULT get_DestinationLeft(LONG* left) = 0;
    virtual HRESULT put_DestinationWidth(LONG width) = 0;
    virtual HRESULT get_DestinationWidth(LONG* width) = 0;
    virtual HRESULT put_DestinationTop(LONG top) = 0;
    virtual HRESULT get_DestinationTop(LONG* top) = 0;
    virtual HRESULT put_DestinationHeight(LONG height) = 0;
    virtual HRESULT get_DestinationHeight(LONG* height) = 0;
    // Sets the four source values together, which avoids passing through a mixed rectangle as four
    // separate put_ calls would.
    virtual HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    // Goes back to the whole video as the source; IsUsingDefaultSource then tells whether that
    // state holds.
    virtual HRESULT SetDefaultSourcePosition() = 0;
    virtual HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT SetDefaultDestinationPosition() = 0;
    virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
    // Makes sense only for palettized video; retrieved receives the number of entries written,
    // which can be less than count.
    virtual HRESULT GetVideoPaletteEntries(LONG start, LONG count, LONG* retrieved, LONG* palette) = 0;
    // Works in two calls: with a null dib it stores the needed byte count in size, and the second
    // call passes a buffer of that size to be filled. The caller owns the buffer.
    virtual HRESULT GetCurrentImage(LONG* size, LONG* dib) = 0;
    // The answer is the return code, S_OK for yes and S_FALSE for no, as in
    // IsUsingDefaultDestination; a test with SUCCEEDED would take both for yes.
    virtual HRESULT IsUsingDefaultSource() = 0;
    virtual HRESULT IsUsingDefaultDestination() = 0;
};

// Adds one slot after those of IBasicVideo, so a pointer to this interface also serves a caller
// that asked for IBasicVideo, and one object can answer both identifiers with it.
struct IBasicVideo2 : IBasicVideo {
    // The two numbers are a ratio such as 16 and 9, not a size in pixels.
    virtual HRESULT GetPreferredAspectRatio(LONG* aspectX, LONG* aspectY) = 0;
};

// Ties each interface type to its identifier. The identifiers come from dshow/stream_select.h,
// where these types are only forward-declared.
COM_DECLARE_IID(IVideoWindow, IID_IVideoWindow);
COM_DECLARE_IID(IBasicVideo, IID_IBasicVideo);
COM_DECLARE_IID(IBasicVideo2, IID_IBasicVideo2);

namespace dshow {

// Base for an object that supports a few window operations: it overrides those and inherits a
// failure for the rest. The override keyword makes the compiler reject a stub whose signature
// drifts from the interface.
struct VideoWindowStub : com::DispatchStub<IVideoWindow> {
    HRESULT put_Caption(BSTR) override { return E_NOTIMPL; }
    // Like the other getters here, it leaves the output untouched, so a caller must check the
    // result before reading the value.
    HRESULT get_Caption(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_WindowStyle(LONG) override { return E_NOTIMPL; }
    HRESULT get_WindowStyle(LONG*) override { return E_NOTIMPL; }
    HRESULT put_WindowStyleEx(LONG) override { return E_NOTIMPL; }
    HRESULT get_WindowStyleEx(LONG*) override { return E_NOTIMPL; }
    HRESULT put_AutoShow(LONG) override { return E_NOTIMPL; }
    HRESULT get_AutoShow(LONG*) override { return E_NOTIMPL; }
    HRESULT put_WindowState(LONG) override { return E_NOTIMPL; }
    HRESULT get_WindowState(LONG*) override { return E_NOTIMPL; }
    HRESULT put_BackgroundPalette(LONG) override { return E_NOTIMPL; }
    HRESULT get_BackgroundPalette(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Visible(LONG) override { return E_NOTIMPL; }
    HRESULT get_Visible(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT get_Left(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT get_Top(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT get_Height(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Owner(OAHWND) override { return E_NOTIMPL; }
    HRESULT get_Owner(OAHWND*) override { return E_NOTIMPL; }
    HRESULT put_MessageDrain(OAHWND) override { return E_NOTIMPL; }
    HRESULT get_MessageDrain(OAHWND*) override { return E_NOTIMPL; }
    HRESULT get_BorderColor(LONG*) override { return E_NOTIMPL; }
    HRESULT put_BorderColor(LONG) override { return E_NOTIMPL; }
    HRESULT get_FullScreenMode(LONG*) override { return E_NOTIMPL; }
    HRESULT put_FullScreenMode(LONG) override { return E_NOTIMPL; }
    HRESULT SetWindowForeground(LONG) override { return E_NOTIMPL; }
    HRESULT NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
    HRESULT SetWindowPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetWindowPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMinIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetRestorePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT HideCursor(LONG) override { return E_NOTIMPL; }
    // The failure code is not an answer of "visible"; the caller's variable keeps whatever it
    // held.
    HRESULT IsCursorHidden(LONG*) override { return E_NOTIMPL; }
};

// Derives from the longer interface, so one stub covers the IBasicVideo slots and the aspect ratio
// slot together.
struct BasicVideo2Stub : com::DispatchStub<IBasicVideo2> {
    HRESULT get_AvgTimePerFrame(REFTIME*) override { return E_NOTIMPL; }
    HRESULT get_BitRate(LONG*) override { return E_NOTIMPL; }
    HRESULT get_BitErrorRate(LONG*) override { return E_NOTIMPL; }
    HRESULT get_VideoWidth(LONG*) override { return E_NOTIMPL; }
    HRESULT get_VideoHeight(LONG*) override { return E_NOTIMPL; }
    HRESULT put_SourceLeft(LONG) override { return E_NOTIMPL; }
    HRESULT get_SourceLeft(LONG*) override { return E_NOTIMPL; }
    HRESULT put_SourceWidth(LONG) override { return E_NOTIMPL; }
    HRESULT get_SourceWidth(LONG*) override { return E_NOTIMPL; }
    HRESULT put_SourceTop(LONG) override { return E_NOTIMPL; }
    HRESULT get_SourceTop(LONG*) override { return E_NOTIMPL; }
    HRESULT put_SourceHeight(LONG) override { return E_NOTIMPL; }
    HRESULT get_SourceHeight(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DestinationLeft(LONG) override { return E_NOTIMPL; }
    HRESULT get_DestinationLeft(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DestinationWidth(LONG) override { return E_NOTIMPL; }
    HRESULT get_DestinationWidth(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DestinationTop(LONG) override { return E_NOTIMPL; }
    HRESULT get_DestinationTop(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DestinationHeight(LONG) override { return E_NOTIMPL; }
    HRESULT get_DestinationHeight(LONG*) override { return E_NOTIMPL; }
    HRESULT SetSourcePosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetSourcePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSourcePosition() override { return E_NOTIMPL; }
    HRESULT SetDestinationPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetDestinationPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetDefaultDestinationPosition() override { return E_NOTIMPL; }
    HRESULT GetVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
    // Fails the size query as well as the copy, so a caller must not allocate from the size it
    // passed in.
    HRESULT GetCurrentImage(LONG*, LONG*) override { return E_NOTIMPL; }
    // E_NOTIMPL is a third outcome beside S_OK and S_FALSE; code that only compares with S_FALSE
    // would take it for yes.
    HRESULT IsUsingDefaultSource() override { return E_NOTIMPL; }
    HRESULT IsUsingDefaultDestination() override { return E_NOTIMPL; }
    HRESULT GetPreferredAspectRatio(LONG*, LONG*) override { return E_NOTIMPL; }
};

} // namespace dshow

#pragma GCC visibility pop
