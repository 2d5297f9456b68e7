// The EVR's default mixer: stream 0's frame converted into the presenter's sample.
#include "mixer.h"

#include "mf/evr_renderer.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>

namespace mf {

namespace {

using com::ComPtr;

// Counts stream 0 as well, so at most 15 substreams can be added.
constexpr DWORD kMaxStreams = 16;
// This code and the next name the same layout; both have a row in kFormats.
constexpr DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');
constexpr DWORD kIYUV = MAKEFOURCC('I', 'Y', 'U', 'V');

// What follows the first plane: nothing, one plane of interleaved chroma, or two chroma planes
// named in their memory order.
enum class Planes { Packed, SemiPlanar, PlanarVU, PlanarUV };

// Ties a Direct3D or FOURCC code to libswscale's pixel formats and to the memory layout that
// LayOut needs.
struct FormatInfo {
    DWORD code;
    AVPixelFormat in;  // as a source
    AVPixelFormat out; // as a destination (X8R8G8B8 gets an opaque alpha byte)
    Planes planes;
    int bytesPerPixel; // of the first plane
    bool yuv;
};

// YV12 and I420 share one libswscale format because LayOut puts the U and V pointers in order. The
// 32-bit formats are BGR here since the lowest byte, blue, comes first in memory.
constexpr FormatInfo kFormats[] = {
    {D3DFMT_NV12, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, Planes::SemiPlanar, 1, true},
    {D3DFMT_YV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, Planes::PlanarVU, 1, true},
    {kI420, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, Planes::PlanarUV, 1, true},
    {kIYUV, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, Planes::PlanarUV, 1, true},
    {D3DFMT_YUY2, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUYV422, Planes::Packed, 2, true},
    {D3DFMT_UYVY, AV_PIX_FMT_UYVY422, AV_PIX_FMT_UYVY422, Planes::Packed, 2, true},
    {D3DFMT_X8R8G8B8, AV_PIX_FMT_BGR0, AV_PIX_FMT_BGRA, Planes::Packed, 4, false},
    {D3DFMT_A8R8G8B8, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA, Planes::Packed, 4, false},
};

// The result points into the constant table, so it stays valid and may be kept.
const FormatInfo* Find(DWORD code)
{
    for (const FormatInfo& f : kFormats)
        if (f.code == code)
            return &f;
    return nullptr;
}

// Accepts a type only if its subtype is exactly the standard GUID built from its first field; one
// that merely shares that field is refused. A null type gives null, which callers rely on when no
// type is set.
const FormatInfo* FindSubtype(IMFMediaType* type)
{
    GUID major{}, subtype{};
    if (!type || FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video ||
        FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype != MFVideoFormatGuid(subtype.Data1))
        return nullptr;
    return Find(subtype.Data1);
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A size with a zero side counts as no size.
bool FrameSize(IMFMediaType* type, UINT32& width, UINT32& height)
{
    return SUCCEEDED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) && width && height;
}

// The picture within the frame: the minimum display aperture when there is one.
Rect Picture(IMFMediaType* type)
{
    UINT32 w = 0, h = 0;
    FrameSize(type, w, h);
    Rect r{0, 0, static_cast<int>(w), static_cast<int>(h)};
    MFVideoArea area{};
    UINT32 size = 0;
    // The aperture is used only when it has the full blob size, is not empty and lies inside the
    // frame; otherwise the whole frame is the picture. Only the whole-pixel part of its offset
    // counts.
    if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&area), sizeof(area), &size)) &&
        size == sizeof(area) && area.Area.cx > 0 && area.Area.cy > 0 && area.OffsetX.value >= 0 &&
        area.OffsetY.value >= 0 && area.OffsetX.value + area.Area.cx <= static_cast<LONG>(w) &&
        area.OffsetY.value + area.Area.cy <= static_cast<LONG>(h))
        r = {area.OffsetX.value, area.OffsetY.value, static_cast<int>(area.Area.cx), static_cast<int>(area.Area.cy)};
    return r;
}

// The stored value is signed, so bottom-up rows come out negative. Zero or nothing stored means
// packed rows: 640 pixels of YUY2 give 1280.
int Stride(IMFMediaType* type, const FormatInfo& f, UINT32 width)
{
    UINT32 stored = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stored)) && stored)
        return static_cast<int32_t>(stored);
    return static_cast<int>(width) * f.bytesPerPixel;
}

