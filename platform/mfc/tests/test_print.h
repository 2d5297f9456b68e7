// Lets GoogleTest print framework strings in failure messages.
#pragma once

#include "mfc/cstring.h"

#include <ostream>

template <class Ch>
void PrintTo(const CStringT<Ch>& s, std::ostream* os)
{
    *os << '"' << CStringA(s).GetString() << '"';
}
