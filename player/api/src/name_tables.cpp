// Language and DXVA mode tables and their lookups.
#include "api/name_tables.h"

#include <cwctype>
#include <iterator>

namespace {

// The rows come from the included file. FindLanguage returns pointers into this array, which
// remain valid for the whole run.
const LanguageRow kLanguages[] = {
#include "language_table.inc"
};

// Lets a GUID be written as in its text form, with the final eight bytes as one number. The loop
// stores the highest byte first whatever the machine's byte order: 0xB98400C04F2E73C5 gives Data4
// = B9 84 00 C0 4F 2E 73 C5.
constexpr GUID Mode(uint32_t first, uint16_t second, uint16_t third, uint64_t last)
{
    GUID g {first, second, third, {}};
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(last >> (8 * (7 - i)));
    return g;
}

// The DXVA 1 modes share one GUID form that differs only in its first field.
constexpr GUID Dxva1(uint32_t first)
{
    // Dxva1(0x1B81BE68), for instance, stands for 1B81BE68-A0C7-11D3-B984-00C04F2E73C5.
    return Mode(first, 0xA0C7, 0x11D3, 0xB98400C04F2E73C5ull);
}

// The order of the first two rows matters, because both hold GUID_NULL: row 0 supplies the
// fallback text and row 1 the name for a null GUID. GetDxvaModeName relies on these positions, so
// new modes belong after them. Where a GUID is repeated further down, a lookup by GUID yields the
// earlier row.
const DxvaModeRow kDxvaModes[] = {
    {GUID_NULL, L"Unknown"},
    {GUID_NULL, L"Not using DXVA"},
    {Mode(0x604F8E68, 0x4951, 0x4C54, 0x88FEABD25C15B3D6ull), L"H.264 bitstream decoder, ClearVideo(tm)"},
    {Mode(0xBCC5DB6D, 0xA2B6, 0x4AF0, 0xACE4ADB1F787BC89ull), L"VC-1 bitstream decoder, ClearVideo(tm)"},
    {Mode(0x9947EC6F, 0x689B, 0x11DC, 0xA3200019DBBC4184ull), L"MPEG-4 ASP bitstream decoder"},
    {Dxva1(0x1B81BE00), L"Mode none"},
    {Dxva1(0x1B81BE01), L"H.261 A, post processing"},
    {Dxva1(0x1B81BE02), L"H.261 B, deblocking"},
    {Dxva1(0x1B81BE03), L"H.263 A, motion compensation, no FGT"},
    {Dxva1(0x1B81BE04), L"H.263 B, motion compensation, FGT"},
    {Dxva1(0x1B81BE05), L"H.263 C, IDCT, no FGT"},
    {Dxva1(0x1B81BE06), L"H.263 D, IDCT, FGT"},
    {Dxva1(0x1B81BE07), L"H.263 E, bitstream decoder, no FGT"},
    {Dxva1(0x1B81BE08), L"H.263 F, bitstream decoder, FGT"},
    {Dxva1(0x1B81BE09), L"MPEG-1 A, post processing"},
    {Dxva1(0x1B81BE0A), L"MPEG-2 A, motion compensation"},
    {Dxva1(0x1B81BE0B), L"MPEG-2 B, motion compensation+blending"},
    {Dxva1(0x1B81BE0C), L"MPEG-2 C, IDCT"},
    {Dxva1(0x1B81BE0D), L"MPEG-2 D, IDCT+blending"},
    {Dxva1(0x1B81BE64), L"H.264 A, motion compensation, no FGT"},
    {Dxva1(0x1B81BE65), L"H.264 B, motion compensation, FGT"},
    {Dxva1(0x1B81BE66), L"H.264 C, IDCT, no FGT"},
    {Dxva1(0x1B81BE67), L"H.264 D, IDCT, FGT"},
    {Dxva1(0x1B81BE68), L"H.264 E, bitstream decoder, no FGT"},
    {Dxva1(0x1B81BE69), L"H.264 F, bitstream decoder, FGT"},
    {Dxva1(0x1B81BE80), L"WMV8 A, post processing"},
    {Dxva1(0x1B81BE81), L"WMV8 B, motion compensation"},
    {Dxva1(0x1B81BE90), L"WMV9 A, post processing"},
    {Dxva1(0x1B81BE91), L"WMV9 B, motion compensation"},
    {Dxva1(0x1B81BE94), L"WMV9 C, IDCT"},
    {Dxva1(0x1B81BEA0), L"VC-1 A, post processing"},
    {Dxva1(0x1B81BEA1), L"VC-1 B, motion compensation"},
    {Dxva1(0x1B81BEA2), L"VC-1 C, IDCT"},
    {Dxva1(0x1B81BEA3), L"VC-1 D, bitstream decoder"},
    {Dxva1(0x1B81BED0), L"No encryption"},
    {Mode(0xE6A9F44B, 0x61B0, 0x4563, 0x9EA463D2A3C6FE66ull), L"MPEG-2 motion compensation"},
    {Mode(0xBF22AD00, 0x03EA, 0x4690, 0x8077473346209B7Eull), L"MPEG-2 IDCT"},
    {Mode(0xEE27417F, 0x5E28, 0x4E65, 0xBEEA1D26B508ADC9ull), L"MPEG-2 variable-length decoder"},
    // DXVA2 names of the same GUIDs.
    {Dxva1(0x1B81BE64), L"H.264 A, motion compensation, no FGT"},
    {Dxva1(0x1B81BE65), L"H.264 B, motion compensation, FGT"},
    {Dxva1(0x1B81BE66), L"H.264 C, IDCT, no FGT"},
    {Dxva1(0x1B81BE67), L"H.264 D, IDCT, FGT"},
    {Dxva1(0x1B81BE68), L"H.264 E, bitstream decoder, no FGT"},
    {Dxva1(0x1B81BE69), L"H.264 F, bitstream decoder, FGT"},
    {Dxva1(0x1B81BE80), L"WMV8 A, post processing"},
    {Dxva1(0x1B81BE81), L"WMV8 B, motion compensation"},
    {Dxva1(0x1B81BE90), L"WMV9 A, post processing"},
    {Dxva1(0x1B81BE91), L"WMV9 B, motion compensation"},
    {Dxva1(0x1B81BE94), L"WMV9 C, IDCT"},
    {Dxva1(0x1B81BEA0), L"VC-1 A, post processing"},
    {Dxva1(0x1B81BEA1), L"VC-1 B, motion compensation"},
    {Dxva1(0x1B81BEA2), L"VC-1 C, IDCT"},
    {Dxva1(0x1B81BEA3), L"VC-1 D, bitstream decoder"},
    {Dxva1(0x1B81BED0), L"No encryption"},
    {Mode(0x5A54A0C9, 0xC7EC, 0x4BD9, 0x8EDEF3C75DC4393Bull), L"Progressive scan"},
    {Mode(0x335AA36E, 0x7884, 0x43A4, 0x9C917F87FAF3E37Eull), L"Bob deinterlacing"},
    {Mode(0x4553D47F, 0xEE7E, 0x4E3F, 0x9475DBF1376C4810ull), L"Software processing"},
};

// Lowers the code and scans the table for an equal iso6392 field, returning the first match or
// nullptr. Input case therefore does not matter, provided the table's codes are in lower case.
const LanguageRow* FindLanguage(const std::wstring& code)
{
    std::string lower;
    for (wchar_t c : code) {
        // The narrowing cast below would turn a wide character into some unrelated char, so a code
        // with any non-ASCII character is rejected before it can match by accident.
        if (c > 0x7F)
            return nullptr;
        lower.push_back(static_cast<char>(std::towlower(c)));
    }
    for (const auto& row : kLanguages)
        if (lower == row.iso6392)
            return &row;
    return nullptr;
}

} // namespace

