/*
 * Turns video samples into 32-bit frames and draws them into a window. The renderer filter checks
 * the media type of a connection, passes picture size and rate to the presenter through
 * SetFrameFormat, then converts each sample and hands the pixels over through PresentFrame. The
 * presenter keeps the last frame, so a move, a repaint or a snapshot needs no new sample.
 * Streaming and window calls meet in the presenter, where m_lock guards the frame, its size and
 * the rectangles.
 */
#include "software_presenter.h"

#include "api/library_state.h"
#include "gui/gdi.h"
#include "pixmap/pixmap.h"

#include <cstring>

namespace renderers {
namespace {

inline constexpr CLSID CLSID_SoftwareVideoRenderer = {0x5B1E3A40, 0x7C2D, 0x4F19, {0x9A, 0x8E, 0x31, 0x6D, 0x0B, 0x52, 0xC4, 0x7E}};

// `bits` is read only for packed formats, to find the row length; the planar layouts are computed
// from width and height in DoRenderSample.
struct InputFormat {
    GUID subtype;
    int pixmapFormat;
    int bits;
    bool planar;
};

// This table decides which subtypes can connect. ARGB32 shares the entry format of RGB32, so its
// alpha is not passed on. YV12 shares the pixmap format of I420, and DoRenderSample tells them
// apart by subtype to swap the chroma planes.
const InputFormat kInputs[] = {
    {MEDIASUBTYPE_RGB32, kPixmapFormatXRGB8888, 32, false},
    {MEDIASUBTYPE_ARGB32, kPixmapFormatXRGB8888, 32, false},
    {MEDIASUBTYPE_RGB24, kPixmapFormatRGB888, 24, false},
    {MEDIASUBTYPE_RGB565, kPixmapFormatRGB565, 16, false},
    {MEDIASUBTYPE_RGB555, kPixmapFormatXRGB1555, 16, false},
    {MEDIASUBTYPE_YUY2, kPixmapFormatYUYV, 16, false},
    {MEDIASUBTYPE_UYVY, kPixmapFormatUYVY, 16, false},
    {MEDIASUBTYPE_I420, kPixmapFormatYUV420, 12, true},
    {MEDIASUBTYPE_IYUV, kPixmapFormatYUV420, 12, true},
    {MEDIASUBTYPE_YV12, kPixmapFormatYUV420, 12, true},
    {MEDIASUBTYPE_NV12, kPixmapFormatNV12, 12, true},
};

const InputFormat* FindInput(const GUID& subtype)
{
    for (const InputFormat& f : kInputs)
        if (f.subtype == subtype)
            return &f;
    return nullptr;
}

class CSoftwareVideoRenderer final : public CBaseRenderer {
public:
    CSoftwareVideoRenderer(CSoftwarePresenter* presenter, HRESULT* hr)
        : CBaseRenderer(CLSID_SoftwareVideoRenderer, L"Software video renderer", nullptr, hr), m_presenter(presenter)
    {
        // The filter holds a reference on the presenter until its destructor, so the presenter
        // outlives every sample the filter delivers. The presenter keeps no pointer back, which
        // avoids a reference cycle.
        m_presenter->AddRef();
        // A decoder changes the picture size through the connection it has.
        GetPin(0)->AcceptDynamicReconnection();
    }
    ~CSoftwareVideoRenderer() override { m_presenter->Release(); }

    // Whatever passes here is used by SetMediaType without further checks: a known subtype, a
    // bitmap header with positive width and nonzero height, and one of the two format blocks whose
    // frame time can be read.
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (type->majortype != MEDIATYPE_Video || !FindInput(type->subtype))
            return E_FAIL;
        const BITMAPINFOHEADER* header = VideoBitmapHeader(*type);
        if (!header || header->biWidth <= 0 || header->biHeight == 0)
            return E_FAIL;
        if (*type->FormatType() != FORMAT_VideoInfo && *type->FormatType() != FORMAT_VideoInfo2)
            return E_FAIL;
        return S_OK;
    }

    // Must be called with a type that CheckMediaType accepted, because neither the table entry nor
    // the header is tested for null.
    HRESULT SetMediaType(const CMediaType* type) override
    {
        m_type = *type;
        m_input = FindInput(type->subtype);
        const BITMAPINFOHEADER* header = VideoBitmapHeader(*type);
        m_width = header->biWidth;
        m_height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
        // A positive biHeight means bottom-up rows for RGB, while YUV data is top-down whatever
        // the sign. The comparison relies on the numeric order of the pixmap format constants, so
        // renumbering them changes which formats are flipped.
        m_bottomUp = header->biHeight > 0 && !m_input->planar && m_input->pixmapFormat <= kPixmapFormatXRGB8888;
        REFERENCE_TIME perFrame = 0;
        if (*type->FormatType() == FORMAT_VideoInfo)
            perFrame = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format())->AvgTimePerFrame;
        else
            perFrame = reinterpret_cast<const VIDEOINFOHEADER2*>(type->Format())->AvgTimePerFrame;
        // Frame times count 100 ns units: 400000 gives 25 frames a second. A missing or negative
        // time is reported as rate 0.
        m_presenter->SetFrameFormat(m_width, m_height, perFrame > 0 ? 10000000.0 / perFrame : 0.0);
        return S_OK;
    }

