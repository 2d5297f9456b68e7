// Where the XML reader sends each finished title set and the table of contents: the
// assembly itself, or a test that looks at the description instead.
#pragma once

#include "dvd_ifo/model.h"
#include "dvd_ifo/run.h"

#include <string>

namespace dvd
{

class AuthoringOutput
{
public:
    virtual ~AuthoringOutput() = default;
    virtual void Titleset(Run& run, MenuDomain& menus, PgcGroup& titles, const std::string& folder) = 0;
    virtual void Toc(Run& run, const Pgc* firstPlay, MenuDomain& menus, const std::string& folder) = 0;
};

// ReadAuthoringXml with the output given.
int ReadAuthoringXml(const char* path, AuthoringOutput& output);

} // namespace dvd
