// The splitters' own COM interfaces: stream metadata bags (properties, attached resources,
// chapters), key-frame lists, queue diagnostics, bit rates, the load report, and the two
// small interfaces of the library's file reader. The bag interfaces are answered by the object that
// carries the bag; they have no reference count of their own.
#pragma once

#include "com/oleauto.h"
#include "com/property_bag.h"
#include "dshow/dshow.h"

#include <string>

#pragma GCC visibility push(default)

inline constexpr IID IID_IDSMPropertyBag = {0x232FD5D2, 0x4954, 0x41E7, {0xBF, 0x9B, 0x09, 0xE1, 0x25, 0x7B, 0x1A, 0x95}};
inline constexpr IID IID_IDSMResourceBag = {0xEBAFBCBE, 0xBDE0, 0x489A, {0x97, 0x89, 0x05, 0xD5, 0x69, 0x2E, 0x3A, 0x93}};
inline constexpr IID IID_IDSMChapterBag = {0x2D0EBE73, 0xBA82, 0x4E90, {0x85, 0x9B, 0xC7, 0xC4, 0x8E, 0xD3, 0x65, 0x0F}};
inline constexpr IID IID_IKeyFrameInfo = {0x01A5BBD3, 0xFE71, 0x487C, {0xA2, 0xEC, 0xF5, 0x85, 0x91, 0x8A, 0x87, 0x24}};
inline constexpr IID IID_IBufferInfo = {0x46070104, 0x1318, 0x4A82, {0x88, 0x22, 0xE9, 0x9A, 0xB7, 0xCD, 0x15, 0xC1}};
inline constexpr IID IID_IBitRateInfo = {0xEB2CD9E6, 0xBA08, 0x4ACB, {0xAA, 0x0F, 0x3D, 0x8D, 0x0D, 0xD5, 0x21, 0xCA}};
inline constexpr IID IID_ISyncReader = {0x6DDB4EE7, 0x45A0, 0x4459, {0xA5, 0x08, 0xBD, 0x77, 0xB3, 0x2C, 0x91, 0xB2}};
inline constexpr IID IID_IFileHandle = {0x7D55F67A, 0x826E, 0x40B9, {0x8A, 0x7D, 0x3D, 0xF0, 0xCB, 0xBD, 0x27, 0x2D}};
inline constexpr IID IID_ISplitterLoadReport = {0x8B421668, 0x9D22, 0x4F20, {0x81, 0x76, 0xE2, 0x51, 0xFF, 0xEA, 0xF4, 0xAE}};

// Subtypes that both the header readers and the output pins name.
inline constexpr GUID MEDIASUBTYPE_CVD_SUBPICTURE = {0x7B57308F, 0x5154, 0x4C36, {0xB9, 0x03, 0x52, 0xFE, 0x76, 0xE1, 0x84, 0xFC}};
inline constexpr GUID MEDIASUBTYPE_SVCD_SUBPICTURE = {0xDA5B82EE, 0x6BD2, 0x426F, {0xBF, 0x1E, 0x30, 0x11, 0x2D, 0xA7, 0x8A, 0xE1}};
inline constexpr GUID MEDIASUBTYPE_DOLBY_TRUEHD = {0xEB27CEC4, 0x163E, 0x4CA3, {0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E}};
inline constexpr GUID MEDIASUBTYPE_DOLBY_DDPLUS = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
inline constexpr GUID MEDIASUBTYPE_DTS = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_HDMV_LPCM_AUDIO = {0x949F97FD, 0x56F6, 0x4527, {0xB4, 0xAE, 0xDD, 0xEB, 0x37, 0x5A, 0xB8, 0x0F}};
inline constexpr GUID MEDIASUBTYPE_VC1_CHOICE2 = {0xD979F77B, 0xDBEA, 0x4BF6, {0x9E, 0x6D, 0x1D, 0x7E, 0x57, 0xFB, 0xAD, 0x53}};
inline constexpr GUID MEDIASUBTYPE_VC1_CHOICE3 = {0x629B40AD, 0xAD74, 0x4EF4, {0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E, 0x5E, 0xCA}};

