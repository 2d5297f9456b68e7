/*
 * Helpers for DirectShow graphs and media data: they inspect pins and filters, convert GUID,
 * hexadecimal and UTF-8 text, build small codec headers and fill memory. The pin searches and
 * counts run through ForEachPin, which hands each pin to a callback until that returns false. Pins
 * and filters are returned as borrowed pointers: the caller must not release them and may use them
 * only while the graph keeps them alive. Strings and GUIDs are returned by value.
 */
#include "api/dshow_util.h"

#include "dshow/stock_classes.h"
#include "pixmap/pixmap.h"
#include "win/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <cwctype>
#include <emmintrin.h>

using com::ComPtr;

namespace {

// The callback returns true to go on and false to stop. Its pin is referenced only during the
// call, so one kept for longer depends on the filter holding it.
template <class F> void ForEachPin(IBaseFilter* filter, F&& f)
{
    if (!filter)
        return;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return;
    for (;;) {
        IPin* pin = nullptr;
        // Whatever is not S_OK ends the walk, be it the end of the list or an enumerator that has
        // gone out of step with the filter.
        if (pins->Next(1, &pin, nullptr) != S_OK)
            break;
        // Next has already added a reference for the caller; Attach takes it over without adding
        // another, so it is released at the end of each turn.
        ComPtr<IPin> held = ComPtr<IPin>::Attach(pin);
        if (!f(pin))
            break;
    }
}

// On failure the result is still PINDIR_INPUT, so callers have to test ok before they trust the
// direction.
PIN_DIRECTION DirectionOf(IPin* pin, bool& ok)
{
    PIN_DIRECTION dir = PINDIR_INPUT;
    ok = SUCCEEDED(pin->QueryDirection(&dir));
    return dir;
}

bool IsConnected(IPin* pin)
{
    ComPtr<IPin> other;
    return SUCCEEDED(pin->ConnectedTo(&other)) && other;
}

} // namespace

IBaseFilter* GetFilterOfPin(IPin* pin)
{
    if (!pin)
        return nullptr;
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)))
        return nullptr;
    // QueryPinInfo adds a reference to the filter. Dropping it here is what makes the returned
    // pointer borrowed.
    if (info.pFilter)
        info.pFilter->Release();
    return info.pFilter;
}

CLSID GetFilterClsid(IBaseFilter* filter)
{
    CLSID clsid = GUID_NULL;
    if (filter)
        filter->GetClassID(&clsid);
    return clsid;
}

CLSID GetPinFilterClsid(IPin* pin)
{
    return GetFilterClsid(GetFilterOfPin(pin));
}

// A pin whose direction cannot be read is counted nowhere, so the returned sum covers just the
// pins with a known direction. A null filter gives zeros throughout.
int CountPins(IBaseFilter* filter, int& inputs, int& outputs, int& connectedInputs, int& connectedOutputs)
{
    inputs = outputs = connectedInputs = connectedOutputs = 0;
    ForEachPin(filter, [&](IPin* pin) {
        bool ok;
        PIN_DIRECTION dir = DirectionOf(pin, ok);
        if (!ok)
            return true;
        bool connected = IsConnected(pin);
        if (dir == PINDIR_INPUT) {
            ++inputs;
            connectedInputs += connected;
        } else {
            ++outputs;
            connectedOutputs += connected;
        }
        return true;
    });
    return inputs + outputs;
}

// More than one output makes a splitter; with connectedOnly, more than one output must actually be
// connected.
bool IsSplitterFilter(IBaseFilter* filter, bool connectedOnly)
{
    int in, out, cin, cout;
    CountPins(filter, in, out, cin, cout);
    return connectedOnly ? cout > 1 : out > 1;
}

// True for a null filter as well, since nothing is counted.
bool HasNoOutputPins(IBaseFilter* filter)
{
    int in, out, cin, cout;
    CountPins(filter, in, out, cin, cout);
    return out == 0;
}

