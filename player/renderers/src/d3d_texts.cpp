/*
 * Turns Direct3D result codes and surface formats into text by searching constant tables from the
 * top. Codes missing from the table fall back to the number followed by the system's message. The
 * full format names are built once, on first use, from the short-name table and then kept, so the
 * pointers handed out stay valid while the program runs. The row numbers of kNameRows and of the
 * built list correspond, which the name lookup relies on.
 */
#include "d3d_texts.h"

#include "win/format_message.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace renderers {
namespace {

struct CodeName {
    HRESULT code;
    const wchar_t* name;
};

// Status codes are successes and error codes are failures of the same facility, so the severity
// bit tells them apart: D3dStatus(2168) is 0x08760878, while D3dError(2152) is 0x88760868.
constexpr HRESULT D3dStatus(int code)
{
    return MAKE_D3DSTATUS(code);
}
constexpr HRESULT D3dError(int code)
{
    return MAKE_D3DHRESULT(code);
}

// Codes are compared whole, so plain S_OK, which has no row, goes on to the system's message.
const CodeName kCodeNames[] = {
    {D3dStatus(2159), L"D3DOK_NOAUTOGEN"},
    {D3dStatus(2165), L"S_NOT_RESIDENT"},
    {D3dStatus(2166), L"S_RESIDENT_IN_SHARED_MEMORY"},
    {D3dStatus(2167), L"S_PRESENT_MODE_CHANGED"},
    {D3dStatus(2168), L"S_PRESENT_OCCLUDED"},
    {static_cast<HRESULT>(0x8000FFFFu), L"E_UNEXPECTED"},
    {D3dError(380), L"D3DERR_OUTOFVIDEOMEMORY"},
    {D3dError(540), L"D3DERR_WASSTILLDRAWING"},
    {D3dError(2072), L"D3DERR_WRONGTEXTUREFORMAT"},
    {D3dError(2073), L"D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {D3dError(2074), L"D3DERR_UNSUPPORTEDCOLORARG"},
    {D3dError(2075), L"D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {D3dError(2076), L"D3DERR_UNSUPPORTEDALPHAARG"},
    {D3dError(2077), L"D3DERR_TOOMANYOPERATIONS"},
    {D3dError(2078), L"D3DERR_CONFLICTINGTEXTUREFILTER"},
    {D3dError(2079), L"D3DERR_UNSUPPORTEDFACTORVALUE"},
    {D3dError(2081), L"D3DERR_CONFLICTINGRENDERSTATE"},
    {D3dError(2082), L"D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {D3dError(2086), L"D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {D3dError(2087), L"D3DERR_DRIVERINTERNALERROR"},
    {D3dError(2150), L"D3DERR_NOTFOUND"},
    {D3dError(2151), L"D3DERR_MOREDATA"},
    {D3dError(2152), L"D3DERR_DEVICELOST"},
    {D3dError(2153), L"D3DERR_DEVICENOTRESET"},
    {D3dError(2154), L"D3DERR_NOTAVAILABLE"},
    {D3dError(2155), L"D3DERR_INVALIDDEVICE"},
    {D3dError(2156), L"D3DERR_INVALIDCALL"},
    {D3dError(2157), L"D3DERR_DRIVERINVALIDCALL"},
    {D3dError(2160), L"D3DERR_DEVICEREMOVED"},
    {D3dError(2164), L"D3DERR_DEVICEHUNG"},
};

struct FormatName {
    DWORD format;
    const wchar_t* name;
};

// Small numbers are the enumerated formats; the others are four characters packed into a DWORD.
// NV12 and NV24 have no row here, which is why FullNames spells them out itself.
const FormatName kShortNames[] = {
    {20, L"R8G8B8"}, {21, L"A8R8G8B8"}, {22, L"X8R8G8B8"}, {23, L"R5G6B5"}, {24, L"X1R5G5B5"},
    {25, L"A1R5G5B5"}, {26, L"A4R4G4B4"}, {27, L"R3G3B2"}, {28, L"A8"}, {29, L"A8R3G3B2"},
    {30, L"X4R4G4B4"}, {31, L"A2B10G10R10"}, {32, L"A8B8G8R8"}, {33, L"X8B8G8R8"}, {34, L"G16R16"},
    {35, L"A2R10G10B10"}, {36, L"A16B16G16R16"}, {40, L"A8P8"}, {41, L"P8"}, {50, L"L8"},
    {51, L"A8L8"}, {52, L"A4L4"}, {60, L"V8U8"}, {61, L"L6V5U5"}, {62, L"X8L8V8U8"},
    {63, L"Q8W8V8U8"}, {64, L"V16U16"}, {67, L"A2W10V10U10"}, {70, L"D16_LOCKABLE"}, {71, L"D32"},
    {73, L"D15S1"}, {75, L"D24S8"}, {77, L"D24X8"}, {79, L"D24X4S4"}, {80, L"D16"},
    {81, L"L16"}, {82, L"D32F_LOCKABLE"}, {83, L"D24FS8"}, {84, L"D32_LOCKABLE"}, {85, L"S8_LOCKABLE"},
    {100, L"VERTEXDATA"}, {101, L"INDEX16"}, {102, L"INDEX32"}, {110, L"Q16W16V16U16"}, {111, L"R16F"},
    {112, L"G16R16F"}, {113, L"A16B16G16R16F"}, {114, L"R32F"}, {115, L"G32R32F"}, {116, L"A32B32G32R32F"},
    {117, L"CxV8U8"}, {118, L"A1"}, {199, L"BINARYBUFFER"},
    {D3DFourCC('M', 'E', 'T', '1'), L"MULTI2_ARGB8"}, {D3DFourCC('D', 'X', 'T', '1'), L"DXT1"},
    {D3DFourCC('D', 'X', 'T', '2'), L"DXT2"}, {D3DFourCC('D', 'X', 'T', '3'), L"DXT3"},
    {D3DFourCC('D', 'X', 'T', '4'), L"DXT4"}, {D3DFourCC('D', 'X', 'T', '5'), L"DXT5"},
    {D3DFourCC('Y', 'U', 'Y', '2'), L"YUY2"}, {D3DFourCC('U', 'Y', 'V', 'Y'), L"UYVY"},
    {D3DFourCC('G', 'R', 'G', 'B'), L"G8R8_G8B8"}, {D3DFourCC('R', 'G', 'B', 'G'), L"R8G8_B8G8"},
};

// The rows of the full-name table; names come from the short ones.
const DWORD kNameRows[] = {
    0, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 40, 41, 50, 51, 52, 62, 63, 64, 67,
    D3DFourCC('U', 'Y', 'V', 'Y'), D3DFourCC('R', 'G', 'B', 'G'), D3DFourCC('Y', 'U', 'Y', '2'),
    D3DFourCC('G', 'R', 'G', 'B'), D3DFourCC('D', 'X', 'T', '1'), D3DFourCC('D', 'X', 'T', '2'),
    D3DFourCC('D', 'X', 'T', '3'), D3DFourCC('D', 'X', 'T', '4'), D3DFourCC('D', 'X', 'T', '5'),
    70, 71, 73, 75, 77, 79, 80, 82, 83, 81, 100, 101, 102, 110,
    D3DFourCC('N', 'V', '1', '2'), D3DFourCC('N', 'V', '2', '4'),
};
constexpr int kNameRowCount = sizeof(kNameRows) / sizeof(kNameRows[0]);
// Catches a row added or dropped by accident; change the number together with the table.
static_assert(kNameRowCount == 52);

const std::vector<std::wstring>& FullNames()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the const list is never resized afterwards.
    static const std::vector<std::wstring> names = [] {
        std::vector<std::wstring> out;
        for (int i = 0; i < kNameRowCount; ++i) {
            const DWORD f = kNameRows[i];
            if (f == D3DFourCC('N', 'V', '1', '2'))
                out.emplace_back(L"D3DFMT_NV12");
            else if (f == D3DFourCC('N', 'V', '2', '4'))
                out.emplace_back(L"D3DFMT_NV24");
            else {
                std::wstring name = L"D3DFMT_";
                name += f == 0 ? L"UNKNOWN" : GetD3DFormatShortName(static_cast<D3DFORMAT>(f));
                // Pads short names and leaves longer ones whole: D3DFMT_D16 has 10 characters and
                // gets 10 spaces. The max keeps resize from cutting a name.
                name.resize(std::max<size_t>(name.size(), 20), L' ');
                out.push_back(name);
            }
        }
        return out;
    }();
    return names;
}

} // namespace

std::wstring GetD3DErrorText(HRESULT hr, HMODULE messages)
{
    for (const CodeName& c : kCodeNames)
        if (c.code == hr)
            return c.name;
    wchar_t code[16];
    // Ten characters, a space and the terminator make 12, within the buffer of 16.
    std::swprintf(code, 16, L"0x%08x ", static_cast<unsigned>(hr));
    std::wstring text = code;
    wchar_t* message = nullptr;
    // The given module's message table is searched before the system's. Inserts are ignored
    // because no arguments are supplied for them.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_ALLOCATE_BUFFER;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer through this argument,
    // hence the cast of the pointer's address. That buffer has to go back through LocalFree.
    if (FormatMessageW(flags, messages, static_cast<DWORD>(hr), (SUBLANG_DEFAULT << 10) | LANG_NEUTRAL,
                       reinterpret_cast<LPWSTR>(&message), 0, nullptr) &&
        message) {
        text += message;
        LocalFree(message);
    }
    return text;
}

const wchar_t* GetD3DFormatShortName(D3DFORMAT format)
{
    for (const FormatName& f : kShortNames)
        if (f.format == format)
            return f.name;
    return L"Unknown";
}

const wchar_t* GetD3DFormatName(D3DFORMAT format)
{
    const std::vector<std::wstring>& names = FullNames();
    for (int i = 0; i < kNameRowCount; ++i)
        if (kNameRows[i] == format)
            return names[i].c_str();
    // Row 0 is format 0, so an unlisted format reads as D3DFMT_UNKNOWN with its padding.
    return names[0].c_str();
}

int D3DFormatNameCount()
{
    return kNameRowCount;
}

D3DFORMAT D3DFormatNameRow(int index)
{
    // The index is used as it comes, so callers must keep it from 0 to D3DFormatNameCount() - 1.
    return static_cast<D3DFORMAT>(kNameRows[index]);
}

std::wstring FormatText(const wchar_t* format, ...)
{
    wchar_t text[512];
    va_list args;
    // Each argument must match its conversion in the format; a std::wstring has to be passed as
    // c_str().
    va_start(args, format);
    std::vswprintf(text, 512, format, args);
    va_end(args);
    return text;
}

} // namespace renderers