// String pairs; also readable as IPropertyBag2 (this interface's base) and IPropertyBag.
struct IDSMPropertyBag : IPropertyBag2 {
    virtual HRESULT SetProperty(LPCWSTR key, const VARIANT* value) = 0;
    virtual HRESULT SetProperty(LPCWSTR key, LPCWSTR value) = 0;
    // A new BSTR for the caller to free.
    virtual HRESULT GetProperty(LPCWSTR key, BSTR* value) = 0;
    virtual HRESULT DeleteAllProperties() = 0;
    virtual HRESULT DeleteProperty(LPCWSTR key) = 0;
};

// Named binary blobs with a MIME type, grouped by a tag of the producer's choice.
struct IDSMResourceBag : IUnknown {
    virtual DWORD GetResourceCount() = 0;
    // Strings are new BSTRs; data is task memory for the caller to free.
    virtual HRESULT GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data, DWORD* length,
                                DWORD_PTR* tag) = 0;
    virtual HRESULT SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                DWORD length, DWORD_PTR tag) = 0;
    virtual HRESULT AppendResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                                   DWORD_PTR tag) = 0;
    virtual HRESULT RemoveResourceAt(DWORD index) = 0;
    virtual HRESULT RemoveResources(DWORD_PTR tag) = 0;
};

struct IDSMChapterBag : IUnknown {
    virtual DWORD GetChapterCount() = 0;
    virtual HRESULT GetChapter(DWORD index, REFERENCE_TIME* time, BSTR* name) = 0;
    virtual HRESULT SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name) = 0;
    virtual HRESULT AppendChapter(REFERENCE_TIME time, LPCWSTR name) = 0;
    virtual HRESULT RemoveChapterAt(DWORD index) = 0;
    virtual HRESULT RemoveAllChapters() = 0;
    // The chapter in effect at *time (its time written back), or -1.
    virtual LONG LookupChapter(REFERENCE_TIME* time, BSTR* name) = 0;
    virtual HRESULT SortChapters() = 0;
};

struct IKeyFrameInfo : IUnknown {
    virtual HRESULT GetKeyFrameCount(UINT* count) = 0;
    // `count` holds the room in `times` on entry and the number written on return.
    virtual HRESULT GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT* count) = 0;
};

struct IBufferInfo : IUnknown {
    virtual int GetQueueCount() = 0;
    virtual HRESULT GetQueueStatus(int index, int* packets, int* bytes) = 0;
    virtual DWORD GetDeliveryPriority() = 0;
};

struct IBitRateInfo : IUnknown {
    virtual DWORD GetCurrentBitRate() = 0;
    virtual DWORD GetAverageBitRate() = 0;
};

struct ISyncReader : IUnknown {
    virtual void SetBreakEvent(HANDLE event) = 0;
    virtual bool HasErrors() = 0;
    virtual void ClearErrors() = 0;
    // Receives the time offset of each part of a joined source as it is opened.
    virtual void SetPtsOffsetTarget(REFERENCE_TIME* target) = 0;
};

// What the last load or connection of a splitter left out or failed on, one line per fact
// ("video track 2: sample entry 'hvc1' is not supported"); empty when nothing was. The
// graph builder names it when a file does not render.
struct ISplitterLoadReport : IUnknown {
    virtual std::wstring GetLoadReport() = 0;
};

struct IFileHandle : IUnknown {
    virtual HANDLE GetFileHandle() = 0;
    // The part being read (the first before any is open); null for an empty list.
    virtual LPCWSTR GetFileName() = 0;
};

COM_DECLARE_IID(IDSMPropertyBag, IID_IDSMPropertyBag);
COM_DECLARE_IID(IDSMResourceBag, IID_IDSMResourceBag);
COM_DECLARE_IID(IDSMChapterBag, IID_IDSMChapterBag);
COM_DECLARE_IID(IKeyFrameInfo, IID_IKeyFrameInfo);
COM_DECLARE_IID(IBufferInfo, IID_IBufferInfo);
COM_DECLARE_IID(IBitRateInfo, IID_IBitRateInfo);
COM_DECLARE_IID(ISyncReader, IID_ISyncReader);
COM_DECLARE_IID(IFileHandle, IID_IFileHandle);
COM_DECLARE_IID(ISplitterLoadReport, IID_ISplitterLoadReport);

#pragma GCC visibility pop