// One picture's planes as libswscale takes them.
struct Image {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    // Planes that a format does not have stay null with a line size of 0.
    uint8_t* data[4]{};
    int linesize[4]{};
    int width = 0, height = 0;
};

size_t BufferLength(const FormatInfo& f, int pitch, int rows)
{
    // The pitch is negative for bottom-up rows, but the memory taken is the same. The 4:2:0
    // formats add half the luma for chroma: 640 * 480 = 307200 becomes 460800.
    size_t plane = static_cast<size_t>(std::abs(pitch)) * static_cast<size_t>(rows);
    return f.planes == Planes::Packed ? plane : plane * 3 / 2;
}

// Lays out `f` in a buffer of `rows` rows at `pitch` (negative: bottom-up rows) and points at
// the picture `r` inside it. False when the buffer is too short or the picture outside.
bool LayOut(const FormatInfo& f, bool asOutput, uint8_t* base, size_t length, int pitch, int rows, const Rect& r,
            Image& image)
{
    // All bounds are settled here, before any pointer is formed: the picture must fit the rows and
    // the pitch, and the buffer must hold every plane.
    if (!base || !pitch || rows <= 0 || r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.y + r.height > rows ||
        (r.x + r.width) * f.bytesPerPixel > std::abs(pitch) || length < BufferLength(f, pitch, rows))
        return false;
    // Chroma has half the resolution, so an odd offset would fall between two chroma samples.
    // Bottom-up rows are supported for packed formats only.
    if (f.planes != Planes::Packed && (pitch < 0 || (r.x | r.y) & 1))
        return false;
    image.format = asOutput ? f.out : f.in;
    image.width = r.width;
    image.height = r.height;
    // With bottom-up rows the first row shown is the last in memory: for a pitch of -2560 and 480
    // rows it lies 479 * 2560 = 1226240 bytes in, and each step then goes back by one row.
    uint8_t* top = pitch < 0 ? base + static_cast<size_t>(rows - 1) * static_cast<size_t>(-pitch) : base;
    image.data[0] = top + static_cast<ptrdiff_t>(r.y) * pitch + r.x * f.bytesPerPixel;
    image.linesize[0] = pitch;
    // Chroma follows all rows of the luma plane, padding included, so `rows` must be the buffer's
    // height and not the picture's.
    uint8_t* chroma = base + static_cast<size_t>(pitch) * static_cast<size_t>(rows);
    switch (f.planes) {
    case Planes::Packed:
        break;
    case Planes::SemiPlanar:
        // Each pair of pixels shares two chroma bytes, so the even x offset serves unchanged as a
        // byte offset; only the row is halved.
        image.data[1] = chroma + static_cast<size_t>(r.y / 2) * pitch + r.x;
        image.linesize[1] = pitch;
        break;
    case Planes::PlanarVU:
    case Planes::PlanarUV: {
        int half = pitch / 2;
        uint8_t* first = chroma;
        // At a pitch of 640 and 480 rows the chroma planes are 320 * 240 = 76800 bytes each,
        // starting at 307200 and 384000.
        uint8_t* second = chroma + static_cast<size_t>(half) * static_cast<size_t>(rows / 2);
        // libswscale expects U in plane 1 and V in plane 2, so the two memory orders are sorted
        // out here.
        uint8_t* u = f.planes == Planes::PlanarUV ? first : second;
        uint8_t* v = f.planes == Planes::PlanarUV ? second : first;
        size_t offset = static_cast<size_t>(r.y / 2) * half + r.x / 2;
        image.data[1] = u + offset;
        image.data[2] = v + offset;
        image.linesize[1] = image.linesize[2] = half;
        break;
    }
    }
    return true;
}

