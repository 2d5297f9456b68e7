// GuidNames: readable names of the identifiers the base classes know, for logs.
// GuidNames[guid] is the identifier's published name ("MEDIATYPE_Video"), or "Unknown GUID Name".
#pragma once

#include "com/guid.h"

#pragma GCC visibility push(default)

class CGuidNameList {
public:
    const char* operator[](const GUID& guid) const;
};
extern CGuidNameList GuidNames;

#pragma GCC visibility pop
