// Pull-mode byte streams: IAsyncReader (a source's output pin read by a splitter) and
// IFileSourceFilter (a source told which file to read).
// Keeps: sample times carry byte positions in the published way (tStart / UNITS is the
// first byte, tStop / UNITS one past the last); SyncReadAligned and Request/WaitForNext
// read the sample's range; a range past the end reads what there is and answers S_FALSE;
// BeginFlush makes waiting and later WaitForNext calls return at once (VFW_E_WRONG_STATE)
// until EndFlush.
#pragma once

#include "dshow/samples.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IAsyncReader = {0x56A868AA, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFileSourceFilter = {0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IAsyncReader : IUnknown {
    virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                     IMemAllocator** actual) = 0;
    virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
    virtual HRESULT WaitForNext(DWORD milliseconds, IMediaSample** sample, DWORD_PTR* user) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

struct IFileSourceFilter : IUnknown {
    virtual HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

COM_DECLARE_IID(IAsyncReader, IID_IAsyncReader);
COM_DECLARE_IID(IFileSourceFilter, IID_IFileSourceFilter);

#pragma GCC visibility pop
