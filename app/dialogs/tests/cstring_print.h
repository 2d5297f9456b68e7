// Test failures show CString values as their text.
#pragma once

#include "mfc/cstring.h"
#include "win/text.h"

#include <ostream>

inline void PrintTo(const CString& text, std::ostream* out)
{
    *out << '"' << win::ToUtf8(text.View()) << '"';
}
