// Frame copies through the pixmap blitter, the H.264 NAL unit and Exp-Golomb readers, and
// the small 3-D types with which presenters rotate and place the picture.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

// Pitches in bytes; `bits` 8, 16, 24 or 32 (other counts are refused).
bool BitBltYuy2ToYuy2(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
bool BitBltI420ToRgb(int width, int height, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* y,
                     const uint8_t* u, const uint8_t* v, int lumaPitch);
bool BitBltI420ToYuy2(int width, int height, uint8_t* dst, int dstPitch, const uint8_t* y, const uint8_t* u,
                      const uint8_t* v, int lumaPitch);
// Both pictures bottom-up; a top-down source is passed by its last row and a negative pitch.
bool BitBltRgbToRgb(int width, int height, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* src, int srcPitch,
                    int srcBits);
bool BitBltYuy2ToRgb(int width, int height, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* src,
                     int srcPitch);

class CNalUnitReader {
public:
    void SetBuffer(const uint8_t* data, int size, int lengthFieldSize);
    bool ReadNext();
    bool SeekStartCode();
    int ForbiddenBit() const { return m_forbidden; }
    int RefIdc() const { return m_refIdc; }
    int Type() const { return m_type; }
    // The current unit's payload (header byte first) and its size.
    const uint8_t* Payload() const { return m_data + m_payload; }
    int PayloadSize() const { return m_end - m_payload; }

private:
    int m_forbidden = 0;
    int m_refIdc = 0;
    int m_type = 0;
    const uint8_t* m_data = nullptr;
    int m_size = 0;
    int m_payload = 0;
    int m_pos = 0;
    int m_start = 0;
    int m_lengthSize = 0;
    int m_end = 0;
};

class CExpGolombReader {
public:
    CExpGolombReader(const uint8_t* data, int size) : m_data(data), m_size(size) {}
    uint64_t ReadBits(int n, bool peek = false);
    // Stops at the end of the data and after 32 leading zeros; 0 then.
    uint32_t ReadUe();
    int32_t ReadSe();
    int GetBytePosition() const { return m_next - m_held / 8; }
    void ReadBytes(uint8_t* out, int n);

private:
    const uint8_t* m_data;
    int m_size;
    int m_next = 0;
    int m_held = 0;
    uint64_t m_bits = 0;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    float Length() const;
    Vector3 Difference(const Vector3& other) const { return {x - other.x, y - other.y, z - other.z}; }
    void AddInPlace(const Vector3& other)
    {
        x += other.x;
        y += other.y;
        z += other.z;
    }
};

struct Ray3 {
    Vector3 origin;
    Vector3 angles;
    Ray3() = default;
    Ray3(const Vector3& o, const Vector3& a) : origin(o), angles(a) {}
};

class Transform3 {
public:
    Transform3();
    Transform3(const Ray3& ray, const Vector3& scale, bool inverse);
    Vector3 Apply(const Vector3& p) const;
    void Multiply(const Transform3& other);
    void Rotate(const Vector3& angles);
    void ScaleInverse(const Vector3& scale);
    float m[4][4];
    bool inverse = false;
};

#pragma GCC visibility pop
