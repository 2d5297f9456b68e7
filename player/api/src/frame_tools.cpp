/*
 * Converts video frames between YUY2, I420 and RGB memory layouts, splits a video stream into NAL
 * units, reads Exp-Golomb codes and builds 3D transforms. The conversions wrap the caller's
 * buffers in Pixmap descriptions and hand them to PixmapBlit, except that I420 to YUY2 has its own
 * faster path for aligned buffers. The two readers step through memory they do not own, so it must
 * outlive them. Transforms treat points as row vectors, so each multiplication adds a step after
 * the earlier ones.
 */
#include "api/frame_tools.h"

#include "pixmap/pixmap.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int RgbFormat(int bits)
{
    switch (bits) {
    case 8: return kPixmapFormatPal8;
    case 16: return kPixmapFormatRGB565;
    case 24: return kPixmapFormatRGB888;
    case 32: return kPixmapFormatXRGB8888;
    default: return -1;
    }
}

// A bottom-up picture: its first row in memory is the last one shown.
Pixmap BottomUp(void* base, int width, int height, int pitch, int format)
{
    Pixmap p;
    // Points at the top visible row, which is last in memory, and the negative pitch then walks
    // upwards. With height 480 and pitch 2560 the offset is 2560 * 479 = 1226240. Widening before
    // the multiplication keeps large frames from overflowing an int.
    p.data = static_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(pitch) * (height - 1);
    p.w = width;
    p.h = height;
    p.pitch = -pitch;
    p.format = format;
    return p;
}

// Each chroma plane has half the luma pitch. The casts drop const only because Pixmap holds
// writable pointers; callers here use the result as a source.
Pixmap I420(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, int lumaPitch)
{
    Pixmap p;
    p.data = const_cast<uint8_t*>(y);
    p.w = width;
    p.h = height;
    p.pitch = lumaPitch;
    p.format = kPixmapFormatYUV420;
    p.data2 = const_cast<uint8_t*>(u);
    p.pitch2 = lumaPitch / 2;
    p.data3 = const_cast<uint8_t*>(v);
    p.pitch3 = lumaPitch / 2;
    return p;
}

Pixmap Packed(const void* data, int width, int height, int pitch, int format)
{
    Pixmap p;
    p.data = const_cast<void*>(data);
    p.w = width;
    p.h = height;
    p.pitch = pitch;
    p.format = format;
    return p;
}

} // namespace

bool BitBltYuy2ToYuy2(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch)
{
    return PixmapBlit(Packed(dst, width, height, dstPitch, kPixmapFormatYUYV),
                      Packed(src, width, height, srcPitch, kPixmapFormatYUYV));
}

bool BitBltI420ToRgb(int width, int height, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* y,
                     const uint8_t* u, const uint8_t* v, int lumaPitch)
{
    int format = RgbFormat(dstBits);
    // Eight bits would mean a palette format, and the arguments carry no palette.
    if (format < 0 || dstBits == 8)
        return false;
    return PixmapBlit(BottomUp(dst, width, height, dstPitch, format), I420(y, u, v, width, height, lumaPitch));
}

