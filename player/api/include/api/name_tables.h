// The constant name tables of the shared helpers: languages (ISO 639-2 codes with their
// ISO 639-1 codes and Windows language identifiers) and DXVA decoder modes.
#pragma once

#include "com/guid.h"
#include "win/types.h"

#include <cstddef>
#include <string>

#pragma GCC visibility push(default)

struct LanguageRow {
    const wchar_t* name; // English name; alternative names follow "; "
    const char* iso6392;
    const char* iso6391; // "" when the language has none
    LCID lcid;           // 0 when none
};

struct DxvaModeRow {
    GUID guid;
    const wchar_t* name;
};

// Sorted by name, one row a code (bibliographic and terminological codes both), then an
// empty row and ("No subtitles", "---", "", -1).
const LanguageRow* LanguageTable(size_t& count);
// Entry 0 "Unknown" and entry 1 "Not using DXVA" (both GUID_NULL), then the published modes.
const DxvaModeRow* DxvaModeTable(size_t& count);

// The English name up to its first ';' for a three-letter code (any case); the code itself
// when the table lacks it.
std::wstring GetLanguageName(const std::wstring& code);
// The language identifier of the code's row, 0 when not found.
LCID GetLanguageLcid(const std::wstring& code);
// The name of the first mode from entry 1 on with this GUID; "Unknown" when none.
const wchar_t* GetDxvaModeName(const GUID& guid);

#pragma GCC visibility pop