// A buffer opened for the conversion: a surface (through MR_BUFFER_SERVICE) or memory.
class OpenBuffer {
public:
    // `fallback` gives the format, size and stride of a memory buffer.
    HRESULT Open(IMFSample* sample, IMFMediaType* fallback, bool forWriting)
    {
        DWORD count = 0;
        if (!sample || FAILED(sample->GetBufferCount(&count)) || count == 0)
            return E_INVALIDARG;
        // Only the sample's first buffer is used.
        HRESULT hr = sample->GetBufferByIndex(0, &m_buffer);
        if (FAILED(hr))
            return hr;
        // A buffer without a surface leaves m_surface null, which selects the memory path; the
        // call's result is therefore not needed.
        if (ComPtr<IMFGetService> service = com::QueryAs<IMFGetService>(m_buffer.Get())) {
            service->GetService(MR_BUFFER_SERVICE, IID_IDirect3DSurface9, m_surface.AsVoid());
        }
        if (m_surface) {
            D3DSURFACE_DESC desc{};
            m_surface->GetDesc(&desc);
            // A surface describes itself, so its own format and size are used and the fallback
            // type is not.
            m_format = Find(desc.Format);
            if (!m_format)
                return MF_E_INVALIDMEDIATYPE;
            D3DLOCKED_RECT locked{};
            hr = m_surface->LockRect(&locked, nullptr, forWriting ? 0 : D3DLOCK_READONLY);
            if (FAILED(hr)) {
                m_surface.Reset();
                return hr;
            }
            // Set only after the lock succeeded, so the destructor unlocks just what was locked.
            m_surfaceLocked = true;
            m_base = static_cast<uint8_t*>(locked.pBits);
            m_pitch = locked.Pitch;
            m_width = static_cast<int>(desc.Width);
            m_rows = static_cast<int>(desc.Height);
            // A locked surface reports no length, so it is derived from the pitch and the height.
            m_length = BufferLength(*m_format, m_pitch, m_rows);
            return S_OK;
        }
        // Plain memory does not describe itself, so without a usable type there is no way to read
        // it.
        m_format = FindSubtype(fallback);
        UINT32 w = 0, h = 0;
        if (!m_format || !FrameSize(fallback, w, h))
            return MF_E_INVALIDMEDIATYPE;
        BYTE* bytes = nullptr;
        DWORD max = 0, current = 0;
        hr = m_buffer->Lock(&bytes, &max, &current);
        if (FAILED(hr))
            return hr;
        m_memoryLocked = true;
        m_base = bytes;
        // A writer may fill the buffer's whole capacity; a reader must stop at the bytes that hold
        // data.
        m_length = forWriting ? max : current;
        m_pitch = Stride(fallback, *m_format, w);
        m_width = static_cast<int>(w);
        m_rows = static_cast<int>(h);
        return S_OK;
    }
    // The members are released after this body has run, so the surface and the buffer still exist
    // when they are unlocked.
    ~OpenBuffer()
    {
        if (m_surfaceLocked)
            m_surface->UnlockRect();
        if (m_memoryLocked)
            m_buffer->Unlock();
    }
    const FormatInfo* Format() const { return m_format; }
    bool IsSurface() const { return m_surface != nullptr; }
    int Width() const { return m_width; }
    int Rows() const { return m_rows; }
    // Call only after Open has succeeded, as it needs the format and the mapped memory.
    bool Lay(bool asOutput, const Rect& r, Image& image)
    {
        return LayOut(*m_format, asOutput, m_base, m_length, m_pitch, m_rows, r, image);
    }

private:
    ComPtr<IMFMediaBuffer> m_buffer;
    ComPtr<IDirect3DSurface9> m_surface;
    const FormatInfo* m_format = nullptr;
    uint8_t* m_base = nullptr;
    size_t m_length = 0;
    int m_pitch = 0, m_width = 0, m_rows = 0;
    bool m_surfaceLocked = false, m_memoryLocked = false;
};