namespace {

// Works only when to is a power of two, since to - 1 serves as the mask of the low bits.
bool Aligned(const void* p, uintptr_t to)
{
    return (reinterpret_cast<uintptr_t>(p) & (to - 1)) == 0;
}

// One YUY2 line from a luma row and chroma rows; with a second chroma row, U and V are
// the rounded-up average of the two.
void Yuy2Line(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* u2,
              const uint8_t* v2, int width)
{
    const int chroma = width / 2;
    int i = 0;
#if defined(__SSE2__)
    // Each round turns 16 U, 16 V and 32 luma samples into 64 output bytes. The loads and stores
    // fault on addresses that are not 16-byte aligned, so the caller must check alignment first.
    for (; i + 16 <= chroma; i += 16) {
        __m128i cu = _mm_load_si128(reinterpret_cast<const __m128i*>(u + i));
        __m128i cv = _mm_load_si128(reinterpret_cast<const __m128i*>(v + i));
        if (u2) {
            // This average rounds up exactly like the (a + b + 1) / 2 below, so 10 and 13 give 12
            // in both loops and no seam shows where they meet.
            cu = _mm_avg_epu8(cu, _mm_load_si128(reinterpret_cast<const __m128i*>(u2 + i)));
            cv = _mm_avg_epu8(cv, _mm_load_si128(reinterpret_cast<const __m128i*>(v2 + i)));
        }
        const __m128i y0 = _mm_load_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
        const __m128i y1 = _mm_load_si128(reinterpret_cast<const __m128i*>(y + 2 * i + 16));
        // Pairing U with V first and then mixing in luma yields the YUY2 byte order Y0 U Y1 V.
        const __m128i uvLow = _mm_unpacklo_epi8(cu, cv);
        const __m128i uvHigh = _mm_unpackhi_epi8(cu, cv);
        __m128i* o = reinterpret_cast<__m128i*>(out + 4 * i);
        _mm_store_si128(o, _mm_unpacklo_epi8(y0, uvLow));
        _mm_store_si128(o + 1, _mm_unpackhi_epi8(y0, uvLow));
        _mm_store_si128(o + 2, _mm_unpacklo_epi8(y1, uvHigh));
        _mm_store_si128(o + 3, _mm_unpackhi_epi8(y1, uvHigh));
    }
#endif
    // Finishes what the vector loop left, or does the whole line without SSE2. At width 720 there
    // are 360 chroma samples: 352 are done above and 8 here.
    for (; i < chroma; ++i) {
        out[4 * i] = y[2 * i];
        out[4 * i + 1] = u2 ? static_cast<uint8_t>((u[i] + u2[i] + 1) / 2) : u[i];
        out[4 * i + 2] = y[2 * i + 1];
        out[4 * i + 3] = u2 ? static_cast<uint8_t>((v[i] + v2[i] + 1) / 2) : v[i];
    }
}

} // namespace

bool BitBltI420ToYuy2(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* y, const uint8_t* u,
                      const uint8_t* v, int lumaPitch)
{
    if (lumaPitch == 0)
        lumaPitch = width;
    const bool sse2 = (SimdFeatureBits() & 0x8) != 0;
    // The luma pitch must be a multiple of 32 so that the halved chroma pitch is still a multiple
    // of 16 and every row starts aligned. A pitch of 736 qualifies, while 720 goes to PixmapBlit.
    if (sse2 && y && u && v && dst && Aligned(y, 16) && Aligned(u, 16) && Aligned(v, 16) && Aligned(dst, 16) &&
        (dstPitch & 15) == 0 && (lumaPitch & 31) == 0) {
        if (width <= 0 || height <= 0 || (width & 1) || (height & 1))
            return false;
        const int chromaPitch = lumaPitch / 2;
        int left = height;
        // Stops with two lines left, because the second line of each pair blends with the next
        // chroma row and the last pair has none. Those two lines use the final chroma row
        // unblended.
        while (left > 2) {
            Yuy2Line(dst, y, u, v, nullptr, nullptr, width);
            Yuy2Line(dst + dstPitch, y + lumaPitch, u, v, u + chromaPitch, v + chromaPitch, width);
            y += 2 * lumaPitch;
            u += chromaPitch;
            v += chromaPitch;
            dst += 2 * dstPitch;
            left -= 2;
        }
        for (int line = 0; line < left; ++line)
            Yuy2Line(dst + line * dstPitch, y + line * lumaPitch, u, v, nullptr, nullptr, width);
        return true;
    }
    return PixmapBlit(Packed(dst, width, height, dstPitch, kPixmapFormatYUYV),
                      I420(y, u, v, width, height, lumaPitch));
}

bool BitBltRgbToRgb(int width, int height, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* src, int srcPitch,
                    int srcBits)
{
    int dstFormat = RgbFormat(dstBits);
    int srcFormat = RgbFormat(srcBits);
    if (dstFormat < 0 || srcFormat < 0)
        return false;
    return PixmapBlit(BottomUp(dst, width, height, dstPitch, dstFormat),
                      BottomUp(const_cast<uint8_t*>(src), width, height, srcPitch, srcFormat));
}