// Judges by behaviour first: no outputs, a connected input and IBasicAudio, with the media type of
// a connected pin giving the verdict. Only when that yields no verdict does the list of class IDs
// decide.
bool IsAudioRendererFilter(IBaseFilter* filter)
{
    if (!filter)
        return false;
    int in, out, cin, cout;
    CountPins(filter, in, out, cin, cout);
    if (out == 0 && cin > 0 && com::QueryAs<IBasicAudio>(filter)) {
        // -1 means no connection type could be read. A 0 is final: a filter connected with
        // something other than audio is refused even if its class ID is listed.
        int answer = -1;
        ForEachPin(filter, [&](IPin* pin) {
            AM_MEDIA_TYPE mt{};
            if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
                answer = mt.majortype == MEDIATYPE_Audio;
                // The format block belongs to the caller after ConnectionMediaType and has to be
                // freed before the walk stops.
                FreeMediaType(mt);
                return false;
            }
            return true;
        });
        if (answer >= 0)
            return answer == 1;
    }
    static const CLSID kRenderers[] = {
        {0x79376820, 0x07D0, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}},
        {0xE30629D1, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}},
        {0x9DC15360, 0x914C, 0x46B8, {0xB9, 0xDF, 0xBF, 0xE6, 0x7F, 0xD3, 0x6C, 0x6A}},
        {0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}},
        {0x64A45125, 0x7343, 0x4772, {0x9D, 0xA4, 0x17, 0x9F, 0xAC, 0x9D, 0x46, 0x2C}},
    };
    CLSID clsid = GetFilterClsid(filter);
    for (const CLSID& c : kRenderers)
        if (c == clsid)
            return true;
    return false;
}

// Given an input pin, looks at that one alone; given null, takes the first connected input. The
// result is the output pin at the other end of the connection, or null.
IPin* GetUpstreamPin(IBaseFilter* filter, IPin* input)
{
    IPin* found = nullptr;
    ForEachPin(filter, [&](IPin* pin) {
        if (input && pin != input)
            return true;
        bool ok;
        if (DirectionOf(pin, ok) != PINDIR_INPUT || !ok)
            return true;
        ComPtr<IPin> other;
        if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
            found = other.Get(); // borrowed: the connection holds it
            return false;
        }
        // A named input that is not connected ends the walk, since no other pin may answer for it.
        // Without one the search moves on to the next pin.
        return input == nullptr;
    });
    return found;
}

IBaseFilter* GetUpstreamFilter(IBaseFilter* filter, IPin* input)
{
    return GetFilterOfPin(GetUpstreamPin(filter, input));
}

IPin* GetFirstPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    IPin* found = nullptr;
    ForEachPin(filter, [&](IPin* pin) {
        bool ok;
        // DirectionOf sets ok before it is tested. Without the test, a failed query would pass for
        // an input pin.
        if (DirectionOf(pin, ok) == direction && ok) {
            found = pin;
            return false;
        }
        return true;
    });
    return found; // borrowed: the filter holds its pins
}

IPin* GetFirstDisconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    IPin* found = nullptr;
    ForEachPin(filter, [&](IPin* pin) {
        bool ok;
        if (DirectionOf(pin, ok) == direction && ok && !IsConnected(pin)) {
            found = pin;
            return false;
        }
        return true;
    });
    return found;
}

// The list is flat: major type, subtype, major type, subtype. Pairs keep the order in which the
// pin offers them, and repeats are left out.
void CollectPinMediaTypes(IPin* pin, GuidPairs& pairs)
{
    pairs.clear();
    if (!pin)
        return;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types)
        return;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        bool seen = false;
        // Writing the bound as i + 1 < size avoids subtracting from an unsigned zero when the list
        // is empty.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            if (pairs[i] == mt->majortype && pairs[i + 1] == mt->subtype)
                seen = true;
        if (!seen) {
            pairs.push_back(mt->majortype);
            pairs.push_back(mt->subtype);
        }
        // Each enumerated type is allocated for the caller, so both the structure and its format
        // block are freed, seen before or not.
        DeleteMediaType(mt);
    }
}

std::wstring GetFilterName(IBaseFilter* filter)
{
    if (!filter)
        return {};
    struct Known {
        CLSID clsid;
        const wchar_t* name;
    };
    static const Known kKnown[] = {
        {{0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, L"File Source (Async.)"},
        {{0xE436EBB6, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, L"File Source (URL)"},
        {{0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}}, L"WM ASF Reader"},
        {{0xD8980E15, 0xE1F6, 0x4916, {0xA1, 0x0F, 0xD7, 0xEB, 0x4E, 0x9E, 0x10, 0xB8}}, L"AV Source"},
        {{0xB98D13E7, 0x55DB, 0x4385, {0xA3, 0x3D, 0x09, 0xFD, 0x1B, 0xA2, 0x63, 0x38}}, L"LAV Splitter Source"},
        {{0x55DA30FC, 0xF16B, 0x49FC, {0xBA, 0xA5, 0xAE, 0x59, 0xFC, 0x65, 0xF8, 0x2D}}, L"Haali Media Source"},
    };
    // The class ID is tried first, so a known source keeps its fixed name whatever it is called in
    // the graph.
    CLSID clsid = GetFilterClsid(filter);
    for (const Known& k : kKnown)
        if (k.clsid == clsid)
            return k.name;
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return {};
    // QueryFilterInfo adds a reference to the graph, which would otherwise never be dropped.
    if (info.pGraph)
        info.pGraph->Release();
    return info.achName;
}

std::wstring GetPinName(IPin* pin)
{
    if (!pin)
        return {};
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)))
        return {};
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