    // A paused graph shows the frame it holds, before the pause counts as complete, so a
    // snapshot taken once the graph reports paused finds it.
    HRESULT Receive(IMediaSample* sample) override
    {
        if (m_State == State_Paused)
            DoRenderSample(sample);
        return CBaseRenderer::Receive(sample);
    }
    HRESULT Pause() override
    {
        // The base class goes first; the sample it then holds is drawn under the renderer lock, so
        // that it cannot be released halfway through the drawing.
        HRESULT hr = CBaseRenderer::Pause();
        CAutoLock renderer(&m_RendererLock);
        if (m_pMediaSample)
            DoRenderSample(m_pMediaSample);
        return hr;
    }

    // Wraps the sample's memory in a source pixmap, converts it into a new frame and passes that
    // on. Each outcome returns S_OK: a sample that cannot be used is skipped and the stream goes
    // on.
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !m_input)
            return S_OK;
        long length = sample->GetActualDataLength();
        const InputFormat& in = *m_input;
        int w = m_width, h = m_height;
        Pixmap src;
        src.w = w;
        src.h = h;
        src.format = in.pixmapFormat;
        size_t needed = 0;
        if (!in.planar) {
            // Packed rows are padded to a multiple of four bytes. A 24-bit row 5 pixels wide has
            // 120 bits, so (120 + 31) / 32 = 4 words, or 16 bytes.
            int pitch = ((w * in.bits + 31) / 32) * 4;
            needed = static_cast<size_t>(pitch) * h;
            src.data = data;
            src.pitch = pitch;
            if (m_bottomUp) {
                // Starting at the last row in memory with a negative pitch makes the blit read a
                // bottom-up picture from its top row down.
                src.data = data + static_cast<ptrdiff_t>(pitch) * (h - 1);
                src.pitch = -pitch;
            }
        } else {
            // Chroma is halved in both directions, rounding up. At 640x480 the luma takes 307200
            // bytes and the chroma 2 * 320 * 240 = 153600, so `needed` becomes 460800.
            int cw = (w + 1) / 2, ch = (h + 1) / 2;
            src.data = data;
            src.pitch = w;
            if (in.pixmapFormat == kPixmapFormatNV12) {
                src.data2 = data + static_cast<size_t>(w) * h;
                src.pitch2 = cw * 2;
            } else {
                uint8_t* first = data + static_cast<size_t>(w) * h;
                uint8_t* second = first + static_cast<size_t>(w / 2) * ch;
                // I420 and IYUV store the U plane first, YV12 the V plane. data2 gets U and data3
                // gets V in either case, so the blit needs one layout only.
                bool yv12 = in.subtype == MEDIASUBTYPE_YV12;
                src.data2 = yv12 ? second : first;
                src.data3 = yv12 ? first : second;
                src.pitch2 = src.pitch3 = w / 2;
            }
            needed = static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch * 2;
        }
        // A sample shorter than the picture is dropped, since the blit would read past its end.
        // The sign test comes first because a negative length would turn into a huge size_t.
        if (length < 0 || static_cast<size_t>(length) < needed)
            return S_OK;
        // The kept frame is bottom-up, as a DIB is.
        std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
        Pixmap dst;
        dst.w = w;
        dst.h = h;
        dst.format = kPixmapFormatXRGB8888;
        dst.pitch = -w * 4;
        // The destination also starts at its last row and steps backwards, so the picture's top
        // row ends up last in memory.
        dst.data = frame.data() + static_cast<size_t>(w) * 4 * (h - 1);
        if (PixmapBlit(dst, src))
            m_presenter->PresentFrame(std::move(frame));
        return S_OK;
    }

private:
    CSoftwarePresenter* m_presenter;
    CMediaType m_type;
    const InputFormat* m_input = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_bottomUp = false;
};

} // namespace

// `hr` is written only on failure and otherwise keeps the caller's starting value. The text is
// appended, so lines already in `error` survive.
CSoftwarePresenter::CSoftwarePresenter(HWND window, HRESULT* hr, std::wstring& error)
    : CUnknown(L"CSoftwarePresenter", nullptr), m_window(window)
{
    if (!window) {
        *hr = E_INVALIDARG;
        error += L"Invalid window handle in ISubPicAllocatorPresenterImpl\n";
    }
}

HRESULT CSoftwarePresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISubPicAllocatorPresenter || riid == IID_ISubPicAllocatorPresenter2)
        return GetInterface(static_cast<ISubPicAllocatorPresenter2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSoftwarePresenter::CreateRendererFilter(IUnknown** renderer)
{
    if (!renderer)
        return E_POINTER;
    *renderer = nullptr;
    HRESULT hr = S_OK;
    auto* filter = new CSoftwareVideoRenderer(this, &hr);
    // This reference becomes the caller's on success. On failure, releasing it destroys the
    // filter, which in turn gives back its reference on the presenter.
    filter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        filter->NonDelegatingRelease();
        return hr;
    }
    *renderer = filter->NonDelegatingUnknown();
    return S_OK;
}