bool BitBltYuy2ToRgb(int width, int height, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* src,
                     int srcPitch)
{
    int format = RgbFormat(dstBits);
    if (format < 0 || dstBits == 8)
        return false;
    // A zero pitch means tightly packed rows, at two bytes per YUY2 pixel.
    if (srcPitch == 0)
        srcPitch = width * 2;
    return PixmapBlit(BottomUp(dst, width, height, dstPitch, format),
                      Packed(src, width, height, srcPitch, kPixmapFormatYUYV));
}

// A lengthFieldSize of 0 selects start-code parsing and moves to the first start code at once.
// Otherwise each unit is preceded by a big-endian length of that many bytes. The data is not
// copied.
void CNalUnitReader::SetBuffer(const uint8_t* data, int size, int lengthFieldSize)
{
    m_data = data;
    m_size = size;
    m_lengthSize = lengthFieldSize;
    m_payload = m_pos = m_start = m_end = 0;
    m_forbidden = m_refIdc = m_type = 0;
    if (m_lengthSize == 0 && m_size > 0)
        SeekStartCode();
}

// When nothing is found the position moves to the end of the buffer, which makes the next ReadNext
// return false.
bool CNalUnitReader::SeekStartCode()
{
    for (; m_pos < m_size - 4; ++m_pos) {
        if (m_data[m_pos] == 0 && m_data[m_pos + 1] == 0 && m_data[m_pos + 2] == 1)
            return true;
    }
    m_pos = m_size;
    return false;
}

bool CNalUnitReader::ReadNext()
{
    if (m_pos < 0 || m_pos >= m_size)
        return false;
    // In length mode the position equals the end of the previous unit, and both start at 0. A
    // four-byte length of 5 at offset 0 gives payload 4 and end 9.
    if (m_lengthSize != 0 && m_pos == m_end) {
        if (m_pos + m_lengthSize > m_size)
            return false;
        m_start = m_pos;
        m_payload = m_pos + m_lengthSize;
        int64_t length = 0;
        for (int i = 0; i < m_lengthSize; ++i)
            length = (length << 8) | m_data[m_pos + i];
        // Summed in 64 bits so that a huge four-byte length cannot wrap, then cut to the buffer
        // size.
        int64_t end = static_cast<int64_t>(m_start) + m_lengthSize + length;
        m_end = static_cast<int>(end > m_size ? m_size : end);
        m_pos = m_end;
    } else {
        while (m_pos + 2 < m_size && !(m_data[m_pos] == 0 && m_data[m_pos + 1] == 0 && m_data[m_pos + 2] == 1))
            ++m_pos;
        if (m_pos + 3 > m_size)
            return false;
        m_start = m_pos;
        m_payload = m_pos + 3;
        m_pos = m_payload;
        // Leaves the position on the next start code, which both ends this unit and begins the
        // next call.
        SeekStartCode();
        // A unit ends where the next start code's zero bytes begin.
        int end = m_pos;
        while (end > m_payload && end < m_size && m_data[end - 1] == 0)
            --end;
        m_end = m_pos >= m_size ? m_size : end;
    }
    if (m_payload >= m_size)
        return false;
    // The header byte 0x67, for example, splits into forbidden 0, reference 3 and type 7.
    uint8_t header = m_data[m_payload];
    m_forbidden = header >> 7;
    m_refIdc = (header >> 5) & 3;
    m_type = header & 0x1F;
    return true;
}

// Returns 0 when the request is out of range or the data runs out, so a caller cannot tell that
// from a real zero. With peek the bits stay available, though bytes already loaded are not loaded
// again.
uint64_t CExpGolombReader::ReadBits(int n, bool peek)
{
    if (n <= 0 || n > 64)
        return 0;
    while (m_held < n) {
        if (m_next >= m_size)
            return 0;
        // Loading another byte would push unread bits out of the 64-bit store.
        if (m_held > 56)
            return 0;
        m_bits = (m_bits << 8) | m_data[m_next++];
        m_held += 8;
    }
    uint64_t mask = n == 64 ? ~0ull : ((1ull << n) - 1);
    uint64_t value = (m_bits >> (m_held - n)) & mask;
    if (!peek)
        m_held -= n;
    return value;
}