// Turns a parse failure into GUID_NULL, so bad text and the null GUID look the same; ParseGuid
// returns the result code for callers that must tell them apart.
GUID GuidFromString(const std::wstring& text)
{
    GUID guid = GUID_NULL;
    if (FAILED(CLSIDFromString(text.c_str(), &guid)))
        return GUID_NULL;
    return guid;
}

HRESULT ParseGuid(const std::wstring& text, GUID& guid)
{
    guid = GUID_NULL;
    return CLSIDFromString(text.c_str(), &guid);
}

std::wstring GuidToString(const GUID& guid)
{
    // The braced form takes 38 characters and a terminator, so 40 is enough.
    wchar_t buffer[40] = {};
    if (StringFromGUID2(guid, buffer, 40) == 0)
        StringFromGUID2(GUID_NULL, buffer, 40);
    return buffer;
}

// The output is sized from the trimmed text, and an odd last digit is ignored: "0A1" gives the
// single byte 0A. Decoding stops at the first bad pair and the rest stays zero, so "12ZZ34" gives
// 12 00 00.
void HexTextToBytes(const std::wstring& text, std::vector<BYTE>& bytes)
{
    size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first]))
        ++first;
    while (last > first && std::iswspace(text[last - 1]))
        --last;
    std::wstring t = text.substr(first, last - first);
    bytes.assign(t.size() / 2, 0);
    auto digit = [](wchar_t c) -> int {
        c = static_cast<wchar_t>(std::towupper(c));
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        int hi = digit(t[2 * i]), lo = digit(t[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return;
        bytes[i] = static_cast<BYTE>(hi << 4 | lo);
    }
}

// Gives an empty text as soon as a lead or continuation byte is wrong, discarding what was decoded
// so far; a caller cannot tell that from empty input.
std::wstring DecodeUtf8Strict(const char* text)
{
    std::wstring out;
    if (!text)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    auto cont = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    while (*p) {
        unsigned c = *p;
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++p;
        } else if ((c & 0xE0) == 0xC0) {
            if (!cont(p[1]))
                return {};
            out.push_back(static_cast<wchar_t>((c & 0x1F) << 6 | (p[1] & 0x3F)));
            p += 2;
        } else if ((c & 0xF0) == 0xE0) {
            // The tests run left to right and stop at the first failure. The terminating null is
            // no continuation byte, so a cut-off sequence is never read past its end.
            if (!cont(p[1]) || !cont(p[2]))
                return {};
            out.push_back(static_cast<wchar_t>((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)));
            p += 3;
        } else if ((c & 0xF8) == 0xF0) {
            if (!cont(p[1]) || !cont(p[2]) || !cont(p[3]))
                return {};
            unsigned cp = (c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            // Splits the code point into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
            // gives D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            p += 4;
        } else {
            return {};
        }
    }
    return out;
}

// Each set bit is one speaker, and a mask has as many bits as there are channels: 0x60F has six.
// Counts without a layout here, 9 among them, give 0.
int GetDefaultChannelMask(int channels)
{
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0xB;
    case 4: return 0x33;
    case 5: return 0x3B;
    case 6: return 0x60F;
    case 7: return 0x70F;
    case 8: return 0x63F;
    case 10: return 0x563F;
    default: return 0;
    }
}

