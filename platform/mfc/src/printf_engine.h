// printf with the Windows rules (see mfc/cstring.h): the engine behind CString::Format.
#pragma once

#include <cstdarg>
#include <string>

namespace mfc_printf {

// Wraps a va_list so that it can be passed by reference on every ABI.
struct ArgList {
    va_list ap;
};

// Appends the formatted text to out. A null format appends nothing.
void AppendFormatted(std::wstring& out, const wchar_t* format, ArgList& args);
void AppendFormatted(std::string& out, const char* format, ArgList& args);

} // namespace mfc_printf