// Describes the output for one format: the input's picture alone, without the frame's padding, in
// packed top-down rows. An aperture is not copied, since the output is all picture.
ComPtr<IMFMediaType> MakeOutputType(IMFMediaType* input, const FormatInfo& f)
{
    IMFMediaType* raw = nullptr;
    MFCreateMediaType(&raw);
    ComPtr<IMFMediaType> type = ComPtr<IMFMediaType>::Attach(raw);
    Rect picture = Picture(input);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormatGuid(f.code));
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, picture.width, picture.height);
    UINT32 n = 0, d = 0;
    if (SUCCEEDED(MFGetAttributeRatio(input, MF_MT_PIXEL_ASPECT_RATIO, &n, &d)))
        MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, n, d);
    if (SUCCEEDED(MFGetAttributeRatio(input, MF_MT_FRAME_RATE, &n, &d)))
        MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, n, d);
    // Stated whatever the input's mode is.
    type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 1);
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(picture.width * f.bytesPerPixel));
    type->SetUINT32(MF_MT_SAMPLE_SIZE, static_cast<UINT32>(BufferLength(f, picture.width * f.bytesPerPixel, picture.height)));
    UINT32 value = 0;
    // YUV output keeps the input's range and matrix, because its presenter must still interpret
    // them; RGB output is full range, as FullRange assumes.
    if (f.yuv) {
        if (SUCCEEDED(input->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &value)))
            type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, value);
        if (SUCCEEDED(input->GetUINT32(MF_MT_YUV_MATRIX, &value)))
            type->SetUINT32(MF_MT_YUV_MATRIX, value);
    } else {
        type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_0_255);
    }
    return type;
}

// RGB always counts as full range. YUV does so only when its type says so, and a missing attribute
// means limited range.
bool FullRange(IMFMediaType* type, const FormatInfo& f)
{
    if (!f.yuv)
        return true;
    UINT32 range = 0;
    return type && SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &range)) && range == MFNominalRange_0_255;
}

// Compared with MF_MT_YUV_MATRIX in Convert, where any other value selects BT.601.
constexpr UINT32 kMatrixBT709 = 1;

} // namespace

// Stream 0 exists from the start and DeleteInputStream refuses to remove it, so the other methods
// may use m_streams[0] without a check.
VideoMixer::VideoMixer() : m_streams(1) {}

VideoMixer::~VideoMixer()
{
    // A mixer that never converted has a null context, which this call accepts.
    sws_freeContext(m_sws);
}

void VideoMixer::SetInputReleased(std::function<void()> callback)
{
    std::lock_guard guard(m_lock);
    m_released = std::move(callback);
}

bool VideoMixer::HoldsFrame()
{
    std::lock_guard guard(m_lock);
    return m_streams[0].held != nullptr;
}

// Must be called without the lock. The callback is copied under it and run outside it, so that it
// may call back into the mixer, for instance to deliver the next frame, without a deadlock.
void VideoMixer::Released()
{
    std::function<void()> callback;
    {
        std::lock_guard guard(m_lock);
        callback = m_released;
    }
    if (callback)
        callback();
}

HRESULT VideoMixer::GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum, DWORD* outputMaximum)
{
    if (!inputMinimum || !inputMaximum || !outputMinimum || !outputMaximum)
        return E_POINTER;
    *inputMinimum = 1;
    *inputMaximum = kMaxStreams;
    *outputMinimum = *outputMaximum = 1;
    return S_OK;
}

HRESULT VideoMixer::GetStreamCount(DWORD* inputs, DWORD* outputs)
{
    if (!inputs || !outputs)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *inputs = static_cast<DWORD>(m_streams.size());
    *outputs = 1;
    return S_OK;
}

// Stream identifiers are 0, 1, ... in order, which the published contract says with E_NOTIMPL.
HRESULT VideoMixer::GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*)
{
    return E_NOTIMPL;
}

HRESULT VideoMixer::GetInputStreamInfo(DWORD inputId, MFT_INPUT_STREAM_INFO* info)
{
    if (!info)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (inputId >= m_streams.size())
        return MF_E_INVALIDSTREAMNUMBER;
    *info = MFT_INPUT_STREAM_INFO{};
    // The holds-buffers flag is there because ProcessInput keeps the sample until it is converted
    // or dropped. Only substreams are optional. The size stays 0 when the type gives none.
    info->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                    MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE | MFT_INPUT_STREAM_HOLDS_BUFFERS |
                    (inputId ? MFT_INPUT_STREAM_OPTIONAL : 0);
    UINT32 size = 0;
    if (m_streams[inputId].type && SUCCEEDED(m_streams[inputId].type->GetUINT32(MF_MT_SAMPLE_SIZE, &size)))
        info->cbSize = size;
    return S_OK;
}