SIZE CSoftwarePresenter::QueryVideoSize(bool)
{
    return GetNativeVideoSize();
}

SIZE CSoftwarePresenter::GetNativeVideoSize()
{
    std::lock_guard guard(m_lock);
    return SIZE{m_width, m_height};
}

void CSoftwarePresenter::SetVideoPosition(RECT window, RECT video)
{
    // The comparison and the update share one locked block, but painting happens after it:
    // PaintFrame takes m_lock itself, and a std::mutex must not be locked twice by one thread.
    bool changed;
    {
        std::lock_guard guard(m_lock);
        changed = std::memcmp(&window, &m_windowRect, sizeof window) != 0 ||
                  std::memcmp(&video, &m_videoRect, sizeof video) != 0;
        m_windowRect = window;
        m_videoRect = video;
    }
    if (changed)
        PaintFrame(true);
}

// The result is true even if Draw found nothing to show, so it does not tell whether pixels
// reached the window.
bool CSoftwarePresenter::PaintFrame(bool)
{
    std::lock_guard guard(m_lock);
    Draw();
    return true;
}

HRESULT CSoftwarePresenter::SetVideoRotation(Vector3 angles, bool repaint)
{
    {
        std::lock_guard guard(m_lock);
        m_rotation = angles;
        m_transform = Transform3(Ray3(Vector3(), angles), Vector3(1, 1, 1), false);
    }
    if (repaint)
        PaintFrame(true);
    return S_OK;
}

HRESULT CSoftwarePresenter::SetCustomPixelShaderEx(const char* source, const char* profile, bool screenSpace)
{
    return screenSpace ? E_NOTIMPL : SetCustomPixelShader(source, profile);
}

// Meant to be called twice: with a null `dib` to learn the size, then with a buffer of that size.
// Before the first frame both calls return E_NOTIMPL.
HRESULT CSoftwarePresenter::GetCurrentImage(BYTE* dib, DWORD* size)
{
    if (!size)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (m_frame.empty())
        return E_NOTIMPL;
    // Four bytes a pixel plus the 40-byte header: 640x480 needs 1228800 + 40 = 1228840 bytes.
    DWORD needed = static_cast<DWORD>(m_width) * m_height * 4 + 40;
    if (!dib) {
        *size = needed;
        return S_OK;
    }
    // The needed size is not written back here, so a caller with too small a buffer has to ask
    // again with a null `dib`.
    if (*size < needed)
        return E_OUTOFMEMORY;
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = m_width;
    header.biHeight = m_height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biSizeImage = static_cast<DWORD>(m_width) * m_height * 4;
    std::memcpy(dib, &header, sizeof header);
    // The kept frame and a DIB of positive height both start with the bottom row, so both pitches
    // are positive and no flip is needed.
    if (!BitBltRgbToRgb(m_width, m_height, dib + 40, m_width * 4, 32, m_frame.data(), m_width * 4, 32))
        return E_FAIL;
    *size = needed;
    return S_OK;
}

void CSoftwarePresenter::SetFrameFormat(int width, int height, double frameRate)
{
    std::lock_guard guard(m_lock);
    m_width = width;
    m_height = height;
    m_frameRate = frameRate;
}

// The frame is stored before the drawing, so it is available to later repaints and snapshots even
// when Draw returns early.
void CSoftwarePresenter::PresentFrame(std::vector<uint8_t> pixels)
{
    std::lock_guard guard(m_lock);
    m_frame = std::move(pixels);
    Draw();
}

RECT CSoftwarePresenter::WindowRect()
{
    std::lock_guard guard(m_lock);
    return m_windowRect;
}

RECT CSoftwarePresenter::VideoRect()
{
    std::lock_guard guard(m_lock);
    return m_videoRect;
}

Vector3 CSoftwarePresenter::Rotation()
{
    std::lock_guard guard(m_lock);
    return m_rotation;
}

// The caller must hold m_lock, as PaintFrame and PresentFrame do. Nothing is drawn during a skin
// change, before the first frame, without a window or while the video rectangle is empty.
void CSoftwarePresenter::Draw()
{
    if (g_SkinChangeFlag.load() != 0 || m_frame.empty() || !m_window)
        return;
    int vw = m_videoRect.right - m_videoRect.left;
    int vh = m_videoRect.bottom - m_videoRect.top;
    if (vw <= 0 || vh <= 0)
        return;
    HDC dc = GetDC(m_window);
    if (!dc)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_width;
    // A positive height declares the rows bottom-up, which matches the kept frame; 32-bit rows
    // need no padding.
    info.bmiHeader.biHeight = m_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    StretchDIBits(dc, m_videoRect.left, m_videoRect.top, vw, vh, 0, 0, m_width, m_height, m_frame.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(m_window, dc);
}

} // namespace renderers
