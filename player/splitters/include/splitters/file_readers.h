// Bytes from files to the splitters' parsers: a list of part files read as one stream
// (CMultiFiles), the library's own synchronous file source (CAsyncFileReader), and the
// cached byte and MSB-first bit reader over any IAsyncReader (CBaseSplitterFile).
#pragma once

#include "api/bluray.h"
#include "dshow/streams.h"
#include "splitters/splitter_interfaces.h"

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

// No locking: one thread at a time.
class CMultiFiles {
public:
    CMultiFiles() = default;
    virtual ~CMultiFiles();
    CMultiFiles(const CMultiFiles&) = delete;
    CMultiFiles& operator=(const CMultiFiles&) = delete;

    virtual bool Open(const std::wstring& name);
    virtual bool OpenList(const std::list<BluRayPlaylistItem>& items);
    // The new absolute position, or -1 when the position lies outside the parts.
    virtual LONGLONG Seek(LONGLONG position);
    virtual ULONGLONG GetLength();
    virtual DWORD Read(void* buffer, DWORD count);
    virtual void Close();
    // Where the part holding `position` ends (the total length for one part).
    ULONGLONG PartEnd(ULONGLONG position);

protected:
    bool OpenPart(int index);
    void ClosePart();

    REFERENCE_TIME* m_offsetTarget = nullptr;
    std::vector<std::wstring> m_names;
    std::vector<ULONGLONG> m_sizes;
    std::vector<REFERENCE_TIME> m_offsets;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int m_current = -1;
    ULONGLONG m_total = 0;
};

class CAsyncFileReader : public CUnknown, public CMultiFiles, public IAsyncReader, public ISyncReader, public IFileHandle {
public:
    CAsyncFileReader(const std::wstring& fileName, HRESULT& hr);
    CAsyncFileReader(const std::list<BluRayPlaylistItem>& items, HRESULT& hr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAsyncReader: synchronous reads only.
    HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
    HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;
    HRESULT BeginFlush() override { return E_NOTIMPL; }
    HRESULT EndFlush() override { return E_NOTIMPL; }

    // ISyncReader
    void SetBreakEvent(HANDLE event) override { m_breakEvent = event; }
    bool HasErrors() override { return m_lastError != 0; }
    void ClearErrors() override { m_lastError = 0; }
    void SetPtsOffsetTarget(REFERENCE_TIME* target) override { m_offsetTarget = target; }

    // IFileHandle
    HANDLE GetFileHandle() override { return m_file; }
    LPCWSTR GetFileName() override;

    HANDLE BreakEvent() const { return m_breakEvent; }

private:
    LONGLONG m_length = -1;
    HANDLE m_breakEvent = nullptr;
    int m_lastError = 0;
};

// Not thread-safe: each splitter owns one and uses it from one thread at a time.
class CBaseSplitterFile {
public:
    CBaseSplitterFile(IAsyncReader* reader, HRESULT& hr, int cacheSize = 2048, bool randomAccess = true,
                      bool streaming = false);
    virtual HRESULT Read(BYTE* buffer, LONGLONG length);
    virtual void OnFullyAvailable() {}
    virtual ~CBaseSplitterFile();
    virtual void Seek(LONGLONG position);

    CBaseSplitterFile(const CBaseSplitterFile&) = delete;
    CBaseSplitterFile& operator=(const CBaseSplitterFile&) = delete;

    // Drops the bits read ahead and reads whole bytes.
    HRESULT ReadCachedBytes(BYTE* buffer, LONGLONG length);
    LONGLONG GetPos() const { return m_pos - (m_bitCount >> 3); }
    LONGLONG GetLength(bool update = false);
    LONGLONG GetRemaining() { return std::max<LONGLONG>(0, GetLength() - GetPos()); }
    uint64_t ReadCachedBits(int count, bool peek = false);
    void AlignToByte() { m_bitCount &= ~7; }
    bool SetCacheSize(int bytes);
    HRESULT WaitForData(LONGLONG length, DWORD milliseconds);
    // Where a cache fill from `position` must stop (the length; a joined source may say less).
    virtual LONGLONG FillEnd(LONGLONG) { return m_len; }
    bool IsStreaming() const { return m_streaming; }
    bool IsRandomAccess() const { return m_randomAccess; }
    IAsyncReader* Reader() const { return m_reader; }

protected:
    IAsyncReader* m_reader = nullptr; // referenced
    std::unique_ptr<BYTE[]> m_cache;
    LONGLONG m_cachePos = 0;
    LONGLONG m_cacheLen = 0;
    LONGLONG m_cacheSize = 0;
    bool m_streaming = false;
    bool m_randomAccess = false;
    LONGLONG m_pos = 0;
    LONGLONG m_len = 0;
    unsigned __int128 m_bitBuffer = 0; // up to 71 bits while a 64-bit read tops it up
    int m_bitCount = 0;

private:
    void RefreshStreamingLength();
};

#pragma GCC visibility pop
