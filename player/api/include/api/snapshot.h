// Snapshots: the presenter's current picture (a packed 32-bit DIB, header first) written
// as a Windows bitmap (".bmp") or a baseline JPEG (".jpg"); other extensions write nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

struct IMediaControl;
struct ISubPicAllocatorPresenter;

class CJpegEncoder {
public:
    virtual ~CJpegEncoder() = default;
    virtual bool PutByte(uint8_t b) = 0;
    virtual bool PutBytes(const void* data, size_t length) = 0;
    // The packed DIB; 16, 24 or 32 bits per pixel. False when refused or a write failed.
    virtual bool Encode(const uint8_t* dib);

protected:
    bool WriteFailed() const { return m_writeFailed; }

private:
    void PutBits(uint32_t value, int count);
    void FlushBits();
    void Put(uint8_t b);
    void PutAll(const void* data, size_t length);
    void EncodeBlock(int component, int bx, int by, int& previousDc);

    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
    uint32_t m_bitBuffer = 0;
    uint32_t m_bitCount = 0;
    bool m_writeFailed = false;
};

class CJpegEncoderFile : public CJpegEncoder {
public:
    explicit CJpegEncoderFile(const wchar_t* path);
    bool PutByte(uint8_t b) override;
    bool PutBytes(const void* data, size_t length) override;
    // Creates the file only for a picture it can encode; a failed write removes it.
    bool Encode(const uint8_t* dib) override;

private:
    std::wstring m_path;
    FILE* m_file = nullptr;
};

// Writes the DIB as a bitmap file; a failed write removes the file.
bool WriteBitmapFile(const std::wstring& path, const uint8_t* dib, size_t size);
// Captures the presenter's picture and writes it by the path's extension.
void SaveSnapshot(IMediaControl* control, ISubPicAllocatorPresenter* presenter, const std::wstring& path);
// The file name in the process's narrow (UTF-8) encoding.
std::string NarrowPath(const std::wstring& path);

#pragma GCC visibility pop
