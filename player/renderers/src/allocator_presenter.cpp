/*
 * Keeps what the presenters share, namely the window and video rectangles, the subtitle time and
 * the rotation, and turns each change into a subtitle invalidation, a repaint or both. A derived
 * presenter fills in m_allocator, calls ReplaceSubPicQueue to build a queue over it, and calls
 * BlendSubPictures while painting. That call looks up the picture for the time last stored by
 * SetCurrentTime. Until a queue exists the subtitle calls only store their values or do nothing,
 * so they may come in before the device is ready.
 */
#include "allocator_presenter.h"

#include "subpic_queue.h"

#include "api/app_settings.h"

#include "gui/gdi.h"
#include "gui/window.h"

#include <cmath>
#include <cstring>

namespace renderers {
namespace {

// The rotation is about the origin at unit scale, so points must be made relative to the video's
// centre before it is applied, as TransformVideoCorners does.
Transform3 RotationTransform(const Vector3& angles)
{
    return Transform3(Ray3(Vector3(0, 0, 0), angles), Vector3(1, 1, 1), false);
}

} // namespace

CSubPicAllocatorPresenterImpl::CSubPicAllocatorPresenterImpl(HWND window, HRESULT& result, std::wstring* error)
    : CUnknown(L"CSubPicAllocatorPresenterImpl", nullptr), m_window(window)
{
    if (window && IsWindow(window)) {
        GetWindowRect(window, &m_windowRect);
        m_transform = RotationTransform(Vector3(0, 0, 0));
        result = S_OK;
    } else {
        result = E_INVALIDARG;
        if (error)
            *error += L"Invalid window handle in ISubPicAllocatorPresenterImpl\n";
    }
}

CSubPicAllocatorPresenterImpl::~CSubPicAllocatorPresenterImpl()
{
    // The queue was built over the allocator and handed the provider, so it is let go before
    // either.
    m_queue.Reset();
    m_allocator.Reset();
    m_provider.Reset();
}

HRESULT CSubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISubPicAllocatorPresenter || riid == IID_ISubPicAllocatorPresenter2)
        return GetInterface(static_cast<ISubPicAllocatorPresenter2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

SIZE CSubPicAllocatorPresenterImpl::QueryVideoSize(bool correctAspectRatio)
{
    SIZE size = GetNativeVideoSize();
    // Height is kept and width recomputed: 720x576 at 16:9 gives 576 * 16 / 9 = 1024. The product
    // is taken in 64 bits, and an unset ratio leaves the native width.
    if (correctAspectRatio && m_aspectRatio.cx > 0 && m_aspectRatio.cy > 0)
        size.cx = static_cast<LONG>(static_cast<int64_t>(size.cy) * m_aspectRatio.cx / m_aspectRatio.cy);
    return size;
}

void CSubPicAllocatorPresenterImpl::SetVideoPosition(RECT window, RECT video)
{
    // The comparisons must run before the stored rectangles are overwritten. A window that only
    // moved keeps its subtitles and gets PaintFrame(false); a new size or video rectangle resizes
    // the allocator, invalidates the queue and asks for a full redraw.
    const bool windowChanged = !EqualRect(&window, &m_windowRect);
    const bool sizeChanged = window.right - window.left != m_windowRect.right - m_windowRect.left ||
                             window.bottom - window.top != m_windowRect.bottom - m_windowRect.top;
    m_windowRect = window;
    const bool videoChanged = !EqualRect(&video, &m_videoRect);
    m_videoRect = video;
    if (sizeChanged || videoChanged) {
        if (m_allocator) {
            m_allocator->SetCurrentSize(SIZE{window.right - window.left, window.bottom - window.top});
            m_allocator->SetVideoArea(video);
        }
        if (m_queue)
            m_queue->InvalidateFrom(-1);
    }
    if (windowChanged || videoChanged)
        PaintFrame(sizeChanged || videoChanged);
}

void CSubPicAllocatorPresenterImpl::SetCurrentTime(REFERENCE_TIME rt)
{
    // A positive delay shows subtitles later: at 10 s with a 500 ms delay the lookup uses 9.5 s. A
    // changed delay takes effect at the next call.
    m_subtitleTime = rt - m_subtitleDelay;
    if (m_queue)
        m_queue->SetPlaybackTime(m_subtitleTime);
}

void CSubPicAllocatorPresenterImpl::SetSubtitleProvider(ISubtitleProvider* provider)
{
    if (m_provider.Get() == provider)
        return;
    m_provider = provider;
    if (m_queue)
        m_queue->AttachProvider(provider);
}

void CSubPicAllocatorPresenterImpl::InvalidateSubtitles(REFERENCE_TIME rt)
{
    if (m_queue)
        m_queue->InvalidateFrom(rt);
}

HRESULT CSubPicAllocatorPresenterImpl::SetVideoRotation(Vector3 angles, bool repaint)
{
    m_transform = RotationTransform(angles);
    if (repaint)
        PaintFrame(true);
    return S_OK;
}

HRESULT CSubPicAllocatorPresenterImpl::SetCustomPixelShaderEx(const char* source, const char* profile, bool screenSpace)
{
    if (screenSpace)
        return E_NOTIMPL;
    return SetCustomPixelShader(source, profile);
}

void WriteDibHeader(BYTE* dib, int width, int height)
{
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    std::memcpy(dib, &header, 40);
}

SIZE CSubPicAllocatorPresenterImpl::SubPicSizeFor(int maxRes, int screenWidth, int screenHeight)
{
    switch (maxRes) {
    case 1: return {1024, 768};
    case 2: return {800, 600};
    case 3: return {640, 480};
    case 4: return {512, 384};
    case 5: return {384, 288};
    case 6: return {2560, 1600};
    case 7: return {1920, 1080};
    case 8: return {1320, 900};
    case 9: return {1280, 720};
    default: return {screenWidth, screenHeight};
    }
}

HRESULT CSubPicAllocatorPresenterImpl::ReplaceSubPicQueue(ISubtitleProvider* provider)
{
    const RendererSettings& settings = GetRendererSettings();
    HRESULT queueResult = S_OK;
    CSubPicQueueImpl* queue = nullptr;
    if (settings.SPCSize >= 1)
        queue = new CSubPicQueue(settings.SPCSize, !settings.SPCAllowAnimationWhenBuffering, m_allocator.Get(),
                                 &queueResult);
    else
        queue = new CSubPicQueueNoThread(m_allocator.Get(), &queueResult);
    // This adds the reference that Attach takes over, so the Reset on failure releases the new
    // queue.
    queue->NonDelegatingAddRef();
    m_queue = com::ComPtr<ISubPicQueue>::Attach(queue);
    if (FAILED(queueResult)) {
        m_queue.Reset();
        return E_FAIL;
    }
    if (provider)
        m_queue->AttachProvider(provider);
    return S_OK;
}

void CSubPicAllocatorPresenterImpl::BlendSubPictures(SIZE windowSize, SubPicSurfaceDesc* target)
{
    if (!m_queue)
        return;
    com::ComPtr<ISubPic> pic;
    ISubPic* found = nullptr;
    if (!m_queue->FindSubPicture(m_subtitleTime, &found) || !found)
        return;
    // The reference handed out by the lookup is owned here and released on return.
    pic = com::ComPtr<ISubPic>::Attach(found);
    RECT source = {0, 0, 0, 0};
    RECT destination = {0, 0, 0, 0};
    if (SUCCEEDED(pic->GetSourceAndTarget(&windowSize, &source, &destination)))
        pic->BlendOnto(&source, &destination, target);
}

void CSubPicAllocatorPresenterImpl::TransformVideoCorners(int left, int top, int right, int bottom,
                                                          Vector3 corners[4]) const
{
    corners[0] = Vector3(static_cast<float>(left), static_cast<float>(top), 0);
    corners[1] = Vector3(static_cast<float>(right), static_cast<float>(top), 0);
    corners[2] = Vector3(static_cast<float>(left), static_cast<float>(bottom), 0);
    corners[3] = Vector3(static_cast<float>(right), static_cast<float>(bottom), 0);
    const Vector3 centre(static_cast<float>((left + right) / 2), static_cast<float>((top + bottom) / 2), 0);
    const float diagonal = Vector3(static_cast<float>(right - left), static_cast<float>(bottom - top), 0).Length();
    // The truncated value is negative, so zoom is 1 plus one and a half diagonals. For 640x480 the
    // diagonal is 800 and zoom 1201. An unrotated corner has z = 0.5 and is divided by 1, so it
    // stays put; one turned 400 away gets z of about 0.83 and shrinks to 60%. Depth stays clear of
    // zero because a corner lies only about half a diagonal from the centre.
    const float zoom = 1.0f - std::trunc(diagonal * -1.5f);
    for (int i = 0; i < 4; ++i) {
        const Vector3 v = m_transform.Apply(corners[i].Difference(centre));
        const float z = v.z / zoom + 0.5f;
        Vector3 corner(v.x / (2 * z), v.y / (2 * z), z);
        corner.AddInPlace(centre);
        corners[i] = corner;
    }
}

} // namespace renderers