// Hands out the static array itself; the caller must not free it and must stay below count, as
// there is no end marker.
const LanguageRow* LanguageTable(size_t& count)
{
    count = std::size(kLanguages);
    return kLanguages;
}

// Exposes every row, including both GUID_NULL entries and the repeated GUIDs, so the index of a
// row is not a unique key for its mode.
const DxvaModeRow* DxvaModeTable(size_t& count)
{
    count = std::size(kDxvaModes);
    return kDxvaModes;
}

// An unknown code comes back exactly as it was passed, with its original case, so the caller
// always has something to display.
std::wstring GetLanguageName(const std::wstring& code)
{
    const LanguageRow* row = FindLanguage(code);
    if (!row)
        return code;
    std::wstring name = row->name;
    // A row's name may list alternatives separated by semicolons, and only the first is returned:
    // "A; B" gives "A".
    const size_t cut = name.find(L';');
    return cut == std::wstring::npos ? name : name.substr(0, cut);
}

// Uses the same case-insensitive search as GetLanguageName, but reports an unknown code as 0.
LCID GetLanguageLcid(const std::wstring& code)
{
    const LanguageRow* row = FindLanguage(code);
    return row ? row->lcid : 0;
}

// Never returns null: a GUID without a row gets the text of row 0. The pointer refers to a string
// literal and must not be freed.
const wchar_t* GetDxvaModeName(const GUID& guid)
{
    // Starting at 1 passes over the fallback row, so GUID_NULL yields "Not using DXVA" and not
    // "Unknown".
    for (size_t i = 1; i < std::size(kDxvaModes); ++i)
        if (kDxvaModes[i].guid == guid)
            return kDxvaModes[i].name;
    return kDxvaModes[0].name;
}