// Counts zeros up to the first 1, then reads that many more bits. The code 00101 has two zeros and
// the rest 01, so the result is 4 - 1 + 1 = 4.
uint32_t CExpGolombReader::ReadUe()
{
    int zeros = 0;
    for (;;) {
        if (m_held == 0 && m_next >= m_size)
            return 0;
        if (ReadBits(1) == 1)
            break;
        if (++zeros > 32)
            return 0;
    }
    if (zeros == 0)
        return 0;
    uint64_t rest = ReadBits(zeros);
    return static_cast<uint32_t>((1ull << zeros) - 1 + rest);
}

// Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2.
int32_t CExpGolombReader::ReadSe()
{
    uint32_t k = ReadUe();
    int32_t half = static_cast<int32_t>((static_cast<uint64_t>(k) + 1) / 2);
    return (k & 1) ? half : -half;
}

// Copies from the next byte not yet loaded; bits already held by ReadBits are not included. If
// fewer than n bytes remain, only those are copied and the rest of out is untouched.
void CExpGolombReader::ReadBytes(uint8_t* out, int n)
{
    int count = n < m_size - m_next ? n : m_size - m_next;
    if (count <= 0)
        return;
    std::memcpy(out, m_data + m_next, static_cast<size_t>(count));
    m_next += count;
}

float Vector3::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

namespace {

void Identity(float m[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

// Fills row by row and takes at most 16 values.
Transform3 FromRows(std::initializer_list<float> values)
{
    Transform3 t;
    int i = 0;
    for (float v : values) {
        t.m[i / 4][i % 4] = v;
        ++i;
    }
    return t;
}

} // namespace

Transform3::Transform3()
{
    Identity(m);
}

// Forward scales, rotates, then moves to the origin. The inverse undoes these in the opposite
// order, with the offset and angles negated.
Transform3::Transform3(const Ray3& ray, const Vector3& scale, bool inverse_) : inverse(inverse_)
{
    Identity(m);
    const Vector3& o = ray.origin;
    if (!inverse) {
        Multiply(FromRows({scale.x, 0, 0, 0, 0, scale.y, 0, 0, 0, 0, scale.z, 0, 0, 0, 0, 1}));
        Rotate(ray.angles);
        Multiply(FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, o.x, o.y, o.z, 1}));
    } else {
        Multiply(FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -o.x, -o.y, -o.z, 1}));
        Rotate(Vector3(-ray.angles.x, -ray.angles.y, -ray.angles.z));
        ScaleInverse(scale);
    }
}

Vector3 Transform3::Apply(const Vector3& p) const
{
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// Appends other after the steps already in m. The product is built aside because m is read until
// the last element, and tiny sums become exact zeros.
void Transform3::Multiply(const Transform3& other)
{
    float r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += m[i][k] * other.m[k][j];
            r[i][j] = std::fabs(s) < 1e-7f ? 0.0f : s;
        }
    std::memcpy(m, r, sizeof m);
}

void Transform3::Rotate(const Vector3& a)
{
    float cx = std::cos(a.x), sx = std::sin(a.x);
    float cy = std::cos(a.y), sy = std::sin(a.y);
    float cz = std::cos(a.z), sz = std::sin(a.z);
    Transform3 rx = FromRows({1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0, 0, 0, 0, 1});
    Transform3 ry = FromRows({cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1});
    Transform3 rz = FromRows({cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The inverse needs the opposite axis order as well as the negated angles, which the
    // constructor supplies.
    if (!inverse) {
        Multiply(rz);
        Multiply(rx);
        Multiply(ry);
    } else {
        Multiply(ry);
        Multiply(rx);
        Multiply(rz);
    }
}

void Transform3::ScaleInverse(const Vector3& s)
{
    // A scale near zero maps to 0 instead of dividing, which flattens that axis rather than
    // producing infinities.
    auto inv = [](float v) { return std::fabs(v) < 1e-7f ? 0.0f : 1.0f / v; };
    Multiply(FromRows({inv(s.x), 0, 0, 0, 0, inv(s.y), 0, 0, 0, 0, inv(s.z), 0, 0, 0, 0, 1}));
}
