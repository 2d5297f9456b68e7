// Shared DirectShow helpers of the player library: walking pins and filters, names of
// filters and pins, media-type pairs, identifiers, a few codec-side helpers and fills.
// Returned interface pointers are borrowed unless a function says otherwise.
#pragma once

#include "dshow/formats.h"
#include "dshow/streams.h"

#include <string>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

using GuidPairs = std::vector<GUID>; // read in pairs: major type, subtype

IBaseFilter* GetFilterOfPin(IPin* pin);
CLSID GetFilterClsid(IBaseFilter* filter);
CLSID GetPinFilterClsid(IPin* pin);
int CountPins(IBaseFilter* filter, int& inputs, int& outputs, int& connectedInputs, int& connectedOutputs);
bool IsSplitterFilter(IBaseFilter* filter, bool connectedOnly);
bool HasNoOutputPins(IBaseFilter* filter);
bool IsAudioRendererFilter(IBaseFilter* filter);
IPin* GetUpstreamPin(IBaseFilter* filter, IPin* input);
IBaseFilter* GetUpstreamFilter(IBaseFilter* filter, IPin* input);
IPin* GetFirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
IPin* GetFirstDisconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction);
void CollectPinMediaTypes(IPin* pin, GuidPairs& pairs);
std::wstring GetFilterName(IBaseFilter* filter);
std::wstring GetPinName(IPin* pin);

// Media types and format blocks; a block shorter than a field needs reads as not there.
bool GetBitmapInfoHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header);
bool GetAvgTimePerFrame(const AM_MEDIA_TYPE* type, REFERENCE_TIME* perFrame);
bool GetVideoSizeAndAspect(const AM_MEDIA_TYPE* type, int& width, int& height, int& aspectX, int& aspectY);
// The codec extra data of a format block: copied to `out` when given; its size in `size`.
void GetFormatExtraData(const BYTE* format, const GUID& formatType, int length, BYTE* out, int* size);
void GetAudioFormatFields(const BYTE* format, const GUID& formatType, DWORD* sampleRate, WORD* channels,
                          WORD* bitsPerSample, WORD* blockAlign, DWORD* bytesPerSecond);
// Adds the colour masks of bit-field RGB formats from the template of the type's subtype.
void ApplyVideoFormatTemplate(AM_MEDIA_TYPE* type);
std::wstring GetMediaTypeName(const GUID& guid);

GUID GuidFromString(const std::wstring& text);
HRESULT ParseGuid(const std::wstring& text, GUID& guid);
std::wstring GuidToString(const GUID& guid);
// Pairs of hexadecimal digits; stops at the first other character.
void HexTextToBytes(const std::wstring& text, std::vector<BYTE>& bytes);
// Strict UTF-8 to UTF-16: any malformed sequence gives an empty text.
std::wstring DecodeUtf8Strict(const char* text);

int GetDefaultChannelMask(int channels);
int MakeAacAudioSpecificConfig(BYTE* out, int profile, int sampleRate, int channels);
int WriteXiphLacing(BYTE* out, int length);

struct DVD_HMSF_TIMECODE {
    BYTE bHours;
    BYTE bMinutes;
    BYTE bSeconds;
    BYTE bFrames;
};
DVD_HMSF_TIMECODE ReferenceTimeToHms(REFERENCE_TIME time);
const wchar_t* GetHdmvStreamTypeName(int type);

// Names a thread of this process for debuggers and system tools (the first 15 bytes);
// (DWORD)-1 names the calling thread.
void SetThreadDebugName(DWORD threadId, const char* name);

void FillDwords(void* buffer, uint32_t value, size_t length);
void FillWords(void* buffer, uint16_t value, size_t length);

#pragma GCC visibility pop
