// Front door of the COM stand-in: product code includes this one.
#pragma once

#include "com/apartment.h"

#pragma GCC visibility push(default)
// Area headers are added here as they land (IUnknown, class factories, BSTR, VARIANT, ...).

#pragma GCC visibility pop
