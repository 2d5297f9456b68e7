// Test failures show framework strings as their text. For test programs that use CString
// (they link the framework classes, which this header does not add).
#pragma once

#include "mfc/cstring.h"

#include <ostream>

template <class Ch>
void PrintTo(const CStringT<Ch>& text, std::ostream* out)
{
    *out << '"' << CStringA(text).GetString() << '"';
}
