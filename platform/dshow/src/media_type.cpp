/*
 * Manages the memory and references behind AM_MEDIA_TYPE, first as free functions and then as the
 * CMediaType class built on them. A media type owns a format block from the COM task allocator and
 * one reference on pUnk, so copying duplicates the block and adds a reference, and freeing undoes
 * both. CMediaType ties this to object lifetime and adds format editing, comparison and wildcard
 * matching.
 */
#include "dshow/formats.h"
#include "dshow/media_type_class.h"

#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& type)
{
    // Tests both fields because ReallocFormatBuffer(0) leaves a one-byte block with cbFormat at 0.
    if (type.cbFormat != 0 || type.pbFormat) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

// Overwrites the target without freeing it, so the target must not own anything yet.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    *target = *source;
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            // The struct assignment copied pUnk without a reference; clearing it keeps a later
            // free of the target from releasing the source's reference.
            target->cbFormat = 0;
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type)
        return nullptr;
    if (FAILED(CopyMediaType(type, source))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

// The size is a minimum, so longer blocks pass. The pointer returned still belongs to the media
// type.
const BYTE* FormatBlockIf(const AM_MEDIA_TYPE& type, REFGUID formattype, size_t size)
{
    if (type.formattype != formattype || !type.pbFormat || type.cbFormat < size)
        return nullptr;
    return type.pbFormat;
}

const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type)
{
    if (auto* vih = FormatBlockIf(type, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(vih)->bmiHeader;
    if (auto* vih2 = FormatBlockIf(type, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2)))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(vih2)->bmiHeader;
    // Only the part before dwStartTimeCode is required, which is enough to cover hdr and its
    // bitmap header.
    if (auto* m1 = FormatBlockIf(type, FORMAT_MPEGVideo, offsetof(MPEG1VIDEOINFO, dwStartTimeCode)))
        return &reinterpret_cast<const MPEG1VIDEOINFO*>(m1)->hdr.bmiHeader;
    if (auto* m2 = FormatBlockIf(type, FORMAT_MPEG2Video, offsetof(MPEG2VIDEOINFO, dwStartTimeCode)))
        return &reinterpret_cast<const MPEG2VIDEOINFO*>(m2)->hdr.bmiHeader;
    return nullptr;
}

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID* type)
{
    InitMediaType();
    majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* hr)
{
    InitMediaType();
    HRESULT result = CopyMediaType(this, &type);
    if (hr)
        *hr = result;
}

CMediaType::CMediaType(const CMediaType& type, HRESULT* hr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(type), hr) {}

CMediaType& CMediaType::operator=(const CMediaType& type)
{
    Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type)
{
    Set(type);
    return *this;
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

// Ignores pUnk, the sample size and the flags; two types differing only there compare equal.
bool CMediaType::operator==(const CMediaType& other) const
{
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
           cbFormat == other.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& type)
{
    return Set(static_cast<const AM_MEDIA_TYPE&>(type));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type)
{
    if (&type == this)
        return S_OK;
    // A plain struct has no destructor, so the finished copy can be moved in by assignment.
    // Copying before freeing keeps the old contents if allocation fails.
    AM_MEDIA_TYPE copy;
    HRESULT hr = CopyMediaType(&copy, &type);
    if (FAILED(hr))
        return hr;
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = copy;
    return S_OK;
}

void CMediaType::SetSampleSize(ULONG size)
{
    if (size == 0)
        SetVariableSize();
    else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length)
{
    // A null result is expected for length 0, which just clears the format, so it counts as
    // failure only for a nonzero length.
    if (!AllocFormatBuffer(length) && length)
        return FALSE;
    if (length)
        std::memcpy(pbFormat, format, length);
    return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    // A block of the right size is reused with its old bytes; only a new block is zeroed.
    if (cbFormat == length)
        return pbFormat;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    // Asking for at least one byte lets null mean failure alone. Growing from 40 to 60 bytes keeps
    // the 40 and zeroes the other 20.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    if (pbFormat)
        std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer()
{
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

// Frees nothing, so it suits only an object that holds no block or reference yet.
void CMediaType::InitMediaType()
{
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

// GUID_NULL in the partial type acts as a wildcard. A null formattype also skips the format block;
// otherwise length and bytes must match exactly.
BOOL CMediaType::MatchesPartial(const CMediaType* partial) const
{
    if (partial->majortype != GUID_NULL && partial->majortype != majortype)
        return FALSE;
    if (partial->subtype != GUID_NULL && partial->subtype != subtype)
        return FALSE;
    if (partial->formattype != GUID_NULL) {
        if (partial->formattype != formattype || partial->cbFormat != cbFormat)
            return FALSE;
        if (cbFormat && std::memcmp(partial->pbFormat, pbFormat, cbFormat) != 0)
            return FALSE;
    }
    return TRUE;
}

// A null subtype alone does not count as partial here, although MatchesPartial treats it as a
// wildcard.
BOOL CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || formattype == GUID_NULL;
}