HRESULT VideoMixer::GetOutputStreamInfo(DWORD outputId, MFT_OUTPUT_STREAM_INFO* info)
{
    if (!info)
        return E_POINTER;
    if (outputId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard guard(m_lock);
    *info = MFT_OUTPUT_STREAM_INFO{};
    // No flag offers samples of the mixer's own, so the caller must bring one; ProcessOutput
    // refuses a call without it.
    info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                    MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE;
    UINT32 size = 0;
    if (m_outputType && SUCCEEDED(m_outputType->GetUINT32(MF_MT_SAMPLE_SIZE, &size)))
        info->cbSize = size;
    return S_OK;
}

HRESULT VideoMixer::DeleteInputStream(DWORD id)
{
    // Declared outside the locked scope, so a last release of the sample happens after the lock is
    // gone.
    ComPtr<IMFSample> dropped;
    {
        std::lock_guard guard(m_lock);
        if (id == 0)
            return MF_E_INVALIDREQUEST;
        // Only the last stream can go, since an identifier is also an index into m_streams. With
        // three streams, 2 is removed, 1 gives E_INVALIDARG and 3 gives MF_E_INVALIDSTREAMNUMBER.
        if (id + 1 != m_streams.size())
            return id < m_streams.size() ? E_INVALIDARG : MF_E_INVALIDSTREAMNUMBER;
        dropped = m_streams.back().held;
        m_streams.pop_back();
    }
    return S_OK;
}

HRESULT VideoMixer::AddInputStreams(DWORD count, DWORD* ids)
{
    if (!ids && count)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (m_streams.size() + count > kMaxStreams)
        return E_INVALIDARG;
    // New identifiers must continue the count: with two streams, adding two needs 2 and 3. All are
    // checked before the resize, so a refused call adds nothing.
    for (DWORD i = 0; i < count; ++i)
        if (ids[i] != m_streams.size() + i)
            return E_INVALIDARG;
    m_streams.resize(m_streams.size() + count);
    return S_OK;
}

HRESULT VideoMixer::GetOutputAvailableType(DWORD outputId, DWORD index, IMFMediaType** type)
{
    if (!type)
        return E_POINTER;
    *type = nullptr;
    if (outputId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard guard(m_lock);
    IMFMediaType* input = m_streams[0].type.Get();
    const FormatInfo* in = FindSubtype(input);
    // The choices depend on the input, so its type must be set first.
    if (!in)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    // The input's own YUV form first, then the RGB forms.
    std::vector<const FormatInfo*> offered;
    // NV12 input offers NV12, X8R8G8B8 and A8R8G8B8; RGB input offers only the last two. The list
    // ends with MF_E_NO_MORE_TYPES.
    if (in->yuv)
        offered.push_back(in);
    offered.push_back(Find(D3DFMT_X8R8G8B8));
    offered.push_back(Find(D3DFMT_A8R8G8B8));
    if (index >= offered.size())
        return MF_E_NO_MORE_TYPES;
    *type = MakeOutputType(input, *offered[index]).Detach();
    return S_OK;
}

HRESULT VideoMixer::SetInputType(DWORD inputId, IMFMediaType* type, DWORD flags)
{
    ComPtr<IMFSample> dropped;
    {
        std::lock_guard guard(m_lock);
        if (inputId >= m_streams.size())
            return MF_E_INVALIDSTREAMNUMBER;
        UINT32 w = 0, h = 0;
        // A null type passes and clears the stream's type.
        if (type && (!FindSubtype(type) || !FrameSize(type, w, h)))
            return MF_E_INVALIDMEDIATYPE;
        // A test ends here, after the checks and before any change.
        if (flags & MFT_SET_TYPE_TEST_ONLY)
            return S_OK;
        Stream& stream = m_streams[inputId];
        stream.type = type;
        // The held frame was described by the old type and could be misread under the new one, so
        // it goes.
        dropped = std::move(stream.held);
        // A new reference picture makes the presenter choose its output type again.
        if (inputId == 0)
            m_outputType.Reset();
    }
    // Runs after the locked scope, as Released takes the lock itself.
    if (dropped)
        Released();
    return S_OK;
}

HRESULT VideoMixer::SetOutputType(DWORD outputId, IMFMediaType* type, DWORD flags)
{
    if (outputId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard guard(m_lock);
    // The input must be chosen first; setting a new type on stream 0 also clears the output type,
    // so the order repeats after each change.
    if (!m_streams[0].type)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    UINT32 w = 0, h = 0;
    if (type && (!FindSubtype(type) || !FrameSize(type, w, h)))
        return MF_E_INVALIDMEDIATYPE;
    // A null type is stored too and leaves the output without a type.
    if (!(flags & MFT_SET_TYPE_TEST_ONLY))
        m_outputType = type;
    return S_OK;
}

HRESULT VideoMixer::GetInputCurrentType(DWORD inputId, IMFMediaType** type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (inputId >= m_streams.size())
        return MF_E_INVALIDSTREAMNUMBER;
    // The caller gets its own reference, made by detaching a copy of the pointer, but to the same
    // object that the mixer keeps.
    if (!m_streams[inputId].type)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    *type = ComPtr<IMFMediaType>(m_streams[inputId].type).Detach();
    return S_OK;
}

HRESULT VideoMixer::GetOutputCurrentType(DWORD outputId, IMFMediaType** type)
{
    if (!type)
        return E_POINTER;
    if (outputId != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard guard(m_lock);
    if (!m_outputType)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    *type = ComPtr<IMFMediaType>(m_outputType).Detach();
    return S_OK;
}

// Substreams are always ready, because ProcessInput discards what they get; stream 0 is ready only
// while it holds nothing.
HRESULT VideoMixer::GetInputStatus(DWORD inputId, DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (inputId >= m_streams.size())
        return MF_E_INVALIDSTREAMNUMBER;
    *flags = (inputId != 0 || !m_streams[0].held) ? MFT_INPUT_STATUS_ACCEPT_DATA : 0;
    return S_OK;
}

// Says only that a frame is held. ProcessOutput can still fail if no output type is set.
HRESULT VideoMixer::GetOutputStatus(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *flags = m_streams[0].held ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
    return S_OK;
}

HRESULT VideoMixer::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR)
{
    // Flush is the only message with an effect; the others are accepted and ignored.
    if (message != MFT_MESSAGE_COMMAND_FLUSH)
        return S_OK;
    // Keeps the samples alive until the lock is gone. The types stay set, so streaming can go on
    // after a flush.
    std::vector<ComPtr<IMFSample>> dropped;
    {
        std::lock_guard guard(m_lock);
        for (Stream& stream : m_streams)
            if (stream.held)
                dropped.push_back(std::move(stream.held));
    }
    // One call stands for all dropped frames, and there is none if nothing was held.
    if (!dropped.empty())
        Released();
    return S_OK;
}

// Stream 0 holds one frame until ProcessOutput takes it; substreams are taken and let go at
// once (they are not blended).
HRESULT VideoMixer::ProcessInput(DWORD inputId, IMFSample* sample, DWORD)
{
    if (!sample)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (inputId >= m_streams.size())
        return MF_E_INVALIDSTREAMNUMBER;
    Stream& stream = m_streams[inputId];
    // Checked for substreams too, so even a sample that would be discarded needs a type first.
    if (!stream.type)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (inputId != 0)
        return S_OK;
    // The slot is freed by ProcessOutput, a flush or a new input type.
    if (stream.held)
        return MF_E_NOTACCEPTING;
    stream.held = sample;
    return S_OK;
}

HRESULT VideoMixer::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* samples, DWORD* status)
{
    if (!samples || !status)
        return E_POINTER;
    *status = 0;
    if (count != 1 || samples[0].dwStreamID != 0)
        return E_INVALIDARG;
    samples[0].dwStatus = 0;
    if (!samples[0].pSample)
        return E_INVALIDARG;
    ComPtr<IMFSample> frame;
    HRESULT hr = S_OK;
    {
        std::lock_guard guard(m_lock);
        // Both checks come before the frame is taken, so a missing output type leaves it held for
        // a later call.
        if (!m_outputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        if (!m_streams[0].held)
            return MF_E_TRANSFORM_NEED_MORE_INPUT;
        // Taken out before the conversion, so the frame is used up whether or not that succeeds.
        // The lock stays held because Convert uses the stream types and the cached scaler.
        frame = std::move(m_streams[0].held);
        hr = Convert(frame.Get(), samples[0].pSample);
        // The decoder's buffer goes back before anyone can see that no frame is held.
        frame.Reset();
    }
    // Called after a failure as well, since the slot is free in either case.
    Released();
    // A frame that cannot be read is dropped: the caller asks again for the next one.
    if (hr == E_INVALIDARG)
        return MF_E_TRANSFORM_NEED_MORE_INPUT;
    return hr;
}

// Under the lock: the held frame's picture into the output sample's whole buffer.
HRESULT VideoMixer::Convert(IMFSample* in, IMFSample* out)
{
    IMFMediaType* inputType = m_streams[0].type.Get();
    // Their destructors unlock both buffers at every return below.
    OpenBuffer source, target;
    HRESULT hr = source.Open(in, inputType, false);
    // A source that cannot be understood becomes E_INVALIDARG, which ProcessOutput treats as a
    // dropped frame. Errors from the target are passed on, as another frame would not cure them.
    if (FAILED(hr))
        return hr == MF_E_INVALIDMEDIATYPE ? E_INVALIDARG : hr;
    hr = target.Open(out, m_outputType.Get(), true);
    if (FAILED(hr))
        return hr;
    Rect picture = Picture(inputType);
    // A decoder's surface may be larger than the picture (aligned sizes).
    picture.width = std::min(picture.width, source.Width() - picture.x);
    // Cuts the picture to what the buffer really has, in case the type promises more. If nothing
    // is left, LayOut refuses it.
    picture.height = std::min(picture.height, source.Rows() - picture.y);
    Image from, to;
    if (!source.Lay(false, picture, from))
        return E_INVALIDARG;
    // The picture is stretched over the whole target, with no bars added to keep its shape.
    Rect whole{0, 0, target.Width(), target.Rows()};
    if (!target.IsSurface()) {
        UINT32 w = 0, h = 0;
        FrameSize(m_outputType.Get(), w, h);
        whole.width = static_cast<int>(w);
        whole.height = static_cast<int>(h);
    }
    if (!target.Lay(true, whole, to))
        return MF_E_INVALIDMEDIATYPE;
    // The flags of the video decoder's own RGB output, so both paths give the same pixels.
    m_sws = sws_getCachedContext(m_sws, from.width, from.height, from.format, to.width, to.height, to.format,
                                 SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    // The cached call keeps the context while sizes, formats and flags stay the same; otherwise it
    // frees the old one and returns another, so the result must always replace m_sws.
    if (!m_sws)
        return E_OUTOFMEMORY;
    UINT32 matrix = 0;
    // The result is not checked: without the attribute the matrix stays 0 and BT.601 is used.
    inputType->GetUINT32(MF_MT_YUV_MATRIX, &matrix);
    const int* coefficients = sws_getCoefficients(matrix == kMatrixBT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    // Set for every frame, because range and matrix are not among the values that the cached
    // context is matched on. Both sides use the same matrix, and the last three values leave
    // brightness, contrast and saturation neutral.
    sws_setColorspaceDetails(m_sws, coefficients, FullRange(inputType, *source.Format()) ? 1 : 0, coefficients,
                             FullRange(m_outputType.Get(), *target.Format()) ? 1 : 0, 0, 1 << 16, 1 << 16);
    sws_scale(m_sws, from.data, from.linesize, 0, from.height, to.data, to.linesize);
    LONGLONG time = 0, duration = 0;
    // Time and duration are copied only when the input has them; otherwise the output sample keeps
    // what it had.
    if (SUCCEEDED(in->GetSampleTime(&time)))
        out->SetSampleTime(time);
    if (SUCCEEDED(in->GetSampleDuration(&duration)))
        out->SetSampleDuration(duration);
    return S_OK;
}

} // namespace mf

HRESULT mf::CreateVideoMixer(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The pointer owns the first reference and QueryInterface adds the caller's, so an unsupported
    // interface lets the mixer go on return.
    ComPtr<VideoMixer> mixer = ComPtr<VideoMixer>::Attach(new VideoMixer);
    return mixer->QueryInterface(riid, ppv);
}