namespace {
int SampleRateIndex(int rate)
{
    // The limits lie between neighbouring standard rates, so a slightly odd rate still finds its
    // index: 48000 gives 3 and 44100 gives 4. Anything below the last limit gives 11.
    static const int kThresholds[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
    for (int i = 0; i < 11; ++i)
        if (rate >= kThresholds[i])
            return i;
    return 11;
}
} // namespace

// Writes two bytes, or five for a negative profile, and returns the count; the buffer must have
// that room. Profile 1 at 44100 Hz with 2 channels gives object 2 and index 4, hence 12 10.
int MakeAacAudioSpecificConfig(BYTE* out, int profile, int sampleRate, int channels)
{
    int index = SampleRateIndex(sampleRate);
    int object = (profile < 0 ? -profile : profile) + 1;
    out[0] = static_cast<BYTE>(object << 3 | index >> 1);
    out[1] = static_cast<BYTE>((index & 1) << 7 | channels << 3);
    if (profile >= 0)
        return 2;
    // A negative profile appends the extension that announces a doubled output rate. For 22050 Hz
    // the doubled rate has index 4, so the last byte is 0x80 | 0x20 = 0xA0.
    out[2] = 0x56;
    out[3] = 0xE5;
    out[4] = static_cast<BYTE>(0x80 | SampleRateIndex(sampleRate * 2) << 3);
    return 5;
}

// A byte below 255 ends the number, so one is written even when it is zero: 600 becomes 255 255 90
// and 510 becomes 255 255 0. The buffer needs length / 255 + 1 bytes.
int WriteXiphLacing(BYTE* out, int length)
{
    int n = 0;
    for (int i = 0; i < length / 255; ++i)
        out[n++] = 255;
    out[n++] = static_cast<BYTE>(length % 255);
    return n;
}

DVD_HMSF_TIMECODE ReferenceTimeToHms(REFERENCE_TIME time)
{
    // Reference time counts 100 ns units. Fractions of a second are dropped and the frame field
    // stays zero: 3723 s gives 1 h 2 min 3 s.
    int64_t seconds = time / 10000000;
    DVD_HMSF_TIMECODE tc{};
    tc.bHours = static_cast<BYTE>(seconds / 3600);
    tc.bMinutes = static_cast<BYTE>((seconds / 60) % 60);
    tc.bSeconds = static_cast<BYTE>(seconds % 60);
    return tc;
}

// Takes the same type codes that ReadClipInfo stores, here in decimal: 27 is 0x1B. Returns null
// for an unknown code, so callers must check before using the text.
const wchar_t* GetHdmvStreamTypeName(int type)
{
    switch (type) {
    case 1: case 3: return L"MPEG-1";
    case 2: case 4: return L"MPEG-2";
    case 27: return L"H264";
    case 128: return L"LPCM";
    case 129: return L"Dolby Digital";
    case 130: return L"DTS";
    case 131: return L"Dolby TrueHD";
    case 132: return L"Dolby Digital Plus";
    case 133: return L"DTS-HD High Resolution Audio";
    case 134: return L"DTS-HD Master Audio";
    case 144: return L"Presentation Graphics Stream";
    case 145: return L"Interactive Graphics Stream";
    case 146: return L"Subtitle";
    case 161: return L"Secondary Dolby Digital Plus";
    case 162: return L"Secondary DTS-HD High Resolution Audio";
    case 234: return L"VC-1";
    default: return nullptr;
    }
}

// The length is in bytes; one to three bytes left over at the end are not written.
void FillDwords(void* buffer, uint32_t value, size_t length)
{
    auto* cells = static_cast<uint32_t*>(buffer);
    size_t count = length / 4;
    size_t i = 0;
    // The vector loop takes four cells at a time and the plain loop finishes: of 10 cells, 8 go in
    // two stores and 2 singly. Unaligned stores spare the buffer a 16-byte alignment, and without
    // the feature bit the plain loop does it all.
    if (SimdFeatureBits() & 0x8) {
        __m128i v = _mm_set1_epi32(static_cast<int>(value));
        for (; i + 4 <= count; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), v);
    }
    for (; i < count; ++i)
        cells[i] = value;
}

void FillWords(void* buffer, uint16_t value, size_t length)
{
    // Doubles the word into a 32-bit value and fills the whole cells. For 10 bytes that covers 8,
    // and the odd fifth word is written on its own below.
    FillDwords(buffer, static_cast<uint32_t>(value) << 16 | value, length & ~static_cast<size_t>(3));
    if ((length / 2) & 1)
        static_cast<uint16_t*>(buffer)[length / 2 - 1] = value;
}

void SetThreadDebugName(DWORD threadId, const char* name)
{
    if (!name)
        return;
    // A thread's name is its comm entry; any thread of the process can be named there.
    std::string path = "/proc/self/task/" +
                       std::to_string(threadId == static_cast<DWORD>(-1) ? GetCurrentThreadId() : threadId) + "/comm";
    // A thread that does not exist makes the open fail, and the call then does nothing. An id of
    // -1 stands for the calling thread.
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        // Linux keeps at most 15 bytes of a thread name besides the terminator, so longer names
        // are cut here.
        std::fwrite(name, 1, std::min<size_t>(std::strlen(name), 15), file);
        std::fclose(file);
    }
}
