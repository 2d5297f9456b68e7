// Texts of the Direct3D presenters: result codes and surface format names.
#pragma once

#include "d3d9/d3d9.h"

#include <string>

namespace renderers {

// The published symbolic name of a Direct3D result code, else "0x%08x " and the system's
// message (the code alone when there is none).
std::wstring GetD3DErrorText(HRESULT hr, HMODULE messages);
// A line of at most 511 characters from a printf format.
std::wstring FormatText(const wchar_t* format, ...);
// The format name without "D3DFMT_", or "Unknown".
const wchar_t* GetD3DFormatShortName(D3DFORMAT format);
// "D3DFMT_" names padded to 20 characters (the first row's for formats not in the table).
const wchar_t* GetD3DFormatName(D3DFORMAT format);
// The rows of that table, in order.
int D3DFormatNameCount();
D3DFORMAT D3DFormatNameRow(int index);

} // namespace renderers
